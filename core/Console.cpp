/*
 * Turns text written by any thread into lines of a memo. Each text joins a queue under a mutex;
 * the main thread drains the queue at once, while another thread posts a call that drains it
 * there. Draining cuts a text at its line feeds and puts the pieces in the memo, or in Tampon
 * between Retenir and Relacher. Two flags remember whether the last line of either is still open,
 * so that a later text continues it.
 */
#include "core/Console.h"

#include "platform/Thread.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>

// Held by a shared pointer so that a posted call can find out, through a weak one, whether the
// queue still exists when it runs.
struct TConsole::Attente {
    std::mutex mutex;
    std::deque<std::string> textes;
    bool appelPoste = false;
    TConsole* console = nullptr; // none once the console is destroyed
};

TConsole Console;

TConsole::TConsole() : attente_(std::make_shared<Attente>()) {
    attente_->console = this;
}

TConsole::~TConsole() {
    {
        std::lock_guard<std::mutex> lock(attente_->mutex);
        attente_->console = nullptr;
        attente_->textes.clear();
    }
    delete Tampon;
}

int TConsole::Printf(const char* format, ...) {
    // One byte more than is kept: vsnprintf alone would split a character
    // that straddles the limit, while the first dropped byte tells whether
    // the last kept one ends a character.
    char tampon[TailleTexte + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(tampon, sizeof tampon, format, args);
    va_end(args);
    if (n < 0)
        return n;
    const std::string texte = Utf8LeftBytes(tampon, TailleTexte - 1);
    Ecrire(texte.c_str());
    return static_cast<int>(texte.size());
}

void TConsole::Ecrire(const char* texte) {
    bool poster = false;
    {
        std::lock_guard<std::mutex> lock(attente_->mutex);
        attente_->textes.emplace_back(texte);
        // One posted call serves many texts: ten written by another thread before the main thread
        // reaches that call lead to a single post.
        if (!IsMainThread() && !attente_->appelPoste) {
            attente_->appelPoste = true;
            poster = true;
        }
    }
    if (IsMainThread()) {
        Vider();
    } else if (poster) {
        std::weak_ptr<Attente> faible = attente_;
        PostToMainThread([faible] {
            const std::shared_ptr<Attente> a = faible.lock();
            if (!a)
                return;
            TConsole* console;
            {
                std::lock_guard<std::mutex> lock(a->mutex);
                // Cleared before the drain, so a text that arrives while Vider runs posts a new
                // call instead of staying in the queue.
                a->appelPoste = false;
                console = a->console;
            }
            if (console != nullptr)
                console->Vider();
        });
    }
}

// Places every waiting text, in order; main thread only.
void TConsole::Vider() {
    if (enPlacement_)
        return; // the loop below picks up a text written while it places one
    enPlacement_ = true;
    for (;;) {
        std::string texte;
        {
            // Held only to take one text, not while placing it: a write made during Placer locks
            // this mutex again in Ecrire, and it is not recursive.
            std::lock_guard<std::mutex> lock(attente_->mutex);
            if (attente_->textes.empty())
                break;
            texte = std::move(attente_->textes.front());
            attente_->textes.pop_front();
        }
        Placer(texte);
    }
    enPlacement_ = false;
}

void TConsole::Placer(const std::string& texte) {
    if (Memo == nullptr)
        return;
    // A text "a", line feed, "b" gives the finished piece a and the open piece b; without the b
    // there is no empty line after a.
    size_t debut = 0;
    for (;;) {
        const size_t fin = texte.find('\n', debut);
        if (fin == std::string::npos) {
            // The piece after the last line feed, unless the text ended with one.
            if (debut < texte.size() || texte.empty())
                PlacerPiece(texte.substr(debut), false);
            return;
        }
        PlacerPiece(texte.substr(debut, fin - debut), true);
        debut = fin + 1;
        if (debut == texte.size())
            return;
    }
}

void TConsole::PlacerPiece(std::string piece, bool finie) {
    // A leading carriage return replaces the open line: "10 %" and then a return with "20 %"
    // leaves only "20 %". After a finished line nothing is deleted.
    if (!piece.empty() && piece[0] == '\r') {
        piece.erase(0, 1);
        if (LigneTamponOuverte) {
            if (Tampon->Count() > 0)
                Tampon->Delete(Tampon->Count() - 1);
            LigneTamponOuverte = false;
        } else if (LigneMemoOuverte) {
            if (Memo->Count() > 0)
                Memo->Delete(Memo->Count() - 1);
            LigneMemoOuverte = false;
        }
    }
    if (LigneTamponOuverte && Tampon->Count() > 0) {
        const int derniere = Tampon->Count() - 1;
        Tampon->Put(derniere, Tampon->Get(derniere) + piece);
        LigneTamponOuverte = !finie;
    } else if (Retenue || LigneTamponOuverte) {
        Tampon->Add(piece);
        LigneTamponOuverte = !finie;
    } else if (LigneMemoOuverte && Memo->Count() > 0) {
        const int derniere = Memo->Count() - 1;
        Memo->Put(derniere, Memo->Get(derniere) + piece);
        LigneMemoOuverte = !finie;
    } else {
        AjouterLigne(piece);
        LigneMemoOuverte = !finie;
    }
}

void TConsole::AjouterLigne(const std::string& texte) {
    if (Memo == nullptr)
        return;
    for (;;) {
        const int avant = Memo->Count();
        Memo->Add(texte);
        // An unchanged count means that the memo refused the line; the oldest line then makes room
        // and the add is tried again.
        if (Memo->Count() != avant)
            return;
        if (avant == 0)
            return; // refused by an empty memo: the line is dropped
        Memo->Delete(0);
    }
}

void TConsole::ViderTampon() {
    Vider();
    if (Tampon == nullptr || Tampon->Count() == 0)
        return;
    const bool derniereOuverte = LigneTamponOuverte;
    if (Memo == nullptr) {
        Tampon->Clear();
        LigneTamponOuverte = false;
        return;
    }
    // Held-back text may continue a line that was open in the memo when Retenir was called, so the
    // first buffered line is joined to it.
    if (LigneMemoOuverte && Memo->Count() > 0) {
        const int derniere = Memo->Count() - 1;
        Memo->Put(derniere, Memo->Get(derniere) + Tampon->Get(0));
        Tampon->Delete(0);
    }
    if (Tampon->Count() > 0) {
        const std::string miseDeCote = Tampon->Get(Tampon->Count() - 1);
        Tampon->Delete(Tampon->Count() - 1);
        while (Tampon->Count() > 0) {
            const int offertes = Tampon->Count();
            const int avant = Memo->Count();
            Memo->AddStrings(*Tampon);
            const int entrees = Memo->Count() - avant;
            if (entrees >= offertes)
                break;
            if (entrees == 0 && Memo->Count() == 0)
                break; // even an empty memo takes none: the rest is dropped
            // With 10 lines offered and 6 taken, the 4 oldest memo lines go, the 6 taken leave the
            // buffer, and the next pass offers the other 4.
            for (int i = 0; i < offertes - entrees && Memo->Count() > 0; ++i)
                Memo->Delete(0);
            for (int i = 0; i < entrees; ++i)
                Tampon->Delete(0);
        }
        AjouterLigne(miseDeCote);
    }
    Tampon->Clear();
    LigneMemoOuverte = derniereOuverte;
    LigneTamponOuverte = false;
}

void TConsole::Effacer() {
    Vider();
    if (Memo != nullptr)
        Memo->Clear();
    if (Tampon != nullptr)
        Tampon->Clear();
    LigneMemoOuverte = false;
    LigneTamponOuverte = false;
}

void TConsole::Retenir() {
    // Texts already waiting are placed before Retenue changes, so they do not slip into the new
    // hold.
    Vider();
    Retenue = true;
    if (Tampon == nullptr)
        Tampon = new TStringList;
}

void TConsole::Relacher() {
    Vider();
    Retenue = false;
    ViderTampon();
}

void TConsole::SetMemo(TStrings* memo) {
    // Texts written before the switch still go to the memo attached until now.
    Vider();
    Memo = memo;
}
