// The real program, started offscreen in a folder of the test's own.
#include "platform/DateTime.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef TAVELO_PROGRAM

namespace fs = std::filesystem;

// Runs the built program as a child process and watches it from outside, through its exit code,
// its error output and the files it leaves. A test prepares a folder, starts a Programme there,
// and waits until "tavelo.lock" is held, which is the sign that the start has got that far. It
// then sends a signal, waits for the end and only then reads the files. The child's variables are
// built from this list, which the header files need not declare.
extern char** environ;

namespace {

// Owns one child process from its start until it has been waited for. Declare it after the TempDir
// it uses: it is then destroyed first, and the child is gone before its folder is removed.
class Programme {
public:
    Programme(const TempDir& dir, const fs::path& dossier, std::map<std::string, std::string> env,
              bool affichage = true) {
        std::vector<std::string> vars;
        // The display variables are left out so that the caller's screen never decides the result:
        // with affichage the offscreen platform is put in, without it the child finds no display.
        // Variables that the test sets itself are left out too, so that its values stand.
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string v = *e;
            const std::string nom = v.substr(0, v.find('='));
            if (nom == "DISPLAY" || nom == "WAYLAND_DISPLAY" || nom == "QT_QPA_PLATFORM" ||
                env.count(nom) != 0)
                continue;
            vars.push_back(v);
        }
        if (affichage)
            env["QT_QPA_PLATFORM"] = "offscreen";
        // emplace does nothing when the key is there already, so a test can pass its own value, as
        // the connection test does with TAVELO_RAS_LIBRARY.
        env.emplace("TAVELO_REGISTRY", dir.File("registre"));
        env.emplace("XDG_DATA_HOME", dir.File("xdg"));
        env.emplace("XDG_RUNTIME_DIR", dir.Path().string());
        env.emplace("TAVELO_RAS_LIBRARY", dir.File("sans-service.so"));
        for (const auto& [nom, valeur] : env)
            vars.push_back(nom + "=" + valeur);
        // These pointers lead into the strings of vars, so vars must not change from here until
        // the child is started. The list ends with a null pointer, as the call requires.
        std::vector<char*> envp;
        for (std::string& v : vars)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string programme = TAVELO_PROGRAM;
        char* argv[] = {programme.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Changes the folder in the child only; the test program keeps its own, so several
        // children can run in different folders.
        posix_spawn_file_actions_addchdir_np(&actions, dossier.c_str());
        // The counter gives each child its own file, so the output of two programs started in one
        // test does not mix.
        const std::string sortie = dir.File("sortie-" + std::to_string(++compteur_));
        sortie_ = sortie;
        posix_spawn_file_actions_addopen(&actions, 2, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // The call returns an error number, not -1, hence the comparison with 0.
        if (posix_spawn(&pid_, programme.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~Programme() {
        // A child already waited for must not be signalled, as its number may belong to another
        // process by then. The test for a positive number matters as well: kill with -1 would
        // reach every process the user may signal. The wait after the kill leaves no zombie.
        if (pid_ > 0 && !fini_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t Pid() const { return pid_; }

    // The exit code, or -1 when it did not end in time.
    int Attendre(int secondes = 30) {
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(secondes);
        while (std::chrono::steady_clock::now() < fin) {
            int statut = 0;
            if (waitpid(pid_, &statut, WNOHANG) == pid_) {
                fini_ = true;
                return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::string Erreurs() const {
        std::string texte;
        // A file that cannot be opened gives an empty text.
        FILE* f = std::fopen(sortie_.c_str(), "r");
        if (f != nullptr) {
            char tampon[4096];
            size_t n;
            while ((n = std::fread(tampon, 1, sizeof tampon, f)) > 0)
                texte.append(tampon, n);
            std::fclose(f);
        }
        return texte;
    }

private:
    pid_t pid_ = -1;
    bool fini_ = false;
    std::string sortie_;
    static inline int compteur_ = 0;
};

bool Attendre(const std::function<bool()>& condition, int secondes = 30) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(secondes);
    // The condition comes before the clock, so it is tried at least once and also after the last
    // pause.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > fin)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// True while a process holds the lock of the folder.
bool Verrouille(const fs::path& dossier) {
    // No lock file means that nobody holds it. O_CLOEXEC keeps the descriptor out of any child
    // started meanwhile.
    const int fd = open((dossier / "tavelo.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The descriptor comes from an open of its own, so this lock conflicts with the one the
    // program holds. LOCK_NB makes the call fail at once instead of waiting for the program to
    // end.
    const bool pris = flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!pris)
        flock(fd, LOCK_UN);
    close(fd);
    return pris;
}

// Names and contents of a folder, to see that nothing changed.
std::map<std::string, std::string> Contenu(const TempDir& dir, const std::string& sous) {
    // Takes regular files only and does not enter subfolders. The map is ordered by name, so two
    // readings compare equal whatever order the folder was listed in.
    std::map<std::string, std::string> c;
    for (const auto& e : fs::directory_iterator(dir.Path() / sous))
        if (e.is_regular_file())
            c[e.path().filename().string()] = dir.Read(sous + "/" + e.path().filename().string());
    return c;
}

} // namespace

TEST(Programme, WithoutADisplayItSaysSoAndEnds) {
    TempDir dir;
    fs::create_directories(dir.Path() / "donnees");
    // With affichage false and no display variable the program cannot open a window. It must end
    // with 1 and exactly one line of explanation.
    Programme p(dir, dir.Path() / "donnees", {}, false);
    EXPECT_EQ(p.Attendre(), 1);
    const std::string erreurs = p.Erreurs();
    EXPECT_NE(erreurs.find("affichage"), std::string::npos) << erreurs;
    EXPECT_EQ(std::count(erreurs.begin(), erreurs.end(), '\n'), 1);
}

TEST(Programme, SettlesInTheUserDataFolderWithoutSettingsHere) {
    TempDir dir;
    // This folder stays without a "tavelo.cfg", which is why the program goes to "tavelo" under
    // XDG_DATA_HOME and leaves it empty.
    fs::create_directories(dir.Path() / "ailleurs");
    Programme p(dir, dir.Path() / "ailleurs", {});
    ASSERT_TRUE(Attendre([&] { return Verrouille(dir.Path() / "xdg" / "tavelo"); })) << p.Erreurs();
    kill(p.Pid(), SIGTERM);
    EXPECT_EQ(p.Attendre(), 0);
    EXPECT_TRUE(fs::exists(dir.Path() / "xdg" / "tavelo" / "tavelo.lock"));
    EXPECT_TRUE(fs::is_empty(dir.Path() / "ailleurs"));
}

TEST(Programme, ASecondStartInTheSameFolderReachesTheFirstAndTouchesNothing) {
    TempDir dir;
    fs::create_directories(dir.Path() / "donnees");
    // Settings that the load does not rewrite.
    dir.Write("donnees/tavelo.cfg", "[General]\nPeriode95=1\n");
    Programme premier(dir, dir.Path() / "donnees", {});
    ASSERT_TRUE(Attendre([&] { return Verrouille(dir.Path() / "donnees"); })) << premier.Erreurs();
    // Taken once the first run holds its lock, so its own start is not mistaken for a change made
    // by the second.
    const auto avant = Contenu(dir, "donnees");

    Programme second(dir, dir.Path() / "donnees", {});
    EXPECT_EQ(second.Attendre(), 0);
    // The first run was reached: nothing to say.
    EXPECT_EQ(second.Erreurs(), "");
    EXPECT_EQ(Contenu(dir, "donnees"), avant);
    // The first program must still be running after the second has come and gone.
    EXPECT_TRUE(Verrouille(dir.Path() / "donnees"));

    kill(premier.Pid(), SIGTERM);
    EXPECT_EQ(premier.Attendre(), 0);
}

TEST(Programme, SignalsEndTheProgramThroughItsShutdown) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        // A new folder for each signal makes each round a first run, which the check of the
        // preferences relies on.
        TempDir dir;
        fs::create_directories(dir.Path() / "donnees");
        dir.Write("donnees/tavelo.cfg", "[General]\nPeriode95=1\n");
        Programme p(dir, dir.Path() / "donnees", {});
        ASSERT_TRUE(Attendre([&] { return Verrouille(dir.Path() / "donnees"); }));
        kill(p.Pid(), signal);
        EXPECT_EQ(p.Attendre(), 0) << p.Erreurs();
        // The lock is free again, so another start could take the folder.
        EXPECT_FALSE(Verrouille(dir.Path() / "donnees"));
        // A first run writes its preferences at its end.
        ASSERT_TRUE(dir.Exists("registre/HKEY_USERS.reg"));
        EXPECT_NE(dir.Read("registre/HKEY_USERS.reg").find("\"Dessus\"=dword:00000000"),
                  std::string::npos);
    }
}

TEST(Programme, SigtermDuringTheRecoveryQuestionStillEndsTheRun) {
    TempDir dir;
    fs::create_directories(dir.Path() / "donnees");
    dir.Write("donnees/tavelo.cfg", "[General]\nPlugInPeriode=-1\n[Compte Wanadoo]\nDuree=72000\n");
    // An interrupted connection: its start, then its account's name.
    const TDateTime debut = EncodeDate(2026, 12, 1) + EncodeTime(10, 0, 0, 0);
    // The start is stored as the 8 raw bytes of a TDateTime, followed by the account's name. With
    // no end behind the name, the program cannot book the connection by itself and has to ask.
    std::string crash(8, '\0');
    std::memcpy(crash.data(), &debut, 8);
    dir.Write("donnees/crash.txt", crash + "Wanadoo\n");
    Programme p(dir, dir.Path() / "donnees", {});
    ASSERT_TRUE(Attendre([&] { return Verrouille(dir.Path() / "donnees"); })) << p.Erreurs();

    // Asked while the question waits for its answer, or just before.
    kill(p.Pid(), SIGTERM);

    EXPECT_EQ(p.Attendre(), 0) << p.Erreurs();
    // Unanswered: offered again at the next start.
    EXPECT_EQ(dir.Read("donnees/crash.txt"), crash + "Wanadoo\n");
}

TEST(Programme, SigtermDuringAConnectionBooksIt) {
    TempDir dir;
    fs::create_directories(dir.Path() / "donnees");
    dir.Write("donnees/tavelo.cfg",
              "[General]\nJournalConnexions=1\nPlugInPeriode=-1\n[Compte Wanadoo]\nDuree=72000\n"
              "[Connexion Modem]\nCompte=Wanadoo\n");
    // The entry exists but is not connected yet. The "Connexion Modem" section above ties it to
    // the account Wanadoo.
    dir.Write("ras", "entree Modem\n");
    Programme p(dir, dir.Path() / "donnees",
                {{"TAVELO_RAS_LIBRARY", FAKE_RAS_PATH}, {"TAVELO_FAKE_RAS_FILE", dir.File("ras")}});
    ASSERT_TRUE(Attendre([&] { return Verrouille(dir.Path() / "donnees"); })) << p.Erreurs();
    // The connection comes up while the program runs. A connection up
    // before the monitor watches is seen at the next event: the file is
    // written again (whole) until the program has seen it.
    ASSERT_TRUE(Attendre([&] {
        dir.Write("ras.tmp", "entree Modem\nconnexion Modem 77 connecte\n");
        // The rename swaps the whole file in one step, so the program never reads a half-written
        // one. The arrival of "crash.txt" shows that it has noticed the connection.
        fs::rename(dir.Path() / "ras.tmp", dir.Path() / "ras");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return dir.Exists("donnees/crash.txt");
    })) << p.Erreurs();

    kill(p.Pid(), SIGTERM);

    EXPECT_EQ(p.Attendre(), 0) << p.Erreurs();
    ASSERT_TRUE(dir.Exists("donnees/Connexions.txt"));
    EXPECT_NE(dir.Read("donnees/Connexions.txt").find("Wanadoo"), std::string::npos);
    // The record for recovery goes once the connection is in the journal, so the next start has
    // nothing to ask.
    EXPECT_FALSE(dir.Exists("donnees/crash.txt"));
}

// What a run killed during a booking left: "crash.txt" with the end of the
// connection, and temporary files of its writers. The next start books the
// connection without a question and sweeps what is its own.
TEST(Programme, AtStartTheLeftoversOfARunThatDiedGoAndItsBookingLands) {
    TempDir dir;
    fs::create_directories(dir.Path() / "donnees");
    fs::create_directories(dir.Path() / "registre");
    dir.Write("donnees/tavelo.cfg", "[General]\nJournalConnexions=1\nPlugInPeriode=-1\n"
                                    "[Compte Wanadoo]\nDuree=72000\nUniteForfait=1\n");
    const TDateTime debut = EncodeDate(2026, 12, 1) + EncodeTime(10, 0, 0, 0);
    // Dates count in days, so 600 seconds are 600/86400 of one and the end falls at 10:10:00.
    const TDateTime fin = debut + 600.0 / 86400;
    std::string crash(8, '\0');
    std::memcpy(crash.data(), &debut, 8);
    crash += "Wanadoo\n";
    // The 16 bytes are the end in 8 and two counters of 4 each. The counters differ by 600000, the
    // same ten minutes in milliseconds.
    std::string suite(16, '\0');
    std::memcpy(suite.data(), &fin, 8);
    const uint32_t ticks[2] = {1000, 601000};
    std::memcpy(suite.data() + 8, ticks, 8);
    dir.Write("donnees/crash.txt", crash + suite);
    // The first three names are a file of the program with a leading dot and six more characters.
    // The last has the same form but stands for "autre.txt", which is not the program's, and must
    // survive.
    for (const char* f : {"donnees/.crash.txt.Ab12Cd", "donnees/.tavelo.cfg.x9Y8z7",
                          "registre/.HKEY_USERS.reg.QwErTy", "donnees/.autre.txt.Ab12Cd"})
        dir.Write(f, "reste");
    Programme p(dir, dir.Path() / "donnees", {});
    ASSERT_TRUE(Attendre([&] { return Verrouille(dir.Path() / "donnees"); })) << p.Erreurs();
    // The lock is taken before the booking is done, so the test waits for the file to go before it
    // sends the signal.
    ASSERT_TRUE(Attendre([&] { return !dir.Exists("donnees/crash.txt"); })) << p.Erreurs();
    kill(p.Pid(), SIGTERM);
    EXPECT_EQ(p.Attendre(), 0) << p.Erreurs();

    // The duration of 00:10:00 comes from the stored start and end, not from the time of this run.
    EXPECT_EQ(dir.Read("donnees/Connexions.txt"),
              "01/12/2026\t10:00:00\t00:10:00\t0.00\t\"Wanadoo\"\r\n");
    // The account had no Consomme before, so the 600 seconds of this connection are the whole of
    // it; booking it twice would give 1200.
    EXPECT_NE(dir.Read("donnees/tavelo.cfg").find("Consomme=600\n"), std::string::npos)
        << dir.Read("donnees/tavelo.cfg");
    EXPECT_FALSE(dir.Exists("donnees/.crash.txt.Ab12Cd"));
    EXPECT_FALSE(dir.Exists("donnees/.tavelo.cfg.x9Y8z7"));
    EXPECT_FALSE(dir.Exists("registre/.HKEY_USERS.reg.QwErTy"));
    EXPECT_EQ(dir.Read("donnees/.autre.txt.Ab12Cd"), "reste");
}

#endif
