// The installer window driven in-process: what it proposes at its start in
// both modes, its browse buttons, and its two sequences with their trace
// lines, files, shortcuts, registry keys and final colour.
#include "platform/Help.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "tests/forms/FormsSupport.h"
#include "tests/forms/InstallFixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

using Valeurs = std::map<std::string, std::string>;

// Both paths are relative to a root key, which each helper takes separately. The tests look for
// them under HKEY_LOCAL_MACHINE, where an installation records its folders and version, and its
// uninstall entry.
const char* const CleProduit = "Software\\Velmor\\TAVELO";
const char* const CleDesinstallation =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VelmorTAVELO";

// Shared ground for both modes: a list file, an emulated system tree under the temporary folder,
// and one window at a time. Tests call the button's handler directly, then judge the run by the
// memo's lines, the memo's colour, the files and the registry keys.
class FenetreInstallTest : public InstallTest {
protected:
    void SetUp() override {
        // The base goes first because dir_ and Systeme(), used just below, belong to it.
        InstallTest::SetUp();
        // The all-users folders are there: only the product's are made.
        for (const char* d : {"/opt", "/usr/local/share/applications", "/etc/xdg/autostart"})
            fs::create_directories(Systeme(d));
        dir_.Write("a.txt", "a");
        // The four sections are, in order, the text shown in the memo, the files to copy, the menu
        // shortcuts and the start-up shortcuts. A shortcut reads "label=command", so
        // "Tavelo=tavelo" in the third section becomes Tavelo.desktop in the menu folder.
        EcrireListe({{"Bienvenue", "dans Tavelo"},
                     {"tavelo", "a.txt"},
                     {"Tavelo=tavelo", "Désinstaller Tavelo=tavelo -uninstall"},
                     {"Tavelo=tavelo"}});
    }
    void TearDown() override {
        // The window goes before the state it works with is put back. The chooser must be cleared
        // too, because a test's lambda captures locals by reference and those locals are already
        // gone when TearDown runs.
        fenetre_.reset();
        EnInstallation = true;
        SetFolderChooser(nullptr);
        // Entries of a folder can be deleted only while the folder is writable, so the owner's bit
        // returns before the base cleans up. The group's and others' bits stay off.
        for (const std::string& d : verrous_)
            fs::permissions(d, fs::perms::owner_write, fs::perm_options::add);
        InstallTest::TearDown();
    }

    // Replaces the whole list, so a test that wants other sections calls this before Ouvrir, which
    // shows the list's text at once.
    void EcrireListe(const std::vector<std::vector<std::string>>& sections) {
        dir_.Write("install.ini", Liste(sections));
    }
    // The old window is destroyed first, then the mode is set, then the new window is built,
    // because the constructor already fills in titles, folders and text for the mode. Keys and
    // files a test prepares must therefore exist before this call. fenetre_ keeps ownership, and a
    // pointer from an earlier call is dead after the next one.
    TFormInstall* Ouvrir(bool installation) {
        fenetre_.reset();
        EnInstallation = installation;
        fenetre_ = std::make_unique<TFormInstall>();
        // The lambda writes to the fixture, which outlives the window. The count is not reset
        // here, so it adds up over all windows a test opens.
        QObject::connect(fenetre_.get(), &TFormInstall::fermee, [this] { ++fermetures_; });
        return fenetre_.get();
    }
    // One entry per memo line, as UTF-8, so accented literals compare directly. An empty memo
    // gives one empty string, not an empty vector.
    std::vector<std::string> Lignes() const {
        std::vector<std::string> lignes;
        const QStringList texte = fenetre_->MemoTexte->toPlainText().split(QLatin1Char('\n'));
        for (const QString& l : texte)
            lignes.push_back(l.toStdString());
        return lignes;
    }
    // The memo's background carries the outcome: (212, 208, 200) before a run, (0, 255, 0) after a
    // success, (255, 0, 0) after a failure or a refusal.
    QColor Couleur() const { return fenetre_->MemoTexte->palette().color(QPalette::Base); }
    std::string Repertoire() const { return fenetre_->Repertoire->text().toStdString(); }
    std::string Menu() const { return fenetre_->Menu->text().toStdString(); }

    // Creates the key when it is missing and sets the given values, leaving values it doesn't name
    // in place. A test that needs an exact content must delete the key first.
    static void Ecrire(HKEY racine, const std::string& cle, const Valeurs& valeurs) {
        TRegistry r;
        r.SetRootKey(racine);
        // A fatal assertion needs a void function and leaves this helper alone; the calling test
        // goes on.
        ASSERT_TRUE(r.OpenKey(cle, true));
        for (const auto& [nom, valeur] : valeurs)
            r.WriteString(nom, valeur);
    }
    // A missing key gives nullopt, while a key without values gives an empty map. Tests that use
    // the result as a condition therefore check that the key exists, whatever it holds.
    static std::optional<Valeurs> Lire(HKEY racine, const std::string& cle) {
        TRegistry r;
        r.SetRootKey(racine);
        if (!r.OpenKeyReadOnly(cle))
            return std::nullopt;
        TStringList noms;
        r.GetValueNames(&noms);
        Valeurs valeurs;
        for (int i = 0; i < noms.Count(); ++i)
            valeurs[noms.Get(i)] = r.ReadString(noms.Get(i));
        return valeurs;
    }

    std::string RepertoireDefaut() const { return Systeme("/opt/TAVELO"); }
    std::string MenuDefaut() const { return Systeme("/usr/local/share/applications/TAVELO"); }
    std::string Demarrage() const { return Systeme("/etc/xdg/autostart"); }
    // The submenu's own files, for all users.
    std::string FichierDirectory() const {
        return Systeme("/usr/local/share/desktop-directories/velmor-TAVELO.directory");
    }
    std::string FichierMenu() const {
        return Systeme("/etc/xdg/menus/applications-merged/velmor-TAVELO.menu");
    }
    // What an installation made in the desktop's folders.
    std::vector<std::string> EntreesDuBureau(const std::string& menu, const std::string& demarrage,
                                             const std::string& directory,
                                             const std::string& fichierMenu) const {
        // The order is part of the contract: the user's own installation test takes index 4 as the
        // .menu file.
        return {menu + "/Tavelo.desktop", menu + "/Désinstaller Tavelo.desktop",
                demarrage + "/Tavelo.desktop", directory, fichierMenu};
    }
    std::vector<std::string> EntreesDuBureau() const {
        return EntreesDuBureau(MenuDefaut(), Demarrage(), FichierDirectory(), FichierMenu());
    }
    // Takes the write bits of folders (no one but root writes them, and a
    // folder without any counts as read-only even for the superuser); the
    // bits come back at the end of the test.
    void Verrouiller(const std::string& dossier) {
        // The folder must exist, since this overload throws on error. It is recorded only after
        // the change, so TearDown handles just the folders that were really locked.
        fs::permissions(dossier,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        verrous_.push_back(dossier);
    }

    // Installs with the fixture's list and closes the window.
    void InstallerTout() {
        Ouvrir(true);
        fenetre_->ButtonInstallerClick();
        ASSERT_EQ(Couleur(), QColor(0, 255, 0)) << fenetre_->MemoTexte->toPlainText().toStdString();
        fenetre_.reset();
    }

    std::unique_ptr<TFormInstall> fenetre_;
    // Closings signalled by any window of the current test. Tests ask for at least one rather than
    // exactly one, so a repeated signal does no harm.
    int fermetures_ = 0;
    std::vector<std::string> verrous_;
};

TEST_F(FenetreInstallTest, TheWindowShowsTheVersionAndTheListsText) {
    Ouvrir(true);
    EXPECT_EQ(fenetre_->windowTitle(), "Installation");
    EXPECT_EQ(fenetre_->ProductName->text(), "TAVELO");
    EXPECT_EQ(fenetre_->Version->text(), "Version=1.1.2.1");
    EXPECT_EQ(fenetre_->Description->text(), "Compteur de connexion INTERNET");
    EXPECT_EQ(fenetre_->Societe->text(), "VELMOR");
    EXPECT_EQ(fenetre_->Copyright->text(), "Copyright © 2026 Velmor");
    EXPECT_EQ(fenetre_->ButtonInstaller->text(), "Installer");
    EXPECT_TRUE(fenetre_->ButtonInstaller->isDefault());
    // The program folder can't be typed and changes through its browse button; the menu folder can
    // also be edited by hand, which is why an overlong text has to be handled when the run starts.
    EXPECT_TRUE(fenetre_->Repertoire->isReadOnly());
    EXPECT_FALSE(fenetre_->Menu->isReadOnly());
    EXPECT_FALSE(fenetre_->ProgramIcon->pixmap().isNull());
    // No run has happened yet, so the memo still has its neutral colour.
    EXPECT_EQ(Couleur(), QColor(212, 208, 200));
}

// The stored folders are proposed only as a pair. With Program="/p/T" and no Menu, both fields
// fall back to the defaults, yet the notice still names "Version=1.0", because the version is read
// independently of the folders. A Menu of 300 characters counts as no Menu.
TEST_F(FenetreInstallTest, TheProposedFoldersAndTheUpdateNoticeFollowTheMachineKey) {
    const std::string longue(300, 'x');
    const struct {
        const char* cas;
        std::optional<Valeurs> cle;
        bool stockes;
        std::string avis;
    } cas[] = {
        {"première installation", std::nullopt, false, "En cas de mise à jour, "},
        {"mise à jour", Valeurs{{"Program", "/p/T"}, {"Menu", "/m/T"}, {"Version", "Version=1.0"}},
         true, "Mise à jour depuis la version Version=1.0, "},
        {"sans version", Valeurs{{"Program", "/p/T"}, {"Menu", "/m/T"}}, true,
         "En cas de mise à jour, "},
        {"sans menu", Valeurs{{"Program", "/p/T"}, {"Version", "Version=1.0"}}, false,
         "Mise à jour depuis la version Version=1.0, "},
        {"menu trop long", Valeurs{{"Program", "/p/T"}, {"Menu", longue}}, false,
         "En cas de mise à jour, "},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cas);
        TRegistry r;
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        // Ecrire never removes values, so without this deletion the "sans version" case would
        // still find the Version of the case before it. The first case finds no key, and the
        // result is ignored.
        r.DeleteKey(std::string("\\") + CleProduit);
        if (c.cle)
            Ecrire(HKEY_LOCAL_MACHINE, CleProduit, *c.cle);
        Ouvrir(true);
        EXPECT_EQ(Repertoire(), c.stockes ? "/p/T" : RepertoireDefaut());
        EXPECT_EQ(Menu(), c.stockes ? "/m/T" : MenuDefaut());
        // The notice and the request to stop the program share one line, so the list's two lines
        // of text give a memo of three. Later tests rely on this when they read index 3 as the
        // first line of the run.
        EXPECT_EQ(Lignes(),
                  (std::vector<std::string>{"Bienvenue", "dans Tavelo",
                                            c.avis + "Veillez à ce que TAVELO soit arrêté."}));
    }
}

TEST_F(FenetreInstallTest, TheBrowseButtonsPutTheProductUnderTheChosenFolder) {
    std::vector<std::pair<std::string, std::string>> demandes;
    // Captured by reference, so changing it between clicks changes the next answer. An empty
    // optional stands for a cancelled dialog.
    std::optional<std::string> reponse = "/x/Apps";
    SetFolderChooser(
        [&](QWidget* proprietaire, const std::string& titre, const std::string& racine) {
            // The chooser runs during the click, when fenetre_ already holds the window, so the
            // dialog's owner can be compared with it.
            EXPECT_EQ(proprietaire, fenetre_.get());
            demandes.emplace_back(titre, racine);
            return reponse;
        });
    Ouvrir(true);
    fenetre_->ButtonParcourirRepertoire->click();
    EXPECT_EQ(Repertoire(), "/x/Apps/TAVELO");
    reponse = "/x/Menus";
    fenetre_->ButtonParcourirMenu->click();
    EXPECT_EQ(Menu(), "/x/Menus/TAVELO");
    // From here both dialogs are cancelled, and the fields must keep their earlier choices.
    reponse.reset();
    fenetre_->ButtonParcourirRepertoire->click();
    fenetre_->ButtonParcourirMenu->click();
    EXPECT_EQ(Repertoire(), "/x/Apps/TAVELO");
    EXPECT_EQ(Menu(), "/x/Menus/TAVELO");
    // The menu dialog starts from the shared applications folder each time, even after "/x/Menus"
    // was chosen. The program dialog is given no root.
    const std::string racineMenu = Systeme("/usr/local/share/applications");
    EXPECT_EQ(demandes, (std::vector<std::pair<std::string, std::string>>{
                            {"Choisir où placer le sous-répertoire TAVELO", ""},
                            {"Choisir où placer le sous-menu TAVELO", racineMenu},
                            {"Choisir où placer le sous-répertoire TAVELO", ""},
                            {"Choisir où placer le sous-menu TAVELO", racineMenu}}));
}

TEST_F(FenetreInstallTest, AnInstallationCopiesCreatesAndRegistersThenEndsLimeGreen) {
    Ouvrir(true);
    fenetre_->ButtonInstallerClick();
    const std::string rep = RepertoireDefaut(), menu = MenuDefaut();
    // The whole trace is compared, so the order of steps is fixed: product folders, copies,
    // shortcuts, registry. Three more folders appear under the shortcuts because SetUp made
    // /etc/xdg but not desktop-directories, menus or applications-merged; each missing level has
    // its own line.
    EXPECT_EQ(Lignes(),
              (std::vector<std::string>{
                  "Bienvenue",
                  "dans Tavelo",
                  "En cas de mise à jour, Veillez à ce que TAVELO soit arrêté.",
                  "Repertoire " + rep + " créé",
                  "Repertoire " + menu + " créé",
                  "Copie tavelo ok",
                  "Copie a.txt ok",
                  "Création des raccourcis",
                  "Repertoire " + Systeme("/usr/local/share/desktop-directories") + " créé",
                  "Repertoire " + Systeme("/etc/xdg/menus") + " créé",
                  "Repertoire " + Systeme("/etc/xdg/menus/applications-merged") + " créé",
                  "Enregistrement de la desinstallation",
                  "Installation terminée",
              }));
    EXPECT_EQ(Couleur(), QColor(0, 255, 0));
    EXPECT_EQ(fenetre_->ButtonInstaller->text(), "Quitter");
    // This reads the source file, not the copy: installing must leave the original in place.
    EXPECT_EQ(dir_.Read("a.txt"), "a");
    EXPECT_EQ(fs::file_size(rep + "/tavelo"), fs::file_size(dir_.File("tavelo")));
    // The copy must stay executable, or the shortcuts and the uninstall command would start
    // nothing.
    EXPECT_EQ(fs::status(rep + "/tavelo").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    // Entries as the desktops show them: the program's picture, its
    // categories, and the menu folder shown as a submenu.
    for (const std::string& entree : EntreesDuBureau()) {
        SCOPED_TRACE(entree);
        ASSERT_TRUE(fs::exists(entree));
        // The .menu file is XML and not a desktop entry, so the validator would reject it.
        // LireMenuXdg reads it further down.
        if (entree != FichierMenu())
            ValiderFichierDuBureau(entree);
        if (entree.find(".desktop") != std::string::npos) {
            // dir_.Read takes a path relative to the temporary folder, while the entries are
            // absolute.
            const std::string texte = dir_.Read(fs::relative(entree, dir_.Path()).string());
            // The newlines on both sides make the search match a complete line, not part of a
            // longer value.
            EXPECT_NE(texte.find("\nIcon=" + rep + "/tavelo.png\n"), std::string::npos) << texte;
            EXPECT_NE(texte.find("\nCategories=Network;Dialup;\n"), std::string::npos) << texte;
        }
    }
    EXPECT_EQ(dir_.Read(fs::relative(FichierDirectory(), dir_.Path()).string()),
              "[Desktop Entry]\nType=Directory\nName=TAVELO\nIcon=" + rep + "/tavelo.png\n");
    // Each text comes back as its element path, an equals sign and the value. The shortcuts sit in
    // a subfolder of applications, and the desktop menu rules build an entry's identifier from
    // that subfolder's name, a dash and the file name, hence the prefix on both Filename lines.
    const MenuXdg lu = LireMenuXdg(FichierMenu());
    EXPECT_EQ(lu.erreur, "");
    EXPECT_EQ(lu.textes, (std::vector<std::string>{
                             "Menu/Name=Applications",
                             "Menu/Menu/Name=TAVELO",
                             "Menu/Menu/Directory=velmor-TAVELO.directory",
                             "Menu/Menu/Include/Filename=TAVELO-Tavelo.desktop",
                             "Menu/Menu/Include/Filename=TAVELO-Désinstaller Tavelo.desktop",
                         }));
    // The maps are compared whole, so an additional value in either key fails as much as a missing
    // one.
    EXPECT_EQ(Lire(HKEY_LOCAL_MACHINE, CleProduit),
              (Valeurs{{"Program", rep}, {"Menu", menu}, {"Version", "Version=1.1.2.1"}}));
    EXPECT_EQ(Lire(HKEY_LOCAL_MACHINE, CleDesinstallation),
              (Valeurs{{"DisplayName", "TAVELO - Velmor"},
                       {"UninstallString", rep + "/tavelo -uninstall"}}));
    // "Quitter" closes the window.
    EXPECT_EQ(fermetures_, 0);
    // The same handler serves both purposes: once a run is over, calling it again closes the
    // window instead of installing a second time.
    fenetre_->ButtonInstallerClick();
    EXPECT_GE(fermetures_, 1);
}

TEST_F(FenetreInstallTest, AFailedSecondFileMakesNoShortcutButWritesBothKeysAndEndsRed) {
    // The missing file stands between two good ones, which shows that copying stops at the first
    // failure: a.txt arrives, tavelo is never reached.
    EcrireListe({{"Texte"}, {"a.txt", "manquant", "tavelo"}, {"Tavelo=tavelo"}, {"Tavelo=tavelo"}});
    Ouvrir(true);
    fenetre_->ButtonInstallerClick();
    const std::string rep = RepertoireDefaut();
    const std::vector<std::string> lignes = Lignes();
    ASSERT_GE(lignes.size(), 5u);
    // Index 4 skips one line of text, the notice and the two folder lines. The size check above
    // keeps this iterator in range. The shortcut heading still appears although no shortcut
    // follows, and the closing success line is absent.
    EXPECT_EQ(std::vector<std::string>(lignes.begin() + 4, lignes.end()),
              (std::vector<std::string>{
                  "Copie a.txt ok", "Copie manquant impossible d'ouvrir manquant en lecture",
                  "erreur, protection ou programme actif?", "Création des raccourcis",
                  "Enregistrement de la desinstallation"}));
    EXPECT_EQ(Couleur(), QColor(255, 0, 0));
    EXPECT_EQ(fenetre_->ButtonInstaller->text(), "Quitter");
    EXPECT_TRUE(fs::exists(rep + "/a.txt"));
    EXPECT_FALSE(fs::exists(rep + "/tavelo"));
    // is_empty throws on a missing path, so this also shows that the menu folder was made before
    // the copy failed.
    EXPECT_TRUE(fs::is_empty(MenuDefaut()));
    EXPECT_TRUE(fs::is_empty(Demarrage()));
    EXPECT_FALSE(fs::exists(FichierMenu()));
    // The keys are written even after a failed copy, so the incomplete installation is still
    // recorded.
    EXPECT_TRUE(Lire(HKEY_LOCAL_MACHINE, CleProduit));
    EXPECT_TRUE(Lire(HKEY_LOCAL_MACHINE, CleDesinstallation));
}

TEST_F(FenetreInstallTest, AnUnwritableRegistryHasItsLineAndTheInstallationStillSucceeds) {
    dir_.Write("registre-fichier", "");
    // The store is placed beneath a regular file, so it can't be created by any user, root
    // included; taking away permissions would not stop root.
    ScopedEnv registre("TAVELO_REGISTRY", dir_.File("registre-fichier") + "/sous");
    Ouvrir(true);
    fenetre_->ButtonInstallerClick();
    const std::vector<std::string> lignes = Lignes();
    ASSERT_GE(lignes.size(), 4u);
    // Index 3 follows the three opening lines, so the registry is tried before any folder is made.
    // The failure is reported there and does not count against the final colour.
    EXPECT_EQ(lignes[3], "problème d'accès à la base de registre");
    EXPECT_EQ(lignes.back(), "Installation terminée");
    EXPECT_EQ(Couleur(), QColor(0, 255, 0));
    EXPECT_TRUE(fs::exists(MenuDefaut() + "/Tavelo.desktop"));
}

TEST_F(FenetreInstallTest, WithoutTheListNothingIsCopiedAndTheInstallationEndsRed) {
    // The list must go before the window opens, since its absence is already reported by the
    // constructor.
    fs::remove(dir_.File("install.ini"));
    Ouvrir(true);
    EXPECT_EQ(Lignes(), (std::vector<std::string>{"Fichier d'installation introuvable"}));
    fenetre_->ButtonInstallerClick();
    EXPECT_EQ(Couleur(), QColor(255, 0, 0));
    // The product folder is still created, but stays empty because there is nothing to copy.
    EXPECT_TRUE(fs::is_empty(RepertoireDefaut()));
    EXPECT_TRUE(fs::is_empty(Demarrage()));
    EXPECT_EQ(fenetre_->ButtonInstaller->text(), "Quitter");
}

TEST_F(FenetreInstallTest, AFolderTextOf300CharactersIsRefusedAndNothingIsDone) {
    Ouvrir(true);
    // One slash and 299 letters make exactly 300 characters.
    const std::string longue = "/" + std::string(299, 'x');
    fenetre_->Menu->setText(QString::fromStdString(longue));
    fenetre_->ButtonInstallerClick();
    EXPECT_EQ(Lignes()[3], "chemin trop long, refusé : " + longue);
    EXPECT_EQ(Couleur(), QColor(255, 0, 0));
    // Only the menu folder is too long, yet the program folder isn't made either: both are checked
    // before the first change to the disk or the registry.
    EXPECT_FALSE(fs::exists(RepertoireDefaut()));
    EXPECT_FALSE(Lire(HKEY_LOCAL_MACHINE, CleProduit));
}

// Starts each test from a complete installation, then moves to a separate copy of the program, so
// the uninstaller can empty the installed folder without running from it.
class DesinstallationTest : public FenetreInstallTest {
protected:
    void SetUp() override {
        FenetreInstallTest::SetUp();
        // This must come before the move: the copied folder gets no a.txt, so installing from
        // there would fail on the second file.
        InstallerTout();
        // The run that uninstalls is the copy in a temporary folder, there
        // with the list.
        copie_ = dir_.File("copie");
        fs::create_directories(copie_);
        fs::copy_file(dir_.File("install.ini"), copie_ + "/install.ini");
        fs::copy_file(dir_.File("tavelo"), copie_ + "/tavelo");
        // The program's own path and the current folder both point to the copy, as they would in a
        // real run started from there.
        SetProgramFile(copie_ + "/tavelo");
        cwdCopie_ = std::make_unique<ScopedCurrentDir>(copie_);
    }
    void TearDown() override {
        // Members outlive TearDown, so they are released by hand: the window first, then the
        // current folder is restored, and only then does the base clean up.
        fenetre_.reset();
        cwdCopie_.reset();
        FenetreInstallTest::TearDown();
    }
    std::string copie_;
    std::unique_ptr<ScopedCurrentDir> cwdCopie_;
};

TEST_F(DesinstallationTest, AnUninstallationRemovesFilesShortcutsAndKeysOfEveryUser) {
    // Three users with settings of the product, one of whom also has a key of another product by
    // the same maker. That sibling key must survive.
    for (const char* utilisateur : {"alice", "bob", "carol"})
        Ecrire(HKEY_USERS, std::string(utilisateur) + "\\Software\\Velmor\\Tavelo",
               {{"Dessus", "1"}});
    Ecrire(HKEY_USERS, "bob\\Software\\Velmor\\Autre", {{"garde", "1"}});
    const std::string rep = RepertoireDefaut(), menu = MenuDefaut();
    Ouvrir(false);
    EXPECT_EQ(fenetre_->windowTitle(), "Desinstallation");
    EXPECT_EQ(fenetre_->ButtonInstaller->text(), "Desinstaller");
    // isHidden tells whether a widget was hidden explicitly. isVisible would be false for every
    // child here, because the window is never shown.
    EXPECT_TRUE(fenetre_->ButtonParcourirRepertoire->isHidden());
    EXPECT_TRUE(fenetre_->ButtonParcourirMenu->isHidden());
    EXPECT_EQ(Repertoire(), rep);
    EXPECT_EQ(Menu(), menu);
    fenetre_->ButtonInstallerClick();
    EXPECT_TRUE(fenetre_->Menu->isReadOnly());

    std::vector<std::string> lignes = Lignes();
    // A fatal check, because the sort below needs indexes 5 and 6 to exist.
    ASSERT_EQ(lignes.size(), 18u) << fenetre_->MemoTexte->toPlainText().toStdString();
    // The files go in the order the folder lists them.
    std::sort(lignes.begin() + 5, lignes.begin() + 7);
    // The shortcuts come in the list's order, then the submenu's two files, then the start-up
    // shortcut. The preference lines name the maker's key, but what goes is the product's key
    // beneath it, as the checks at the end show.
    EXPECT_EQ(lignes, (std::vector<std::string>{
                          "Vous allez desinstaller TAVELO",
                          "Tous les fichiers du répertoire d'installation",
                          "et les menus seront supprimés",
                          "ainsi que toute trace dans le registre",
                          "élimination des fichiers :",
                          "- " + rep + "/a.txt",
                          "- " + rep + "/tavelo",
                          "élimination des menus :",
                          "- " + menu + "/Tavelo.desktop",
                          "- " + menu + "/Désinstaller Tavelo.desktop",
                          "- " + FichierMenu(),
                          "- " + FichierDirectory(),
                          "- " + Demarrage() + "/Tavelo.desktop",
                          "élimination des entrées dans les registres",
                          "-préférences alice\\Software\\Velmor\\",
                          "-préférences bob\\Software\\Velmor\\",
                          "-préférences carol\\Software\\Velmor\\",
                          "Desinstallation Terminée",
                      }));
    EXPECT_EQ(Couleur(), QColor(0, 255, 0));
    EXPECT_EQ(fenetre_->ButtonInstaller->text(), "Quitter");
    // What stays: the start-up folder, the maker's keys, the copy.
    EXPECT_FALSE(fs::exists(rep));
    EXPECT_FALSE(fs::exists(menu));
    EXPECT_TRUE(fs::is_directory(Demarrage()));
    EXPECT_TRUE(fs::is_empty(Demarrage()));
    for (const std::string& entree : EntreesDuBureau())
        EXPECT_FALSE(fs::exists(entree)) << entree;
    EXPECT_FALSE(Lire(HKEY_LOCAL_MACHINE, CleProduit));
    EXPECT_FALSE(Lire(HKEY_LOCAL_MACHINE, CleDesinstallation));
    // The maker's key is shared with other products, so it stays even when the product's key was
    // the one below it.
    EXPECT_TRUE(Lire(HKEY_LOCAL_MACHINE, "Software\\Velmor"));
    for (const char* utilisateur : {"alice", "bob", "carol"}) {
        EXPECT_FALSE(Lire(HKEY_USERS, std::string(utilisateur) + "\\Software\\Velmor\\Tavelo"));
        EXPECT_TRUE(Lire(HKEY_USERS, std::string(utilisateur) + "\\Software\\Velmor"));
    }
    EXPECT_TRUE(Lire(HKEY_USERS, "bob\\Software\\Velmor\\Autre"));
    EXPECT_TRUE(fs::exists(copie_ + "/tavelo"));
}

TEST_F(DesinstallationTest, WhatIsNotOursStaysInItsFolder) {
    const std::string rep = RepertoireDefaut(), menu = MenuDefaut();
    // Systeme() maps to the "systeme" folder of dir_, so this is the same file as rep + "/.cache".
    // The hidden file, the subfolder and the foreign shortcut each give the uninstaller something
    // it must leave alone.
    dir_.Write("systeme/opt/TAVELO/.cache", "");
    fs::create_directories(rep + "/journaux");
    dir_.Write("systeme/usr/local/share/applications/TAVELO/autre.desktop", "");
    Ouvrir(false);
    fenetre_->ButtonInstallerClick();
    // Leftovers that keep the folders from being removed don't count as a failure.
    EXPECT_EQ(Couleur(), QColor(0, 255, 0));
    EXPECT_FALSE(fs::exists(rep + "/tavelo"));
    EXPECT_TRUE(fs::exists(rep + "/.cache"));
    EXPECT_TRUE(fs::is_directory(rep + "/journaux"));
    EXPECT_TRUE(fs::exists(menu + "/autre.desktop"));
    EXPECT_FALSE(fs::exists(menu + "/Tavelo.desktop"));
}

TEST_F(DesinstallationTest, WithoutTheListFilesAndKeysGoButNoShortcut) {
    // Files are found by reading the installed folder and need no list. Shortcut names come from
    // the list alone, so without it they are unknown and stay where they are.
    fs::remove(copie_ + "/install.ini");
    Ouvrir(false);
    fenetre_->ButtonInstallerClick();
    const std::vector<std::string> lignes = Lignes();
    // The menu heading is printed all the same; the next check shows that no shortcut line follows
    // it.
    EXPECT_EQ(std::count(lignes.begin(), lignes.end(), "élimination des menus :"), 1);
    EXPECT_EQ(std::count_if(lignes.begin(), lignes.end(),
                            [](const std::string& l) { return l.find(".desktop") != l.npos; }),
              0);
    EXPECT_EQ(Couleur(), QColor(0, 255, 0));
    EXPECT_FALSE(fs::exists(RepertoireDefaut()));
    EXPECT_TRUE(fs::exists(MenuDefaut() + "/Tavelo.desktop"));
    EXPECT_TRUE(fs::exists(Demarrage() + "/Tavelo.desktop"));
    // The submenu's files are named after the product, not by the list.
    EXPECT_FALSE(fs::exists(FichierMenu()));
    EXPECT_FALSE(fs::exists(FichierDirectory()));
    EXPECT_FALSE(Lire(HKEY_LOCAL_MACHINE, CleProduit));
}

// A folder that the guard refuses keeps everything in it, and the end is
// red; the entries and keys that the installation made go all the same.
TEST_F(DesinstallationTest, ARefusedFolderKeepsItsFilesButTheEntriesAndKeysGo) {
    const std::string maison = Maison("");
    dir_.Write("maison/document.txt", "précieux");
    const std::string autre = dir_.File("autre");
    fs::create_directories(autre);
    dir_.Write("autre/fichier", "f");
    // The root of the disk, the home folder and a folder that doesn't hold the program. Each round
    // reinstalls first, because the round before removed the entries and the keys.
    for (const std::string& dossier : {std::string("/"), maison, autre}) {
        SCOPED_TRACE(dossier);
        {
            // Installing needs a.txt, which is in dir_ and not in the copy. The scope ends before
            // the uninstallation, which runs from the copy again.
            ScopedCurrentDir ici(dir_.Path());
            InstallerTout();
        }
        // Only Program really changes: it now names a folder the installer never filled, while
        // Menu keeps its value so the shortcuts can still be found.
        Ecrire(HKEY_LOCAL_MACHINE, CleProduit, {{"Program", dossier}, {"Menu", MenuDefaut()}});
        Ouvrir(false);
        fenetre_->ButtonInstallerClick();
        const std::vector<std::string> lignes = Lignes();
        ASSERT_GE(lignes.size(), 6u);
        // Indexes 0 to 3 hold the introduction and 4 the files heading, so 5 is the first result.
        // rfind from position 0 tests for a prefix and leaves the stated reason free.
        EXPECT_EQ(lignes[5].rfind("répertoire " + dossier + " refusé : ", 0), 0u) << lignes[5];
        EXPECT_EQ(lignes.back(), "Desinstallation incomplète : " + dossier + " n'a pas été vidé");
        EXPECT_EQ(Couleur(), QColor(255, 0, 0));
        EXPECT_EQ(fenetre_->ButtonInstaller->text(), "Quitter");
        for (const std::string& entree : EntreesDuBureau())
            EXPECT_FALSE(fs::exists(entree)) << entree;
        EXPECT_FALSE(Lire(HKEY_LOCAL_MACHINE, CleProduit));
        EXPECT_FALSE(Lire(HKEY_LOCAL_MACHINE, CleDesinstallation));
        // The installation's own folder was not the one named.
        EXPECT_TRUE(fs::exists(RepertoireDefaut() + "/tavelo"));
    }
    EXPECT_EQ(dir_.Read("maison/document.txt"), "précieux");
    EXPECT_EQ(dir_.Read("autre/fichier"), "f");
}

// A folder removed by hand is nothing to delete: the entries (the autostart
// one would fail at every login) and the keys go, and the end is green.
TEST_F(DesinstallationTest, AFolderThatIsGoneIsNothingToDeleteAndTheRestGoes) {
    fs::remove_all(RepertoireDefaut());
    Ouvrir(false);
    fenetre_->ButtonInstallerClick();
    const std::vector<std::string> lignes = Lignes();
    ASSERT_GE(lignes.size(), 7u);
    EXPECT_EQ(lignes[5], "répertoire " + RepertoireDefaut() + " introuvable : rien à détruire");
    // The menu step follows directly, so the missing folder costs one line and doesn't stop the
    // run.
    EXPECT_EQ(lignes[6], "élimination des menus :");
    EXPECT_EQ(lignes.back(), "Desinstallation Terminée");
    EXPECT_EQ(Couleur(), QColor(0, 255, 0));
    for (const std::string& entree : EntreesDuBureau())
        EXPECT_FALSE(fs::exists(entree)) << entree;
    EXPECT_FALSE(fs::exists(MenuDefaut()));
    EXPECT_FALSE(Lire(HKEY_LOCAL_MACHINE, CleProduit));
    EXPECT_FALSE(Lire(HKEY_LOCAL_MACHINE, CleDesinstallation));
}

// root's installation for all users, seen by a user who cannot write the
// machine's keys: the window finds it and says at once that only root
// removes it; nothing is tried.
TEST_F(DesinstallationTest, AnInstallationForAllUsersIsFoundButOnlyRootRemovesIt) {
    Verrouiller(dir_.File("registre/machine"));
    // Kept as text, so the end of the test can show that not a byte of the machine's store
    // changed.
    const std::string machine = dir_.Read("registre/machine/HKEY_LOCAL_MACHINE.reg");
    Ouvrir(false);
    EXPECT_EQ(fenetre_->windowTitle(), "Desinstallation");
    EXPECT_EQ(Repertoire(), RepertoireDefaut());
    EXPECT_EQ(Lignes(),
              (std::vector<std::string>{"TAVELO est installé pour tous les utilisateurs dans " +
                                            RepertoireDefaut() + " :",
                                        "seul root peut le désinstaller."}));
    EXPECT_EQ(Couleur(), QColor(255, 0, 0));
    // The window opens in its finished state, so the handler called below closes it and removes
    // nothing.
    EXPECT_EQ(fenetre_->ButtonInstaller->text(), "Quitter");
    EXPECT_TRUE(fenetre_->ButtonParcourirRepertoire->isHidden());
    EXPECT_TRUE(fenetre_->Menu->isReadOnly());
    fenetre_->ButtonInstallerClick();
    EXPECT_GE(fermetures_, 1);
    EXPECT_TRUE(fs::exists(RepertoireDefaut() + "/tavelo"));
    for (const std::string& entree : EntreesDuBureau())
        EXPECT_TRUE(fs::exists(entree)) << entree;
    EXPECT_EQ(dir_.Read("registre/machine/HKEY_LOCAL_MACHINE.reg"), machine);
    // The user's own store lies beside the machine folder. It must not appear, which would mean
    // that the removal had been redirected there.
    EXPECT_FALSE(dir_.Exists("registre/HKEY_LOCAL_MACHINE.reg"));
}

// Beside root's installation for all users, a user who writes neither the
// all-users folders nor the machine's keys installs in the user's own
// folders, records the keys in the user's own store, and uninstalls that
// installation alone.
TEST_F(DesinstallationTest, AUsersOwnInstallationBesideTheAllUsersOneKeepsToItsOwn) {
    for (const char* dossier :
         {"registre/machine", "systeme/opt", "systeme/usr/local/share/applications",
          "systeme/usr/local/share/desktop-directories", "systeme/etc/xdg/autostart",
          "systeme/etc/xdg/menus/applications-merged"})
        Verrouiller(dir_.File(dossier));
    const std::string machine = dir_.Read("registre/machine/HKEY_LOCAL_MACHINE.reg");
    std::string menus, demarrage, directories, fusionnes;
    // These give the user's own folders now that the shared ones are locked. The assertion on
    // menus confirms it before the expected paths are built from them.
    GetProgramsMenuFolder(menus);
    GetStartupFolder(demarrage);
    GetMenuDirectoriesFolder(directories);
    GetMergedMenusFolder(fusionnes);
    const std::string rep = Maison("/.local/opt/TAVELO"), menu = menus + "/TAVELO";
    ASSERT_EQ(menus, dir_.File("xdg/applications"));
    const std::vector<std::string> siennes =
        EntreesDuBureau(menu, demarrage, directories + "/velmor-TAVELO.directory",
                        fusionnes + "/velmor-TAVELO.menu");
    {
        // As in the refused-folder test, the installation needs the folder that holds a.txt; the
        // uninstallation below runs from the copy.
        ScopedCurrentDir ici(dir_.Path());
        Ouvrir(true);
        EXPECT_EQ(Repertoire(), rep);
        EXPECT_EQ(Menu(), menu);
        // The machine's key does hold a version, yet the notice is the one for a first
        // installation: root's copy isn't taken for an earlier version of the user's.
        EXPECT_EQ(Lignes().back(), "En cas de mise à jour, Veillez à ce que TAVELO soit arrêté.");
        fenetre_->ButtonInstallerClick();
        EXPECT_EQ(Couleur(), QColor(0, 255, 0)) << fenetre_->MemoTexte->toPlainText().toStdString();
    }
    // The same root key and path now give the user's values, which hide the machine's. The
    // unchanged machine file below shows that nothing was overwritten.
    EXPECT_EQ(Lire(HKEY_LOCAL_MACHINE, CleProduit),
              (Valeurs{{"Program", rep}, {"Menu", menu}, {"Version", "Version=1.1.2.1"}}));
    EXPECT_EQ(dir_.Read("registre/machine/HKEY_LOCAL_MACHINE.reg"), machine);
    for (const std::string& entree : siennes)
        EXPECT_TRUE(fs::exists(entree)) << entree;
    EXPECT_NE(dir_.Read(fs::relative(siennes[4], dir_.Path()).string())
                  .find("<Filename>TAVELO-Tavelo.desktop</Filename>"),
              std::string::npos);

    Ouvrir(false);
    EXPECT_EQ(Repertoire(), rep);
    fenetre_->ButtonInstallerClick();
    EXPECT_EQ(Couleur(), QColor(0, 255, 0)) << fenetre_->MemoTexte->toPlainText().toStdString();
    EXPECT_FALSE(fs::exists(rep));
    for (const std::string& entree : siennes)
        EXPECT_FALSE(fs::exists(entree)) << entree;
    // root's installation stays, and shows again.
    EXPECT_TRUE(fs::exists(RepertoireDefaut() + "/tavelo"));
    for (const std::string& entree : EntreesDuBureau())
        EXPECT_TRUE(fs::exists(entree)) << entree;
    // With the user's key gone, the same read falls through to the machine's key again.
    EXPECT_EQ(Lire(HKEY_LOCAL_MACHINE, CleProduit)->at("Program"), RepertoireDefaut());
    // What is left is root's installation, so the window refuses as soon as it opens, before any
    // click.
    Ouvrir(false);
    EXPECT_EQ(Couleur(), QColor(255, 0, 0));
}

TEST_F(FenetreInstallTest, TheWebAddressOpensAPageOfOurHelp) {
    std::vector<std::string> ouverts;
    // The opener records the address instead of starting a browser. It captures a local by
    // reference, so it is cleared before the fatal assertion, which could otherwise leave the test
    // with the opener still set.
    SetShellOpener([&](const std::string& cible) {
        ouverts.push_back(cible);
        return true;
    });
    fs::create_directories(dir_.Path() / "aide");
    dir_.Write("aide/velmor.html", "<html></html>");
    Ouvrir(true);
    EXPECT_EQ(fenetre_->Label2->text(), "aide/velmor.html");
    Cliquer(fenetre_->Label2);
    SetShellOpener(nullptr);
    ASSERT_EQ(ouverts.size(), 1u);
    // The label shows a relative path, but the shell receives the full address of the file.
    EXPECT_EQ(ouverts[0], FileAddress(dir_.File("aide/velmor.html")));
}

TEST_F(DesinstallationTest, AKeyWithoutMenuUninstallsTheDefaultFolders) {
    {
        // The block closes the key before the window reads it. Opening with false makes the test
        // fail if the installation left no key, instead of creating an empty one.
        TRegistry r;
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(r.OpenKey(CleProduit, false));
        ASSERT_TRUE(r.DeleteValue("Menu"));
    }
    Ouvrir(false);
    // As in the "sans menu" case, a key without Menu makes both fields fall back. The defaults are
    // where the fixture installed, so the run still finds and removes everything.
    EXPECT_EQ(Repertoire(), RepertoireDefaut());
    EXPECT_EQ(Menu(), MenuDefaut());
    fenetre_->ButtonInstallerClick();
    EXPECT_EQ(Couleur(), QColor(0, 255, 0));
    EXPECT_FALSE(fs::exists(RepertoireDefaut()));
    EXPECT_FALSE(fs::exists(MenuDefaut()));
}

TEST_F(FenetreInstallTest, EveryTextIsWholeAndInsideItsParentInBothModes) {
    for (bool installation : {true, false}) {
        SCOPED_TRACE(installation ? "installation" : "desinstallation");
        // Two text sizes in each mode give four windows, so a label that fits at 13 pixels but is
        // cut at 17 is caught.
        for (int pixels : {13, 17}) {
            SCOPED_TRACE(pixels);
            QFont police = QApplication::font();
            police.setPixelSize(pixels);
            // The font must be in place before the window is built, so that its sizes are worked
            // out with it. It is undone at the end of each round.
            ScopedAppFont portee(police);
            Ouvrir(installation);
            // Shown first so that the layout has placed the widgets; their sizes are not final
            // before that.
            fenetre_->show();
            VerifierTextesEntiers(fenetre_.get());
            VerifierEnfantsDansParents(fenetre_.get());
            fenetre_->close();
        }
    }
}

} // namespace
