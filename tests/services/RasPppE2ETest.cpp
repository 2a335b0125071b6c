// End to end, without kernel PPP: the monitor over the real remote-access
// service, in a network and mount namespace of the test's own. A helper
// started as "pppd call e2e" brings up an interface ppp0 and writes its pid
// file; the monitor sees the connection, the evaluation finds the account's
// plan used up and hangs up in the red state, the helper takes the
// interface down on SIGTERM, and the hand-over books the connection.
//
// Needs root (CI runs as root); skipped where the namespaces cannot be made.
#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "monitor/Cycle.h"
#include "monitor/Surveillance.h"
#include "platform/Event.h"
#include "platform/Locale.h"
#include "platform/Program.h"
#include "platform/RemoteAccess.h"
#include "platform/Thread.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds Limite{10};

struct BacASable {
    bool pret = false;
    bool ignorer = false; // no namespaces here: the test is skipped
    std::string raison;
};

// The namespaces are entered once for the process and kept: the service's
// watcher thread lives as long as the process and listens to the link
// events of the namespace in which it started.
const BacASable& EntrerBacASable() {
    static const BacASable bac = [] {
        BacASable b;
        if (geteuid() != 0) {
            b.ignorer = true;
            b.raison = "needs root";
            return b;
        }
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
            b.ignorer = true;
            b.raison = std::string("unshare: ") + std::strerror(errno);
            return b;
        }
        // Nothing mounted here reaches the system's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            b.raison = std::string("mount / private: ") + std::strerror(errno);
            return b;
        }
        // lo, down in a new namespace.
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        bool lo = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
        if (lo && (ifr.ifr_flags & IFF_UP) == 0) {
            ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
            lo = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
        }
        const int erreur = errno;
        if (s >= 0)
            close(s);
        if (!lo) {
            b.raison = std::string("lo up: ") + std::strerror(erreur);
            return b;
        }
        b.pret = true;
        return b;
    }();
    return bac;
}

// Runs ip with these arguments and waits for it; true when it succeeded.
bool Ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int statut = 0;
    while (waitpid(pid, &statut, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
}

class RasPppE2ETest : public ::testing::Test {
protected:
    void SetUp() override {
        const BacASable& bac = EntrerBacASable();
        if (bac.ignorer)
            GTEST_SKIP() << bac.raison;
        ASSERT_TRUE(bac.pret) << bac.raison;

        // The root tree of the service: the peer, the real processes, an
        // empty run folder, and a sysfs that shows this network namespace.
        racine_ = dir_.Path() / "racine";
        fs::create_directories(racine_ / "etc/ppp/peers");
        fs::create_directories(racine_ / "run");
        fs::create_directories(racine_ / "sys");
        {
            std::ofstream pair(racine_ / "etc/ppp/peers/e2e");
            pair << "noauth\nuser e2e\n";
        }
        fs::create_directory_symlink("/proc", racine_ / "proc");
        ASSERT_EQ(mount("sysfs", (racine_ / "sys").c_str(), "sysfs",
                        MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr),
                  0)
            << std::strerror(errno);
        sysfs_ = true;
        ASSERT_EQ(if_nametoindex("ppp0"), 0u) << "ppp0 left by an earlier run";

        // The helper's link, so that its command line reads ".../pppd call e2e".
        fs::create_directories(dir_.Path() / "bin");
        pppd_ = (dir_.Path() / "bin/pppd").string();
        fs::create_symlink(FAKE_PPPD_PATH, pppd_);

        fs::create_directories(dir_.Path() / "donnees");
        cwd_.emplace(dir_.Path() / "donnees");
        setenv("TAVELO_RAS_ROOT", racine_.c_str(), 1);
        setenv("TAVELO_RAS_LIBRARY", RAS_PPP_PATH, 1);
        setenv("TAVELO_REGISTRY", (dir_.Path() / "registre").c_str(), 1);
        RasUnloadLibrary();
        SetProgramFile((dir_.Path() / "donnees/tavelo").string());
        localeSauvee_ = Locale();
        TLocaleInfo locale;
        locale.DateSeparator = "/";
        locale.DecimalSeparator = '.';
        locale.LongTimeFormat = "%H:%M:%S";
        SetLocale(locale);
        SetMainThread();
        ResetModel();
        modele_ = true;

        // Every post to the main thread and every wait of the monitor wakes
        // the test's bounded waits; the waits themselves stay real.
        SetMainThreadWakeup([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            ++reveils_;
            change_.notify_all();
        });
        SetEventWaitHook([this](TEvent& evenement, uint32_t delai) {
            if (evenement.Name() == "RasNotification") {
                std::lock_guard<std::mutex> lock(mutex_);
                ++attentes_;
                change_.notify_all();
            }
            return WaitForEventReally(evenement, delai);
        });
        crochets_ = true;
    }

    void TearDown() override {
        if (ThreadSurveillance != nullptr) {
            delete ThreadSurveillance; // stops it, serving its hand-over
            ThreadSurveillance = nullptr;
        }
        if (crochets_) {
            SetEventWaitHook(nullptr);
            SetMainThreadWakeup(nullptr);
        }
        if (assistant_ > 0) {
            kill(assistant_, SIGKILL);
            waitpid(assistant_, nullptr, 0);
            assistant_ = 0;
        }
        // A helper killed before its end leaves its interface behind.
        if (sysfs_ && if_nametoindex("ppp0") != 0) {
            EXPECT_TRUE(Ip({"link", "del", "ppp0"}));
        }
        if (modele_) {
            ResetModel();
            SetLocale(localeSauvee_);
            SetProgramFile("");
        }
        RasUnloadLibrary();
        unsetenv("TAVELO_RAS_ROOT");
        unsetenv("TAVELO_RAS_LIBRARY");
        unsetenv("TAVELO_REGISTRY");
        cwd_.reset();
        // Before the folder is removed: nothing of sysfs or /proc below it.
        if (sysfs_) {
            EXPECT_EQ(umount2((racine_ / "sys").c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
        std::error_code ec;
        if (!racine_.empty())
            fs::remove(racine_ / "proc", ec);
    }

    // Until the condition holds, serving the main thread's queue meanwhile
    // (the monitor's hand-over waits for it); false at the deadline.
    template <typename Pred> bool Attendre(Pred pred) {
        const auto limite = std::chrono::steady_clock::now() + Limite;
        for (;;) {
            CheckSynchronize();
            if (pred())
                return true;
            std::unique_lock<std::mutex> lock(mutex_);
            const int vus = reveils_ + attentes_;
            const auto maintenant = std::chrono::steady_clock::now();
            if (maintenant >= limite)
                return false;
            // Short slices: a process's end and the service's files notify no one.
            change_.wait_until(lock, std::min(limite, maintenant + std::chrono::milliseconds(20)),
                               [&] { return reveils_ + attentes_ != vus; });
        }
    }

    int Attentes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return attentes_;
    }

    TConnexion* Courante() {
        TConnexion* courante = nullptr;
        DWORD tick;
        TDateTime debut;
        ThreadSurveillance->LireEnCours(courante, tick, debut);
        return courante;
    }

    void DemarrerAssistant() {
        std::vector<std::string> arguments = {pppd_, "call", "e2e"};
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&assistant_, pppd_.c_str(), nullptr, nullptr, argv.data(), environ),
                  0);
    }

    // Whether the helper has ended; its wait status then in statut_.
    bool AssistantFini() {
        if (assistant_ <= 0)
            return true;
        if (waitpid(assistant_, &statut_, WNOHANG) != assistant_)
            return false;
        assistant_ = 0;
        return true;
    }

    std::string Lire(const std::string& nom) const {
        std::ifstream in(dir_.Path() / "donnees" / nom, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempDir dir_;
    fs::path racine_;
    std::string pppd_;
    std::optional<ScopedCurrentDir> cwd_;
    TLocaleInfo localeSauvee_;
    bool sysfs_ = false;
    bool modele_ = false;
    bool crochets_ = false;
    pid_t assistant_ = 0;
    int statut_ = 0;

    std::mutex mutex_;
    std::condition_variable change_;
    int reveils_ = 0;
    int attentes_ = 0;
};

TEST_F(RasPppE2ETest, RasPppE2EConnectionSeenHungUpInTheRedAndBooked) {
    LireConfig();
    ASSERT_TRUE(NotificationRas);
    TConnexion* entree = TConnexion::Chercher("e2e");
    ASSERT_NE(entree, nullptr) << "the peer is an entry of the phone book";

    // A plan used up: the connection is in the red from its start.
    auto* compte = new TForfait("Compte e2e");
    compte->Duree = 60;
    compte->Consomme = 60;
    const int delai = compte->DelaiConnexion;
    ASSERT_GT(delai, 0);
    entree->SetCompte(compte);
    DeconnecterRouge = true;
    JournalConnexions = true;

    ThreadSurveillance = new TSurveillance(false);
    // Its first wait follows its registration for the service's events.
    ASSERT_TRUE(Attendre([&] { return Attentes() > 0; })) << "the monitor never waited";

    DemarrerAssistant();
    ASSERT_GT(assistant_, 0);
    ASSERT_TRUE(Attendre([&] { return Courante() == entree || AssistantFini(); }))
        << "the monitor did not see the connection";
    ASSERT_EQ(Courante(), entree) << "the helper ended first, exit code "
                                  << (WIFEXITED(statut_) ? WEXITSTATUS(statut_) : -1)
                                  << " (2: neither a dummy nor a tun interface could be made)";
    EXPECT_TRUE(fs::exists(racine_ / "sys/class/net/ppp0"));

    EvaluerEtat(false);
    EXPECT_EQ(EtatCourant, etPayant);

    // The hang-up's SIGTERM ends the helper, which takes its interface down.
    ASSERT_TRUE(Attendre([&] { return AssistantFini(); })) << "the helper got no SIGTERM";
    EXPECT_TRUE(WIFEXITED(statut_) && WEXITSTATUS(statut_) == 0) << "status " << statut_;
    EXPECT_EQ(if_nametoindex("ppp0"), 0u);
    EXPECT_FALSE(fs::exists(racine_ / "run/ppp0.pid"));

    // The monitor sees the end, and its hand-over books the connection.
    ASSERT_TRUE(Attendre([&] { return Courante() == nullptr && compte->Consomme >= 60 + delai; }))
        << "Consomme " << compte->Consomme;
    EXPECT_NE(Lire(FichierConnexions).find("\"Compte e2e\""), std::string::npos);
    EXPECT_EQ(Lire(FichierCrash), "");

    ThreadSurveillance->Arreter();
    delete ThreadSurveillance;
    ThreadSurveillance = nullptr;
}

} // namespace
