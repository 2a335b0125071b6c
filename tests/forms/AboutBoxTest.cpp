/*
 * Holds the about box to its design: geometry, fonts, colours, picture, version texts, closing and
 * help links. The base fixture builds a new box for each test, under a font that gives a scale of
 * 1.0; tests that need another font or another program file build a box of their own. The link
 * fixture adds a temporary folder as the program's home and a recorder in place of the shell
 * opener. The program file and the opener outlive a box, so they are set before the box is built
 * and put back afterwards. One table of links drives the caption, click, missing-page and
 * help-folder checks.
 */
#include "platform/Help.h"
#include "ui/about.h"

#include "platform/Program.h"
#include "platform/Shell.h"
#include "tests/forms/FormsSupport.h"
#include "tests/support/TempDir.h"
#include "ui/Echelle.h"
#include "ui/Jpeg.h"
#include "ui/Version.h"

#include <QFile>
#include <QFontInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Texte(const QLabel* label) {
    return label->text().toStdString();
}

// The box with the fonts of the design: every position is the form's own.
class AboutBoxTest : public ::testing::Test {
protected:
    // The font is in force from the constructor on, before SetUp measures the scale and builds the
    // box.
    AboutBoxTest() : police_(PoliceSansSerif(11)) {}
    void SetUp() override {
        // The pixel positions in the tests hold only at a factor of 1.0. A failure here is fatal,
        // and googletest then skips the test body.
        ASSERT_EQ(FacteurEchelle(), 1.0);
        box_ = std::make_unique<TAboutBox>();
    }

    // Declared before box_: members are destroyed in reverse order, so the box goes while its font
    // is still in force.
    ScopedAppFont police_;
    std::unique_ptr<TAboutBox> box_;
};

// The links open help pages; the opener is replaced so that no browser runs.
class AboutBoxLinkTest : public AboutBoxTest {
protected:
    void SetUp() override {
        // The link tests expect the help pages under "aide" beside this file. Only its folder
        // matters to them; nothing here writes the file itself.
        SetProgramFile(dir_.File("tavelo"));
        // Answers true, as for a page that opened, and keeps the address for the test to read. The
        // lambda holds this, so it must not stay installed once the fixture is gone.
        SetShellOpener([this](const std::string& cible) {
            ouvertes_.push_back(cible);
            return true;
        });
        // Comes after SetProgramFile, because the constructor of the box reads the running
        // program.
        AboutBoxTest::SetUp();
        box_->show();
    }
    void TearDown() override {
        // A test that stops at a failed assertion can leave a message box open, and the next test
        // would count it. topLevelWidgets returns a list of its own, so deleting during the loop
        // does not disturb the walk.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) != nullptr)
                delete w;
        SetShellOpener({});
        SetProgramFile("");
    }
    // Called only by the test that expects pages to open; without it both links lead to a missing
    // page.
    void EcrirePages() {
        std::filesystem::create_directories(dir_.Path() / "aide");
        dir_.Write("aide/index.html", "<html></html>");
        dir_.Write("aide/velmor.html", "<html></html>");
    }
    // Hidden boxes are left out, so one that is closed but still waiting for its deletion does not
    // count.
    std::vector<QMessageBox*> Messages() const {
        std::vector<QMessageBox*> boites;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b != nullptr && b->isVisible())
                boites.push_back(b);
        return boites;
    }

    TempDir dir_;
    std::vector<std::string> ouvertes_;
};

// One link: the object name of its label, the caption it must show, and the file name of its page
// under "aide".
struct CasLien {
    const char* lien;
    const char* legende;
    const char* page;
};
const CasLien Liens[] = {
    {"Label1", "aide/index.html", "index.html"},
    {"Label2", "aide/velmor.html", "velmor.html"},
};

} // namespace

TEST_F(AboutBoxTest, TheBoxIsBuiltAsDesigned) {
    EXPECT_EQ(box_->windowTitle().toStdString(), "A propos");
    EXPECT_EQ(box_->size(), QSize(287, 194));
    EXPECT_EQ(box_->minimumSize(), QSize(287, 194));
    EXPECT_EQ(box_->maximumSize(), QSize(287, 194));
    EXPECT_FALSE(box_->isModal());

    const struct {
        const char* nom;
        QRect geometrie;
    } fixes[] = {
        {"Panel1", QRect(8, 8, 265, 153)},
        {"ProgramIcon", QRect(8, 8, 105, 129)},
        {"Description", QRect(128, 64, 121, 49)},
        {"OKButton", QRect(103, 164, 75, 25)},
    };
    // These have a fixed size, so the whole rectangle is compared, relative to the parent widget.
    for (const auto& c : fixes) {
        SCOPED_TRACE(c.nom);
        QWidget* w = box_->findChild<QWidget*>(c.nom);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.geometrie);
    }
    // The labels that size themselves to their text keep their corner.
    const struct {
        const char* nom;
        QPoint coin;
    } places[] = {
        {"ProductName", {128, 16}}, {"Version", {128, 40}}, {"TradeMark", {128, 108}},
        {"Copyright", {48, 104}},   {"Societe", {48, 120}}, {"Label1", {128, 124}},
        {"Label2", {128, 136}},
    };
    for (const auto& c : places) {
        SCOPED_TRACE(c.nom);
        QLabel* label = box_->findChild<QLabel*>(c.nom);
        ASSERT_NE(label, nullptr);
        // The corner below is relative to the panel. With the panel at (8, 8), Label1 at (128,
        // 124) lies at (136, 132) in the box.
        EXPECT_EQ(label->parentWidget(), box_->Panel1);
        EXPECT_EQ(label->pos(), c.coin);
    }
    EXPECT_EQ(box_->OKButton->parentWidget(), box_.get());
    EXPECT_EQ(box_->Panel1->frameShape(), QFrame::Box);
    EXPECT_EQ(box_->Panel1->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(box_->OKButton->text().toStdString(), "OK");
    EXPECT_TRUE(box_->OKButton->isDefault());
    EXPECT_TRUE(box_->Description->wordWrap());
    // The mask keeps the horizontal part only; the vertical alignment is not checked.
    EXPECT_EQ(box_->Description->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

TEST_F(AboutBoxTest, TheLabelsHaveTheirFontsAndColours) {
    // Qt polishes a widget at its first show, which may still change its font and palette, so they
    // are read after it.
    box_->show();
    // The dialog's own text colour rather than a fixed black, so the test follows the palette in
    // use.
    const QColor noir = box_->palette().color(QPalette::WindowText);
    const struct {
        const char* nom;
        const char* famille;
        int pixels;
        bool gras;
        bool souligne;
        QColor couleur;
    } cas[] = {
        {"ProductName", "Liberation Sans", 16, true, false, QColor(0, 0, 128)},
        {"Version", "Liberation Serif", 11, false, false, noir},
        {"Description", "Liberation Serif", 11, false, false, noir},
        {"TradeMark", "Liberation Serif", 11, false, false, noir},
        {"Copyright", "Liberation Sans", 11, true, false, QColor(128, 0, 0)},
        {"Societe", "Liberation Sans", 11, true, false, QColor(128, 0, 0)},
        {"Label1", nullptr, 0, false, true, QColor(0, 0, 255)},
        {"Label2", nullptr, 0, false, true, QColor(0, 0, 255)},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        QLabel* label = box_->findChild<QLabel*>(c.nom);
        ASSERT_NE(label, nullptr);
        // QFontInfo describes the font really matched, not the one asked for: without the
        // Liberation fonts installed, the family check fails on the substitute.
        const QFontInfo info(label->font());
        if (c.famille != nullptr) {
            EXPECT_EQ(info.family().toStdString(), c.famille);
            EXPECT_EQ(info.pixelSize(), c.pixels);
        } else {
            // The links are in the dialog's font.
            EXPECT_EQ(info.family(), QFontInfo(QApplication::font()).family());
        }
        EXPECT_EQ(info.bold(), c.gras);
        EXPECT_EQ(label->font().underline(), c.souligne);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), c.couleur);
        EXPECT_FALSE(label->autoFillBackground());
    }
    for (const CasLien& c : Liens) {
        QLabel* label = box_->findChild<QLabel*>(c.lien);
        // No null check is needed: the loop above has already asserted that both links exist.
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(Texte(label), c.legende);
    }
}

TEST_F(AboutBoxTest, ThePictureIsTheProgramsStretchedToTheImage) {
    const QPixmap image = box_->ProgramIcon->pixmap();
    ASSERT_FALSE(image.isNull());
    // The picture keeps its own 100 x 127 pixels; the label, 105 x 129, stretches it when it
    // paints.
    EXPECT_EQ(image.size(), QSize(100, 127));
    // Comparing two QImage objects also compares their pixel formats, hence the conversion.
    EXPECT_EQ(image.toImage().convertToFormat(QImage::Format_RGB888), ImageProgramme());
    EXPECT_TRUE(box_->ProgramIcon->hasScaledContents());
}

TEST_F(AboutBoxTest, TheVersionLabelsComeFromTheVersionInformation) {
    const struct {
        const char* fichier;
        const char* produit;
        const char* version;
        const char* description;
        const char* copyright;
        const char* societe;
    } cas[] = {
        {VERSION_FIXTURE_PRODUCT, "TAVELO", "Version=1.1.2.1", "Compteur de connexion INTERNET",
         "Copyright © 2026 Velmor", "VELMOR"},
        // FileVersion missing: the product version shows.
        {VERSION_FIXTURE_SANS_FILEVERSION, "Sans", "Version=2.0.0.0", "", "", "VELMOR"},
        // ProductName empty: the file's base name.
        {VERSION_FIXTURE_PRODUCTNAME_VIDE, "version_fixture_productname_vide", "Version=4.1.0.0",
         "Vide", "", ""},
        {VERSION_FIXTURE_NONE, "version_fixture_none", "Version=", "", "", ""},
        {VERSION_FIXTURE_ENGLISH, "version_fixture_english", "Version=", "", "", ""},
    };
    // The same box takes every row in turn, so a text left over from the row before would show up
    // where the next one expects an empty label.
    for (const auto& c : cas) {
        SCOPED_TRACE(c.fichier);
        TVersion version;
        version.Load(c.fichier);
        box_->AfficherVersion(version);
        EXPECT_EQ(Texte(box_->ProductName), c.produit);
        EXPECT_EQ(Texte(box_->Version), c.version);
        EXPECT_EQ(Texte(box_->Description), c.description);
        EXPECT_EQ(Texte(box_->TradeMark), "");
        EXPECT_EQ(Texte(box_->Copyright), c.copyright);
        EXPECT_EQ(Texte(box_->Societe), c.societe);
        // Each label sized to its new text, the fixed one kept.
        VerifierTextesEntiers(box_.get());
        EXPECT_EQ(box_->Description->size(), QSize(121, 49));
    }
}

TEST_F(AboutBoxTest, TheConstructorReadsTheRunningProgram) {
    SetProgramFile(VERSION_FIXTURE_PRODUCT);
    TAboutBox box;
    // Put back before the checks: the labels must keep what was read during construction.
    SetProgramFile("");
    EXPECT_EQ(Texte(box.ProductName), "TAVELO");
    EXPECT_EQ(Texte(box.Version), "Version=1.1.2.1");
    EXPECT_EQ(Texte(box.Societe), "VELMOR");
}

TEST_F(AboutBoxTest, NothingIsCutOrOverlapping) {
    SetProgramFile(VERSION_FIXTURE_PRODUCT);
    TAboutBox box;
    SetProgramFile("");
    box.show();
    VerifierTextesEntiers(&box);
    VerifierEnfantsDansParents(&box);
    // The texts of the panel do not touch one another; the company lines lie
    // on the picture by design.
    const std::vector<QLabel*> textes = {box.ProductName, box.Version,   box.Description,
                                         box.TradeMark,   box.Copyright, box.Societe,
                                         box.Label1,      box.Label2};
    // Each pair is taken once: 8 labels make 28 pairs.
    for (size_t i = 0; i < textes.size(); ++i)
        for (size_t j = i + 1; j < textes.size(); ++j) {
            // An empty label draws nothing, so it cannot touch another.
            if (textes[i]->text().isEmpty() || textes[j]->text().isEmpty())
                continue;
            SCOPED_TRACE(textes[i]->objectName().toStdString() + " / " +
                         textes[j]->objectName().toStdString());
            EXPECT_FALSE(EncreDuTexte(textes[i]).intersects(EncreDuTexte(textes[j])));
        }
    EXPECT_TRUE(box.Panel1->contentsRect().contains(box.ProgramIcon->geometry()));
}

TEST_F(AboutBoxTest, ALargeFontScalesTheBoxSoThatNothingIsCut) {
    // The fixture's box was built for the small font; it goes before the font changes.
    box_.reset();
    QFont grande = QApplication::font();
    grande.setPixelSize(24);
    ScopedAppFont police(grande);
    const double f = FacteurEchelle();
    // With a factor near 1 the checks below would pass without any scaling.
    ASSERT_GT(f, 1.8);
    SetProgramFile(VERSION_FIXTURE_PRODUCT);
    TAboutBox box;
    SetProgramFile("");
    box.show();
    // One pixel is allowed for rounding. At a factor of 2 the width would be 574 and the button
    // would start at x 206.
    EXPECT_NEAR(box.width(), 287 * f, 1);
    EXPECT_NEAR(box.height(), 194 * f, 1);
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
    EXPECT_NEAR(box.OKButton->x(), 103 * f, 1);
    EXPECT_NEAR(box.Label2->y(), 136 * f, 1);
    VerifierTextesEntiers(&box);
    VerifierEnfantsDansParents(&box);
    // Sizes given in pixels stay in pixels.
    EXPECT_EQ(QFontInfo(box.ProductName->font()).pixelSize(), 16);
}

TEST_F(AboutBoxTest, TheBoxIsCentredOnTheScreen) {
    box_->show();
    const QRect ecran = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect cadre = box_->frameGeometry();
    // Placed before the window frame is known: off by half the frame at most.
    const int ecartX = (cadre.width() - box_->width()) / 2 + 1;
    // If the frame adds 28 pixels in height, the centre may be off by 28 / 2 + 1 = 15; the last
    // pixel covers integer rounding.
    const int ecartY = (cadre.height() - box_->height()) / 2 + 1;
    EXPECT_NEAR(cadre.center().x(), ecran.center().x(), ecartX);
    EXPECT_NEAR(cadre.center().y(), ecran.center().y(), ecartY);
}

// The program ends its loop when the first box closes, shown or not.
TEST_F(AboutBoxTest, EveryWayOfClosingTellsOnce) {
    // The lambdas capture nothing, so they convert to plain function pointers.
    const struct {
        const char* nom;
        bool montree;
        void (*fermer)(TAboutBox&);
    } cas[] = {
        {"OK clicked", true, [](TAboutBox& b) { b.OKButton->click(); }},
        {"closed while shown", true, [](TAboutBox& b) { b.close(); }},
        {"closed while hidden", false, [](TAboutBox& b) { b.close(); }},
        {"escape", true, [](TAboutBox& b) { b.reject(); }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        TAboutBox box;
        int fermetures = 0;
        QObject::connect(&box, &TAboutBox::fermee, [&fermetures] { ++fermetures; });
        if (c.montree)
            box.show();
        c.fermer(box);
        // Exactly one: a way of closing that tells twice fails as much as one that stays silent.
        EXPECT_EQ(fermetures, 1);
        EXPECT_FALSE(box.isVisible());
    }
    TAboutBox box;
    box.show();
    box.OKButton->click();
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST_F(AboutBoxLinkTest, AClickOnALinkOpensItsHelpPage) {
    EcrirePages();
    for (const CasLien& c : Liens) {
        SCOPED_TRACE(c.lien);
        // Emptied for each link, so the single address found below belongs to this click.
        ouvertes_.clear();
        Cliquer(box_->findChild<QLabel*>(c.lien));
        ASSERT_EQ(ouvertes_.size(), 1u);
        EXPECT_EQ(ouvertes_[0], FileAddress(dir_.File("aide/" + std::string(c.page))));
        EXPECT_TRUE(Messages().empty());
    }
    // A press that is not released over the link opens nothing.
    ouvertes_.clear();
    // Only the release is sent, at (-5, -5), outside the label. sendEvent delivers it before
    // returning, so the result can be read at once.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-5, -5), QPointF(-5, -5),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(box_->Label1, &release);
    EXPECT_TRUE(ouvertes_.empty());
}

// Needs no box: it ties the table to the pages in the source tree, where the click test uses pages
// it wrote itself.
TEST(AboutBoxLinks, ThePagesTheyNameAreInTheHelp) {
    for (const CasLien& c : Liens) {
        SCOPED_TRACE(c.lien);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::string(TAVELO_SOURCE_DIR "/docs/aide/") +
                                                     c.page));
    }
}

TEST_F(AboutBoxLinkTest, AMissingPageIsReportedByABoxThatNamesIt) {
    for (const CasLien& c : Liens) {
        SCOPED_TRACE(c.lien);
        // The click must return with the message still open; a box that ran its own event loop
        // would hold the test here.
        Cliquer(box_->findChild<QLabel*>(c.lien));
        EXPECT_TRUE(ouvertes_.empty());
        const std::vector<QMessageBox*> boites = Messages();
        ASSERT_EQ(boites.size(), 1u);
        const std::string texte = boites[0]->text().toStdString();
        EXPECT_NE(texte.find(dir_.Path().string() + "/aide/" + c.page), std::string::npos) << texte;
        // Closed before the next link is tried, which again expects exactly one visible box.
        boites[0]->close();
        QApplication::processEvents(); // deferred deletion
        EXPECT_TRUE(Messages().empty());
    }
}
