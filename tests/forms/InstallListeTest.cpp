// The installation list: its four sections read forwards, the lines cut at
// 299 characters, the shortcut lines split, the names that must stay
// inside their folders, and the sections that follow a failure.
#include "tests/forms/InstallFixture.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class ListeTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        fs::create_directories(dir_.Path() / "I");
        fs::create_directories(dir_.Path() / "M");
    }
    // Writes the list and opens it.
    std::FILE* Ouvrir(const std::string& octets) {
        // The file must be complete before it is opened. The assignment below also destroys the
        // ListeOuverte of an earlier call, so a test that calls this twice must go on with the new
        // pointer and drop the old one.
        dir_.Write("install.ini", octets);
        liste_ = std::make_unique<ListeOuverte>(dir_.File("install.ini"));
        return liste_->get();
    }
    std::string I() const { return dir_.File("I"); }
    std::string M() const { return dir_.File("M"); }

    std::unique_ptr<ListeOuverte> liste_;
};

TEST_F(ListeTest, FourZeroCountsDoNothingAndSucceed) {
    std::FILE* f = Ouvrir(ListeBrute({{0, ""}, {0, ""}, {0, ""}, {0, ""}}));
    TStringList texte;
    // A line left from before shows that LireTexte empties its target even when the section has
    // none to give.
    texte.Add("ancien");
    LireTexte(&texte, f);
    EXPECT_EQ(texte.Count(), 0);
    EXPECT_TRUE(CopierFichiers(I(), f));
    EXPECT_TRUE(CreerRaccourcis(M(), I(), f));
    EXPECT_TRUE(CreerRaccourcis(M(), I(), f));
    EXPECT_EQ(ConsoleText(), "");
    EXPECT_TRUE(fs::is_empty(I()));
    EXPECT_TRUE(fs::is_empty(M()));
    // Read again for an uninstallation: nothing to delete.
    f = Ouvrir(ListeBrute({{0, ""}, {0, ""}, {0, ""}, {0, ""}}));
    // The uninstallation needs only the shortcuts, so the text and file sections are passed over
    // first. The two shortcut sections can be reached no other way, since the list is read
    // forwards.
    SauterSection(f);
    SauterSection(f);
    SupprimerRaccourcis(f, M());
    SupprimerRaccourcis(f, M());
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(ListeTest, ANegativeCountIsAnEmptySectionAndTheNextCountFollows) {
    dir_.Write("a.txt", "a");
    // No line belongs to the count of -3, so the next thing read must be the 1 of the file
    // section. Taking three lines for it would swallow "a.txt" and the counts behind it.
    std::FILE* f = Ouvrir(ListeBrute({{-3, ""}, {1, "a.txt\n"}, {0, ""}, {0, ""}}));
    TStringList texte;
    LireTexte(&texte, f);
    EXPECT_EQ(texte.Count(), 0);
    EXPECT_TRUE(CopierFichiers(I(), f));
    EXPECT_EQ(ConsoleText(), "Copie a.txt ok\n");
    EXPECT_TRUE(fs::exists(I() + "/a.txt"));
}

TEST_F(ListeTest, AListEndingInsideASectionLeavesTheFollowingSectionsEmpty) {
    // Five lines are announced and two exist. The end of the file closes the section with what was
    // read, and each later count reads as 0, which makes the following sections succeed without
    // doing anything.
    std::FILE* f = Ouvrir(ListeBrute({{5, "un\ndeux\n"}}));
    TStringList texte;
    LireTexte(&texte, f);
    ASSERT_EQ(texte.Count(), 2);
    EXPECT_EQ(texte.Get(0), "un");
    EXPECT_EQ(texte.Get(1), "deux");
    EXPECT_TRUE(CopierFichiers(I(), f));
    EXPECT_TRUE(CreerRaccourcis(M(), I(), f));
    EXPECT_EQ(LireCompte(f), 0);
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(ListeTest, LinesOfCrLfKeepTheirCarriageReturn) {
    dir_.Write("f.txt", "f");
    // Only the line feed is taken off. The second section therefore asks for a file called
    // "f.txt\r", which does not exist although "f.txt" does.
    std::FILE* f = Ouvrir(ListeBrute({{1, "Texte\r\n"}, {1, "f.txt\r\n"}, {0, ""}, {0, ""}}));
    TStringList texte;
    LireTexte(&texte, f);
    EXPECT_EQ(texte.Get(0), "Texte\r");
    EXPECT_FALSE(CopierFichiers(I(), f));
    EXPECT_EQ(ConsoleText(), "Copie f.txt\r impossible d'ouvrir f.txt\r en lecture\n"
                             "erreur, protection ou programme actif?\n");
}

// A read takes at most 299 characters, line feed included, and the last one is dropped. With 298
// letters the line feed is that last one and nothing is lost. With 299 the last letter goes, and
// the line feed left behind becomes an empty line. With 299 letters and a "b", the 299th letter
// goes and "b" becomes a line of its own.
TEST_F(ListeTest, LongLinesAreCutAt299CharactersLosingOneAtEachCut) {
    const struct {
        const char* cas;
        std::string ligne;
        std::vector<std::string> attendues;
    } cas[] = {
        {"300", std::string(299, 'a') + "b", {std::string(298, 'a'), "b"}},
        {"299", std::string(299, 'c'), {std::string(298, 'c'), ""}},
        {"298", std::string(298, 'd'), {std::string(298, 'd')}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cas);
        // The count covers the pieces; one more line follows them.
        std::FILE* f = Ouvrir(ListeBrute(
            {{static_cast<int32_t>(c.attendues.size() + 1), c.ligne + "\nfin\n"}, {0, ""}}));
        TStringList texte;
        LireTexte(&texte, f);
        // Each piece uses up one of the announced lines: the case "299" announces 3 and gets 298
        // letters, an empty line and "fin".
        ASSERT_EQ(texte.Count(), static_cast<int>(c.attendues.size() + 1));
        for (size_t i = 0; i < c.attendues.size(); ++i)
            EXPECT_EQ(texte.Get(static_cast<int>(i)), c.attendues[i]);
        EXPECT_EQ(texte.Get(texte.Count() - 1), "fin");
    }
}

TEST_F(ListeTest, EmptyLinesAreShownInTheTextAndSkippedSilentlyAmongTheFiles) {
    dir_.Write("b.txt", "b");
    std::FILE* f = Ouvrir(Liste({{"", "x", ""}, {"", "b.txt", ""}, {}, {}}));
    TStringList texte;
    LireTexte(&texte, f);
    ASSERT_EQ(texte.Count(), 3);
    EXPECT_EQ(texte.Get(0), "");
    EXPECT_EQ(texte.Get(2), "");
    EXPECT_TRUE(CopierFichiers(I(), f));
    EXPECT_EQ(ConsoleText(), "Copie b.txt ok\n");
    EXPECT_EQ(LireCompte(f), 0); // the empty lines were counted
}

TEST_F(ListeTest, ShortcutLinesSplitAtTheFirstEqualsSignAndTheNextBlank) {
    // The name runs up to the first equals sign and may hold blanks, and a later equals sign
    // belongs to the target. The target ends at the first blank, so "A= b" has an empty one.
    // Blanks before the arguments are dropped, those inside and after them stay: "A B=b  -x  y "
    // gives "-x  y ". With nothing but blanks after the target there are no arguments at all,
    // which is nullopt and not an empty string.
    const struct {
        std::string ligne;
        bool raccourci;
        std::string nom, cible;
        std::optional<std::string> arguments;
    } cas[] = {
        {"A=b", true, "A", "b", std::nullopt},
        {"A B=b  -x  y ", true, "A B", "b", "-x  y "},
        {"A= b", true, "A", "", "b"},
        {"A=b ", true, "A", "b", std::nullopt},
        {"A=b   ", true, "A", "b", std::nullopt},
        {"A=b=c", true, "A", "b=c", std::nullopt},
        {"=b", true, "", "b", std::nullopt},
        {"A", false, "", "", std::nullopt},
        {"", false, "", "", std::nullopt},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE("ligne «" + c.ligne + "»");
        LigneRaccourci r;
        ASSERT_EQ(DecouperRaccourci(c.ligne, r), c.raccourci);
        // The parts are compared only for a line that was split; nothing is expected of them after
        // a refusal.
        if (!c.raccourci)
            continue;
        EXPECT_EQ(r.nom, c.nom);
        EXPECT_EQ(r.cible, c.cible);
        EXPECT_EQ(r.arguments, c.arguments);
    }
}

TEST_F(ListeTest, AShortcutPointsIntoTheInstallationFolder) {
    // Of the three lines, the one without an equals sign makes no file and is no failure. The
    // empty name still makes one, called ".desktop", hence the two entries counted at the end.
    std::FILE* f = Ouvrir(ListeBrute({{3, "A=b\nsans egal\n=c\n"}}));
    EXPECT_TRUE(CreerRaccourcis(M(), I(), f));
    EXPECT_EQ(ConsoleText(), "");
    const std::string entree = dir_.Read("M/A.desktop");
    EXPECT_NE(entree.find("\nExec=" + ExecLine(I() + "/b", nullptr) + "\n"), std::string::npos)
        << entree;
    EXPECT_NE(entree.find("\nPath=" + I() + "\n"), std::string::npos) << entree;
    EXPECT_NE(entree.find("\nComment=Velmor\n"), std::string::npos) << entree;
    EXPECT_TRUE(fs::exists(M() + "/.desktop"));
    EXPECT_EQ(std::distance(fs::directory_iterator(M()), fs::directory_iterator()), 2);
}

TEST_F(ListeTest, ANameWithAFolderPartNeedsThatFolder) {
    fs::create_directories(dir_.Path() / "doc");
    dir_.Write("doc/x.txt", "x");
    dir_.Write("y.txt", "y");
    std::FILE* f = Ouvrir(Liste({{"doc/x.txt", "y.txt"}}));
    EXPECT_FALSE(CopierFichiers(I(), f));
    EXPECT_EQ(ConsoleText(), "Copie doc/x.txt impossible d'ouvrir " + I() +
                                 "/doc/x.txt en ecriture\n"
                                 "erreur, protection ou programme actif?\n");
    EXPECT_FALSE(fs::exists(I() + "/y.txt"));

    fs::create_directories(I() + "/doc");
    f = Ouvrir(Liste({{"doc/x.txt"}}));
    EXPECT_TRUE(CopierFichiers(I(), f));
    EXPECT_EQ(dir_.Read("I/doc/x.txt"), "x");
}

TEST_F(ListeTest, NamesThatLeaveTheirFolderAreRefusedAndFailTheirSection) {
    dir_.Write("ok.txt", "ok");
    // An empty section3 marks a case where the file name is refused; in the others the files are
    // copied and the shortcut is refused, for its target or for its own name. "refuse" is the part
    // the message must quote: for "A=/bin/sh" the target, for "../A=b" the name.
    const struct {
        std::string section2, section3;
        std::string refuse;
    } cas[] = {
        {"/etc/passwd", "", "/etc/passwd"}, {"..", "", ".."},
        {"../dehors", "", "../dehors"},     {"a/../../dehors", "", "a/../../dehors"},
        {"ok.txt", "A=/bin/sh", "/bin/sh"}, {"ok.txt", "A=../../bin/sh", "../../bin/sh"},
        {"ok.txt", "../A=b", "../A"},       {"ok.txt", "sous/A=b", "sous/A"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.refuse);
        memo_.Clear();
        // The cases that get as far as the shortcuts leave "ok.txt" in I, which would spoil the
        // check for an empty folder in a later case.
        fs::remove_all(I());
        fs::create_directories(I());
        std::vector<std::string> menu;
        // A valid shortcut follows the refused one, so an empty M shows that nothing more is
        // created after the refusal.
        if (!c.section3.empty())
            menu = {c.section3, "Suivant=b"};
        std::FILE* f = Ouvrir(Liste({{c.section2, "ok.txt"}, menu}));
        const bool copie = CopierFichiers(I(), f);
        if (c.section3.empty()) {
            EXPECT_FALSE(copie);
            EXPECT_EQ(ConsoleText(), "nom refusé : " + c.refuse + "\n");
            EXPECT_TRUE(fs::is_empty(I()));
            continue;
        }
        EXPECT_TRUE(copie);
        // Drops the line that reported the copy of "ok.txt", leaving only the refusal to compare.
        memo_.Clear();
        EXPECT_FALSE(CreerRaccourcis(M(), I(), f));
        EXPECT_EQ(ConsoleText(), "nom refusé : " + c.refuse + "\n");
        EXPECT_TRUE(fs::is_empty(M()));
    }
    // Nothing was made beside the test's folders.
    EXPECT_FALSE(fs::exists(dir_.Path().parent_path() / "dehors"));
    EXPECT_FALSE(fs::exists(dir_.Path() / "dehors"));
}

TEST_F(ListeTest, AfterAFailedShortcutTheNextSectionIsReadFromItsOwnCount) {
    // A folder in the way of the second shortcut's file.
    std::FILE* f =
        Ouvrir(Liste({{"A=a", "B=b", "C=c -x", "D=d"}, {"Demarrage=tavelo -uninstall"}}));
    // A folder of that name cannot be opened as a file, so B fails after A has been written.
    fs::create_directories(M() + "/B.desktop");
    memo_.Clear();
    EXPECT_FALSE(CreerRaccourcis(M(), I(), f));
    EXPECT_EQ(ConsoleText(), "impossible de créer le raccourcis " + M() + "/B.desktop\n");
    EXPECT_TRUE(fs::exists(M() + "/A.desktop"));
    EXPECT_FALSE(fs::exists(M() + "/C.desktop"));
    EXPECT_FALSE(fs::exists(M() + "/D.desktop"));
    fs::create_directories(dir_.Path() / "S");
    // C and D were not created, but their lines must have been read, or this call would take "C=c
    // -x" for a count. The fresh folder S holds only what this section makes.
    EXPECT_TRUE(CreerRaccourcis(dir_.File("S"), I(), f));
    EXPECT_TRUE(fs::exists(dir_.File("S/Demarrage.desktop")));
}

TEST_F(ListeTest, DeletingShortcutsGoesOnAfterAMissingOneAndReadsTheWholeSection) {
    dir_.Write("M/B.desktop", "");
    dir_.Write("M/C.desktop", "");
    dir_.Write("M/garde.txt", "");
    // Of the six lines, A has no file, two are not shortcuts and pass silently, "x/y" is refused,
    // and B and C are deleted. Unlike creation, deletion carries on after each failure.
    std::FILE* f =
        Ouvrir(Liste({{"A=a", "", "pas de raccourci", "B=b -x", "x/y=z", "C=c"}, {"D=d"}}));
    SupprimerRaccourcis(f, M());
    EXPECT_EQ(ConsoleText(), "impossible de détruire " + M() +
                                 "/A.desktop\n"
                                 "- " +
                                 M() +
                                 "/B.desktop\n"
                                 "nom refusé : x/y\n"
                                 "- " +
                                 M() + "/C.desktop\n");
    EXPECT_TRUE(fs::exists(M() + "/garde.txt"));
    // The 1 is the count of the section holding "D=d", so all six lines were read, failures
    // included.
    EXPECT_EQ(LireCompte(f), 1);
}

} // namespace
