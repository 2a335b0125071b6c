// End to end, without kernel PPP: the monitor over the real remote-access
// service, in network, mount and pid namespaces of the test's own, so that
// neither the links nor the pppd processes of the machine are seen. A
// helper started as "pppd call e2e" makes a PPP link ppp0 and writes its
// pid file; the monitor sees a connection being set up, then connected
// once the helper's IPCP comes up; the evaluation finds the account's plan
// used up and hangs up in the red state, the helper ends on SIGTERM, and
// the hand-over books the connection.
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
#include "tests/services/EvenementPlein.h"
#include "tests/services/LienPpp.h"
#include "tests/support/Processus.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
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
#include <utility>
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

// Starts a program with these arguments and environment additions.
pid_t Lancer(const std::string& programme, std::vector<std::string> arguments,
             const std::vector<std::string>& environnement = {}) {
    return LancerProgramme(programme, std::move(arguments), environnement);
}

// A pppd of the machine, outside the test's namespaces: a root process whose
// command is pppd and whose link has a name. It makes no link and touches
// no file; it ends with the test.
pid_t g_leurre = -1;
std::string g_leurreDossier;

void LancerLeurre() {
    char modele[] = "/tmp/tavelo-leurre-XXXXXX";
    if (mkdtemp(modele) == nullptr)
        return;
    g_leurreDossier = modele;
    const std::string pppd = g_leurreDossier + "/pppd";
    if (symlink(FAKE_PPPD_PATH, pppd.c_str()) != 0)
        return;
    g_leurre = Lancer(pppd, {pppd, "linkname", "leurre"}, {"FAKE_PPPD_IDLE=1"});
}

void ArreterLeurre() {
    if (g_leurre > 0) {
        kill(g_leurre, SIGKILL);
        waitpid(g_leurre, nullptr, 0);
    }
    if (!g_leurreDossier.empty()) {
        std::error_code ec;
        fs::remove_all(g_leurreDossier, ec);
    }
}

// The namespaces are entered once for the process and kept: the service's
// watcher thread lives as long as the process and listens to the link
// events of the namespace in which it started. A new pid namespace takes
// its children only: the process forks, the child (its pid 1) runs the
// test, and the parent waits for it and ends with its status.
const BacASable& EntrerBacASable() {
    static const BacASable bac = [] {
        BacASable b;
        if (geteuid() != 0) {
            b.ignorer = true;
            b.raison = "needs root";
            return b;
        }
        LancerLeurre();
        if (unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWPID) != 0) {
            b.ignorer = true;
            b.raison = std::string("unshare: ") + std::strerror(errno);
            ArreterLeurre();
            return b;
        }
        const pid_t enfant = fork();
        if (enfant < 0) {
            b.raison = std::string("fork: ") + std::strerror(errno);
            return b;
        }
        if (enfant > 0) {
            int statut = 0;
            while (waitpid(enfant, &statut, 0) < 0 && errno == EINTR) {
            }
            ArreterLeurre();
            std::fflush(nullptr);
            _exit(WIFEXITED(statut) ? WEXITSTATUS(statut) : 1);
        }
        // The test's namespace ends with it, whatever the parent does.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Nothing mounted here reaches the system's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            b.raison = std::string("mount / private: ") + std::strerror(errno);
            return b;
        }
        // /proc of the new pid namespace: its processes only.
        if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
            b.raison = std::string("mount /proc: ") + std::strerror(errno);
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
        // A load without settings settles in the user's data folder: ours.
        setenv("XDG_DATA_HOME", (dir_.Path() / "xdg").c_str(), 1);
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
        unsetenv("XDG_DATA_HOME");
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

    void DemarrerAssistant(const std::vector<std::string>& environnement = {}) {
        assistant_ = Lancer(pppd_, {pppd_, "call", "e2e"}, environnement);
        ASSERT_GT(assistant_, 0);
    }

    // The connections and the state of the first, as the service tells them.
    std::pair<std::vector<std::string>, RASCONNSTATE> Service() {
        std::vector<RASCONNA> liste(4);
        liste[0].dwSize = sizeof(RASCONNA);
        DWORD octets = static_cast<DWORD>(liste.size() * sizeof(RASCONNA)), nombre = 0;
        std::vector<std::string> noms;
        if (RasEnumConnectionsA(liste.data(), &octets, &nombre) != ERROR_SUCCESS)
            return {noms, 0xFFFF};
        for (DWORD i = 0; i < nombre; ++i)
            noms.emplace_back(liste[i].szEntryName);
        RASCONNSTATUSA statut{};
        statut.dwSize = sizeof statut;
        if (nombre == 0 || RasGetConnectStatusA(liste[0].hrasconn, &statut) != ERROR_SUCCESS)
            return {noms, 0xFFFF};
        return {noms, statut.rasconnstate};
    }

    // Its pid file is written and its link made: the setting-up phase.
    bool AssistantEnPlace() {
        return fs::exists(racine_ / "run/ppp0.pid") && if_nametoindex("ppp0") != 0;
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
        // The data files lie in the folder that the load settled in.
        std::ifstream in(fs::current_path() / nom, std::ios::binary);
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

// The monitor waits for the service's events: the first wait follows its
// registration.
#define DEMARRER_SURVEILLANCE()                                                                    \
    ThreadSurveillance = new TSurveillance(false);                                                 \
    ASSERT_TRUE(Attendre([&] { return Attentes() > 0; })) << "the monitor never waited"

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

    DEMARRER_SURVEILLANCE();
    DemarrerAssistant();
    ASSERT_TRUE(Attendre([&] { return AssistantEnPlace() || AssistantFini(); }));
    ASSERT_FALSE(AssistantFini()) << "the helper ended first, exit code "
                                  << (WIFEXITED(statut_) ? WEXITSTATUS(statut_) : -1)
                                  << " (2: no tun interface could be made)";

    // Setting up: the pid file and the link are there, IPCP is not up, and
    // the pppd of the machine outside the namespaces is not seen.
    const auto [enPlace, etatEnPlace] = Service();
    EXPECT_EQ(enPlace, std::vector<std::string>{"e2e"});
    EXPECT_EQ(etatEnPlace, RASCS_ConnectDevice);
    EXPECT_EQ(Courante(), nullptr);

    // IPCP up: the monitor sees the connection.
    ASSERT_EQ(kill(assistant_, SIGUSR1), 0);
    ASSERT_TRUE(Attendre([&] { return Courante() == entree || AssistantFini(); }))
        << "the monitor did not see the connection";
    ASSERT_EQ(Courante(), entree) << "the helper ended first, exit code "
                                  << (WIFEXITED(statut_) ? WEXITSTATUS(statut_) : -1);
    EXPECT_EQ(Service().second, RASCS_Connected);

    EvaluerEtat(false);
    EXPECT_EQ(EtatCourant, etPayant);

    // The hang-up's SIGTERM ends the helper, and its link with it.
    ASSERT_TRUE(Attendre([&] { return AssistantFini(); })) << "the helper got no SIGTERM";
    EXPECT_TRUE(WIFEXITED(statut_) && WEXITSTATUS(statut_) == 0) << "status " << statut_;
    EXPECT_EQ(if_nametoindex("ppp0"), 0u);
    EXPECT_FALSE(fs::exists(racine_ / "run/ppp0.pid"));

    // The monitor sees the end, and its hand-over books the connection.
    ASSERT_TRUE(Attendre([&] { return Courante() == nullptr && compte->Consomme >= 60 + delai; }))
        << "Consomme " << compte->Consomme;
    EXPECT_NE(Lire(FichierConnexions).find("\"Compte e2e\""), std::string::npos);
    EXPECT_EQ(Lire(FichierCrash), "");
}

// A pppd killed outright leaves its pid file, and here its link too: the
// end of the process alone ends the connection, and it is booked.
TEST_F(RasPppE2ETest, RasPppE2EAPppdKilledIsBookedThoughItsFilesStay) {
    LireConfig();
    TConnexion* entree = TConnexion::Chercher("e2e");
    ASSERT_NE(entree, nullptr);
    auto* compte = new TForfait("Compte e2e");
    compte->Duree = 3600;
    entree->SetCompte(compte);

    DEMARRER_SURVEILLANCE();
    DemarrerAssistant({"FAKE_PPPD_KEEP=1"});
    ASSERT_TRUE(Attendre([&] { return AssistantEnPlace() || AssistantFini(); }));
    ASSERT_EQ(kill(assistant_, SIGUSR1), 0);
    ASSERT_TRUE(Attendre([&] { return Courante() == entree || AssistantFini(); }));
    ASSERT_EQ(Courante(), entree);

    ASSERT_EQ(kill(assistant_, SIGKILL), 0);
    ASSERT_TRUE(Attendre([&] { return AssistantFini(); }));
    ASSERT_TRUE(Attendre([&] { return Courante() == nullptr; }))
        << "the end of the pppd was not seen";
    EXPECT_TRUE(fs::exists(racine_ / "run/ppp0.pid"));
    EXPECT_NE(if_nametoindex("ppp0"), 0u);
    EXPECT_EQ(Service().first, std::vector<std::string>{});
    EXPECT_GE(compte->Consomme, compte->DelaiConnexion);
    EXPECT_EQ(Lire(FichierCrash), "");
}

// Link events count for links of type PPP, whatever their name: the end of
// a PPP link named dsl0 raises the event, that of a tun link named ppp7
// does not. Links that never went up end with one event each.
TEST_F(RasPppE2ETest, RasPppE2ELinkEventsAreTakenByTypeNotByName) {
    const int dsl0 = FaireLien("dsl0", true);
    const int ppp7 = FaireLien("ppp7", false);
    const int dsl1 = FaireLien("dsl1", true);
    ASSERT_GE(dsl0, 0);
    ASSERT_GE(ppp7, 0);
    ASSERT_GE(dsl1, 0);
    const int e = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(e, 0);
    ASSERT_EQ(RasConnectionNotificationA(reinterpret_cast<HRASCONN>(INVALID_HANDLE_VALUE),
                                         reinterpret_cast<HANDLE>(static_cast<intptr_t>(e)),
                                         RASCN_Connection | RASCN_Disconnection),
              ERROR_SUCCESS);
    const auto Leve = [&] {
        pollfd p{e, POLLIN, 0};
        uint64_t n = 0;
        if (poll(&p, 1, 10000) != 1 || read(e, &n, sizeof n) != static_cast<ssize_t>(sizeof n))
            return uint64_t{0};
        return n;
    };
    close(dsl0);
    EXPECT_EQ(Leve(), 1u);
    // ppp7 first: had it raised the event, the count would show it.
    close(ppp7);
    close(dsl1);
    EXPECT_EQ(Leve(), 1u);
    close(e);
}

// Link events lost to a full socket (ENOBUFS) set the event: the monitor
// looks again rather than miss a start or an end.
TEST_F(RasPppE2ETest, RasPppE2ELostLinkEventsSetTheEvent) {
    const int dsl0 = FaireLien("dsl0", true);
    ASSERT_GE(dsl0, 0);
    const int e = EvenementPlein();
    ASSERT_GE(e, 0);
    ASSERT_EQ(RasConnectionNotificationA(reinterpret_cast<HRASCONN>(INVALID_HANDLE_VALUE),
                                         reinterpret_cast<HANDLE>(static_cast<intptr_t>(e)),
                                         RASCN_Connection | RASCN_Disconnection),
              ERROR_SUCCESS);
    close(dsl0);
    ASSERT_TRUE(EcritureBloquee()) << "the watcher did not stop on the full event";
    // Changes of a link that is no PPP link and raises nothing by itself,
    // until the socket's buffer cannot hold their events.
    const int tun9 = FaireLien("tun9", false);
    ASSERT_GE(tun9, 0);
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    for (int i = 0; i < 4000; ++i) {
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "tun9", IFNAMSIZ - 1);
        ifr.ifr_mtu = 1400 + i % 2;
        ASSERT_EQ(ioctl(s, SIOCSIFMTU, &ifr), 0) << std::strerror(errno);
    }
    close(s);
    EXPECT_EQ(Ecritures(e, 2), 2u);
    close(tun9);
    close(e);
}

} // namespace
