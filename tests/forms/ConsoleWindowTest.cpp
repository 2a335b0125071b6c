#include "ui/winconsole.h"

#include "core/Console.h"
#include "platform/Thread.h"
#include "tests/forms/FormsSupport.h"
#include "ui/Echelle.h"

#include <QAction>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

class ConsoleWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        RemettreConsole();
        form_ = std::make_unique<TFormConsole>();
    }
    void TearDown() override {
        // The window goes first, so the console is reset with no fixture window left alive, as in
        // SetUp.
        form_.reset();
        RemettreConsole();
    }

    // Plain text puts "\n" between lines, not after the last: "un\n" reads back as "un". A
    // finished line and an open one therefore look alike here, and only a further write tells them
    // apart.
    std::string Texte() const { return form_->Memo1->toPlainText().toStdString(); }

    std::unique_ptr<TFormConsole> form_;
};

} // namespace

TEST_F(ConsoleWindowTest, LinesAreHeldUntilTheFirstShowingThenPlacedInOrder) {
    Console.Printf("un\n");
    Console.Printf("deux\n");
    Console.Printf("trois sans fin");
    EXPECT_EQ(Texte(), "");

    form_->show();
    EXPECT_EQ(Texte(), "un\ndeux\ntrois sans fin");
    // The last held line was open: the next write continues it.
    Console.Printf(", finie\n");
    EXPECT_EQ(Texte(), "un\ndeux\ntrois sans fin, finie");

    // Hidden and shown again: nothing is added twice, and lines written
    // while hidden go straight into the memo.
    form_->close();
    // Closing only hides the window; form_ still owns it and its memo, so the next write has
    // somewhere to go.
    EXPECT_FALSE(form_->isVisible());
    Console.Printf("cachee\n");
    EXPECT_EQ(Texte(), "un\ndeux\ntrois sans fin, finie\ncachee");
    form_->show();
    EXPECT_EQ(Texte(), "un\ndeux\ntrois sans fin, finie\ncachee");
}

// "Rapport": the window is shown, the console cleared, then the report is
// written; what came before does not show.
TEST_F(ConsoleWindowTest, AReportAsTheFirstShowingShowsTheReportAlone) {
    Console.Printf("trace de detection\n");
    // Left open on purpose: if the clear forgot only the text, "Compte A" would be joined to this
    // line.
    Console.Printf("ligne ouverte");
    form_->show();
    Console.Effacer();
    Console.Printf("Compte A\n");
    Console.Printf("  duree 01:02:03\n");
    EXPECT_EQ(Texte(), "Compte A\n  duree 01:02:03");
}

TEST_F(ConsoleWindowTest, EffacerEmptiesTheMemoAndDoesNothingOnAnEmptyOne) {
    form_->show();
    form_->Effacer1->trigger();
    EXPECT_EQ(Texte(), "");
    Console.Printf("a\nb");
    form_->Effacer1->trigger();
    EXPECT_EQ(Texte(), "");
    // No line is left open: the next text starts a line of its own.
    Console.Printf("c\n");
    EXPECT_EQ(Texte(), "c");
}

TEST_F(ConsoleWindowTest, EffacerBeforeTheFirstShowingClearsTheHeldLines) {
    Console.Printf("retenue\n");
    // The action is triggered while the window has never been visible, so the memo is still empty
    // and only the held text can be cleared.
    form_->Effacer1->trigger();
    form_->show();
    EXPECT_EQ(Texte(), "");
}

TEST_F(ConsoleWindowTest, TraceAfterTheWindowIsGoneIsDropped) {
    form_->show();
    Console.Printf("avant\n");
    form_.reset();
    // The booking of a connection at the end of the run still traces.
    Console.Printf("erreur de temps %d\n", 3);
    Console.Effacer();

    form_ = std::make_unique<TFormConsole>();
    form_->show();
    // An empty memo proves the text was dropped, not held for the next window as it is before a
    // first showing.
    EXPECT_EQ(Texte(), "");
}

TEST_F(ConsoleWindowTest, LinesFromAnotherThreadReachTheMemoOnTheMainThread) {
    form_->show();
    Console.Printf("principal\n");
    std::thread fil([] {
        for (int i = 0; i < 50; ++i)
            Console.Printf("fil %d\n", i);
    });
    // After the join all 50 writes have been made, so the check below cannot pass merely because
    // the thread was slow.
    fil.join();
    // Posted, not placed from the other thread.
    EXPECT_EQ(Texte(), "principal");
    // Runs the posted work on this thread until none is reported; the limit of 100 passes keeps a
    // failure from hanging the test.
    for (int essais = 0; essais < 100 && CheckSynchronize(); ++essais) {
    }
    std::string attendu = "principal";
    for (int i = 0; i < 50; ++i)
        attendu += "\nfil " + std::to_string(i);
    EXPECT_EQ(Texte(), attendu);
}

TEST_F(ConsoleWindowTest, TheWindowIsBuiltAsDesigned) {
    EXPECT_EQ(form_->windowTitle().toStdString(), "Console");
    EXPECT_EQ(form_->objectName().toStdString(), "TFormConsole");
    EXPECT_EQ(form_->pos(), QPoint(192, 125));
    const double f = FacteurEchelle();
    // One pixel of tolerance absorbs rounding: at a factor of 1.5, 563 gives 844.5, which no whole
    // width can match.
    EXPECT_NEAR(form_->width(), 563 * f, 1);
    EXPECT_NEAR(form_->height(), 423 * f, 1);
    EXPECT_FALSE(form_->testAttribute(Qt::WA_QuitOnClose));

    QPlainTextEdit* memo = form_->findChild<QPlainTextEdit*>("Memo1");
    ASSERT_EQ(memo, form_->Memo1);
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->font().pixelSize(), 13);
    // QFontInfo gives the family actually resolved, so both sides are compared after any font
    // substitution.
    EXPECT_EQ(QFontInfo(memo->font()).family(), QFontInfo(PoliceSansSerif(13)).family());

    // One command straight on the menu bar.
    QMenuBar* barre = form_->findChild<QMenuBar*>("MainMenu1");
    ASSERT_EQ(barre, form_->MainMenu1);
    // Must stop here on a wrong count, since first() is not valid on an empty list.
    ASSERT_EQ(barre->actions().size(), 1);
    QAction* effacer = barre->actions().first();
    EXPECT_EQ(effacer, form_->Effacer1);
    EXPECT_EQ(effacer->objectName().toStdString(), "Effacer1");
    EXPECT_EQ(effacer->text().toStdString(), "Effacer");
    EXPECT_EQ(effacer->menu(), nullptr);

    // The memo fills the client area.
    form_->show();
    EXPECT_EQ(memo->geometry(), form_->centralWidget()->rect());
    EXPECT_EQ(form_->centralWidget()->geometry().bottom(), form_->rect().bottom());
    EXPECT_EQ(form_->centralWidget()->width(), form_->width());
}

TEST_F(ConsoleWindowTest, ALargeFontGrowsTheWindowAndKeepsTheMemoFont) {
    // SetUp built its window under the ordinary font, so it is discarded and another is built once
    // the large font is in place.
    form_.reset();
    RemettreConsole();
    QFont grande = QApplication::font();
    grande.setPixelSize(26);
    ScopedAppFont police(grande);
    // Guards the test itself: with a factor near 1, the size checks below would not show any
    // growth.
    ASSERT_GT(FacteurEchelle(), 1.9);
    form_ = std::make_unique<TFormConsole>();
    form_->show();
    EXPECT_NEAR(form_->width(), 563 * FacteurEchelle(), 1);
    EXPECT_NEAR(form_->height(), 423 * FacteurEchelle(), 1);
    EXPECT_EQ(form_->Memo1->font().pixelSize(), 13);
    VerifierEnfantsDansParents(form_.get());
    // The menu's caption is whole.
    const QRect effacer = form_->MainMenu1->actionGeometry(form_->Effacer1);
    EXPECT_GE(effacer.width(),
              QFontMetrics(form_->MainMenu1->font()).horizontalAdvance(QStringLiteral("Effacer")));
}

TEST_F(ConsoleWindowTest, TheMemosContextMenuIsFrench) {
    Console.Printf("une ligne\n");
    form_->show();
    std::unique_ptr<QMenu> menu(form_->Memo1->createStandardContextMenu());
    QStringList textes;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            textes << a->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    EXPECT_TRUE(textes.contains(QStringLiteral("Copier"))) << textes.join(", ").toStdString();
    EXPECT_TRUE(textes.contains(QStringLiteral("Tout sélectionner")))
        << textes.join(", ").toStdString();
    EXPECT_FALSE(textes.contains(QStringLiteral("Copy")));
}
