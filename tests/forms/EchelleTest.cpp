/*
 * Checks how a form is enlarged to suit the height of the application font. The scaling tests
 * install a font of a given pixel height, lay out a small form in design coordinates, call
 * MettreALEchelle on the top widget and compare the result with the design numbers times
 * FacteurEchelle. The font must be in place before the factor is read or a form is scaled, because
 * the factor follows QApplication::font(). The last test looks at the sans serif font on its own.
 */
#include "ui/Echelle.h"

#include "tests/forms/FormsSupport.h"

#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Sizing in pixels rather than points keeps the height independent of the screen's resolution.
QFont PoliceDeHauteur(int pixels) {
    QFont police = QApplication::font();
    police.setPixelSize(pixels);
    return police;
}

} // namespace

TEST(FacteurEchelle, OneUpToTheDesignFontThenTheRatioOfTheHeights) {
    for (int pixels : {8, 9, 10, 14, 20, 30}) {
        SCOPED_TRACE(pixels);
        ScopedAppFont police(PoliceDeHauteur(pixels));
        // The height in pixels of a font depends on its design, so it is measured here, not
        // assumed from the pixel size.
        const int hauteur = QFontMetrics(QApplication::font()).height();
        // The factor never goes below 1: a smaller font leaves forms at their design size. Above
        // it, a height of 26 gives 26 / 13 = 2.
        if (hauteur <= HauteurPoliceDessin)
            EXPECT_EQ(FacteurEchelle(), 1.0);
        else
            EXPECT_DOUBLE_EQ(FacteurEchelle(), hauteur / 13.0);
    }
    ScopedAppFont grande(PoliceDeHauteur(30));
    EXPECT_GT(FacteurEchelle(), 2.0);
}

TEST(MettreALEchelle, ScalesWhatTheFormPlacedOnce) {
    ScopedAppFont police(PoliceDeHauteur(26));
    const double f = FacteurEchelle();
    // With a factor close to 1 the checks below would pass even if nothing had been scaled.
    ASSERT_GT(f, 1.5);

    QWidget form;
    form.resize(200, 100);
    auto* label = new QLabel(QStringLiteral("texte"), &form);
    label->setGeometry(10, 20, 60, 13);
    auto* fixe = new QLabel(&form);
    fixe->setGeometry(70, 20, 40, 30);
    // Minimum and maximum are both 40 x 30 from here on, so a mere resize would be clamped; the
    // scaling has to move both limits.
    fixe->setFixedSize(40, 30);
    // A panel with a label of its own, and one whose layout places its child.
    auto* panneau = new QFrame(&form);
    panneau->setGeometry(0, 50, 100, 50);
    auto* dansPanneau = new QLabel(panneau);
    dansPanneau->setGeometry(5, 5, 30, 13);
    auto* range = new QFrame(&form);
    range->setGeometry(100, 50, 100, 50);
    auto* disposition = new QVBoxLayout(range);
    auto* memo = new QPlainTextEdit;
    disposition->addWidget(memo);

    MettreALEchelle(&form);
    // Rounding may cost one pixel. With f = 2, the label's design rectangle 10, 20, 60, 13 becomes
    // 20, 40, 120, 26.
    const auto proche = [f](const QRect& obtenu, const QRect& dessin) {
        EXPECT_NEAR(obtenu.x(), dessin.x() * f, 1);
        EXPECT_NEAR(obtenu.y(), dessin.y() * f, 1);
        EXPECT_NEAR(obtenu.width(), dessin.width() * f, 1);
        EXPECT_NEAR(obtenu.height(), dessin.height() * f, 1);
    };
    EXPECT_NEAR(form.width(), 200 * f, 1);
    EXPECT_NEAR(form.height(), 100 * f, 1);
    proche(label->geometry(), QRect(10, 20, 60, 13));
    proche(fixe->geometry(), QRect(70, 20, 40, 30));
    EXPECT_EQ(fixe->minimumSize(), fixe->maximumSize());
    EXPECT_EQ(fixe->minimumSize(), fixe->size());
    proche(panneau->geometry(), QRect(0, 50, 100, 50));
    proche(dansPanneau->geometry(), QRect(5, 5, 30, 13));
    proche(range->geometry(), QRect(100, 50, 100, 50));
    // Widgets that touched still touch.
    EXPECT_EQ(panneau->geometry().right() + 1, range->geometry().left());

    // The layout places the memo; the memo places its own parts.
    form.show();
    // Showing the form activates the layout, which is when the memo gets its final place.
    EXPECT_TRUE(range->rect().contains(memo->geometry()));
    EXPECT_TRUE(memo->rect().contains(memo->viewport()->geometry()));

    // A second call changes nothing.
    const QRect avant = label->geometry();
    const QSize tailleAvant = form.size();
    // Scaling twice would multiply by f again, so the comparison after it is exact, without the
    // pixel of tolerance.
    MettreALEchelle(&form);
    EXPECT_EQ(label->geometry(), avant);
    EXPECT_EQ(form.size(), tailleAvant);
}

// The pages of a tab widget are placed by it; what lies on them, or in a
// group box, is the form's.
TEST(MettreALEchelle, ScalesWhatLiesOnPagesAndInGroups) {
    ScopedAppFont police(PoliceDeHauteur(26));
    const double f = FacteurEchelle();
    ASSERT_GT(f, 1.5);

    QWidget form;
    form.resize(300, 200);
    auto* onglets = new QTabWidget(&form);
    onglets->setGeometry(8, 8, 284, 150);
    auto* page = new QWidget;
    onglets->addTab(page, QStringLiteral("Comptes"));
    auto* surPage = new QLabel(QStringLiteral("Nom"), page);
    surPage->setGeometry(12, 16, 40, 13);
    auto* groupe = new QGroupBox(QStringLiteral("Heures"), page);
    groupe->setGeometry(12, 40, 200, 60);
    auto* dansGroupe = new QLabel(QStringLiteral("Plein"), groupe);
    dansGroupe->setGeometry(8, 20, 40, 13);

    MettreALEchelle(&form);
    form.show();
    // Positions are relative to the parent, so nesting does not compound the factor: at f = 2 the
    // label in the group goes from y = 20 to 40, not 80.
    EXPECT_NEAR(onglets->x(), 8 * f, 1);
    EXPECT_NEAR(onglets->width(), 284 * f, 1);
    EXPECT_NEAR(surPage->x(), 12 * f, 1);
    EXPECT_NEAR(surPage->y(), 16 * f, 1);
    EXPECT_NEAR(groupe->width(), 200 * f, 1);
    EXPECT_NEAR(dansGroupe->y(), 20 * f, 1);
    EXPECT_NEAR(dansGroupe->width(), 40 * f, 1);
    // The page fills the tab widget's page area, as the tab widget wants.
    EXPECT_TRUE(onglets->rect().contains(page->geometry()));
    // A tiny page would also lie inside the tab widget, hence the check on its width.
    EXPECT_GT(page->width(), onglets->width() / 2);
}

TEST(MettreALEchelle, NothingMovesAtTheDesignFont) {
    ScopedAppFont police(PoliceDeHauteur(10));
    // The factor must be exactly 1, since the geometry is then compared without tolerance.
    ASSERT_EQ(FacteurEchelle(), 1.0);
    QWidget form;
    form.resize(200, 100);
    auto* label = new QLabel(&form);
    label->setGeometry(10, 20, 60, 13);
    MettreALEchelle(&form);
    EXPECT_EQ(form.size(), QSize(200, 100));
    EXPECT_EQ(label->geometry(), QRect(10, 20, 60, 13));
}

TEST(PoliceSansSerif, IsTheDesktopsSansSerifInPixels) {
    const QFont police = PoliceSansSerif(13);
    EXPECT_EQ(police.pixelSize(), 13);
    // QFont repeats what was requested; QFontInfo tells which font was really matched.
    EXPECT_EQ(QFontInfo(police).pixelSize(), 13);
    EXPECT_EQ(QFontInfo(police).family(),
              QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family());
    EXPECT_FALSE(QFontInfo(police).fixedPitch());
}
