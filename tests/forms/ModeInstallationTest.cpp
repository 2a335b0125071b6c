// The installer's command-line modes: the first argument matched whole and
// exactly, and "-uninstall" copying the list and the program into a private
// folder of the temporary folder before it hands over to the copy.
#include "tests/forms/InstallFixture.h"
#include "ui/Application.h"

#include <QPushButton>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// One request to replace the process, kept by the hook that ModeTest installs. A mode test calls
// ModeInstallation, then looks at three results: the window in FormInstall, these records, and the
// error boxes. "-install" and "-uninstall2" open the window; "-uninstall" opens none and ends
// either in a record or in a box. The working folder is kept too, because the program that takes
// over would inherit it.
struct Remplacement {
    std::string chemin;
    std::vector<std::string> arguments;
    std::string dossierCourant;
};

// Puts recording hooks in place of the process replacement and of the error box, so a test can run
// "-uninstall" to its end and still be there to check it.
class ModeTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        fs::create_directories(dir_.Path() / "tmp");
        dir_.Write("install.ini", Liste({{"Texte"}, {}, {}, {}}));
        // A real replacement would end the test program. The current folder is read during the
        // call, since the test may be back in another one by the time it checks.
        SetRemplacementProcessus(
            [this](const std::string& chemin, const std::vector<std::string>& arguments) {
                remplacements_.push_back({chemin, arguments, fs::current_path().string()});
                return remplace_;
            });
        SetBoiteErreurInstallation([this](const std::string& titre, const std::string& texte) {
            boites_.emplace_back(titre, texte);
        });
    }
    // The window and EnInstallation are global and would reach the next test. Both hooks hold this
    // fixture's address, so they must be taken out before it is destroyed.
    void TearDown() override {
        DetruireFenetres();
        EnInstallation = true;
        SetRemplacementProcessus(nullptr);
        SetBoiteErreurInstallation(nullptr);
        InstallTest::TearDown();
    }
    // The private folders made in a temporary folder.
    std::vector<fs::path> Copies(const fs::path& temporaire) {
        // Each entry is listed, whatever its name, so a size of 1 also shows that nothing was left
        // beside the private folder.
        std::vector<fs::path> dossiers;
        for (const auto& e : fs::directory_iterator(temporaire))
            dossiers.push_back(e.path());
        return dossiers;
    }

    std::vector<Remplacement> remplacements_;
    // What the replacement hook answers; false plays a restart that failed.
    bool remplace_ = true;
    std::vector<std::pair<std::string, std::string>> boites_;
};

TEST_F(ModeTest, OnlyTheExactFirstArgumentSelectsAMode) {
    // The refused arguments differ from a real one by case, first character, a trailing blank, a
    // longer ending or the position. "-uninstall" has no row because it opens no window and copies
    // files; the tests below take it.
    const struct {
        std::vector<std::string> arguments;
        bool mode;
        bool installation;
    } cas[] = {
        {{}, false, true},
        {{"-INSTALL"}, false, true},
        {{"-Install"}, false, true},
        {{"/install"}, false, true},
        {{"install"}, false, true},
        {{"-install "}, false, true},
        {{"-uninstall3"}, false, true},
        {{"autre", "-install"}, false, true},
        {{"-install"}, true, true},
        {{"-install", "en", "plus"}, true, true},
        {{"-uninstall2"}, true, false},
    };
    for (const auto& c : cas) {
        std::string texte;
        for (const std::string& a : c.arguments)
            texte += "«" + a + "» ";
        SCOPED_TRACE(texte);
        // The case "-uninstall2" sets this to false, so each case starts again from true.
        EnInstallation = true;
        EXPECT_EQ(ModeInstallation(c.arguments), c.mode);
        EXPECT_EQ(FormInstall != nullptr, c.mode);
        EXPECT_EQ(EnInstallation, c.installation);
        if (FormInstall != nullptr) {
            EXPECT_TRUE(FormInstall->isVisible());
            EXPECT_EQ(FormInstall->ButtonInstaller->text(),
                      c.installation ? "Installer" : "Desinstaller");
        }
        // Without this the window of one case would still be there when the next one checks
        // FormInstall.
        DetruireFenetres();
    }
    EXPECT_TRUE(remplacements_.empty());
    EXPECT_TRUE(boites_.empty());
}

TEST_F(ModeTest, TheTemporaryFolderIsTmpdirThenTempThenTmp) {
    // The first variable with a value wins, TMPDIR before TEMP before TMP. An empty TMPDIR counts
    // as unset, as the third row shows, and "/tmp" serves when none is set.
    const struct {
        std::optional<std::string> tmpdir, temp, tmp;
        std::string dossier;
    } cas[] = {
        {"/a", "/b", "/c", "/a"},
        {std::nullopt, "/b", "/c", "/b"},
        {std::string(""), "/b", "/c", "/b"},
        {std::nullopt, std::nullopt, "/c", "/c"},
        {std::nullopt, std::nullopt, std::nullopt, "/tmp"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.dossier);
        ScopedEnv tmpdir("TMPDIR", c.tmpdir), temp("TEMP", c.temp), tmp("TMP", c.tmp);
        EXPECT_EQ(DossierTemporaire(), c.dossier);
    }
}

TEST_F(ModeTest, UninstallCopiesIntoAPrivateFolderAndRestartsFromTheCopy) {
    for (const char* variable : {"TMPDIR", "TEMP", "TMP"}) {
        SCOPED_TRACE(variable);
        remplacements_.clear();
        // Each variable gets its own folder, so a copy from an earlier round cannot be counted in
        // this one.
        const fs::path temporaire = dir_.Path() / "tmp" / variable;
        fs::create_directories(temporaire);
        ScopedEnv tmpdir("TMPDIR", std::nullopt), temp("TEMP", std::nullopt),
            tmp("TMP", std::nullopt);
        // Declared after the three that clear the variables, it acts on top of them and is undone
        // before them.
        ScopedEnv choisie(variable, temporaire.string());
        {
            // The hand-over happens with the private folder as current folder, as dossierCourant
            // shows below; the block keeps that change away from the checks.
            ScopedCurrentDir ici(dir_.Path());
            EXPECT_TRUE(ModeInstallation({"-uninstall"}));
        }
        EXPECT_EQ(FormInstall, nullptr);
        EXPECT_TRUE(boites_.empty());
        const std::vector<fs::path> copies = Copies(temporaire);
        ASSERT_EQ(copies.size(), 1u);
        const fs::path prive = copies[0];
        // rfind with position 0 looks only at the start, which makes this a test for the prefix;
        // the rest of the name varies.
        EXPECT_EQ(prive.filename().string().rfind("tavelo-", 0), 0u);
        // Read, write and search for the owner and nothing for others, that is mode 0700.
        EXPECT_EQ(fs::status(prive).permissions(), fs::perms::owner_all);
        // Read takes a path relative to the test's folder, so the absolute path is cut down first.
        EXPECT_EQ(dir_.Read((prive / "install.ini").lexically_relative(dir_.Path()).string()),
                  dir_.Read("install.ini"));
        EXPECT_EQ(fs::file_size(prive / "tavelo"), fs::file_size(dir_.File("tavelo")));
        // Without the owner's execute right the copy could not be started.
        EXPECT_NE(fs::status(prive / "tavelo").permissions() & fs::perms::owner_exec,
                  fs::perms::none);
        ASSERT_EQ(remplacements_.size(), 1u);
        EXPECT_EQ(remplacements_[0].chemin, (prive / "tavelo").string());
        // The path comes first as argv[0]. "-uninstall2" is the argument that opens the window for
        // removal, so the copy does not make another copy of itself.
        EXPECT_EQ(remplacements_[0].arguments,
                  (std::vector<std::string>{(prive / "tavelo").string(), "-uninstall2"}));
        EXPECT_EQ(remplacements_[0].dossierCourant, prive.string());
    }
}

// Without any variable the copy goes to /tmp itself, wherever the test
// lies; the test takes its copy away again.
TEST_F(ModeTest, UninstallWithoutAnyVariableCopiesIntoTmp) {
    ScopedEnv tmpdir("TMPDIR", std::nullopt), temp("TEMP", std::nullopt), tmp("TMP", std::nullopt);
    {
        ScopedCurrentDir ici(dir_.Path());
        EXPECT_TRUE(ModeInstallation({"-uninstall"}));
    }
    // Must hold before the first record is used, here and in the guard below.
    ASSERT_EQ(remplacements_.size(), 1u);
    const fs::path prive = fs::path(remplacements_[0].chemin).parent_path();
    // Removes the copy however the test ends, since "/tmp" is not cleaned with the test's folder.
    // The parent is checked first so that an unexpected path is never deleted with its contents,
    // and the error code keeps remove_all from throwing inside a destructor.
    struct Retrait {
        fs::path chemin;
        ~Retrait() {
            std::error_code ec;
            if (chemin.parent_path() == "/tmp")
                fs::remove_all(chemin, ec);
        }
    } retrait{prive};
    EXPECT_EQ(prive.parent_path(), fs::path("/tmp"));
    EXPECT_EQ(prive.filename().string().rfind("tavelo-", 0), 0u);
    EXPECT_EQ(fs::status(prive).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::path(remplacements_[0].chemin).filename(), "tavelo");
    EXPECT_EQ(fs::file_size(prive / "tavelo"), fs::file_size(dir_.File("tavelo")));
    EXPECT_TRUE(fs::exists(prive / "install.ini"));
    EXPECT_TRUE(boites_.empty());
}

TEST_F(ModeTest, TwoUninstallationsNeverShareTheirCopies) {
    ScopedEnv tmpdir("TMPDIR", dir_.File("tmp"));
    // Something of another user's in the way of a fixed name changes nothing.
    fs::create_symlink(dir_.File("ailleurs"), dir_.File("tmp/install.ini"));
    for (int i = 0; i < 2; ++i) {
        ScopedCurrentDir ici(dir_.Path());
        EXPECT_TRUE(ModeInstallation({"-uninstall"}));
    }
    ASSERT_EQ(remplacements_.size(), 2u);
    EXPECT_NE(remplacements_[0].dossierCourant, remplacements_[1].dossierCourant);
    EXPECT_FALSE(fs::exists(dir_.File("ailleurs")));
}

TEST_F(ModeTest, UninstallWithoutTheListStillCopiesTheProgramAndShowsTheErrorBox) {
    // Only the list is missing. The program is copied all the same, and the box names the program
    // and its copy, not the list. Nothing is started, yet the result is true because the argument
    // was a mode.
    fs::remove(dir_.File("install.ini"));
    ScopedEnv tmpdir("TMPDIR", dir_.File("tmp"));
    EXPECT_TRUE(ModeInstallation({"-uninstall"}));
    const std::vector<fs::path> copies = Copies(dir_.File("tmp"));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(fs::exists(copies[0] / "tavelo"));
    EXPECT_FALSE(fs::exists(copies[0] / "install.ini"));
    ASSERT_EQ(boites_.size(), 1u);
    EXPECT_EQ(boites_[0].first, "Erreur Pré-desinstallation");
    EXPECT_EQ(boites_[0].second, "Impossible de copier " + dir_.File("tavelo") + "\n vers " +
                                     (copies[0] / "tavelo").string() + "\n");
    EXPECT_TRUE(remplacements_.empty());
    EXPECT_EQ(FormInstall, nullptr);
}

TEST_F(ModeTest, AFailedRestartSaysSoAndNamesTheCopy) {
    // The copies succeed and only the hand-over fails, so the box must give the path of the copy
    // that stays behind.
    remplace_ = false;
    ScopedEnv tmpdir("TMPDIR", dir_.File("tmp"));
    EXPECT_TRUE(ModeInstallation({"-uninstall"}));
    const std::vector<fs::path> copies = Copies(dir_.File("tmp"));
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_EQ(boites_.size(), 1u);
    EXPECT_EQ(boites_[0].first, "Erreur Pré-desinstallation");
    EXPECT_NE(boites_[0].second.find((copies[0] / "tavelo").string()), std::string::npos)
        << boites_[0].second;
    EXPECT_EQ(FormInstall, nullptr);
}

TEST_F(ModeTest, AMissingTemporaryFolderShowsTheErrorBox) {
    // TMPDIR is taken because it has a value, even though its folder does not exist: no other
    // variable is tried and the folder is not created. Only the start of the message is compared,
    // as the private name after "tavelo-" varies.
    ScopedEnv tmpdir("TMPDIR", dir_.File("absent"));
    EXPECT_TRUE(ModeInstallation({"-uninstall"}));
    ASSERT_EQ(boites_.size(), 1u);
    EXPECT_EQ(boites_[0].second.rfind("Impossible de copier " + dir_.File("tavelo") + "\n vers " +
                                          dir_.File("absent/tavelo-"),
                                      0),
              0u)
        << boites_[0].second;
    EXPECT_TRUE(remplacements_.empty());
    EXPECT_FALSE(fs::exists(dir_.File("absent")));
}

} // namespace
