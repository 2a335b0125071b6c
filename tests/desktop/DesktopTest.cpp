// The real program on a real X display (Xvfb) with a notification area
// (trayer): its first icon docks, a connection of the remote-access
// service brings the second, a click on an icon opens the counter window
// with the evaluation's caption and colour, and SIGTERM books the
// connection. The service is the fake one in its file mode, driven from
// here while the program runs.
#include "core/Temps.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "tests/desktop/Bureau.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "ui/Etat.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const Duree Demarrage(30000);
const Duree Reaction(30000);

const char* const Outils[] = {"Xvfb", "trayer", "xdotool", "xwininfo", "import"};

struct Couleur {
    unsigned char r, g, b;
};
const Couleur Gris = {0x80, 0x80, 0x80};
const Couleur Vert = {0x00, 0x80, 0x00};

std::string Aujourdhui() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char texte[32];
    std::snprintf(texte, sizeof texte, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900);
    return texte;
}

// One account with a large plan, its period begun today, so that the
// average over the period is not yet used: a connection is green. One
// entry linked to it. Used so far: consomme seconds.
std::string Reglages(int consomme = 0) {
    return "[General]\n"
           "DureeAlerteRose=300\n"
           "DureeAlerteBleue=900\n"
           "JournalConnexions=1\n"
           "JournalMensuel=0\n"
           "PlugInPrg=\n"
           "PlugInPeriode=-1\n"
           "[Compte Net]\n"
           "DatePeriode=" +
           Aujourdhui() +
           "\n"
           "Duree=360000\n"
           "Consomme=" +
           std::to_string(consomme) +
           "\n"
           "DelaiConnexion=30\n"
           "Mois=1\n"
           "UniteForfait=1\n"
           "UniteForfait0=1\n"
           "[Connexion Fournisseur]\n"
           "Compte=Net\n";
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* outil : Outils)
            if (Chercher(outil).empty())
                GTEST_SKIP() << outil
                             << " introuvable : pas de test sur un vrai affichage "
                                "(scripts/setup installe xvfb, trayer, xdotool, x11-utils, "
                                "imagemagick)";
        for (const char* d : {"donnees", "home", "registre", "run"})
            std::filesystem::create_directories(dir_.Path() / d);
        chmod(dir_.File("run").c_str(), 0700);
        dir_.Write("donnees/tavelo.cfg", Reglages());
        EcrireRegistre();
        Service("entree Fournisseur\n");
        bureau_ = std::make_unique<Bureau>(dir_.Path().string());
        ASSERT_EQ(bureau_->Erreur(), "");
    }

    void TearDown() override {
        // How the program ended, when it ended by itself: a signal leaves no
        // line in its log.
        if (HasFailure() && programme_ && !programme_->EnVie() && programme_->Statut()) {
            const int statut = *programme_->Statut();
            if (WIFSIGNALED(statut))
                std::fprintf(stderr, "tavelo ended by signal %d\n", WTERMSIG(statut));
            else
                std::fprintf(stderr, "tavelo ended with %d\n", WEXITSTATUS(statut));
        }
        if (programme_) {
            programme_->Arreter();
            programme_.reset();
        }
        bureau_.reset();
        if (HasFailure() && dir_.Exists("tavelo.log"))
            std::fprintf(stderr, "---- tavelo.log\n%s----\n", dir_.Read("tavelo.log").c_str());
    }

    // The counter shows the remaining plan time (or another mode), the
    // sounds are off.
    void EcrireRegistre(int mode = 1) {
        const ScopedEnv dossier("TAVELO_REGISTRY", dir_.File("registre"));
        {
            TRegistry registre;
            registre.SetRootKey(HKEY_CURRENT_USER);
            ASSERT_TRUE(registre.OpenKey("Software\\Velmor\\Tavelo", true));
            const std::pair<const char*, int> valeurs[] = {
                {"Height", 208}, {"Width", 421}, {"ModeAffichage", mode}, {"DetectionContinue", 0},
                {"Beep", 0},     {"Trace", 0},   {"Dessus", 0},           {"Top", 100},
                {"Left", 100}};
            for (const auto& [nom, valeur] : valeurs)
                registre.WriteInteger(nom, valeur);
        }
    }

    // The fake service's file, replaced whole.
    void Service(const std::string& contenu) {
        dir_.Write("ras.txt.nouveau", contenu);
        std::filesystem::rename(dir_.File("ras.txt.nouveau"), dir_.File("ras.txt"));
    }

    void Demarrer() {
        const std::string home = dir_.File("home");
        programme_ = std::make_unique<Processus>(
            std::vector<std::string>{TAVELO_PATH},
            bureau_->Env(
                {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
                 "XDG_CONFIG_HOME=" + home + "/.config", "XDG_RUNTIME_DIR=" + dir_.File("run"),
                 "TAVELO_REGISTRY=" + dir_.File("registre"), "TAVELO_RAS_LIBRARY=" FAKE_RAS_PATH,
                 "TAVELO_FAKE_RAS_FILE=" + dir_.File("ras.txt"), "LC_ALL=C.UTF-8"}),
            dir_.File("donnees"), dir_.File("tavelo.log"));
        ASSERT_GT(programme_->Pid(), 0);
    }

    std::vector<Fenetre> Icones() const {
        return bureau_->IconesDockees(std::filesystem::path(TAVELO_PATH).filename().string());
    }

    bool AttendreIcones(size_t nombre) {
        return AttendreQue([&] { return Icones().size() == nombre || !programme_->EnVie(); },
                           Reaction) &&
               Icones().size() == nombre;
    }

    // Pixels of the colour in a window; -1 when it cannot be captured (an
    // icon is made again when the icons are added anew).
    int Pixels(unsigned long fenetre, Couleur c) const {
        const auto image = bureau_->Capturer(fenetre);
        return image ? image->Compter(c.r, c.g, c.b) : -1;
    }

    // SIGTERM, and the program ends by itself with 0.
    void Terminer() {
        programme_->Signaler(SIGTERM);
        const auto statut = programme_->Attendre(Reaction);
        ASSERT_TRUE(statut.has_value()) << "tavelo ne finit pas après SIGTERM";
        EXPECT_TRUE(WIFEXITED(*statut)) << "statut " << *statut;
        EXPECT_EQ(WEXITSTATUS(*statut), 0);
    }

    // The program's windows that are shown, the docked icons left out.
    std::vector<std::pair<unsigned long, std::string>> Fenetres() const {
        std::vector<std::pair<unsigned long, std::string>> fenetres;
        const std::vector<Fenetre> icones = Icones();
        for (const auto& f : bureau_->FenetresVisibles(programme_->Pid())) {
            bool icone = false;
            for (const Fenetre& i : icones)
                icone = icone || i.id == f.first;
            if (!icone)
                fenetres.push_back(f);
        }
        return fenetres;
    }

    // A window's place on the screen; (-1, -1) when it is not there.
    std::pair<int, int> Position(unsigned long id) const {
        for (const Fenetre& f : bureau_->Arbre())
            if (f.id == id)
                return {f.x, f.y};
        return {-1, -1};
    }

    int Consomme() const {
        TIniFile ini(dir_.File("donnees/tavelo.cfg"));
        return ini.ReadInteger("Compte Net", "Consomme", -1);
    }

    TempDir dir_;
    std::unique_ptr<Bureau> bureau_;
    std::unique_ptr<Processus> programme_;
};

TEST_F(DesktopTest, TheFirstIconDocksGreyAndSigtermWithoutConnectionBooksNothing) {
    Demarrer();
    ASSERT_TRUE(AttendreIcones(1))
        << "la première icône ne s'ancre pas dans la zone de notification";
    // Drawn grey once painted, and in no state colour.
    const Fenetre icone = Icones()[0];
    EXPECT_TRUE(AttendreQue([&] { return Pixels(icone.id, Gris) > 0; }, Reaction));
    EXPECT_EQ(Pixels(icone.id, Vert), 0);

    Terminer();
    EXPECT_FALSE(dir_.Exists("donnees/Connexions.txt"));
    EXPECT_EQ(Consomme(), 0);
}

TEST_F(DesktopTest, AConnectionBringsTheSecondIconOpensTheCounterAndIsBookedAtSigterm) {
    Demarrer();
    ASSERT_TRUE(AttendreIcones(1))
        << "la première icône ne s'ancre pas dans la zone de notification";

    Service("entree Fournisseur\nconnexion Fournisseur 4242 connecte\n");
    ASSERT_TRUE(AttendreIcones(2)) << "la connexion n'amène pas la seconde icône";
    // Both drawn in the state's colour once the second is there.
    ASSERT_TRUE(AttendreQue(
        [&] {
            const auto icones = Icones();
            return icones.size() == 2 && Pixels(icones[0].id, Vert) > 0 &&
                   Pixels(icones[1].id, Vert) > 0;
        },
        Reaction))
        << "les icônes ne prennent pas la couleur de l'état connecté";

    ASSERT_TRUE(bureau_->Cliquer(Icones()[0]));
    unsigned long fenetre = 0;
    const bool ouverte = AttendreQue(
        [&] {
            for (const auto& [id, titre] : bureau_->FenetresVisibles(programme_->Pid()))
                if (titre == "Reste sur le forfait")
                    fenetre = id;
            return fenetre != 0;
        },
        Reaction);
    std::string vues;
    for (const auto& [id, titre] : bureau_->FenetresVisibles(programme_->Pid()))
        vues += " «" + titre + "»";
    ASSERT_TRUE(ouverte) << "un clic sur l'icône n'ouvre pas le compteur au titre de l'état ;"
                         << " fenêtres visibles :" << vues;
    // The counter's background takes the state's colour.
    const auto image = bureau_->Capturer(fenetre);
    ASSERT_TRUE(image.has_value());
    EXPECT_GT(image->Compter(Vert.r, Vert.g, Vert.b), image->largeur * image->hauteur / 10);

    Terminer();
    const int consomme = Consomme();
    // The connection's set-up time at least.
    EXPECT_GE(consomme, 30);
    ASSERT_TRUE(dir_.Exists("donnees/Connexions.txt"));
    std::stringstream journal(dir_.Read("donnees/Connexions.txt"));
    std::vector<std::string> lignes;
    for (std::string l; std::getline(journal, l);)
        lignes.push_back(l);
    ASSERT_EQ(lignes.size(), 1u);
    EXPECT_NE(lignes[0].find("\t" + TexteTemps(consomme) + "\t"), std::string::npos) << lignes[0];
    EXPECT_NE(lignes[0].find("\"Net\"\r"), std::string::npos) << lignes[0];
}

// Qt offscreen in this process, to draw the icons as the program does.
class Dessin {
public:
    Dessin() : app_(argc_, argv_) {}

private:
    int argc_ = 3;
    char nom_[14] = "desktop_tests", option_[10] = "-platform", plateforme_[10] = "offscreen";
    char* argv_[4] = {nom_, option_, plateforme_, nullptr};
    QGuiApplication app_;
};

// The mean difference under which a picture is the drawing that it is
// compared to (0 when the host shows it as drawn; 100 and more between the
// pictures of two numbers).
const double Pres = 10;

// How far a docked icon's picture lies from the state display's drawing of
// a number as the tray host shows it (fitted into the icon's window): the
// mean difference over the pixels that the drawing covers.
double Ecart(const Image& vue, uint32_t couleur, int nombre) {
    QImage attendu(vue.largeur, vue.hauteur, QImage::Format_ARGB32);
    attendu.fill(Qt::transparent);
    {
        QPainter p(&attendu);
        QIcon(QPixmap::fromImage(DessinerIcone(couleur, nombre))).paint(&p, attendu.rect());
    }
    double somme = 0;
    int n = 0;
    for (int y = 0; y < vue.hauteur; ++y)
        for (int x = 0; x < vue.largeur; ++x) {
            const QRgb a = attendu.pixel(x, y);
            if (qAlpha(a) != 255)
                continue;
            const unsigned char* v = &vue.rgb[(static_cast<size_t>(y) * vue.largeur + x) * 3];
            somme +=
                std::abs(qRed(a) - v[0]) + std::abs(qGreen(a) - v[1]) + std::abs(qBlue(a) - v[2]);
            ++n;
        }
    return n > 0 ? somme / n : 1e9;
}

TEST_F(DesktopTest, TheIconOnTheLeftShowsTheHoursAlsoAfterTheHostRestarts) {
    // 2 h 34 min used, no connection, the total used shown: two grey icons,
    // "02" and "34". The host packs each new icon to the left of the others.
    dir_.Write("donnees/tavelo.cfg", Reglages(2 * 3600 + 34 * 60));
    EcrireRegistre(4);
    Dessin dessin;
    Demarrer();
    std::string vu;
    const auto heuresAGauche = [&] {
        const std::vector<Fenetre> icones = Icones();
        if (icones.size() != 2)
            return !programme_->EnVie();
        const auto gauche = bureau_->Capturer(icones[0].id);
        const auto droite = bureau_->Capturer(icones[1].id);
        if (!gauche || !droite)
            return false;
        const double g02 = Ecart(*gauche, 0x808080, 2), g34 = Ecart(*gauche, 0x808080, 34);
        const double d02 = Ecart(*droite, 0x808080, 2), d34 = Ecart(*droite, 0x808080, 34);
        vu = "à gauche : écart " + std::to_string(g02) + " à « 02 », " + std::to_string(g34) +
             " à « 34 » ; à droite : " + std::to_string(d02) + " à « 02 », " + std::to_string(d34) +
             " à « 34 »";
        // Each the picture of its number, nearer to it than to the other.
        return g02 < Pres && d34 < Pres && g02 < g34 && d34 < d02;
    };
    ASSERT_TRUE(AttendreQue(heuresAGauche, Reaction) && programme_->EnVie())
        << "l'icône de gauche ne montre pas les heures ; " << vu;

    // A new host docks the icons anew.
    ASSERT_TRUE(bureau_->RedemarrerZone());
    EXPECT_TRUE(AttendreQue(heuresAGauche, Reaction) && programme_->EnVie())
        << "après le redémarrage de la zone, l'icône de gauche ne montre pas les heures ; " << vu;

    Terminer();
}

TEST_F(DesktopTest, AFirstRunOpensTheWindowsWhereTheyWereDesigned) {
    // No preferences stored yet; no window manager: a window lands exactly
    // where the program puts it.
    std::filesystem::remove_all(dir_.File("registre"));
    std::filesystem::create_directories(dir_.File("registre"));
    Demarrer();
    ASSERT_TRUE(AttendreIcones(1))
        << "la première icône ne s'ancre pas dans la zone de notification";
    ASSERT_TRUE(bureau_->Cliquer(Icones()[0]));
    unsigned long principale = 0;
    ASSERT_TRUE(AttendreQue(
        [&] {
            const auto fenetres = Fenetres();
            principale = fenetres.size() == 1 ? fenetres[0].first : 0;
            return principale != 0;
        },
        Reaction))
        << "un clic sur l'icône n'ouvre pas le compteur";
    EXPECT_EQ(Position(principale), std::make_pair(130, 149));

    // "Tavelo" > "Configuration": the first menu of the bar, its first item.
    ASSERT_TRUE(bureau_->CliquerDans(principale, 20, 10));
    ASSERT_TRUE(AttendreQue([&] { return Fenetres().size() == 2; }, Reaction))
        << "le menu « Tavelo » ne s'ouvre pas";
    ASSERT_TRUE(bureau_->Touches({"Down", "Return"}));
    unsigned long configuration = 0;
    const bool ouverte = AttendreQue(
        [&] {
            for (const auto& [id, titre] : Fenetres())
                if (titre == "Configuration")
                    configuration = id;
            return configuration != 0;
        },
        Reaction);
    ASSERT_TRUE(ouverte) << "« Configuration » ne s'ouvre pas";
    EXPECT_EQ(Position(configuration), std::make_pair(249, 135));

    Terminer();
}

} // namespace
