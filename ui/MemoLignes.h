// The lines of a memo, as the trace console sees them: one line per block of
// the editor's document. Lines are added and changed in place, never by
// rewriting the whole text, and a view at the end stays at the end.
#pragma once

#include "platform/Strings.h"

#include <QString>

class QPlainTextEdit;

class TMemoLignes : public TStrings {
public:
    // The memo's text becomes the adapter's: the editor keeps no undo history.
    explicit TMemoLignes(QPlainTextEdit* memo);

    int Count() const override;
    void Add(const std::string& s) override;
    std::string Get(int index) const override;
    void Put(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;
    // All the lines in one edit of the document.
    void AddStrings(const TStrings& other) override;

private:
    void AjouterALaFin(const QString& texte);

    QPlainTextEdit* memo_;
    // An empty document has one empty block: no line, or one empty line.
    bool vide_;
};
