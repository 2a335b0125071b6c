/*
 * Checks how a state, a number and two texts become the pictures and tooltips of the two tray
 * icons. The first tests look at the pixels of DessinerIcone; the later ones compare the icons
 * with what DessinerIcone returns, so they rely on those first checks. EtatTest calls InitEtat,
 * drives AfficherEtat and reads Icone1, Icone2 and the fixture's records of sounds and started
 * programs. PlacesTest also puts its own function in PlaceIcone, and a change of places reaches
 * the icons when VerifierPlaces is called. The displayed state is global, so the order of the
 * calls within a test matters.
 */
#include "tests/forms/FormsFixture.h"

#include "core/Config.h"
#include "monitor/Surveillance.h"
#include "ui/PlacesIcones.h"

#include <QLabel>
#include <QSystemTrayIcon>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The state colours have red in the low byte: 0x00FFFF is treated as yellow here, while the same
// bits in a QRgb would be cyan. The conversion by CouleurEtat is therefore needed before a colour
// is compared with a pixel.
QRgb Rgb(uint32_t couleur) {
    return CouleurEtat(couleur).rgb();
}

// Pixels of the icon that are exactly this colour and opaque.
int Compter(const QImage& image, QRgb couleur) {
    // Alpha is tested apart and masked out of the colour comparison. Edge pixels blended by
    // antialiasing match neither colour, so the count is a lower bound of what was drawn, not its
    // exact area.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255 &&
                (image.pixel(x, y) & 0xFFFFFF) == (couleur & 0xFFFFFF))
                ++n;
    return n;
}

// The rightmost column that holds a pixel of the colour, -1 for none.
int DerniereColonne(const QImage& image, QRgb couleur) {
    // Uses the same exact match as Compter, so a blended pixel further right is not seen. Starting
    // at -1 keeps "nothing found" apart from a hit in column 0.
    int derniere = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255 &&
                (image.pixel(x, y) & 0xFFFFFF) == (couleur & 0xFFFFFF))
                derniere = std::max(derniere, x);
    return derniere;
}

} // namespace

// Negative numbers give no text and numbers below 100 are padded to two digits. From 1000 the last
// two digits give way to a point, so 1234 becomes "12.", and from 10000 two stars stand for the
// number. No text is longer than three characters.
TEST(TexteNombre, FollowsTheTableOfTheIcons) {
    const struct {
        int nombre;
        const char* texte;
    } cas[] = {
        {-1, ""},      {-600, ""},    {0, "00"},     {5, "05"},      {42, "42"},
        {99, "99"},    {100, "100"},  {425, "425"},  {999, "999"},   {1000, "10."},
        {1234, "12."}, {9999, "99."}, {10000, "**"}, {123456, "**"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(TexteNombre(c.nombre), c.texte);
    }
}

TEST(DessinerIcone, GreyRingAroundADiscInTheStateColourTransparentOutside) {
    for (const TLigneEtat& ligne : TableEtats) {
        SCOPED_TRACE(ligne.MotCle);
        // -1 asks for an icon without digits, in line with the empty text that TexteNombre gives
        // for a negative number.
        const QImage image = DessinerIcone(ligne.Couleur, -1);
        ASSERT_EQ(image.size(), QSize(32, 32));
        // Corners lie outside the disc of the mask.
        for (QPoint coin : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
            EXPECT_EQ(qAlpha(image.pixel(coin)), 0);
        // The ring, three pixels wide, is grey; the centre is the state colour.
        EXPECT_EQ(image.pixel(1, 16), Rgb(0x808080));
        EXPECT_EQ(image.pixel(16, 1), Rgb(0x808080));
        EXPECT_EQ(image.pixel(16, 16), Rgb(ligne.Couleur));
        // Column 8 is well inside the three-pixel ring, so this shows that the disc fills its area
        // and that the colour is not just at the centre.
        EXPECT_EQ(image.pixel(8, 16), Rgb(ligne.Couleur));
        // Without a number nothing but ring and disc is drawn.
        EXPECT_EQ(Compter(image, qRgb(255, 255, 255)) + Compter(image, qRgb(0, 0, 0)), 0);
    }
}

TEST(DessinerIcone, DigitsAreBlackOnYellowAndWhiteOnEveryOtherColour) {
    for (const TLigneEtat& ligne : TableEtats) {
        SCOPED_TRACE(ligne.MotCle);
        const QImage image = DessinerIcone(ligne.Couleur, 88);
        // The ink is chosen by the state colour. White would hardly show on yellow, so that one
        // row of the table expects black.
        const bool jaune = ligne.Couleur == 0x00FFFF;
        const QRgb encre = jaune ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        const QRgb autre = jaune ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        // A threshold is used because the exact count of solid pixels depends on the font and its
        // rendering. Ring and disc are neither black nor white, so what is counted belongs to the
        // digits.
        EXPECT_GT(Compter(image, encre), 40);
        EXPECT_EQ(Compter(image, autre), 0);
    }
}

// The numbers cover the forms of text: two digits (0 gives "00"), three digits, two digits with a
// point (1888 gives "18.") and the stars for 10000. The colour is green, so the ink to look for is
// white.
TEST(DessinerIcone, EveryTextFitsInsideTheIcon) {
    // Three digits at the smaller size must stay readable inside 32 pixels.
    for (int nombre : {0, 88, 100, 888, 999, 1888, 9999, 10000}) {
        SCOPED_TRACE(nombre);
        const QImage image = DessinerIcone(0x008000, nombre);
        const int derniere = DerniereColonne(image, qRgb(255, 255, 255));
        // The text must reach past the middle column. This also fails when nothing was drawn,
        // since DerniereColonne then returns -1.
        EXPECT_GT(derniere, 16);
        // Column 31 is the last of the icon. Solid ink there would suggest a text that is cut off
        // at the edge, so one column must stay free.
        EXPECT_LE(derniere, 30);
    }
    // The picture of each number differs from the others: digits read.
    EXPECT_NE(DessinerIcone(0x008000, 100), DessinerIcone(0x008000, 188));
    EXPECT_NE(DessinerIcone(0x008000, 7), DessinerIcone(0x008000, 1));
}

class EtatTest : public FormsTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, so that InitEtat already finds its environment when it
        // makes the icons.
        FormsTest::SetUp();
        InitEtat(nullptr, &label_);
    }

    // As a member the label lives until the fixture is destroyed, which is after TearDown, so the
    // display has a valid label for the whole test. It is built with the fixture, before SetUp,
    // and a QLabel needs a running QApplication by then.
    QLabel label_;
};

TEST_F(EtatTest, StartShowsOneGreyIconWithoutDigits) {
    ASSERT_NE(Icone1, nullptr);
    ASSERT_NE(Icone2, nullptr);
    // The first pair of icons has the identifiers 4 and 5. A new pair made after FinEtat goes on
    // with 6 and 7, while ReinitialiserEtat brings the count back to 4.
    EXPECT_EQ(Icone1->Identifiant(), 4);
    EXPECT_EQ(Icone2->Identifiant(), 5);
    EXPECT_TRUE(Icone1->HasIcon());
    EXPECT_TRUE(Icone1->Icone()->isVisible());
    // The second icon exists as an object from the start and is merely without a picture, so "not
    // shown" must be tested by HasIcon and not by a null pointer.
    EXPECT_FALSE(Icone2->HasIcon());
    EXPECT_FALSE(Icone2->Icone()->isVisible());
    EXPECT_EQ(Icone1->Image(), DessinerIcone(0x808080, -1));
    EXPECT_EQ(Icone1->Tooltip(), "Pas de connexion,");
    EXPECT_EQ(Icone1->Icone()->toolTip(), QString::fromUtf8("Pas de connexion,"));
}

TEST_F(EtatTest, ConnectionShowsHoursAndMinutesThenItsEndOneGreyIcon) {
    // With the flag true the number is in minutes and is split by 60: 425 gives 7 hours on the
    // first icon and 5 minutes on the second.
    AfficherEtat(etConnecte, true, 425, "Restant 07:05", "Wanadoo");

    EXPECT_EQ(Icone1->Image(), DessinerIcone(0x008000, 7));
    EXPECT_EQ(Icone2->Image(), DessinerIcone(0x008000, 5));
    EXPECT_TRUE(Icone2->Icone()->isVisible());
    EXPECT_EQ(Icone1->Tooltip(), "Restant 07:05");
    EXPECT_EQ(Icone2->Tooltip(), "Wanadoo");
    EXPECT_EQ(label_.palette().color(QPalette::Window), CouleurEtat(0x008000));
    EXPECT_EQ(sons_.joues, (std::vector<std::string>{"connecte"}));

    AfficherEtat(etStop, true, 0, "", "");

    EXPECT_FALSE(Icone2->HasIcon());
    EXPECT_FALSE(Icone2->Icone()->isVisible());
    EXPECT_EQ(Icone1->Image(), DessinerIcone(0x808080, -1));
    // The 0 passed with etStop is kept as -1, the value for "no digits", and not as 0, which would
    // be drawn as "00".
    EXPECT_EQ(NombreAffiche, -1);
    EXPECT_EQ(sons_.joues, (std::vector<std::string>{"connecte", "stop"}));
}

TEST_F(EtatTest, CostShowsHundredsAndUnits) {
    // With the flag false the number is split by 100 instead of 60: 12 gives 0 and 12, and 1234
    // below gives 12 and 34.
    AfficherEtat(etPayant, false, 12, "Coût 12,34", "Club");
    EXPECT_EQ(Icone1->Image(), DessinerIcone(0x0000FF, 0));
    EXPECT_EQ(Icone2->Image(), DessinerIcone(0x0000FF, 12));

    AfficherEtat(etPayant, false, 1234, "Coût", "Club");
    EXPECT_EQ(Icone1->Image(), DessinerIcone(0x0000FF, 12));
    EXPECT_EQ(Icone2->Image(), DessinerIcone(0x0000FF, 34));
}

TEST_F(EtatTest, SameStateAndNumberRedrawNothingAndANewNumberPlaysNoSound) {
    AfficherEtat(etDepasse, true, 61, "un", "compte");
    const int dessins1 = Icone1->Dessins(), dessins2 = Icone2->Dessins();

    // State and number decide whether there is anything to do. New texts alone are dropped, so the
    // tooltip keeps "un" from the first call.
    AfficherEtat(etDepasse, true, 61, "autre texte", "autre compte");
    EXPECT_EQ(Icone1->Dessins(), dessins1);
    EXPECT_EQ(Icone2->Dessins(), dessins2);
    EXPECT_EQ(Icone1->Tooltip(), "un");

    // 61 to 62 minutes changes the minutes from 1 to 2 while the hours stay at 1, yet the first
    // icon is drawn again as well. The skipping works on the whole number, not per icon.
    AfficherEtat(etDepasse, true, 62, "deux", "compte");
    EXPECT_EQ(Icone1->Dessins(), dessins1 + 1);
    EXPECT_EQ(Icone2->Image(), DessinerIcone(0x00FFFF, 2));
    EXPECT_EQ(sons_.joues, (std::vector<std::string>{"depasse"}));
}

TEST_F(EtatTest, SoundsOnlyOnAChangeOfStateAndOnlyWhenOn) {
    AfficherEtat(etConnecte, true, 300, "", "c");
    AfficherEtat(etProche, true, 20, "", "c");
    BeepActif = false;
    AfficherEtat(etTresproc, true, 5, "", "c");
    BeepActif = true;
    // The state was entered while the sound was off. Switching the sound on again does not make up
    // for it, because a new number in the same state is no change of state.
    AfficherEtat(etTresproc, true, 4, "", "c");
    AfficherEtat(etPayant, true, 0, "", "c");
    EXPECT_EQ(sons_.joues, (std::vector<std::string>{"connecte", "proche", "payant"}));
}

TEST_F(EtatTest, TooltipsAreCutAt63CharactersOnACharacterBoundary) {
    std::string long_;
    // "é" takes two bytes in UTF-8, so the text has 70 characters in 140 bytes. The limit counts
    // characters: 63 of them are 126 bytes. A cut after 63 bytes would split the 32nd character.
    for (int i = 0; i < 70; ++i)
        long_ += "é";
    AfficherEtat(etConnecte, true, 90, long_.c_str(), long_.c_str());
    EXPECT_EQ(QString::fromStdString(Icone1->Tooltip()).size(), 63);
    EXPECT_EQ(Icone1->Tooltip(), long_.substr(0, 63 * 2));
    EXPECT_EQ(Icone2->Tooltip(), long_.substr(0, 63 * 2));
}

TEST_F(EtatTest, NoConnectionWithAValueShowsGreyHoursAndMinutes) {
    // etStop is not always without digits: 125 minutes give 2 and 5 in grey. The display already
    // stood at etStop, which is why no sound is expected at the end.
    AfficherEtat(etStop, true, 125, "Restant moyen", "");
    EXPECT_EQ(Icone1->Image(), DessinerIcone(0x808080, 2));
    EXPECT_EQ(Icone2->Image(), DessinerIcone(0x808080, 5));
    // Under one minute: the first icon alone, without digits.
    AfficherEtat(etStop, true, 0, "Restant moyen", "");
    EXPECT_FALSE(Icone2->HasIcon());
    EXPECT_EQ(Icone1->Image(), DessinerIcone(0x808080, -1));
    EXPECT_TRUE(sons_.joues.empty());
}

TEST_F(EtatTest, ReCreationDrawsTheIconsAsLastShownWithoutSoundOrPlugIn) {
    PlugInPrg = "prog";
    // Period 0 starts the program at each new connection. A second start caused by making the
    // icons again would therefore show in demarres_.
    PlugInPeriode = 0;
    AfficherEtat(etProche, true, 425, "Fin proche, 07:05", "Wanadoo");
    ASSERT_EQ(demarres_.size(), 1u);
    const QImage image1 = Icone1->Image(), image2 = Icone2->Image();

    // FinEtat removes the icons but leaves EtatAffiche, NombreAffiche and the texts, and InitEtat
    // draws the new pair from them. It does so without passing through a change of state, hence no
    // new sound and no new start.
    FinEtat();
    EXPECT_EQ(Icone1, nullptr);
    InitEtat(nullptr, &label_);

    EXPECT_EQ(Icone1->Identifiant(), 6);
    EXPECT_EQ(Icone2->Identifiant(), 7);
    EXPECT_EQ(Icone1->Image(), image1);
    EXPECT_EQ(Icone2->Image(), image2);
    EXPECT_EQ(Icone1->Tooltip(), "Fin proche, 07:05");
    EXPECT_EQ(Icone2->Tooltip(), "Wanadoo");
    EXPECT_EQ(sons_.joues.size(), 1u);
    EXPECT_EQ(demarres_.size(), 1u);
    EXPECT_EQ(EtatAffiche, etProche);
    EXPECT_EQ(NombreAffiche, 425);
}

TEST_F(EtatTest, PlugInStartsByItsPeriodWhenAConnectionBegins) {
    // The day is compared as a whole number of days, without the time.
    const int aujourdhui = static_cast<int>(Date());
    const struct {
        const char* nom;
        std::string prg;
        int periode;
        int dernierJour;
        int demarrages; // over two connections on the same day
    } cas[] = {
        {"switched off", "prog", -1, 0, 0},
        {"every connection", "prog", 0, aujourdhui, 2},
        {"once a day", "prog", 1, aujourdhui - 1, 1},
        {"already today", "prog", 1, aujourdhui, 0},
        {"every three days, two days after", "prog", 3, aujourdhui - 2, 0},
        {"no program", "", 0, 0, 0},
    };
    // The expected counts follow from the days since the last start. Period 3 with a start two
    // days ago is not yet due, 2 being less than 3. Period 1 is due once: the first start sets the
    // day to today and the second connection finds a difference of 0.
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        demarres_.clear();
        // The display must stand at etStop before the settings change, so that the etConnecte
        // below counts as the beginning of a connection.
        AfficherEtat(etStop, true, 0, "", "");
        PlugInPrg = c.prg;
        PlugInPeriode = c.periode;
        PlugInLastDay = c.dernierJour;
        for (int connexion = 0; connexion < 2; ++connexion) {
            AfficherEtat(etConnecte, true, 600, "", "c");
            // A new number during the connection starts nothing.
            AfficherEtat(etDepasse, true, 599, "", "c");
            AfficherEtat(etStop, true, 0, "", "");
        }
        EXPECT_EQ(static_cast<int>(demarres_.size()), c.demarrages);
        for (const std::string& d : demarres_)
            EXPECT_EQ(d, c.prg);
        if (c.demarrages > 0)
            EXPECT_EQ(PlugInLastDay, aujourdhui);
    }
}

TEST_F(EtatTest, PlugInIsARealProgramStartedFromTheCurrentFolder) {
    // Takes away the starter that records into demarres_, so that a real process is started.
    SetProgramStarter(nullptr);
    // The script writes under another name and then renames. The loop below waits for "marque" to
    // exist, and without the rename it could read the file before its line is complete.
    dir_.Write("plugin", "#!/bin/sh\necho \"$0 $#\" > marque.tmp && mv marque.tmp marque\n");
    fs::permissions(dir_.File("plugin"), fs::perms::owner_all);
    PlugInPrg = "plugin";
    PlugInPeriode = 0;

    AfficherEtat(etConnecte, true, 600, "", "c");

    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The program runs on its own and nothing signals its end here, so the test polls for its
    // file, for 20 seconds at most.
    while (!dir_.Exists("marque") && std::chrono::steady_clock::now() < fin)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(dir_.Exists("marque"));
    // Its own path as argument zero and no other argument.
    EXPECT_EQ(dir_.Read("marque"), "plugin 0\n");
}

TEST_F(EtatTest, MissingPlugInIsNotReportedAndTheDayStillMoves) {
    SetProgramStarter(nullptr);
    PlugInPrg = "absent/prog";
    PlugInPeriode = 1;
    // Day 0 lies far in the past, so with a period of one day the start is due and is really
    // tried. The attempt alone moves the day; its success is not needed.
    PlugInLastDay = 0;

    AfficherEtat(etConnecte, true, 600, "", "c");

    EXPECT_EQ(PlugInLastDay, static_cast<int>(Date()));
    EXPECT_EQ(ConsoleText(), "");
}

// The places that a tray host tells for the icons, set by the test.
class PlacesTest : public EtatTest {
protected:
    void SetUp() override {
        EtatTest::SetUp();
        // An icon that is not in the map gets a null rectangle, the same answer as from a host
        // that tells no place.
        PlaceIcone = [this](const QSystemTrayIcon* icone) {
            const auto p = places_.find(icone);
            return p != places_.end() ? p->second : QRect();
        };
    }
    void TearDown() override {
        // The function set above captures this fixture, so it must be replaced before the fixture
        // is destroyed.
        PlaceIcone = placeIcone_;
        EtatTest::TearDown();
    }

    void Placer(QRect premiere, QRect seconde) {
        // The map is keyed by the address of the Qt icon. After the icons have been made again
        // Placer must be called again, or the new ones have no known place.
        places_[Icone1->Icone()] = premiere;
        places_[Icone2->Icone()] = seconde;
    }

    // Hours (or hundreds) on one icon, minutes (or units) on the other.
    void VerifierNombres(const TTrayIcon* heures, const TTrayIcon* minutes, uint32_t couleur,
                         int haut, int bas) {
        EXPECT_EQ(heures->Image(), DessinerIcone(couleur, haut));
        EXPECT_EQ(minutes->Image(), DessinerIcone(couleur, bas));
    }

    std::map<const QSystemTrayIcon*, QRect> places_;
    // The member initialiser copies PlaceIcone when the fixture is built, thus before SetUp
    // replaces it. TearDown needs this copy.
    const std::function<QRect(const QSystemTrayIcon*)> placeIcone_ = PlaceIcone;
};

// Beside the first icon, as a tray host docks them (22 x 30 each).
const QRect Place(512, 737, 22, 30);
// Both neighbours touch the place without a gap: 512 - 22 = 490 and 512 + 22 = 534, at the same
// height.
const QRect AGauche(490, 737, 22, 30);
const QRect ADroite(534, 737, 22, 30);

TEST_F(PlacesTest, TheHoursGoToTheIconThatTheHostPutsFirst) {
    const struct {
        const char* nom;
        QRect premiere, seconde;
        // True where the second icon lies left of the first or above it. Without places, or with
        // equal ones, the first icon keeps the hours.
        bool secondeHeures;
    } cas[] = {
        {"each new icon packed to the left", Place, AGauche, true},
        {"each new icon packed to the right", Place, ADroite, false},
        {"an upright tray, the second above", QRect(0, 300, 30, 22), QRect(0, 278, 30, 22), true},
        {"an upright tray, the second below", QRect(0, 300, 30, 22), QRect(0, 322, 30, 22), false},
        {"a host that tells no place", QRect(), QRect(), false},
        {"icons not placed apart yet", QRect(0, 0, 22, 22), QRect(0, 0, 22, 22), false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // Sets the identifiers back, so that the pair made next has 4 and 5 again as checked
        // below. FinEtat alone would let them count on.
        ReinitialiserEtat();
        InitEtat(nullptr, &label_);
        Placer(c.premiere, c.seconde);
        // 2 h 34 min; the icons dock, and the host tells their places.
        AfficherEtat(etConnecte, true, 154, "Connecté, 02:34", "Net");
        // AfficherEtat has drawn the numbers before this; here the places are compared and the
        // numbers change icons if needed.
        VerifierPlaces();

        if (c.secondeHeures)
            VerifierNombres(Icone2, Icone1, 0x008000, 2, 34);
        else
            VerifierNombres(Icone1, Icone2, 0x008000, 2, 34);
        // Each icon keeps its identifier and its tooltip.
        EXPECT_EQ(Icone1->Identifiant(), 4);
        EXPECT_EQ(Icone2->Identifiant(), 5);
        EXPECT_EQ(Icone1->Tooltip(), "Connecté, 02:34");
        EXPECT_EQ(Icone2->Tooltip(), "Net");
    }
}

TEST_F(PlacesTest, ANewOrderMovesOnlyTheNumbersAndNoIconIsMadeAgain) {
    // The number is built as hours * 60 + minutes, so the icons get 1234 and 5. The picture for
    // 1234 shows "12.".
    AfficherEtat(etDepasse, true, 1234 * 60 + 5, "Moyenne dépassé,", "Net");
    const QSystemTrayIcon* qt1 = Icone1->Icone();
    const QSystemTrayIcon* qt2 = Icone2->Icone();
    // The counts are taken before the first change of places, so the checks below can show that a
    // swap costs one drawing per icon.
    const int dessins1 = Icone1->Dessins(), dessins2 = Icone2->Dessins();
    const size_t sons = sons_.joues.size();

    Placer(Place, AGauche);
    VerifierPlaces();
    VerifierNombres(Icone2, Icone1, 0x00FFFF, 1234, 5);
    EXPECT_EQ(Icone1->Icone(), qt1);
    EXPECT_EQ(Icone2->Icone(), qt2);
    EXPECT_EQ(Icone1->Dessins(), dessins1 + 1);
    EXPECT_EQ(Icone2->Dessins(), dessins2 + 1);
    EXPECT_EQ(Icone1->Tooltip(), "Moyenne dépassé,");
    EXPECT_EQ(Icone2->Tooltip(), "Net");
    EXPECT_EQ(sons_.joues.size(), sons);

    // The same places again: nothing to draw.
    VerifierPlaces();
    EXPECT_EQ(Icone1->Dessins(), dessins1 + 1);

    // A new number is drawn in the order the host shows.
    AfficherEtat(etDepasse, true, 1234 * 60 + 4, "Moyenne dépassé,", "Net");
    VerifierNombres(Icone2, Icone1, 0x00FFFF, 1234, 4);
    // The cost: the hundreds first too.
    AfficherEtat(etPayant, false, 1234, "Coût", "Net");
    VerifierNombres(Icone2, Icone1, 0x0000FF, 12, 34);

    // The host packs them again the other way.
    Placer(Place, ADroite);
    VerifierPlaces();
    VerifierNombres(Icone1, Icone2, 0x0000FF, 12, 34);
    // A host that tells nothing (a StatusNotifierItem host) orders them itself.
    Placer(Place, AGauche);
    // The order is turned round first, so that the null places which follow have something to
    // undo. Otherwise the last check would pass without any effect of theirs.
    VerifierPlaces();
    Placer(QRect(), QRect());
    VerifierPlaces();
    VerifierNombres(Icone1, Icone2, 0x0000FF, 12, 34);
    EXPECT_EQ(Icone1->Icone(), qt1);
    EXPECT_EQ(Icone2->Icone(), qt2);
}

TEST_F(PlacesTest, OneIconAloneHasNoOrderAndItsEndKeepsTheOrderForTheNext) {
    Placer(Place, AGauche);
    AfficherEtat(etConnecte, true, 425, "Connecté,", "Net");
    VerifierPlaces();
    VerifierNombres(Icone2, Icone1, 0x008000, 7, 5);

    // The connection ends: one grey icon without digits, whatever the places.
    AfficherEtat(etStop, true, 0, "", "");
    const int dessins = Icone1->Dessins();
    Placer(Place, ADroite);
    VerifierPlaces();
    // With one icon showing there is nothing to swap, so new places cause no drawing.
    EXPECT_EQ(Icone1->Dessins(), dessins);
    EXPECT_EQ(Icone1->Image(), DessinerIcone(0x808080, -1));

    // The next connection: the icons dock again where the host puts them.
    AfficherEtat(etConnecte, true, 60, "Connecté,", "Net");
    Placer(Place, AGauche);
    VerifierPlaces();
    VerifierNombres(Icone2, Icone1, 0x008000, 1, 0);
}

TEST_F(PlacesTest, AfterDessusTheNewIconsKeepTheOrderUntilTheirPlacesAreKnown) {
    Placer(Place, AGauche);
    AfficherEtat(etProche, true, 425, "Fin proche,", "Net");
    VerifierPlaces();

    // InitEtat makes new icons and Placer is called for them only further down. The first drawing
    // therefore rests on the order kept from the old pair.
    FinEtat();
    InitEtat(nullptr, &label_);
    EXPECT_EQ(Icone1->Identifiant(), 6);
    EXPECT_EQ(Icone2->Identifiant(), 7);
    // Not docked yet: drawn in the order last seen.
    VerifierNombres(Icone2, Icone1, 0xFF0000, 7, 5);
    EXPECT_EQ(Icone1->Tooltip(), "Fin proche,");
    EXPECT_EQ(Icone2->Tooltip(), "Net");

    // Docked, the other way round this time.
    Placer(Place, ADroite);
    VerifierPlaces();
    VerifierNombres(Icone1, Icone2, 0xFF0000, 7, 5);
}
