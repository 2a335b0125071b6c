// The shell's folders over XDG: the all-users folders when they can be
// written, else the user's; the folder browser; the command-line split and
// the desktop entries that stand for shortcuts.
#include "tests/forms/InstallFixture.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class DossiersTest : public InstallTest {};

TEST_F(DossiersTest, AllUsersFoldersAreTakenWhenTheyCanBeWritten) {
    std::string programmes, menu, demarrage;
    GetProgramFilesFolder(programmes);
    GetProgramsMenuFolder(menu);
    GetStartupFolder(demarrage);
    EXPECT_EQ(programmes, Systeme("/opt"));
    EXPECT_EQ(menu, Systeme("/usr/local/share/applications"));
    EXPECT_EQ(demarrage, Systeme("/etc/xdg/autostart"));
    std::string repertoires, menus;
    GetMenuDirectoriesFolder(repertoires);
    GetMergedMenusFolder(menus);
    EXPECT_EQ(repertoires, Systeme("/usr/local/share/desktop-directories"));
    EXPECT_EQ(menus, Systeme("/etc/xdg/menus/applications-merged"));
}

TEST_F(DossiersTest, WithoutAllUsersFoldersTheUsersAreTaken) {
    // Has to run before a folder is asked for: with the all-users folders in place, the same calls
    // give the system paths of the test above.
    SansDossiersCommuns();
    const struct {
        const char* cas;
        std::optional<std::string> donnees, config;
        std::string menu, demarrage;
    } cas[] = {
        {"variables XDG", dir_.File("d"), dir_.File("c"), dir_.File("d") + "/applications",
         dir_.File("c") + "/autostart"},
        {"variables XDG avec barre finale", dir_.File("d") + "/", dir_.File("c") + "//",
         dir_.File("d") + "/applications", dir_.File("c") + "/autostart"},
        {"sans variables", std::nullopt, std::nullopt, Maison("/.local/share/applications"),
         Maison("/.config/autostart")},
        {"variables relatives, ignorées", std::string("rel/d"), std::string("rel/c"),
         Maison("/.local/share/applications"), Maison("/.config/autostart")},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cas);
        ScopedEnv donnees("XDG_DATA_HOME", c.donnees);
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        std::string programmes, menu, demarrage;
        GetProgramFilesFolder(programmes);
        GetProgramsMenuFolder(menu);
        GetStartupFolder(demarrage);
        // The program folder is the same in each case: the two XDG variables move the menu and the
        // startup folder but not this one.
        EXPECT_EQ(programmes, Maison("/.local/opt"));
        EXPECT_EQ(menu, c.menu);
        EXPECT_EQ(demarrage, c.demarrage);
        // The menu's own files lie beside the user's entries.
        std::string repertoires, menus;
        GetMenuDirectoriesFolder(repertoires);
        GetMergedMenusFolder(menus);
        // The expected path is derived from the row: a menu folder d/applications has the parent
        // d, which gives d/desktop-directories; in the same way c/autostart gives
        // c/menus/applications-merged.
        EXPECT_EQ(repertoires, fs::path(c.menu).parent_path().string() + "/desktop-directories");
        EXPECT_EQ(menus,
                  fs::path(c.demarrage).parent_path().string() + "/menus/applications-merged");
        // A text put in beforehand shows that a refused folder leaves the caller's string as it
        // was. The all-users numbers fail here and do not fall back to the user's folder.
        std::string commun = "inchangé";
        EXPECT_FALSE(GetSpecialFolder(commun, CSIDL_COMMON_PROGRAMS));
        EXPECT_FALSE(GetSpecialFolder(commun, CSIDL_PROGRAM_FILES));
        EXPECT_EQ(commun, "inchangé");
    }
}

TEST_F(DossiersTest, EntriesOfTheProgramsMenuAreNamedRelativeToIt) {
    // The base is dropped and each part below it is followed by a dash, so Velmor/TAVELO/ gives
    // Velmor-TAVELO-. The folder base + "x/TAVELO" starts with the same characters but lies beside
    // the menu: a plain comparison of the start of the string would wrongly take it for an entry
    // of the menu.
    const std::string base = Systeme("/usr/local/share/applications");
    const struct {
        std::string dossier;
        std::optional<std::string> prefixe;
    } cas[] = {
        {base + "/TAVELO", "TAVELO-"},     {base + "/Velmor/TAVELO/", "Velmor-TAVELO-"}, {base, ""},
        {base + "x/TAVELO", std::nullopt}, {"/ailleurs/TAVELO", std::nullopt},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.dossier);
        EXPECT_EQ(DesktopIdPrefix(c.dossier), c.prefixe);
    }
}

TEST_F(DossiersTest, AnUnknownFolderNumberIsNotKnown) {
    std::string dossier = "inchangé";
    EXPECT_FALSE(GetSpecialFolder(dossier, 5));
    EXPECT_EQ(dossier, "inchangé");
}

TEST_F(DossiersTest, TheBrowserGivesTheChosenFolderAndACancelChangesNothing) {
    std::vector<std::pair<std::string, std::string>> demandes;
    std::optional<std::string> reponse = "/choisi";
    // Captures by reference: it notes the title and the root of each request and returns what
    // reponse holds at that moment, so the test turns a choice into a cancel without installing
    // another chooser.
    SetFolderChooser([&](QWidget*, const std::string& titre, const std::string& racine) {
        demandes.emplace_back(titre, racine);
        return reponse;
    });
    std::string dossier = "avant";
    EXPECT_TRUE(BrowseForFolder(nullptr, "Titre", dossier, nullptr));
    EXPECT_EQ(dossier, "/choisi");
    reponse.reset();
    EXPECT_FALSE(SelectFolder(nullptr, "Autre", dossier, "/racine"));
    EXPECT_EQ(dossier, "/choisi");
    // The chooser refers to locals of this test, so it has to be taken out before they go; a later
    // call would otherwise reach destroyed objects.
    SetFolderChooser(nullptr);
    EXPECT_EQ(demandes, (std::vector<std::pair<std::string, std::string>>{{"Titre", ""},
                                                                          {"Autre", "/racine"}}));
}

TEST(LigneDeCommande, SplitsAtBlanksOutsideQuotes) {
    // Quotes group blanks without ending the word, so a"b c"d is the one word ab cd. A backslash
    // counts only before a quote: \" gives a plain quote, and in a\\"b c" the pair gives one
    // backslash and the quote still opens. In a\b the backslash stays. A quote that is never
    // closed runs to the end of the line.
    const struct {
        std::string ligne;
        std::vector<std::string> mots;
    } cas[] = {
        {"-uninstall", {"-uninstall"}},
        {"-x  y ", {"-x", "y"}},
        {"  \t", {}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\b", {"a\\b"}},
        {"\"ouvert sans fin", {"ouvert sans fin"}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.ligne);
        EXPECT_EQ(SplitCommandLine(c.ligne), c.mots);
    }
}

TEST(LigneDeCommande, ExecQuotesEachWordThatTheFormatRequires) {
    // The arguments are split and written again word by word, so the double blank in "-x  y " is
    // gone. Inside quotes the text is escaped twice, once for the quoted word and once for the
    // string value of a desktop entry: c\d becomes c\\d, then c\\\\d. A percent sign is doubled
    // because a single one starts a field code, but it does not call for quotes by itself.
    const struct {
        std::string cible;
        const char* arguments;
        std::string exec;
    } cas[] = {
        {"/opt/TAVELO/tavelo", nullptr, "/opt/TAVELO/tavelo"},
        {"/opt/TAVELO/tavelo", "-uninstall", "/opt/TAVELO/tavelo -uninstall"},
        {"/opt/Mes programmes/tavelo", "-x  y ", "\"/opt/Mes programmes/tavelo\" -x y"},
        {"/a/b", "\"deux mots\" 100%", "/a/b \"deux mots\" 100%%"},
        {"/a/$HOME", "`x`", "\"/a/\\\\$HOME\" \"\\\\`x\\\\`\""},
        {"/a/b", "c\\d", "/a/b \"c\\\\\\\\d\""},
        {"/a/b", "\"\"", "/a/b \"\""},
        {"/a/b", "", "/a/b"},
    };
    for (const auto& c : cas) {
        // A null pointer is a valid input of ExecLine but cannot be joined to a std::string, hence
        // the word put in its place for the trace.
        SCOPED_TRACE(c.cible + " " + (c.arguments ? c.arguments : "(aucun)"));
        EXPECT_EQ(ExecLine(c.cible, c.arguments), c.exec);
    }
}

class RaccourciTest : public InstallTest {
protected:
    std::string Lire(const std::string& chemin) {
        // A file that cannot be opened reads as an empty text, so it shows up as a failed
        // comparison in the caller.
        std::ifstream f(chemin);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

TEST_F(RaccourciTest, AShortcutIsAValidDesktopEntry) {
    fs::create_directories(dir_.Path() / "M");
    const struct {
        std::string nom;
        const char* arguments;
        std::string argumentsEcrits; // after the program, quoted where it lies
    } cas[] = {
        {"Tavelo", nullptr, ""},
        {"Désinstaller Tavelo", "-uninstall", " -uninstall"},
        {"Bizarre \\ nom", "\"a b\" $x 50% c\\d", " \"a b\" \"\\\\$x\" 50%% \"c\\\\\\\\d\""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::string lien = dir_.File("M/" + c.nom + ".desktop");
        ASSERT_TRUE(CreateShortcut(dir_.File("I"), dir_.File("I/tavelo"), lien, "Velmor",
                                   c.arguments, dir_.File("I/tavelo.png")));
        const std::string entree = Lire(lien);
        std::string nom = c.nom;
        // Doubles each backslash of the name. The search goes on from i + 2, past both characters:
        // from i + 1 it would find the one just added and never end.
        for (size_t i = nom.find('\\'); i != std::string::npos; i = nom.find('\\', i + 2))
            nom.replace(i, 1, "\\\\");
        // The program goes through ExecLine because the path of the folder may need quoting, while
        // the arguments are literal text from the table. Comparing the whole file also fixes the
        // order of the keys.
        EXPECT_EQ(entree, "[Desktop Entry]\nType=Application\nName=" + nom +
                              "\nExec=" + ExecLine(dir_.File("I/tavelo"), nullptr) +
                              c.argumentsEcrits + "\nPath=" + dir_.File("I") +
                              "\nComment=Velmor\nIcon=" + dir_.File("I/tavelo.png") +
                              "\nCategories=Network;Dialup;\n");
        ValiderFichierDuBureau(lien);
        struct stat st {};
        ASSERT_EQ(stat(lien.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
    }
}

TEST_F(RaccourciTest, AShortcutReplacesALinkAndFailsWithoutItsFolder) {
    fs::create_directories(dir_.Path() / "M");
    dir_.Write("autre", "autre");
    // Writing through the link would change the file it points to; replacing the link leaves that
    // file alone and puts a plain file in its place.
    fs::create_symlink(dir_.File("autre"), dir_.File("M/A.desktop"));
    EXPECT_TRUE(
        CreateShortcut("/i", "/i/t", dir_.File("M/A.desktop"), "Velmor", nullptr, "/i/t.png"));
    EXPECT_FALSE(fs::is_symlink(dir_.File("M/A.desktop")));
    EXPECT_EQ(dir_.Read("autre"), "autre");
    EXPECT_FALSE(
        CreateShortcut("/i", "/i/t", dir_.File("absent/A.desktop"), "Velmor", nullptr, "/i/t.png"));
    const std::string long300 = dir_.File("M/") + std::string(300 - dir_.File("M/").size(), 'x');
    EXPECT_FALSE(CreateShortcut("/i", "/i/t", long300, "Velmor", nullptr, "/i/t.png"));
    // A.desktop is the only name left, so the refused path of 300 characters put neither an
    // unfinished nor a temporary file into the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path() / "M"), fs::directory_iterator()),
              1);
}

TEST_F(RaccourciTest, ASubmenuHasItsDirectoryFileAndAMergedMenuFile) {
    fs::create_directories(dir_.Path() / "M");
    const std::string repertoire = dir_.File("M/velmor-TAVELO.directory");
    ASSERT_TRUE(CreateMenuDirectory(repertoire, "TAVELO", "/opt/TAVELO/tavelo.png"));
    EXPECT_EQ(Lire(repertoire),
              "[Desktop Entry]\nType=Directory\nName=TAVELO\nIcon=/opt/TAVELO/tavelo.png\n");
    ValiderFichierDuBureau(repertoire);

    const std::string menu = dir_.File("M/velmor-TAVELO.menu");
    // The ampersand and the angle brackets have a meaning in XML, so the name reads back unchanged
    // only if the writer escapes them. The reader lists each text with the path of its elements,
    // which checks nesting and order together.
    ASSERT_TRUE(CreateMergedMenu(menu, "A&B <c>", "velmor-TAVELO.directory", "",
                                 {"A&B-Tavelo.desktop", "A&B-Désinstaller Tavelo.desktop"}));
    MenuXdg lu = LireMenuXdg(menu);
    EXPECT_EQ(lu.erreur, "");
    EXPECT_EQ(lu.textes, (std::vector<std::string>{
                             "Menu/Name=Applications",
                             "Menu/Menu/Name=A&B <c>",
                             "Menu/Menu/Directory=velmor-TAVELO.directory",
                             "Menu/Menu/Include/Filename=A&B-Tavelo.desktop",
                             "Menu/Menu/Include/Filename=A&B-Désinstaller Tavelo.desktop",
                         }));
    // Entries outside the programs menu are read from their own folder.
    ASSERT_TRUE(CreateMergedMenu(menu, "TAVELO", "velmor-TAVELO.directory", "/ailleurs/TAVELO",
                                 {"Tavelo.desktop"}));
    lu = LireMenuXdg(menu);
    EXPECT_EQ(lu.erreur, "");
    // The same file was written twice, yet only the second menu is found: the text is replaced,
    // not added to. The folder given this time appears as AppDir, ahead of the Include.
    EXPECT_EQ(lu.textes, (std::vector<std::string>{
                             "Menu/Name=Applications",
                             "Menu/Menu/Name=TAVELO",
                             "Menu/Menu/Directory=velmor-TAVELO.directory",
                             "Menu/Menu/AppDir=/ailleurs/TAVELO",
                             "Menu/Menu/Include/Filename=Tavelo.desktop",
                         }));
    struct stat st {};
    ASSERT_EQ(stat(menu.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Neither function creates the folder it writes into.
    EXPECT_FALSE(CreateMenuDirectory(dir_.File("absent/x.directory"), "TAVELO", ""));
    EXPECT_FALSE(CreateMergedMenu(dir_.File("absent/x.menu"), "TAVELO", "x.directory", "", {}));
}

} // namespace
