// The installer's file operations: folder paths made part by part, one
// file copied whole or not at all (its permission bits kept, set-id bits
// dropped), a folder emptied of its plain files, links removed as links,
// and the folders that an uninstallation may empty.
#include "tests/forms/InstallFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

// Calls the installer's own functions on real files in the test's folder and compares return
// values, exact console text and what is left on disk. The console text gathers in memo_, so a
// test that checks it more than once clears the memo between steps. Conditions that ordinary files
// can't give are made for real: a running process holds its program file, a resource limit or a
// small mounted file system cuts a write short. These change state of the whole process or need
// root, so they are undone at the end of a scope or kept in a second run of the test.
extern char** environ;

namespace {

// Adds repeatable file contents and a sorted folder listing to the installer's fixture; a
// forgotten temporary file then shows up as one name too many.
class FichiersTest : public InstallTest {
protected:
    // The size is also the seed, so a given size yields the same bytes on each run and a failure
    // can be repeated. Bytes take values from the whole range, zeros and newlines included, so a
    // copy that treated them as text would be noticed.
    std::string Octets(size_t taille) {
        std::mt19937 gen(static_cast<unsigned>(taille));
        std::string s(taille, '\0');
        for (char& c : s)
            c = static_cast<char>(gen());
        return s;
    }
    // What lies in a folder, names only.
    std::vector<std::string> Contenu(const std::string& dossier) {
        std::vector<std::string> noms;
        for (const auto& e : fs::directory_iterator(dossier))
            noms.push_back(e.path().filename().string());
        // directory_iterator promises no order; without the sort the comparisons with fixed lists
        // would depend on the file system.
        std::sort(noms.begin(), noms.end());
        return noms;
    }
};

TEST_F(FichiersTest, MakingAFolderPathMakesEachMissingPartOnce) {
    const struct {
        const char* cas;
        std::string suffixe;
    } cas[] = {{"sans séparateur final", ""}, {"avec séparateur final", "/"}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.cas);
        // Both cases use the same path, so what the first one made must go, or the second would
        // find nothing to create and print nothing.
        fs::remove_all(dir_.Path() / "A");
        memo_.Clear();
        const std::string a = dir_.File("A"), b = a + "/B";
        CreerRepertoire(b + c.suffixe);
        EXPECT_EQ(ConsoleText(), "Repertoire " + a + " créé\nRepertoire " + b + " créé\n");
        EXPECT_TRUE(fs::is_directory(b));
        memo_.Clear();
        // The second call finds both folders in place and must stay silent, since only folders
        // really made are reported.
        CreerRepertoire(b + c.suffixe);
        EXPECT_EQ(ConsoleText(), "");
    }
}

TEST_F(FichiersTest, PathsOf300CharactersOrMoreAreRefusedWhole) {
    // Two parts, each within the length of one name.
    const std::string base = dir_.File("L") + "/" + std::string(140, 'y');
    // Fills the path up to exactly 300: with a base of 200 characters, 99 letters follow the
    // slash, and 200 + 1 + 99 = 300. The subtraction is unsigned, so the base has to stay below
    // 300 characters, which bounds the length of the test folder's own path.
    const std::string long300 = base + "/" + std::string(300 - base.size() - 1, 'x');
    ASSERT_EQ(long300.size(), 300u);
    CreerRepertoire(long300);
    EXPECT_EQ(ConsoleText(), "chemin trop long, refusé : " + long300 + "\n");
    // Not even the first part exists: the length is judged before any folder is made, so a refusal
    // leaves no half-built path.
    EXPECT_FALSE(fs::exists(dir_.File("L")));
    memo_.Clear();
    dir_.Write("source", "s");
    EXPECT_FALSE(CopierFichier(dir_.File("source"), long300));
    EXPECT_EQ(ConsoleText(), "chemin trop long, refusé : " + long300 + "\n");
    // 299 characters are still a path.
    memo_.Clear();
    // The parent folders are made here because a copy does not make them; otherwise the
    // 299-character case would fail for another reason than its length.
    fs::create_directories(base);
    const std::string long299 = long300.substr(0, 299);
    EXPECT_TRUE(CopierFichier(dir_.File("source"), long299));
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(FichiersTest, ACopyIsWholeWhateverItsSize) {
    // The sizes cover the empty file, both sides of 32768, its double, and a size that is no
    // multiple of it: 100000 = 3 x 32768 + 1696. A loop that copies in blocks tends to go wrong at
    // such edges.
    for (size_t taille :
         {size_t(0), size_t(1), size_t(32767), size_t(32768), size_t(65536), size_t(100000)}) {
        SCOPED_TRACE(taille);
        const std::string contenu = Octets(taille);
        fs::create_directories(dir_.Path() / "zone");
        dir_.Write("zone/source", contenu);
        // These 33 characters are longer than the two smallest sources, so old bytes left behind
        // the new end would make the comparison fail.
        dir_.Write("zone/destination", "ancien contenu plus long que rien");
        EXPECT_TRUE(CopierFichier(dir_.File("zone/source"), dir_.File("zone/destination")));
        EXPECT_EQ(dir_.Read("zone/destination"), contenu);
    }
    EXPECT_EQ(ConsoleText(), "");
    // After six copies only the two known names remain, so no temporary file outlives a successful
    // copy.
    EXPECT_EQ(Contenu(dir_.File("zone")), (std::vector<std::string>{"destination", "source"}));
}

TEST_F(FichiersTest, ACopyKeepsThePermissionBitsUnderTheUmaskWithoutSetIdBits) {
    // The expected mode is the source's rwx bits less those of the mask: 0777 under 027 gives
    // 0750. Set-user-id (04755), set-group-id (02711, even with an empty mask) and the sticky bit
    // (01777) do not pass to the copy.
    const struct {
        mode_t source, masque, attendu;
    } cas[] = {
        {0755, 022, 0755},  {0640, 022, 0640}, {0777, 027, 0750},
        {04755, 022, 0755}, {02711, 0, 0711},  {01777, 022, 0755},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::to_string(c.source));
        dir_.Write("source", "x");
        // Starts from no copy at all, so the mode found afterwards can't be one left by the case
        // before.
        fs::remove(dir_.File("copie"));
        // chmod ignores the umask, so the source gets exactly the bits of the table, whatever mask
        // is in force.
        ASSERT_EQ(chmod(dir_.File("source").c_str(), c.source), 0);
        umask(c.masque);
        EXPECT_TRUE(CopierFichier(dir_.File("source"), dir_.File("copie")));
        // The umask belongs to the whole process; it goes back to the fixture's 022 before an
        // assertion can leave the test.
        umask(022);
        struct stat st {};
        ASSERT_EQ(stat(dir_.File("copie").c_str(), &st), 0);
        // The mask 07777 drops the file type but keeps the set-id and sticky bits, so one of these
        // carried over would be seen.
        EXPECT_EQ(st.st_mode & 07777, c.attendu);
    }
}

TEST_F(FichiersTest, ASourceThatCannotBeReadLeavesTheDestinationAlone) {
    fs::create_directories(dir_.Path() / "dossier");
    dir_.Write("destination", "garde");
    // Linux lets a folder be opened for reading and fails only at the read, so the second case
    // checks that a folder is turned down as early as a missing file, before the destination is
    // touched.
    for (const std::string source : {dir_.File("absent"), dir_.File("dossier")}) {
        SCOPED_TRACE(source);
        memo_.Clear();
        EXPECT_FALSE(CopierFichier(source, dir_.File("destination")));
        EXPECT_EQ(ConsoleText(), "impossible d'ouvrir " + source + " en lecture\n");
        EXPECT_EQ(dir_.Read("destination"), "garde");
    }
}

TEST_F(FichiersTest, ADestinationThatCannotBeWrittenIsSaid) {
    dir_.Write("source", "s");
    fs::create_directories(dir_.Path() / "dossier");
    // Two ways to fail: a folder already bears the name, or the parent folder is missing, which a
    // copy does not create.
    for (const std::string destination : {dir_.File("dossier"), dir_.File("manque/fichier")}) {
        SCOPED_TRACE(destination);
        memo_.Clear();
        EXPECT_FALSE(CopierFichier(dir_.File("source"), destination));
        EXPECT_EQ(ConsoleText(), "impossible d'ouvrir " + destination + " en ecriture\n");
    }
    // The refused copy must not have put its file inside the folder instead, nor left a temporary
    // one there.
    EXPECT_TRUE(fs::is_empty(dir_.Path() / "dossier"));
}

TEST_F(FichiersTest, ALinkInTheWayIsReplacedNeverFollowed) {
    dir_.Write("source", "nouveau");
    dir_.Write("cible", "autre");
    fs::create_symlink(dir_.File("cible"), dir_.File("lien"));
    // Writing through the link would change "cible", a file the caller never named. The link
    // itself has to give way to a plain file.
    EXPECT_TRUE(CopierFichier(dir_.File("source"), dir_.File("lien")));
    EXPECT_FALSE(fs::is_symlink(dir_.File("lien")));
    EXPECT_EQ(dir_.Read("lien"), "nouveau");
    EXPECT_EQ(dir_.Read("cible"), "autre");
}

TEST_F(FichiersTest, ACopyOverARunningProgramReplacesItsFile) {
    // A private copy of cat serves as the program, because with an open, silent input it runs for
    // as long as the test needs.
    fs::copy_file("/bin/cat", dir_.File("programme"));
    int tube[2];
    // Close-on-exec keeps the child from inheriting the write end; holding it, cat would keep its
    // own input open and never reach its end.
    ASSERT_EQ(pipe2(tube, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate made as descriptor 0 does not carry the close-on-exec flag, so this end alone
    // survives into the program.
    posix_spawn_file_actions_adddup2(&actions, tube[0], 0);
    const std::string chemin = dir_.File("programme");
    char* argv[] = {const_cast<char*>(chemin.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, chemin.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(tube[0]);
    // The program runs (it waits for its input) while its file is replaced.
    const std::string contenu = Octets(70000);
    dir_.Write("nouveau", contenu);
    // Linux refuses to open a running program's file for writing ("text file busy"), so this
    // succeeds only if a new file takes over the name; the process goes on with the old one.
    EXPECT_TRUE(CopierFichier(dir_.File("nouveau"), chemin));
    EXPECT_EQ(dir_.Read("programme"), contenu);
    EXPECT_EQ(ConsoleText(), "");
    EXPECT_EQ(kill(pid, 0), 0);
    close(tube[1]);
    // The kill makes the wait below certain to end, and the wait collects the child so that no
    // zombie stays behind.
    kill(pid, SIGKILL);
    int statut = 0;
    EXPECT_EQ(waitpid(pid, &statut, 0), pid);
}

// A full disk stands as a file-size limit: the write falls short.
class LimiteTaille {
public:
    // Once SIGXFSZ is ignored, a write beyond the limit returns an error instead of ending the
    // process. Only the soft limit is lowered, so that an ordinary user may raise it again. The
    // limit holds for every file the process writes, so the object's scope should enclose nothing
    // but the call under test.
    explicit LimiteTaille(rlim_t octets) {
        getrlimit(RLIMIT_FSIZE, &avant_);
        signal_ = signal(SIGXFSZ, SIG_IGN);
        rlimit l = avant_;
        l.rlim_cur = octets;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~LimiteTaille() {
        setrlimit(RLIMIT_FSIZE, &avant_);
        signal(SIGXFSZ, signal_);
    }

private:
    rlimit avant_{};
    sighandler_t signal_;
};

TEST_F(FichiersTest, AFullDiskLeavesTheOldDestinationAndNoTemporaryFile) {
    fs::create_directories(dir_.Path() / "zone");
    dir_.Write("zone/source", Octets(100000));
    dir_.Write("zone/destination", "ancienne version");
    {
        // 40000 of the 100000 bytes fit, so the failure comes in the middle of the write and not
        // at the opening. The scope closes before the checks.
        LimiteTaille limite(40000);
        EXPECT_FALSE(CopierFichier(dir_.File("zone/source"), dir_.File("zone/destination")));
    }
    EXPECT_EQ(ConsoleText(), "erreur écriture " + dir_.File("zone/destination") + "\n");
    EXPECT_EQ(dir_.Read("zone/destination"), "ancienne version");
    EXPECT_EQ(Contenu(dir_.File("zone")), (std::vector<std::string>{"destination", "source"}));
}

// A small tmpfs of a mount namespace of its own: this test runs itself
// again inside it, where the variable names the full file system.
TEST_F(FichiersTest, AFullSmallFileSystemLeavesTheOldDestinationAndNoTemporaryFile) {
    // Set only in the inner run. This branch must return before the code below, or the inner run
    // would start yet another one.
    if (const char* monte = std::getenv("TAVELO_TEST_TMPFS")) {
        const std::string plein = monte;
        // 100000 bytes can't fit in the 64k (65536 bytes) of the tmpfs; the source itself lies
        // outside it.
        dir_.Write("source", Octets(100000));
        const std::string destination = plein + "/destination";
        { std::ofstream(destination) << "ancienne version"; }
        EXPECT_FALSE(CopierFichier(dir_.File("source"), destination));
        EXPECT_EQ(ConsoleText(), "erreur écriture " + destination + "\n");
        EXPECT_EQ(Contenu(plein), (std::vector<std::string>{"destination"}));
        std::ifstream lu(destination);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lu), {}), "ancienne version");
        return;
    }
    const std::string plein = dir_.File("plein");
    fs::create_directories(plein);
    const int statut =
        RelancerDansUnEspaceDeMontage("mount -t tmpfs -o size=64k tavelo \"" + plein + "\"",
                                      "TAVELO_TEST_TMPFS=" + plein, dir_.File("sortie"));
    // -1 means no root or no unshare, 77 that the mount failed: the machine lacks the means, which
    // says nothing about the copy, so the test is skipped.
    if (statut == -1 || statut == 77)
        GTEST_SKIP() << "pas de petit tmpfs dans un espace de montage ici " << dir_.Read("sortie");
    EXPECT_EQ(statut, 0) << dir_.Read("sortie");
    // Status 0 is not enough, as a filter that matches no test also ends with 0; this line proves
    // that the one test ran.
    EXPECT_NE(dir_.Read("sortie").find("[  PASSED  ] 1 test"), std::string::npos)
        << dir_.Read("sortie");
    // The machine's own mounts never saw it.
    EXPECT_TRUE(fs::is_empty(plein));
}

TEST_F(FichiersTest, EmptyingAFolderRemovesItsPlainFilesAndLinksOnly) {
    const std::string d = dir_.File("I");
    fs::create_directories(d + "/sous");
    fs::create_directories(dir_.Path() / "ailleurs");
    dir_.Write("ailleurs/garde.txt", "garde");
    dir_.Write("I/a.txt", "a");
    dir_.Write("I/b", "b");
    dir_.Write("I/.cache", "h");
    dir_.Write("I/sous/c.txt", "c");
    fs::create_symlink(dir_.File("ailleurs/garde.txt"), d + "/lien-fichier");
    fs::create_symlink(dir_.File("ailleurs"), d + "/lien-dossier");
    // False because the folder still holds something: the hidden file and the subfolder are left
    // alone, and so the folder stays.
    EXPECT_FALSE(ViderRepertoire(d));
    std::vector<std::string> lignes;
    for (const std::string& l : memo_.Lines())
        lignes.push_back(l);
    std::sort(lignes.begin(), lignes.end());
    EXPECT_EQ(lignes,
              (std::vector<std::string>{"- " + d + "/a.txt", "- " + d + "/b",
                                        "- " + d + "/lien-dossier", "- " + d + "/lien-fichier"}));
    EXPECT_EQ(Contenu(d), (std::vector<std::string>{".cache", "sous"}));
    EXPECT_EQ(dir_.Read("I/sous/c.txt"), "c");
    // The links went, but what they point to did not.
    EXPECT_EQ(dir_.Read("ailleurs/garde.txt"), "garde");

    // Without what kept it, the folder goes too.
    fs::remove_all(d + "/sous");
    fs::remove(d + "/.cache");
    memo_.Clear();
    // True tells that the folder itself was removed; this prints no line of its own.
    EXPECT_TRUE(ViderRepertoire(d));
    EXPECT_FALSE(fs::exists(d));
    EXPECT_EQ(ConsoleText(), "");
}

TEST_F(FichiersTest, EmptyingAMissingFolderOrALinkToOneDoesNothing) {
    EXPECT_FALSE(ViderRepertoire(dir_.File("absent")));
    fs::create_directories(dir_.Path() / "vrai");
    dir_.Write("vrai/f", "f");
    fs::create_symlink(dir_.File("vrai"), dir_.File("lien"));
    // A link to a folder is not taken for the folder: neither the link nor the files behind it may
    // go.
    EXPECT_FALSE(ViderRepertoire(dir_.File("lien")));
    EXPECT_EQ(ConsoleText(), "");
    EXPECT_TRUE(fs::exists(dir_.File("vrai/f")));
    EXPECT_TRUE(fs::is_symlink(dir_.File("lien")));
}

TEST_F(FichiersTest, OnlyAFolderHoldingThisProductsProgramMayBeEmptied) {
    namespace fs = std::filesystem;
    const std::string bon = dir_.File("opt/TAVELO");
    fs::create_directories(bon);
    fs::copy_file(VERSION_FIXTURE_PRODUCT, bon + "/tavelo");
    const std::string autre = dir_.File("autre");
    fs::create_directories(autre);
    fs::copy_file(VERSION_FIXTURE_ENGLISH, autre + "/tavelo");
    const std::string vide = dir_.File("vide");
    fs::create_directories(vide);
    dir_.Write("vide/tavelo", "pas un programme");
    fs::create_symlink(bon, dir_.File("lien"));
    const std::string lienProgramme = dir_.File("lienprog");
    fs::create_directories(lienProgramme);
    // The folder is real but its program is only a link to the right one, which must not be
    // enough.
    fs::create_symlink(bon + "/tavelo", lienProgramme + "/tavelo");
    const char* home = std::getenv("HOME");
    // HOME points into the test's folder here. With the right program in it, the home can only be
    // refused for being the home.
    fs::copy_file(VERSION_FIXTURE_PRODUCT, std::string(home) + "/tavelo");
    const struct {
        std::string dossier;
        bool sur;
    } cas[] = {
        {bon, true},
        {bon + "/", true},
        {"/", false},
        {"/usr", false},
        {"/etc", false},
        {home, false},
        {autre, false},
        {vide, false},
        {dir_.File("absent"), false},
        {dir_.File("lien"), false},
        {lienProgramme, false},
        {"opt/TAVELO", false},
        {"", false},
    };
    // A relative path is refused though its absolute form is accepted, and a final slash changes
    // nothing. The reason starts empty in each case and must be filled exactly when the folder is
    // refused.
    for (const auto& c : cas) {
        SCOPED_TRACE(c.dossier);
        std::string raison;
        EXPECT_EQ(DossierInstallationSur(c.dossier, raison), c.sur) << raison;
        EXPECT_EQ(raison.empty(), c.sur);
    }
}

} // namespace
