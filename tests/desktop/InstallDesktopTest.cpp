// The installer end to end on a real X display: the distribution that the
// build assembles is installed for a user of a temporary home with
// "tavelo -install" and the button "Installer", then uninstalled with the
// command stored as the uninstall entry, which hands over to its copy in
// the temporary folder.
#include "platform/Registry.h"
#include "tests/desktop/Bureau.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Applies to each wait separately, not to the test as a whole.
const Duree Limite(30000);
const char* const Outils[] = {"Xvfb",     "trayer", "xdotool",
                              "xwininfo", "import", "desktop-file-validate"};

// Gives a test its own home, registry, temporary folder and copy of the distribution, and runs one
// program at a time in programme_. Windows are found by title, buttons are clicked by position,
// and results are read from the files and the registry the program leaves.
class InstallDesktopTest : public ::testing::Test {
protected:
    // A skip returns at once, so bureau_ and programme_ may still be null in TearDown. The system
    // folders are written as plain files: nothing can be created below them, even by a user with
    // full rights.
    void SetUp() override {
        for (const char* outil : Outils)
            if (Chercher(outil).empty())
                GTEST_SKIP() << outil << " introuvable : pas de test sur un vrai affichage";
        for (const char* d : {"home", "registre", "tmp", "systeme", "run"})
            fs::create_directories(dir_.Path() / d);
        // A runtime folder must belong to its user alone.
        fs::permissions(dir_.Path() / "run", fs::perms::owner_all);
        // No all-users folder: the installation is the user's.
        for (const char* d : {"opt", "usr", "etc"})
            dir_.Write("systeme/" + std::string(d), "");
        // The installer runs from a copy, which keeps the build's own folder out of the test.
        fs::copy(TAVELO_DIST_PATH, dir_.Path() / "dist", fs::copy_options::recursive);
        bureau_ = std::make_unique<Bureau>(dir_.Path().string());
        ASSERT_EQ(bureau_->Erreur(), "");
    }
    void TearDown() override {
        // The program ends before its display does, and before its log is printed, so the log is
        // complete.
        if (programme_)
            programme_->Arreter();
        programme_.reset();
        bureau_.reset();
        if (HasFailure() && dir_.Exists("tavelo.log"))
            std::fprintf(stderr, "---- tavelo.log\n%s----\n", dir_.Read("tavelo.log").c_str());
    }

    // Plain concatenation: chemin has to begin with a slash.
    std::string Home(const std::string& chemin = "") const { return dir_.File("home") + chemin; }

    // A new program is started before the old one held in programme_ is destroyed, so a test calls
    // AttendreFin first to keep two from running together.
    void Lancer(const std::vector<std::string>& argv, const std::string& dossier) {
        const std::string home = Home();
        programme_ = std::make_unique<Processus>(
            argv,
            bureau_->Env({"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
                          "XDG_CONFIG_HOME=" + home + "/.config",
                          "XDG_RUNTIME_DIR=" + dir_.File("run"),
                          "TAVELO_REGISTRY=" + dir_.File("registre"),
                          "TAVELO_SYSTEM_ROOT=" + dir_.File("systeme"),
                          "TMPDIR=" + dir_.File("tmp"), "TEMP=", "TMP=", "LC_ALL=C.UTF-8"}),
            dossier, dir_.File("tavelo.log"));
        // Tells only that the fork worked; a program that could not be executed shows later, in a
        // wait that fails.
        ASSERT_GT(programme_->Pid(), 0);
    }

    // The program's window of that title, as the display's tree gives it.
    std::optional<Fenetre> FenetreTitree(const std::string& titre) const {
        // The search knows the titles but not the places, the tree gives the places; the window id
        // joins them. A window that closes between the two gives nullopt, and the caller's polling
        // tries again.
        for (const auto& [id, nom] : bureau_->FenetresVisibles(programme_->Pid()))
            if (nom == titre)
                for (const Fenetre& f : bureau_->Arbre())
                    if (f.id == id)
                        return f;
        return std::nullopt;
    }

    // A click on the first button ("Installer", "Desinstaller", "Quitter"),
    // placed at 426, 8 (84 x 25) of the window's 518 design units.
    // Each click lands a little aside from the last: a pointer that does
    // not move would keep xdotool's --sync waiting.
    bool CliquerBouton(const Fenetre& fenetre) {
        // A window 777 wide has scale 1.5, so the button starts 639 right and 12 down and measures
        // 126 by 37. Cliquer then takes its middle.
        const double echelle = fenetre.largeur / 518.0;
        Fenetre bouton;
        // The shift runs through -4, 0 and 4, so two clicks in a row always differ, and it is
        // small against the button's width of 84.
        bouton.x = fenetre.x + static_cast<int>(426 * echelle) + 4 * (clics_++ % 3) - 4;
        bouton.y = fenetre.y + static_cast<int>(8 * echelle);
        bouton.largeur = static_cast<int>(84 * echelle);
        bouton.hauteur = static_cast<int>(25 * echelle);
        return bureau_->Cliquer(bouton);
    }

    // The titles of the program's windows, for a failure's message.
    std::string Fenetres() const {
        std::string titres;
        for (const auto& [id, nom] : bureau_->FenetresVisibles(programme_->Pid()))
            titres += "«" + nom + "» ";
        return titres;
    }

    // Opens the key anew on each call, so a polling caller sees what the program has written
    // meanwhile. A missing key or value gives nullopt, which differs from an empty string.
    std::optional<std::string> Valeur(HKEY racine, const std::string& cle, const char* nom) {
        // Declared before r, so the variable is set before r exists and until it is gone.
        ScopedEnv registre("TAVELO_REGISTRY", dir_.File("registre"));
        TRegistry r;
        r.SetRootKey(racine);
        if (!r.OpenKeyReadOnly(cle) || !r.ValueExists(nom))
            return std::nullopt;
        return r.ReadString(nom);
    }

    // Requires the program to end by itself with 0. Afterwards programme_ is null, so the window
    // helpers may not be called until the next Lancer; on a timeout it is kept for TearDown to
    // stop.
    void AttendreFin() {
        const auto statut = programme_->Attendre(Limite);
        ASSERT_TRUE(statut.has_value()) << "le programme ne finit pas après « Quitter »";
        EXPECT_TRUE(WIFEXITED(*statut) && WEXITSTATUS(*statut) == 0) << *statut;
        programme_.reset();
    }

    // A file that cannot be opened reads as empty, so the searches in it fail with a message.
    std::string Lire(const std::string& chemin) const {
        std::ifstream f(chemin);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    // Declared first and so destroyed last, after the processes that work in its folders.
    TempDir dir_;
    std::unique_ptr<Bureau> bureau_;
    std::unique_ptr<Processus> programme_;
    int clics_ = 0;
};

TEST_F(InstallDesktopTest, TheDistributionInstallsForTheUserAndUninstallsFromItsCopy) {
    const std::string installation = Home("/.local/opt/TAVELO");
    const std::string menu = Home("/.local/share/applications/TAVELO");
    const std::string demarrage = Home("/.config/autostart");
    const std::string directory = Home("/.local/share/desktop-directories/velmor-TAVELO.directory");
    const std::string fichierMenu = Home("/.config/menus/applications-merged/velmor-TAVELO.menu");
    const std::string dist = dir_.File("dist");

    Lancer({dist + "/tavelo", "-install"}, dist);
    std::optional<Fenetre> fenetre;
    ASSERT_TRUE(
        AttendreQue([&] { return (fenetre = FenetreTitree("Installation")).has_value(); }, Limite))
        << "pas de fenêtre « Installation »";
    ASSERT_TRUE(CliquerBouton(*fenetre));
    ASSERT_TRUE(AttendreQue(
        [&] {
            return Valeur(HKEY_LOCAL_MACHINE,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelmorTAVELO",
                          "UninstallString")
                .has_value();
        },
        Limite))
        << "l'installation ne finit pas";
    ASSERT_TRUE(CliquerBouton(*fenetre)); // "Quitter"
    AttendreFin();

    // Everything of the distribution's list, beside the program.
    for (const auto& e : fs::directory_iterator(dist)) {
        const std::string nom = e.path().filename().string();
        EXPECT_TRUE(fs::exists(installation + "/" + nom)) << nom;
    }
    EXPECT_NE(fs::status(installation + "/tavelo").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    // The program as the entries start it: quoted where its path holds a blank.
    const std::string programme = installation.find(' ') == std::string::npos
                                      ? installation + "/tavelo"
                                      : "\"" + installation + "/tavelo\"";
    // The entries show the program's picture, drawn by the build.
    ASSERT_TRUE(fs::exists(installation + "/tavelo.png"));
    for (const std::string& entree :
         {menu + "/Tavelo.desktop", menu + "/Désinstaller Tavelo.desktop",
          demarrage + "/Tavelo.desktop", directory}) {
        SCOPED_TRACE(entree);
        ASSERT_TRUE(fs::exists(entree));
        const auto verdict =
            Sortie({Chercher("desktop-file-validate"), entree}, bureau_->Env({}), Limite);
        ASSERT_TRUE(verdict.has_value()) << "desktop-file-validate refuse " << entree;
        EXPECT_EQ(verdict->find("error"), std::string::npos) << *verdict;
        const std::string texte = Lire(entree);
        EXPECT_NE(texte.find("\nIcon=" + installation + "/tavelo.png\n"), std::string::npos)
            << texte;
        if (entree == directory)
            continue;
        EXPECT_NE(texte.find("\nExec=" + programme), std::string::npos) << texte;
        EXPECT_NE(texte.find("\nPath=" + installation + "\n"), std::string::npos) << texte;
        EXPECT_NE(texte.find("\nCategories=Network;Dialup;\n"), std::string::npos) << texte;
    }
    // The menu folder is a submenu of the desktop's applications menu.
    const std::string fusion = Lire(fichierMenu);
    for (const char* nom : {"<Name>TAVELO</Name>", "<Directory>velmor-TAVELO.directory</Directory>",
                            "<Filename>TAVELO-Tavelo.desktop</Filename>",
                            "<Filename>TAVELO-Désinstaller Tavelo.desktop</Filename>"})
        EXPECT_NE(fusion.find(nom), std::string::npos) << nom << "\n" << fusion;
    EXPECT_NE(
        Lire(menu + "/Désinstaller Tavelo.desktop").find("\nExec=" + programme + " -uninstall\n"),
        std::string::npos);
    EXPECT_EQ(Valeur(HKEY_LOCAL_MACHINE, "Software\\Velmor\\TAVELO", "Program"), installation);
    EXPECT_EQ(Valeur(HKEY_LOCAL_MACHINE, "Software\\Velmor\\TAVELO", "Menu"), menu);
    const auto commande = Valeur(
        HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelmorTAVELO",
        "UninstallString");
    ASSERT_EQ(commande, installation + "/tavelo -uninstall");

    // The menu entry starts the installed counter in its folder, which
    // holds no settings: it settles in the user's data folder.
    Lancer({installation + "/tavelo"}, installation);
    ASSERT_TRUE(
        AttendreQue([&] { return fs::exists(Home("/.local/share/tavelo/tavelo.lock")); }, Limite))
        << "le compteur installé ne prend pas le dossier des données de l'utilisateur";
    EXPECT_FALSE(fs::exists(installation + "/tavelo.lock"));
    programme_->Signaler(SIGTERM);
    AttendreFin();

    // The uninstall entry's command, split at its blank.
    Lancer({installation + "/tavelo", "-uninstall"}, Home());
    ASSERT_TRUE(AttendreQue(
        [&] { return (fenetre = FenetreTitree("Desinstallation")).has_value(); }, Limite))
        << "pas de fenêtre « Desinstallation » : " << Fenetres();
    char exe[PATH_MAX] = {};
    const std::string lien = "/proc/" + std::to_string(programme_->Pid()) + "/exe";
    ASSERT_GT(readlink(lien.c_str(), exe, sizeof exe - 1), 0);
    const fs::path copie = exe;
    EXPECT_EQ(copie.parent_path().parent_path(), fs::path(dir_.File("tmp")));
    EXPECT_EQ(copie.filename(), "tavelo");
    ASSERT_TRUE(CliquerBouton(*fenetre));
    ASSERT_TRUE(AttendreQue([&] { return !fs::exists(installation); }, Limite))
        << "le répertoire d'installation reste";
    ASSERT_TRUE(CliquerBouton(*fenetre)); // "Quitter"
    AttendreFin();

    // Left: the autostart folder (empty), the maker's key, the copy.
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_FALSE(fs::exists(directory));
    EXPECT_FALSE(fs::exists(fichierMenu));
    EXPECT_TRUE(fs::is_directory(demarrage));
    EXPECT_TRUE(fs::is_empty(demarrage));
    EXPECT_TRUE(fs::is_directory(Home("/.local/opt")));
    EXPECT_FALSE(Valeur(HKEY_LOCAL_MACHINE, "Software\\Velmor\\TAVELO", "Program"));
    EXPECT_FALSE(Valeur(HKEY_LOCAL_MACHINE,
                        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelmorTAVELO",
                        "UninstallString"));
    EXPECT_TRUE(fs::exists(copie));
    EXPECT_TRUE(fs::exists(copie.parent_path() / "install.ini"));
    EXPECT_TRUE(fs::is_directory(Home("/.local/share/tavelo")));
}

} // namespace
