#include "ui/MemoLignes.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

void VerifierIndex(int index, int count) {
    if (index < 0 || index >= count)
        throw EStringListError("Index de liste hors limites (" + std::to_string(index) + ")");
}

// One line of the console as the text of one block. The document would cut
// a block at a carriage return or a line feed: those are shown as symbols.
QString Ligne(const std::string& s) {
    QString ligne = QString::fromStdString(s);
    for (QChar& c : ligne) {
        if (c == u'\r')
            c = QChar(0x240D); // SYMBOL FOR CARRIAGE RETURN
        else if (c == u'\n')
            c = QChar(0x2424); // SYMBOL FOR NEWLINE
        else if (c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1))
            c = QChar::ReplacementCharacter;
    }
    return ligne;
}

} // namespace

TMemoLignes::TMemoLignes(QPlainTextEdit* memo) : memo_(memo), vide_(memo->document()->isEmpty()) {
    memo_->setUndoRedoEnabled(false);
}

int TMemoLignes::Count() const {
    return vide_ ? 0 : memo_->document()->blockCount();
}

void TMemoLignes::Add(const std::string& s) {
    AjouterALaFin(Ligne(s));
}

void TMemoLignes::AddStrings(const TStrings& other) {
    const int n = other.Count();
    if (n == 0)
        return;
    QString texte;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            texte += u'\n';
        texte += Ligne(other.Get(i));
    }
    AjouterALaFin(texte);
}

// Lines separated by line feeds, after the last line.
void TMemoLignes::AjouterALaFin(const QString& texte) {
    QScrollBar* barre = memo_->verticalScrollBar();
    const bool auBout = barre->value() >= barre->maximum();
    QTextCursor curseur(memo_->document());
    curseur.movePosition(QTextCursor::End);
    curseur.beginEditBlock();
    if (!vide_)
        curseur.insertBlock();
    curseur.insertText(texte);
    curseur.endEditBlock();
    vide_ = false;
    if (auBout)
        barre->setValue(barre->maximum());
}

std::string TMemoLignes::Get(int index) const {
    VerifierIndex(index, Count());
    return memo_->document()->findBlockByNumber(index).text().toStdString();
}

void TMemoLignes::Put(int index, const std::string& s) {
    VerifierIndex(index, Count());
    QTextCursor curseur(memo_->document()->findBlockByNumber(index));
    curseur.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    curseur.insertText(Ligne(s));
}

void TMemoLignes::Delete(int index) {
    const int n = Count();
    VerifierIndex(index, n);
    if (n == 1) {
        Clear();
        return;
    }
    const QTextBlock bloc = memo_->document()->findBlockByNumber(index);
    QTextCursor curseur(memo_->document());
    if (index < n - 1) {
        // The line and the break after it.
        curseur.setPosition(bloc.position());
        curseur.setPosition(bloc.next().position(), QTextCursor::KeepAnchor);
    } else {
        // The break before the last line, and the line.
        curseur.setPosition(bloc.position() - 1);
        curseur.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    curseur.removeSelectedText();
}

void TMemoLignes::Clear() {
    memo_->clear();
    vide_ = true;
}
