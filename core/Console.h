// The trace console: the system's diagnostic lines and its report, as lines
// of a memo that a window attaches. Any thread may write; the memo changes
// on the main thread only, each call's text placed whole and in call order.
#pragma once

#include "platform/Strings.h"

#include <memory>
#include <string>

class TConsole {
public:
    // The text buffer of one call: at most 1998 characters and the NUL.
    static constexpr int TailleTexte = 1999;

    TConsole();
    ~TConsole();
    TConsole(const TConsole&) = delete;
    TConsole& operator=(const TConsole&) = delete;

    // Formats into the call's buffer (a longer text is cut to its first
    // 1998 bytes, on a character boundary) and places the text; returns the
    // number of characters kept.
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Ecrire(const char* texte);
    void AjouterLigne(const std::string& texte);
    void Effacer();
    void Retenir();
    void Relacher();
    void ViderTampon();
    void SetMemo(TStrings* memo);

private:
    struct Attente;

    void Placer(const std::string& texte);
    void Vider();
    void PlacerPiece(std::string piece, bool finie);

    TStrings* Memo = nullptr;
    bool LigneMemoOuverte = false;
    bool LigneTamponOuverte = false;
    TStringList* Tampon = nullptr;
    bool Retenue = false;

    // The texts written and not yet placed, in call order.
    std::shared_ptr<Attente> attente_;
    bool enPlacement_ = false;
};

extern TConsole Console;
