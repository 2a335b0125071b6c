/*
 * Checks TMemoLignes, which presents the text of a QPlainTextEdit as a list of lines. The fixture
 * ties one list to one editor. The tests change the list, then read it back line by line or look
 * at the document and scroll bar behind it. Where the cost of a change matters, a recorder
 * connected to the document notes each edit, so a test can tell an append from a rewrite. The line
 * between an empty memo and a memo holding one empty line runs through several tests.
 */
#include "ui/MemoLignes.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lignes = std::vector<std::string>;

// The edits of a document: position, characters removed, characters added.
struct Changement {
    int position, retires, ajoutes;
};

// Records the edits made from its construction on, so it is created after the lines that should
// not count.
class Changements {
public:
    explicit Changements(QTextDocument* document) {
        QObject::connect(document, &QTextDocument::contentsChange, &contexte_,
                         [this](int p, int r, int a) {
                             liste.push_back({p, r, a});
                         });
    }
    std::vector<Changement> liste;

private:
    // Context of the connection: its destruction disconnects the lambda, which holds this. Being
    // declared after liste, it is destroyed first, and no edit can reach a dead list.
    QObject contexte_;
};

class MemoLignesTest : public ::testing::Test {
protected:
    Lignes Contenu() const {
        Lignes lignes;
        for (int i = 0; i < lignes_.Count(); ++i)
            lignes.push_back(lignes_.Get(i));
        return lignes;
    }
    void Remplir(const Lignes& lignes) {
        for (const std::string& l : lignes)
            lignes_.Add(l);
    }

    QPlainTextEdit memo_;
    // Declared after memo_, so it is built on a live editor and destroyed before it.
    TMemoLignes lignes_{&memo_};
};

} // namespace

TEST_F(MemoLignesTest, AnEmptyMemoHasNoLineAndAnEmptyLineCounts) {
    EXPECT_EQ(lignes_.Count(), 0);
    lignes_.Add("");
    // The text is empty in both states, so the text alone cannot tell no line from one empty line.
    EXPECT_EQ(Contenu(), Lignes({""}));
    lignes_.Add("");
    lignes_.Add("x");
    EXPECT_EQ(Contenu(), Lignes({"", "", "x"}));
    EXPECT_EQ(memo_.toPlainText().toStdString(), "\n\nx");
}

TEST_F(MemoLignesTest, LinesAreAddedInOrderAndReadBack) {
    Remplir({"Détection", "", "Coût 1,20 €"});
    EXPECT_EQ(Contenu(), Lignes({"Détection", "", "Coût 1,20 €"}));
    EXPECT_EQ(memo_.document()->blockCount(), 3);
}

TEST_F(MemoLignesTest, ACarriageReturnInsideALineKeepsItOneLine) {
    Remplir({"a\rb", "c\nd", "e"});
    EXPECT_EQ(lignes_.Count(), 3);
    // The line after the two with breaks must still be at index 2: a break that split a line would
    // shift it.
    EXPECT_EQ(lignes_.Get(2), "e");
    EXPECT_EQ(lignes_.Get(0).find('\r'), std::string::npos);
}

TEST_F(MemoLignesTest, PutAndDeleteChangeOneLine) {
    const struct {
        const char* nom;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*operation)(TStrings&);
        Lignes attendu;
    } cas[] = {
        {"put first", [](TStrings& l) { l.Put(0, "x"); }, {"x", "b", "c"}},
        {"put middle", [](TStrings& l) { l.Put(1, ""); }, {"a", "", "c"}},
        {"put last", [](TStrings& l) { l.Put(2, "c et suite"); }, {"a", "b", "c et suite"}},
        {"delete first", [](TStrings& l) { l.Delete(0); }, {"b", "c"}},
        {"delete middle", [](TStrings& l) { l.Delete(1); }, {"a", "c"}},
        {"delete last", [](TStrings& l) { l.Delete(2); }, {"a", "b"}},
        {"delete all from the top",
         [](TStrings& l) {
             // The next line moves up to index 0 after each deletion.
             l.Delete(0);
             l.Delete(0);
             l.Delete(0);
         },
         {}},
        {"delete all from the end",
         [](TStrings& l) {
             // From the end, the indexes of the remaining lines do not move.
             l.Delete(2);
             l.Delete(1);
             l.Delete(0);
         },
         {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // All cases share the fixture's memo, so each one starts by emptying it.
        lignes_.Clear();
        Remplir({"a", "b", "c"});
        c.operation(lignes_);
        EXPECT_EQ(Contenu(), c.attendu);
        // What follows lands after the remaining lines, not inside one.
        lignes_.Add("z");
        Lignes ensuite = c.attendu;
        ensuite.push_back("z");
        EXPECT_EQ(Contenu(), ensuite);
    }
}

TEST_F(MemoLignesTest, TheOnlyLineDeletedLeavesAnEmptyMemo) {
    lignes_.Add("");
    lignes_.Delete(0);
    EXPECT_EQ(lignes_.Count(), 0);
    // The memo must be truly empty again: a leftover empty line would give two lines here.
    lignes_.Add("a");
    EXPECT_EQ(Contenu(), Lignes({"a"}));
}

TEST_F(MemoLignesTest, AnIndexOutsideTheLinesIsAnError) {
    Remplir({"a", "b"});
    // Two lines have indexes 0 and 1, so these are the nearest values outside on each side.
    for (int index : {-1, 2}) {
        SCOPED_TRACE(index);
        EXPECT_THROW(lignes_.Get(index), EStringListError);
        EXPECT_THROW(lignes_.Put(index, "x"), EStringListError);
        EXPECT_THROW(lignes_.Delete(index), EStringListError);
    }
    lignes_.Clear();
    EXPECT_THROW(lignes_.Get(0), EStringListError);
    EXPECT_THROW(lignes_.Delete(0), EStringListError);
    EXPECT_EQ(Contenu(), Lignes());
}

TEST_F(MemoLignesTest, AddStringsAppendsEveryLineInOneEdit) {
    // An empty line already counts, so the first added line must go below it and not into it.
    lignes_.Add("");
    TStringList autres;
    for (const char* l : {"un", "", "trois"})
        autres.Add(l);
    Changements changements(memo_.document());
    lignes_.AddStrings(autres);
    EXPECT_EQ(Contenu(), Lignes({"", "un", "", "trois"}));
    EXPECT_EQ(changements.liste.size(), 1u);
    // An empty list adds nothing, not even an empty line: the count stays at 1 + 3.
    lignes_.AddStrings(TStringList());
    EXPECT_EQ(lignes_.Count(), 4);
}

// The console appends and extends the last line all day long: neither may
// rewrite what is above.
TEST_F(MemoLignesTest, AddAndPutOfTheLastLineTouchOnlyTheEnd) {
    Remplir({"premiere ligne", "deuxieme ligne", "ouverte"});
    // Two lines of 14 characters, each with its separator, put the start of the last one at 30.
    const int debutDerniere = memo_.document()->lastBlock().position();
    Changements changements(memo_.document());

    lignes_.Put(2, "ouverte et continuee");
    ASSERT_EQ(changements.liste.size(), 1u);
    EXPECT_GE(changements.liste[0].position, debutDerniere);

    // characterCount includes the final separator. Here it is 30 + 20 + 1 = 51, so the text ends
    // at position 50.
    const int fin = memo_.document()->characterCount() - 1;
    lignes_.Add("suivante");
    ASSERT_EQ(changements.liste.size(), 2u);
    EXPECT_GE(changements.liste[1].position, fin);
    EXPECT_EQ(changements.liste[1].retires, 0); // nothing removed
    EXPECT_EQ(Contenu(),
              Lignes({"premiere ligne", "deuxieme ligne", "ouverte et continuee", "suivante"}));
}

TEST_F(MemoLignesTest, AViewAtTheEndFollowsNewLinesAndAnotherStaysPut) {
    // A small visible window gives the scroll bar a real range, which 200 lines exceed.
    memo_.resize(300, 120);
    memo_.show();
    for (int i = 0; i < 200; ++i)
        lignes_.Add("ligne " + std::to_string(i));
    QScrollBar* barre = memo_.verticalScrollBar();
    ASSERT_GT(barre->maximum(), 0);
    EXPECT_EQ(barre->value(), barre->maximum());

    TStringList lot;
    for (int i = 0; i < 50; ++i)
        lot.Add("lot " + std::to_string(i));
    // The maximum must grow, otherwise staying at the maximum would prove nothing.
    const int avant = barre->maximum();
    lignes_.AddStrings(lot);
    EXPECT_GT(barre->maximum(), avant);
    EXPECT_EQ(barre->value(), barre->maximum());

    // Away from the end, neither a single line nor a batch may move the view.
    barre->setValue(10);
    lignes_.Add("encore");
    lignes_.AddStrings(lot);
    EXPECT_EQ(barre->value(), 10);
}
