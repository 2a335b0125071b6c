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

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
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
// entry linked to it.
std::string Reglages() {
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
           "Consomme=0\n"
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

    // The counter shows the remaining plan time, the sounds are off.
    void EcrireRegistre() {
        const ScopedEnv dossier("TAVELO_REGISTRY", dir_.File("registre"));
        {
            TRegistry registre;
            registre.SetRootKey(HKEY_CURRENT_USER);
            ASSERT_TRUE(registre.OpenKey("Software\\Velmor\\Tavelo", true));
            const std::pair<const char*, int> valeurs[] = {
                {"Height", 208}, {"Width", 421}, {"ModeAffichage", 1}, {"DetectionContinue", 0},
                {"Beep", 0},     {"Trace", 0},   {"Dessus", 0},        {"Top", 100},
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

} // namespace
