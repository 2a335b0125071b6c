// The remote-access service over pppd, loaded as the program loads it
// (TAVELO_RAS_LIBRARY), against trees of files under TAVELO_RAS_ROOT that
// stand for /etc/ppp, /proc, /run and /sys: the phone book, the connections
// and their states, the hang-up, the dial parameters and the notification.
// Fixture pids lie above the kernel's pid limit (4194304), so that none can
// be a real process, except where a test starts one to receive a signal.
#include "platform/RemoteAccess.h"
#include "tests/services/EvenementPlein.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/fsuid.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int DelaiMs = 10000; // bound of every wait for the service or a process

HRASCONN Handle(long long pid) {
    return reinterpret_cast<HRASCONN>(static_cast<intptr_t>(pid));
}

HANDLE Evenement(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

// Whether the descriptor becomes readable within the bound.
bool Lisible(int fd, int delaiMs = DelaiMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, delaiMs) == 1 && (p.revents & POLLIN) != 0;
}

// The zero-terminated text of a field, read no further than its length.
std::string Champ(const char* champ, size_t longueur) {
    return std::string(champ, strnlen(champ, longueur));
}

// How a fixture process looks in /proc/PID/status and /proc/PID/stat.
struct Proc {
    long long parent = 1;
    long euid = 0;
    std::string commande; // Name: of status; the base of the first argument when empty
    char etat = 'S';
    unsigned long long debut = 4242;

    Proc& Parent(long long p) { return parent = p, *this; }
    Proc& Euid(long u) { return euid = u, *this; }
    Proc& Commande(const std::string& c) { return commande = c, *this; }
    Proc& Etat(char e) { return etat = e, *this; }
    Proc& Debut(unsigned long long d) { return debut = d, *this; }
};

class RasPppTest : public ::testing::Test {
public:
    void SetUp() override {
        setenv("TAVELO_RAS_ROOT", root_.Path().c_str(), 1);
        setenv("TAVELO_RAS_LIBRARY", RAS_PPP_PATH, 1);
        RasUnloadLibrary();
        ASSERT_TRUE(RasLoadLibrary());
    }

    void TearDown() override {
        for (const int fd : descripteurs_)
            close(fd);
        for (const pid_t pid : enfants_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        RasUnloadLibrary();
        unsetenv("TAVELO_RAS_LIBRARY");
        unsetenv("TAVELO_RAS_ROOT");
    }

    std::string Chemin(const std::string& relatif) const {
        return (root_.Path() / relatif).string();
    }

    void Fichier(const std::string& relatif, const std::string& contenu) const {
        const fs::path chemin = root_.Path() / relatif;
        fs::create_directories(chemin.parent_path());
        std::ofstream out(chemin, std::ios::binary | std::ios::trunc);
        out << contenu;
        ASSERT_TRUE(out.good()) << chemin;
    }

    void Pair(const std::string& nom, const std::string& contenu = "noauth\n") const {
        Fichier("etc/ppp/peers/" + nom, contenu);
    }

    // proc/<pid>: cmdline (the arguments, each ended by a zero), status, stat.
    void Processus(long long pid, const std::vector<std::string>& arguments,
                   const Proc& p = Proc{}) const {
        std::string ligne;
        for (const std::string& a : arguments)
            ligne += a + '\0';
        const std::string dossier = "proc/" + std::to_string(pid) + "/";
        Fichier(dossier + "cmdline", ligne);
        std::string commande = p.commande;
        if (commande.empty() && !arguments.empty())
            commande = fs::path(arguments[0]).filename().string().substr(0, 15);
        const std::string uid = std::to_string(p.euid);
        Fichier(dossier + "status", "Name:\t" + commande + "\nState:\t" + p.etat +
                                        "\nUid:\t1000\t" + uid + "\t" + uid + "\t" + uid + "\n");
        // The command in parentheses may hold spaces and parentheses.
        std::string stat = std::to_string(pid) + " (" + commande + " (x)) " + p.etat + " " +
                           std::to_string(p.parent);
        for (int champ = 5; champ <= 21; ++champ)
            stat += " 0";
        stat += " " + std::to_string(p.debut) + " 0 0\n";
        Fichier(dossier + "stat", stat);
    }

    // A pid file of pppd: "run/ppp0.pid", "run/pppd/ppp-isp.pid"...
    void PidFileEn(const std::string& relatif, long long pid, const std::string& suite = "") const {
        Fichier(relatif, std::to_string(pid) + "\n" + suite);
    }

    // The pid file put in place at once, by a rename: one event of the
    // folder's, so that the events a test counts are its own.
    void PoserPidFile(const std::string& relatif, long long pid) const {
        Fichier("pose.tmp", std::to_string(pid) + "\n");
        fs::rename(Chemin("pose.tmp"), Chemin(relatif));
    }

    void PidFile(const std::string& interface, long long pid) const {
        PidFileEn("run/" + interface + ".pid", pid);
    }

    void Drapeaux(const std::string& interface, const std::string& drapeaux) const {
        Fichier("sys/class/net/" + interface + "/flags", drapeaux + "\n");
    }

    // An interface up whose addresses IPCP has set: the kernel's route to
    // the peer, as /proc/net/route shows it (hexadecimal in host order).
    void IpcpUp(const std::string& interface, const std::string& pair = "192.0.2.1") {
        Drapeaux(interface, "0x10d1");
        in_addr a{};
        ASSERT_EQ(inet_pton(AF_INET, pair.c_str(), &a), 1);
        char ligne[160];
        std::snprintf(ligne, sizeof ligne, "%s\t%08X\t00000000\t0005\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n",
                      interface.c_str(), a.s_addr);
        routes_ += ligne;
        Fichier("proc/net/route", "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\t"
                                  "Mask\t\tMTU\tWindow\tIRTT\n" +
                                      routes_);
    }

    int NouvelEvenement() {
        const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        EXPECT_GE(fd, 0);
        descripteurs_.push_back(fd);
        return fd;
    }

    void Fermer(int fd) {
        close(fd);
        std::erase(descripteurs_, fd);
    }

    void Enregistrer(int e) {
        ASSERT_EQ(RasConnectionNotificationA(Handle(-1), Evenement(e),
                                             RASCN_Connection | RASCN_Disconnection),
                  ERROR_SUCCESS);
    }

    // A real process that waits for a signal, so that a hang-up can be seen.
    pid_t Enfant() {
        const pid_t pid = fork();
        if (pid == 0) {
            for (;;)
                pause();
        }
        EXPECT_GT(pid, 0);
        if (pid > 0)
            enfants_.push_back(pid);
        return pid;
    }

    // The signal that ended the child, waited for within the bound; 0 when
    // it did not end by a signal, -1 when it did not end in time.
    int SignalDeFin(pid_t pid) {
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0)
            return -1;
        const bool fini = Lisible(pidfd);
        close(pidfd);
        int statut = 0;
        if (!fini || waitpid(pid, &statut, 0) != pid)
            return -1;
        std::erase(enfants_, pid);
        return WIFSIGNALED(statut) ? WTERMSIG(statut) : 0;
    }

    // What the service wrote on standard error during f.
    template <typename F> std::string Trace(F f) {
        std::fflush(stderr);
        // In memory: a test reading as a user may create no file.
        const int fd = memfd_create("trace", MFD_CLOEXEC);
        const int sauve = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        f();
        dup2(sauve, STDERR_FILENO);
        close(sauve);
        std::string texte;
        char tampon[512];
        ssize_t n;
        while ((n = pread(fd, tampon, sizeof tampon, static_cast<off_t>(texte.size()))) > 0)
            texte.append(tampon, static_cast<size_t>(n));
        close(fd);
        return texte;
    }

    TempDir root_;
    std::string routes_;
    std::vector<int> descripteurs_;
    std::vector<pid_t> enfants_;
};

// The service's file reads as an unprivileged user would make them (the
// test runs as root, whom no file refuses): only this thread is changed.
class CommeUtilisateur {
public:
    explicit CommeUtilisateur(const fs::path& racine) {
        fs::permissions(racine, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        setfsuid(65534);
        setfsgid(65534);
    }
    ~CommeUtilisateur() {
        setfsuid(0);
        setfsgid(0);
    }
};

// ---- Lists: the size probing and the growth after 603 ----

struct Appel {
    DWORD resultat;
    DWORD octets;
    DWORD nombre;
    std::vector<unsigned char> tampon;
};

// One call of an enumeration with the record size and byte count given, in
// a buffer of exactly that many bytes (at least a dwSize).
template <typename Enumerer> Appel Lister(DWORD taille, DWORD octets, Enumerer enumerer) {
    Appel a{0, octets, 0xFFFF, std::vector<unsigned char>(std::max<size_t>(octets, sizeof(DWORD)))};
    std::memcpy(a.tampon.data(), &taille, sizeof taille);
    a.resultat = enumerer(a.tampon.data(), &a.octets, &a.nombre);
    return a;
}

// As the program probes: sizes from 1 up, each with a byte count of one
// record, until an answer that is neither 632 nor 610; then, after 603,
// once more with the byte count asked for.
template <typename Enumerer> Appel Sonder(DWORD& acceptee, Enumerer enumerer) {
    for (DWORD s = 1; s < 512; ++s) {
        Appel a = Lister(s, s, enumerer);
        if (a.resultat == ERROR_INVALID_SIZE || a.resultat == ERROR_BUFFER_INVALID)
            continue;
        acceptee = s;
        if (a.resultat == ERROR_BUFFER_TOO_SMALL)
            return Lister(s, a.octets, enumerer);
        return a;
    }
    acceptee = 0;
    return Appel{ERROR_INVALID_SIZE, 0, 0, {}};
}

DWORD EnumererEntrees(unsigned char* tampon, DWORD* octets, DWORD* nombre) {
    return RasEnumEntriesA(nullptr, nullptr, reinterpret_cast<RASENTRYNAMEA*>(tampon), octets,
                           nombre);
}

DWORD EnumererConnexions(unsigned char* tampon, DWORD* octets, DWORD* nombre) {
    return RasEnumConnectionsA(reinterpret_cast<RASCONNA*>(tampon), octets, nombre);
}

std::vector<std::string> NomsEntrees(const Appel& a) {
    std::vector<std::string> noms;
    for (DWORD i = 0; i < a.nombre; ++i) {
        RASENTRYNAMEA r;
        std::memcpy(&r, a.tampon.data() + i * sizeof r, sizeof r);
        EXPECT_EQ(r.dwSize, sizeof r) << "record " << i;
        noms.push_back(Champ(r.szEntryName, sizeof r.szEntryName));
    }
    return noms;
}

std::vector<std::pair<long long, std::string>> ListeConnexions(const Appel& a) {
    std::vector<std::pair<long long, std::string>> liste;
    for (DWORD i = 0; i < a.nombre; ++i) {
        RASCONNA r;
        std::memcpy(&r, a.tampon.data() + i * sizeof r, sizeof r);
        EXPECT_EQ(r.dwSize, sizeof r) << "record " << i;
        liste.emplace_back(static_cast<long long>(reinterpret_cast<intptr_t>(r.hrasconn)),
                           Champ(r.szEntryName, sizeof r.szEntryName));
    }
    return liste;
}

TEST_F(RasPppTest, RasPppEntreesListsPeerFilesInOrderAndSkipsTheOthers) {
    const std::string longue(255, 'n'); // the longest name a folder can hold
    for (const char* nom : {"zeta", "alpha", "Beta", "isp-2", "a..b"})
        Pair(nom);
    Pair(longue);
    // Not peers: hidden files, editor and package backups, a folder.
    for (const char* nom : {".hidden", "isp~", "isp.dpkg-old", "isp.dpkg-dist", "isp.dpkg-new"})
        Pair(nom);
    Pair("dossier/isp");

    DWORD acceptee = 0;
    const Appel a = Sonder(acceptee, EnumererEntrees);
    EXPECT_EQ(acceptee, sizeof(RASENTRYNAMEA));
    ASSERT_EQ(a.resultat, ERROR_SUCCESS);
    EXPECT_EQ(a.nombre, 6u);
    EXPECT_EQ(a.octets, 6 * sizeof(RASENTRYNAMEA));
    EXPECT_EQ(NomsEntrees(a),
              (std::vector<std::string>{"Beta", "a..b", "alpha", "isp-2", longue, "zeta"}));
}

TEST_F(RasPppTest, RasPppEntreesSeveralPeersAsk603WithTheByteCount) {
    for (const char* nom : {"c", "a", "b"})
        Pair(nom);
    const DWORD taille = sizeof(RASENTRYNAMEA);
    const Appel petit = Lister(taille, taille, EnumererEntrees);
    EXPECT_EQ(petit.resultat, ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(petit.octets, 3 * taille);
    // Short of the last byte still does not hold the third record.
    const Appel presque = Lister(taille, 3 * taille - 1, EnumererEntrees);
    EXPECT_EQ(presque.resultat, ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(presque.octets, 3 * taille);

    const Appel a = Lister(taille, petit.octets, EnumererEntrees);
    ASSERT_EQ(a.resultat, ERROR_SUCCESS);
    EXPECT_EQ(NomsEntrees(a), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(RasPppTest, RasPppEntreesOneOrNoPeerFitsTheFirstCall) {
    const DWORD taille = sizeof(RASENTRYNAMEA);
    // No peers folder at all: an empty phone book.
    const Appel vide = Lister(taille, taille, EnumererEntrees);
    EXPECT_EQ(vide.resultat, ERROR_SUCCESS);
    EXPECT_EQ(vide.nombre, 0u);

    Pair("isp");
    const Appel un = Lister(taille, taille, EnumererEntrees);
    ASSERT_EQ(un.resultat, ERROR_SUCCESS);
    EXPECT_EQ(NomsEntrees(un), std::vector<std::string>{"isp"});
}

using Liste = std::vector<std::pair<long long, std::string>>;

// The connections as the program lists them.
Liste Connexions() {
    DWORD acceptee = 0;
    const Appel a = Sonder(acceptee, EnumererConnexions);
    EXPECT_EQ(a.resultat, ERROR_SUCCESS);
    return ListeConnexions(a);
}

std::vector<std::string> Entrees() {
    DWORD acceptee = 0;
    const Appel a = Sonder(acceptee, EnumererEntrees);
    EXPECT_EQ(a.resultat, ERROR_SUCCESS);
    return NomsEntrees(a);
}

// A user outside group dip cannot read the peers: the listing says so in
// one trace line and still lists the links of the moment.
TEST_F(RasPppTest, RasPppEntreesAClosedPeersFolderIsTracedOnce) {
    Pair("isp");
    Processus(9000001, {"pppd", "call", "isp"});
    fs::permissions(Chemin("etc/ppp/peers"), fs::perms::owner_all);
    std::string trace;
    {
        CommeUtilisateur utilisateur(root_.Path());
        trace = Trace([&] {
            EXPECT_EQ(Entrees(), std::vector<std::string>{"isp"});
            EXPECT_EQ(Entrees(), std::vector<std::string>{"isp"});
        });
    }
    EXPECT_EQ(trace, "ras-ppp: /etc/ppp/peers cannot be read: Permission denied\n");
    // Readable again, then closed again: said again.
    EXPECT_EQ(Trace([&] { Entrees(); }), "");
    CommeUtilisateur utilisateur(root_.Path());
    EXPECT_EQ(Trace([&] { Entrees(); }),
              "ras-ppp: /etc/ppp/peers cannot be read: Permission denied\n");
}

TEST_F(RasPppTest, RasPppConnexionsAreThePppdsOfRootOnly) {
    Processus(9000001, {"pppd", "call", "isp"});
    // Numeric order: 10000002 comes after 9000001 although it sorts before as text.
    Processus(10000002, {"/usr/sbin/pppd", "nodetach", "debug", "call", "travail"});
    // A user's process that calls itself pppd: pppd refuses to run but as root.
    Processus(9000003, {"pppd", "call", "isp"}, Proc().Euid(1000));
    Processus(9000004, {"/home/jean/pppd", "call", "isp"}, Proc().Euid(1000));
    // Its first argument says pppd, its command is another program.
    Processus(9000005, {"pppd", "call", "isp"}, Proc().Commande("python3"));
    Processus(9000006, {"/bin/sh", "-c", "pppd call isp"});
    Processus(9000007, {"sshd", "call", "isp"});
    Processus(9000008, {"/usr/sbin/pppd-wrapper", "call", "isp"});
    // Ended, not yet reaped.
    Processus(9000009, {"pppd", "call", "isp"}, Proc().Etat('Z'));
    // No name to bill it under: no valid call, no linkname, no interface.
    Processus(9000010, {"pppd", "call"});
    Processus(9000011, {"pppd", "call", "../../etc/passwd"});
    Processus(9000012, {"pppd", "/dev/ttyS0", "115200"});
    Processus(9000013, {});                         // a kernel thread: empty command line
    fs::create_directories(Chemin("proc/9000014")); // a process gone: no files
    Processus(0, {"pppd", "call", "isp"});
    Fichier("proc/self/cmdline", std::string("pppd\0call\0isp\0", 14));
    Fichier("proc/9000015x/cmdline", std::string("pppd\0call\0isp\0", 14));

    EXPECT_EQ(Connexions(), (Liste{{9000001, "isp"}, {10000002, "travail"}}));

    // One record of the accepted size holds one connection only.
    const Appel petit = Lister(sizeof(RASCONNA), sizeof(RASCONNA), EnumererConnexions);
    EXPECT_EQ(petit.resultat, ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(petit.octets, 2 * sizeof(RASCONNA));
    EXPECT_EQ(petit.nombre, 2u);
}

TEST_F(RasPppTest, RasPppConnexionsNoneWithoutPppd) {
    Processus(9000001, {"bash"});
    const Appel a = Lister(sizeof(RASCONNA), sizeof(RASCONNA), EnumererConnexions);
    EXPECT_EQ(a.resultat, ERROR_SUCCESS);
    EXPECT_EQ(a.nombre, 0u);
}

// The ways people start pppd, and the entry each link is billed under.
TEST_F(RasPppTest, RasPppNomsTheEntryOfEachWayOfStartingPppd) {
    const long long pid = 9000100, parent = 9000200;
    struct Cas {
        const char* comment;
        std::vector<std::string> parentLigne; // empty: started by init
        std::vector<std::string> ligne;
        std::vector<std::pair<std::string, std::string>> pidFiles; // path, content after the pid
        std::string attendu;
    };
    const std::string nm = "/org/freedesktop/NetworkManager/PPP/3";
    const std::vector<Cas> cas = {
        {"pon isp", {}, {"/usr/sbin/pppd", "call", "isp"}, {{"run/ppp0.pid", ""}}, "isp"},
        {"pon without argument", {}, {"/usr/sbin/pppd", "call", "provider"}, {}, "provider"},
        {"pppoeconf", {}, {"/usr/sbin/pppd", "call", "dsl-provider"}, {}, "dsl-provider"},
        {"wvdial with a section",
         {"wvdial", "isp2"},
         {"/usr/sbin/pppd", "/dev/ttyS0", "115200", "modem", "crtscts", "defaultroute",
          "usehostname", "-detach", "user", "jean", "noipdefault", "call", "wvdial", "usepeerdns",
          "idle", "0", "logfd", "6"},
         {{"run/ppp0.pid", ""}},
         "isp2"},
        {"wvdial with its file and options",
         {"/usr/bin/wvdial", "-C", "/etc/wvdial.perso", "--no-syslog", "bureau"},
         {"/usr/sbin/pppd", "call", "wvdial"},
         {},
         "bureau"},
        {"plain wvdial",
         {"wvdial"},
         {"/usr/sbin/pppd", "/dev/ttyS0", "call", "wvdial"},
         {},
         "Dialer Defaults"},
        {"not started by wvdial",
         {"/bin/bash", "isp2"},
         {"/usr/sbin/pppd", "call", "wvdial"},
         {},
         "wvdial"},
        {"NetworkManager",
         {"/usr/sbin/NetworkManager", "--no-daemon"},
         {"/usr/sbin/pppd",
          "nodetach",
          "lock",
          "nodefaultroute",
          "user",
          "jean",
          "plugin",
          "pppoe.so",
          "nic-eth0",
          "noipdefault",
          "noauth",
          "usepeerdns",
          "lcp-echo-failure",
          "0",
          "lcp-echo-interval",
          "0",
          "ipparam",
          nm,
          "plugin",
          "/usr/lib/pppd/2.4.9/nm-pppd-plugin.so"},
         {{"run/ppp0.pid", ""}},
         "ppp0"},
        {"NetworkManager before its pid file", {}, {"/usr/sbin/pppd", "ipparam", nm}, {}, ""},
        {"file, naming nothing",
         {},
         {"/usr/sbin/pppd", "file", "/etc/ppp/options.anonyme"},
         {{"run/ppp1.pid", ""}},
         "ppp1"},
        {"file holding a linkname",
         {},
         {"/usr/sbin/pppd", "file", "/etc/ppp/options.bureau"},
         {{"run/ppp-bureau.pid", "ppp0\n"}},
         "bureau"},
        {"linkname, with ppp 2.5's pid file",
         {},
         {"/usr/sbin/pppd", "/dev/ttyUSB0", "linkname", "maison"},
         {{"run/pppd/ppp-maison.pid", "ppp2\n"}},
         "maison"},
        {"call wins over linkname",
         {},
         {"/usr/sbin/pppd", "call", "isp", "linkname", "maison"},
         {},
         "isp"},
        {"ifname", {}, {"/usr/sbin/pppd", "/dev/ttyUSB0", "ifname", "dsl0"}, {}, "dsl0"},
        {"ifname, from its pid file",
         {},
         {"/usr/sbin/pppd", "file", "/etc/ppp/options.dsl"},
         {{"run/dsl1.pid", ""}},
         "dsl1"},
        {"unit", {}, {"/usr/sbin/pppd", "/dev/ttyS1", "unit", "7"}, {}, "ppp7"},
        {"a long linkname, cut on a character",
         {},
         {"/usr/sbin/pppd", "linkname", std::string(255, 'l') + "\xc3\xa9"},
         {},
         std::string(255, 'l')},
        {"call sub/isp", {}, {"/usr/sbin/pppd", "call", "sub/isp"}, {}, "sub/isp"},
        {"call out of the peers, named by its interface",
         {},
         {"/usr/sbin/pppd", "call", "../secret"},
         {{"run/ppp3.pid", ""}},
         "ppp3"},
        {"a value that looks like an option",
         {},
         {"/usr/sbin/pppd", "user", "demand", "name", "call", "ifname", "ppp9"},
         {},
         "ppp9"},
        {"control characters and bad UTF-8",
         {},
         {"/usr/sbin/pppd", "call", std::string("caf\xc3\xa9\x01\x7f-\xff\xc3-\xe2\x82")},
         {},
         "caf\xc3\xa9?"
         "?-?"
         "?-??"},
    };
    Fichier("etc/ppp/options.bureau", "# linkname ignored\nlinkname bureau\n");
    Fichier("etc/ppp/options.anonyme", "noauth\n");
    Fichier("etc/ppp/options.dsl", "ifname dsl1\n");
    Pair("isp");
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.comment);
        fs::remove_all(Chemin("run"));
        fs::remove_all(Chemin("proc"));
        if (!c.parentLigne.empty())
            Processus(parent, c.parentLigne);
        Processus(pid, c.ligne, Proc().Parent(c.parentLigne.empty() ? 1 : parent));
        for (const auto& [chemin, suite] : c.pidFiles)
            PidFileEn(chemin, pid, suite);
        const Liste attendue = c.attendu.empty() ? Liste{} : Liste{{pid, c.attendu}};
        EXPECT_EQ(Connexions(), attendue);
        // Each such name is an entry too, so that an account can be linked to it.
        std::vector<std::string> entrees = {"isp"};
        if (!c.attendu.empty() && c.attendu != "isp")
            entrees.push_back(c.attendu);
        std::sort(entrees.begin(), entrees.end());
        EXPECT_EQ(Entrees(), entrees);
    }
}

// The same bytes give the same name at every listing, so that the link to
// an account survives a restart; a peer file is cleaned as a link is.
TEST_F(RasPppTest, RasPppNomsCleanedTheSameWayAndCutOnACharacter) {
    const std::string e = "\xc3\xa9"; // é, two bytes
    struct Cas {
        std::string brut;
        std::string attendu;
    };
    const std::vector<Cas> cas = {
        {"tab\there", "tab?here"},
        {"bell\x07", "bell?"},
        {"c1\xc2\x85", "c1?"},                                  // NEL, a control of C1
        {"overlong\xc0\xaf", "overlong??"},                     // '/' in two bytes
        {"surrogate\xed\xa0\x80", "surrogate???"},              // no UTF-8 for it
        {"cut\xf0\x9f\x98", "cut???"},                          // a character cut short
        {"ok-\xf0\x9f\x98\x80", "ok-\xf0\x9f\x98\x80"},         // valid, kept
        {std::string(253, 'a') + e, std::string(253, 'a') + e}, // the longest file name
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.attendu);
        fs::remove_all(Chemin("etc"));
        Pair(c.brut);
        EXPECT_EQ(Entrees(), std::vector<std::string>{c.attendu});
        EXPECT_EQ(Entrees(), std::vector<std::string>{c.attendu});
        // The cleaned name reaches the peer's dial parameters.
        RASDIALPARAMSA p{};
        p.dwSize = TailleDialParams;
        std::snprintf(p.szEntryName, sizeof p.szEntryName, "%s", c.attendu.c_str());
        BOOL saved = 0;
        EXPECT_EQ(RasGetEntryDialParamsA(nullptr, &p, &saved), ERROR_SUCCESS);
    }
}

// Every record kind refuses a size that is not its own with 632, and
// writes nothing into the caller's buffer.
TEST_F(RasPppTest, RasPppTaillesAWrongDwSizeIsAnswered632) {
    Pair("isp");
    Processus(9000001, {"pppd", "call", "isp"});
    struct Cas {
        const char* genre;
        DWORD taille;
    };
    std::vector<Cas> cas;
    for (const auto& [genre, juste] :
         {std::pair<const char*, DWORD>{"entrees", sizeof(RASENTRYNAMEA)},
          {"connexions", sizeof(RASCONNA)},
          {"statut", sizeof(RASCONNSTATUSA)}})
        for (const DWORD t : {DWORD{0}, DWORD{1}, juste - 1, juste + 1, DWORD{511}})
            cas.push_back({genre, t});
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(c.genre) + " size " + std::to_string(c.taille));
        std::vector<unsigned char> tampon(512, 0xAB);
        std::memcpy(tampon.data(), &c.taille, sizeof c.taille);
        DWORD octets = c.taille, nombre = 0;
        DWORD resultat;
        if (std::string(c.genre) == "entrees")
            resultat = EnumererEntrees(tampon.data(), &octets, &nombre);
        else if (std::string(c.genre) == "connexions")
            resultat = EnumererConnexions(tampon.data(), &octets, &nombre);
        else
            resultat = RasGetConnectStatusA(Handle(9000001),
                                            reinterpret_cast<RASCONNSTATUSA*>(tampon.data()));
        EXPECT_EQ(resultat, ERROR_INVALID_SIZE);
        DWORD lu;
        std::memcpy(&lu, tampon.data(), sizeof lu);
        EXPECT_EQ(lu, c.taille);
        EXPECT_TRUE(std::all_of(tampon.begin() + sizeof(DWORD), tampon.end(),
                                [](unsigned char o) { return o == 0xAB; }));
    }
}

// ---- Connection status ----

// The status of a pppd, probed from size 1 as the program does.
DWORD Statut(long long pid, RASCONNSTATUSA& statut, DWORD* acceptee = nullptr) {
    for (DWORD s = 1; s < 512; ++s) {
        std::vector<unsigned char> tampon(512, 0);
        std::memcpy(tampon.data(), &s, sizeof s);
        const DWORD r =
            RasGetConnectStatusA(Handle(pid), reinterpret_cast<RASCONNSTATUSA*>(tampon.data()));
        if (r == ERROR_INVALID_SIZE || r == ERROR_BUFFER_INVALID)
            continue;
        if (acceptee != nullptr)
            *acceptee = s;
        std::memcpy(&statut, tampon.data(), sizeof statut);
        return r;
    }
    return ERROR_INVALID_SIZE;
}

// Connected means that IPCP is up: pppd has set the addresses of its
// interface, and the kernel routes to the peer through it.
TEST_F(RasPppTest, RasPppStatutConnectedOnceIpcpIsUp) {
    const long long pid = 9000001, autre = 9000002;
    struct Cas {
        const char* nom;
        std::vector<std::string> ligne;
        std::vector<std::pair<std::string, std::string>> pidFiles; // path, content after the pid
        std::vector<std::pair<std::string, std::string>> ipcp;     // interface, peer
        std::vector<std::pair<std::string, std::string>> drapeaux;
        RASCONNSTATE attendu;
    };
    const std::vector<std::string> isp = {"/usr/sbin/pppd", "call", "isp"};
    const std::vector<std::string> demande = {"/usr/sbin/pppd", "call", "isp", "demand"};
    const std::vector<Cas> cas = {
        {"IPCP up", isp, {{"run/ppp0.pid", ""}}, {{"ppp0", "192.0.2.1"}}, {}, RASCS_Connected},
        // pppd writes its pid file as it makes the unit, long before IPCP.
        {"pid file before the interface", isp, {{"run/ppp0.pid", ""}}, {}, {}, RASCS_ConnectDevice},
        {"interface down",
         isp,
         {{"run/ppp0.pid", ""}},
         {},
         {{"ppp0", "0x1090"}},
         RASCS_ConnectDevice},
        {"interface up, IPCP not yet",
         isp,
         {{"run/ppp0.pid", ""}},
         {},
         {{"ppp0", "0x10d1"}},
         RASCS_ConnectDevice},
        {"no pid file yet", isp, {}, {{"ppp0", "192.0.2.1"}}, {}, RASCS_ConnectDevice},
        {"the link up is another pppd's",
         isp,
         {{"run/ppp0.pid", ""}},
         {{"ppp1", "192.0.2.1"}},
         {{"ppp0", "0x10d1"}},
         RASCS_ConnectDevice},
        {"ppp 2.5's folder",
         isp,
         {{"run/pppd/ppp4.pid", ""}},
         {{"ppp4", "192.0.2.1"}},
         {},
         RASCS_Connected},
        {"renamed by ifname",
         isp,
         {{"run/dsl0.pid", ""}},
         {{"dsl0", "192.0.2.1"}},
         {},
         RASCS_Connected},
        {"linkname: the interface on the second line",
         isp,
         {{"run/pppd/ppp-maison.pid", "ppp5\n"}},
         {{"ppp5", "192.0.2.1"}},
         {},
         RASCS_Connected},
        // demand: the interface is up with pppd's stand-in peer while idle.
        {"demand, idle",
         demande,
         {{"run/ppp0.pid", ""}},
         {{"ppp0", "10.112.112.112"}},
         {},
         RASCS_Disconnected},
        {"demand, dialled",
         demande,
         {{"run/ppp0.pid", ""}},
         {{"ppp0", "198.51.100.7"}},
         {},
         RASCS_Connected},
        {"demand from the peer file",
         {"/usr/sbin/pppd", "call", "sur-demande"},
         {{"run/ppp0.pid", ""}},
         {{"ppp0", "10.112.112.113"}},
         {},
         RASCS_Disconnected},
        {"that peer without demand",
         isp,
         {{"run/ppp0.pid", ""}},
         {{"ppp0", "10.112.112.112"}},
         {},
         RASCS_Connected},
    };
    Pair("isp");
    Pair("sur-demande", "demand\nidle 600\n");
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        fs::remove_all(Chemin("run"));
        fs::remove_all(Chemin("sys"));
        fs::remove_all(Chemin("proc"));
        routes_.clear();
        Processus(pid, c.ligne);
        Processus(autre, {"/usr/sbin/pppd", "call", "travail"});
        PidFile("ppp1", autre);
        for (const auto& [chemin, suite] : c.pidFiles)
            PidFileEn(chemin, pid, suite);
        for (const auto& [interface, pair] : c.ipcp)
            IpcpUp(interface, pair);
        for (const auto& [interface, d] : c.drapeaux)
            Drapeaux(interface, d);
        ASSERT_EQ(Connexions().size(), 2u);
        RASCONNSTATUSA statut{};
        DWORD acceptee = 0;
        ASSERT_EQ(Statut(pid, statut, &acceptee), ERROR_SUCCESS);
        EXPECT_EQ(acceptee, sizeof(RASCONNSTATUSA));
        EXPECT_EQ(statut.dwSize, sizeof(RASCONNSTATUSA));
        EXPECT_EQ(statut.rasconnstate & 0xFFFF, c.attendu);
    }
}

// The program counts the first connection only: a connected one comes
// first, whatever the others do.
TEST_F(RasPppTest, RasPppConnexionsTheConnectedOneFirst) {
    Pair("isp");
    Processus(9000001, {"pppd", "call", "redial", "persist"}); // redialling, no unit
    Processus(9000002, {"pppd", "call", "lent"});
    PidFile("ppp0", 9000002); // setting up
    Processus(9000003, {"pppd", "call", "isp"});
    PidFile("ppp1", 9000003);
    IpcpUp("ppp1");
    Processus(9000004, {"pppd", "call", "fini"}, Proc().Etat('Z'));
    Processus(9000005, {"pppd", "call", "autre"});
    PidFile("ppp2", 9000005);
    IpcpUp("ppp2");
    EXPECT_EQ(
        Connexions(),
        (Liste{{9000003, "isp"}, {9000005, "autre"}, {9000001, "redial"}, {9000002, "lent"}}));
}

// A pppd that ends between the listing and the status call has hung up;
// so has one whose pid another process took since.
TEST_F(RasPppTest, RasPppStatutOfAListedPppdThatIsGoneIsDisconnected) {
    struct Cas {
        const char* nom;
        std::function<void(RasPppTest&)> apres; // between listing and status
    };
    const std::vector<Cas> cas = {
        {"process gone", [](RasPppTest& t) { fs::remove_all(t.Chemin("proc/9000001")); }},
        {"ended, not reaped",
         [](RasPppTest& t) {
             t.Processus(9000001, {"pppd", "call", "isp"}, Proc().Etat('Z'));
         }},
        {"pid taken by a new pppd",
         [](RasPppTest& t) {
             t.Processus(9000001, {"pppd", "call", "isp"}, Proc().Debut(9999));
         }},
        {"pid taken by another program",
         [](RasPppTest& t) {
             t.Processus(9000001, {"/bin/sleep", "60"}, Proc().Debut(9999));
         }},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        fs::remove_all(Chemin("proc"));
        Processus(9000001, {"pppd", "call", "isp"});
        PidFile("ppp0", 9000001);
        IpcpUp("ppp0");
        ASSERT_EQ(Connexions(), (Liste{{9000001, "isp"}}));
        RASCONNSTATUSA statut{};
        ASSERT_EQ(Statut(9000001, statut), ERROR_SUCCESS);
        ASSERT_EQ(statut.rasconnstate, RASCS_Connected);
        c.apres(*this);
        ASSERT_EQ(Statut(9000001, statut), ERROR_SUCCESS);
        EXPECT_EQ(statut.rasconnstate, RASCS_Disconnected);
        EXPECT_EQ(RasHangUpA(Handle(9000001)), ERROR_INVALID_HANDLE);
    }
}

TEST_F(RasPppTest, RasPppStatutAndHangUpRefuseAHandleThatIsNoPppd) {
    Processus(9000001, {"bash", "call", "isp"});
    Processus(9000002, {"pppd", "call", "isp"}, Proc().Euid(1000));
    // A pppd whose pid, cut to 32 bits, is that of the process 9000003.
    const long long alias = (1LL << 32) + 9000003;
    Processus(alias, {"pppd", "call", "isp"});
    Processus(9000003, {"pppd", "call", "isp"});
    PidFile("ppp0", alias);
    IpcpUp("ppp0");
    struct Cas {
        const char* nom;
        long long handle;
    };
    const std::vector<Cas> cas = {
        {"not a pppd", 9000001},      {"a user's pppd", 9000002},
        {"no such process", 9000004}, {"null", 0},
        {"INVALID_HANDLE_VALUE", -1}, {"beyond the pids", alias},
    };
    ASSERT_EQ(Connexions(), (Liste{{9000003, "isp"}}));
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        RASCONNSTATUSA statut{};
        statut.dwSize = sizeof statut;
        EXPECT_EQ(RasGetConnectStatusA(Handle(c.handle), &statut), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RasHangUpA(Handle(c.handle)), ERROR_INVALID_HANDLE);
    }
}

// ---- Hang-up and the end of a pppd ----

// A real process stands behind the fixture's files; the signal that ends
// it tells whether the service sent SIGTERM (a refused hang-up sends
// nothing, and the test's own SIGKILL then ends it).
TEST_F(RasPppTest, RasPppRaccrocherSignalsTheVeryPppdThatWasListed) {
    struct Cas {
        const char* nom;
        bool lister;
        std::function<void(RasPppTest&, pid_t)> apres; // between listing and hang-up
        DWORD attendu;
        int signal;
    };
    const auto rien = [](RasPppTest&, pid_t) {};
    const std::vector<Cas> cas = {
        {"listed pppd", true, rien, ERROR_SUCCESS, SIGTERM},
        {"never listed", false, rien, ERROR_INVALID_HANDLE, SIGKILL},
        {"its pid taken since by another process", true,
         [](RasPppTest& t, pid_t pid) {
             t.Processus(pid, {"/usr/sbin/pppd", "call", "isp"}, Proc().Debut(1));
         },
         ERROR_INVALID_HANDLE, SIGKILL},
        {"no longer a pppd of root", true,
         [](RasPppTest& t, pid_t pid) {
             t.Processus(pid, {"/usr/sbin/pppd", "call", "isp"}, Proc().Euid(1000));
         },
         ERROR_INVALID_HANDLE, SIGKILL},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        fs::remove_all(Chemin("proc"));
        const pid_t pid = Enfant();
        ASSERT_GT(pid, 0);
        Processus(pid, {"/usr/sbin/pppd", "call", "isp"});
        if (c.lister) {
            ASSERT_EQ(Connexions(), (Liste{{pid, "isp"}}));
        }
        c.apres(*this, pid);
        EXPECT_EQ(RasHangUpA(Handle(pid)), c.attendu);
        if (c.attendu != ERROR_SUCCESS)
            kill(pid, SIGKILL);
        EXPECT_EQ(SignalDeFin(pid), c.signal);
    }
}

// The system refuses the signal (a counter that runs as a user): access
// denied, not a handle that is none.
TEST_F(RasPppTest, RasPppRaccrocherRefusedByTheSystemIsAccessDenied) {
    fs::permissions(root_.Path(), fs::perms::owner_all | fs::perms::others_read |
                                      fs::perms::others_exec | fs::perms::group_read |
                                      fs::perms::group_exec);
    const pid_t pid = Enfant();
    ASSERT_GT(pid, 0);
    Processus(pid, {"/usr/sbin/pppd", "call", "isp"});
    const pid_t utilisateur = fork();
    ASSERT_GE(utilisateur, 0);
    if (utilisateur == 0) {
        // As a user: list, then hang up; the answer is the exit code.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(100);
        DWORD octets = sizeof(RASCONNA), nombre = 0;
        RASCONNA r{};
        r.dwSize = sizeof r;
        if (RasEnumConnectionsA(&r, &octets, &nombre) != ERROR_SUCCESS || nombre != 1)
            _exit(101);
        _exit(static_cast<int>(RasHangUpA(r.hrasconn)));
    }
    int statut = 0;
    ASSERT_EQ(waitpid(utilisateur, &statut, 0), utilisateur);
    ASSERT_TRUE(WIFEXITED(statut));
    EXPECT_EQ(WEXITSTATUS(statut), static_cast<int>(ERROR_ACCESS_DENIED));
    kill(pid, SIGKILL);
    EXPECT_EQ(SignalDeFin(pid), SIGKILL);
}

// The end of a listed pppd is told at once, whatever its files and its
// interface do: here they all stay.
TEST_F(RasPppTest, RasPppNotificationTheEndOfAListedPppdSetsTheEvent) {
    fs::create_directories(Chemin("run"));
    const pid_t pid = Enfant();
    ASSERT_GT(pid, 0);
    Processus(pid, {"/usr/sbin/pppd", "call", "isp"});
    PidFile("ppp0", pid);
    IpcpUp("ppp0");
    const int e = NouvelEvenement();
    Enregistrer(e);
    ASSERT_EQ(Connexions(), (Liste{{pid, "isp"}}));
    kill(pid, SIGKILL);
    EXPECT_TRUE(Lisible(e));
    // Not reaped yet: the fixture still shows it, its pidfd tells the end.
    RASCONNSTATUSA statut{};
    ASSERT_EQ(Statut(pid, statut), ERROR_SUCCESS);
    EXPECT_EQ(statut.rasconnstate, RASCS_Disconnected);
    EXPECT_EQ(Connexions(), Liste{});
    EXPECT_EQ(SignalDeFin(pid), SIGKILL);
}

// Only a test build reads its system under a root of the test's choosing:
// the installed service never signals a process that a variable named.
TEST_F(RasPppTest, RasPppInstalledServiceIgnoresTheRoot) {
    Pair("tavelo-fixture-only");
    const pid_t pid = Enfant();
    ASSERT_GT(pid, 0);
    Processus(pid, {"/usr/sbin/pppd", "call", "tavelo-fixture-only"});
    RasUnloadLibrary();
    setenv("TAVELO_RAS_LIBRARY", RAS_PPP_INSTALLED_PATH, 1);
    ASSERT_TRUE(RasLoadLibrary());
    const std::vector<std::string> entrees = Entrees();
    EXPECT_EQ(std::count(entrees.begin(), entrees.end(), "tavelo-fixture-only"), 0);
    for (const auto& [handle, nom] : Connexions())
        EXPECT_NE(handle, pid) << nom;
    EXPECT_EQ(RasHangUpA(Handle(pid)), ERROR_INVALID_HANDLE);
    kill(pid, SIGKILL);
    EXPECT_EQ(SignalDeFin(pid), SIGKILL);
}

// ---- Dial parameters ----

class RasPppParametresTest : public RasPppTest {
protected:
    // The record filled with a mark, so that untouched fields show.
    static RASDIALPARAMSA Demande(const std::string& nom, DWORD taille = TailleDialParams) {
        RASDIALPARAMSA p;
        std::memset(&p, 'X', sizeof p);
        p.dwSize = taille;
        std::memset(p.szEntryName, 0, sizeof p.szEntryName);
        std::memcpy(p.szEntryName, nom.data(), std::min(nom.size(), sizeof p.szEntryName));
        return p;
    }
};

TEST_F(RasPppParametresTest, RasPppParametresAcceptsTheTwoKnownSizesOnly) {
    Pair("isp", "user jean\n");
    struct Cas {
        DWORD taille;
        DWORD attendu;
    };
    const std::vector<Cas> cas = {
        {TailleDialParams, ERROR_SUCCESS},
        {TailleDialParamsAncienne, ERROR_SUCCESS},
        {0, ERROR_BUFFER_INVALID},
        {1, ERROR_BUFFER_INVALID},
        {TailleDialParams - 4, ERROR_BUFFER_INVALID},
        {TailleDialParams + 1, ERROR_BUFFER_INVALID},
        {TailleDialParamsAncienne - 1, ERROR_BUFFER_INVALID},
        {sizeof(RASENTRYNAMEA), ERROR_BUFFER_INVALID},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.taille);
        // The older layout in a buffer of exactly its size: nothing is
        // written beyond it.
        const size_t octets =
            c.taille == TailleDialParamsAncienne ? c.taille : sizeof(RASDIALPARAMSA);
        std::vector<unsigned char> tampon(octets);
        const RASDIALPARAMSA p = Demande("isp", c.taille);
        std::memcpy(tampon.data(), &p, octets);
        BOOL saved = 7;
        EXPECT_EQ(RasGetEntryDialParamsA(nullptr, reinterpret_cast<RASDIALPARAMSA*>(tampon.data()),
                                         &saved),
                  c.attendu);
        RASDIALPARAMSA lu;
        std::memset(&lu, 0, sizeof lu);
        std::memcpy(&lu, tampon.data(), octets);
        if (c.attendu == ERROR_SUCCESS) {
            EXPECT_EQ(Champ(lu.szUserName, sizeof lu.szUserName), "jean");
            EXPECT_EQ(saved, 0);
        } else {
            EXPECT_EQ(std::memcmp(&lu, &p, octets), 0) << "a refused record is left as it was";
            EXPECT_EQ(saved, 7);
        }
    }
    RASDIALPARAMSA p = Demande("isp");
    BOOL saved = 0;
    EXPECT_EQ(RasGetEntryDialParamsA(nullptr, nullptr, &saved), ERROR_BUFFER_INVALID);
    EXPECT_EQ(RasGetEntryDialParamsA(nullptr, &p, nullptr), ERROR_BUFFER_INVALID);
}

TEST_F(RasPppParametresTest, RasPppParametresANameOutsideThePeersIs623AndReadsNothing) {
    Pair("isp", "user jean\n");
    Pair(".cache", "user cache\n");
    Pair("sous/isp", "user sous\n");
    Fichier("etc/ppp/peers/sous/.cache", "user cache\n");
    Fichier("etc/ppp/dehors", "user intrus\n");
    Fichier("etc/passwd", "user intrus\n");
    const std::string longue(RAS_MaxEntryName + 1, 'i'); // fills the field, no terminator
    for (const std::string& nom :
         {std::string("inconnu"), std::string("../dehors"), std::string("../../passwd"),
          std::string("/etc/passwd"), std::string("sous/../isp"), std::string("sous"),
          std::string(".."), std::string("."), std::string(""), std::string(".cache"), longue}) {
        SCOPED_TRACE("\"" + nom.substr(0, 20) + "\"");
        RASDIALPARAMSA p = Demande(nom);
        const RASDIALPARAMSA avant = p;
        BOOL saved = 7;
        EXPECT_EQ(RasGetEntryDialParamsA(nullptr, &p, &saved), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
        EXPECT_EQ(std::memcmp(&p, &avant, sizeof p), 0);
        EXPECT_EQ(saved, 7);
    }
}

TEST_F(RasPppParametresTest, RasPppParametresFromThePeerFileWithoutTheSecret) {
    const std::string secret = "Tr3sS3cret";
    struct Cas {
        const char* nom;
        std::string pair;
        std::vector<std::pair<std::string, std::string>> fichiers;
        std::string numero;
        std::string utilisateur;
        BOOL enregistre;
    };
    const std::vector<Cas> cas = {
        {"-T in the connect line, pap secret",
         "noauth\nconnect \"/usr/sbin/chat -v -f /etc/chatscripts/pap -T 0836010203\"\n"
         "user \"jean@isp.fr\"\n",
         {{"etc/chatscripts/pap", "# ATDT0000 in a comment\nOK ATDT\\T\n"},
          {"etc/ppp/pap-secrets",
           "# client server secret\n\"jean@isp.fr\" * \"" + secret + "\"\n"}},
         "0836010203",
         "jean@isp.fr",
         1},
        {"ATDT of the chat script, chap secret",
         "connect '/usr/sbin/chat -v -f /etc/chatscripts/isp'\nuser marie\n",
         {{"etc/chatscripts/isp", "ABORT BUSY\n'' ATZ\nOK ATDT0145678901\nCONNECT ''\n"},
          {"etc/ppp/chap-secrets", "marie\t*\t" + secret + "\n"}},
         "0145678901",
         "marie",
         1},
        {"ATDP",
         "connect \"chat -f /etc/chatscripts/p\"\n",
         {{"etc/chatscripts/p", "OK ATDP3612\n"}},
         "3612",
         "",
         0},
        {"atdt in small letters, quoted",
         "connect \"chat -f /etc/chatscripts/p\"\n",
         {{"etc/chatscripts/p", "OK 'atdt0612'\n"}},
         "0612",
         "",
         0},
        {"AtD with pauses",
         "connect \"chat -f /etc/chatscripts/d\"\n",
         {{"etc/chatscripts/d", "OK AtD0,123#\n"}},
         "0,123#",
         "",
         0},
        {"never from a comment of the chat script",
         "connect \"chat -f /etc/chatscripts/c\"\n",
         {{"etc/chatscripts/c", "# OK ATDT0111\n  #ATDT0222\nOK ATZ\n"}},
         "",
         "",
         0},
        {"the chat script inline in the connect line",
         "connect \"/usr/sbin/chat -v -t 30 ABORT BUSY '' ATZ OK ATDT0299887766 CONNECT ''\"\n",
         {},
         "0299887766",
         "",
         0},
        {"inline, with \\T",
         "connect \"/usr/sbin/chat -T 0311 '' ATZ OK 'ATDP\\\\T' CONNECT ''\"\n",
         {},
         "0311",
         "",
         0},
        {"Debian's placeholder number",
         "connect \"/usr/sbin/chat -v -f /etc/chatscripts/pap -T ********\"\n",
         {{"etc/chatscripts/pap", "OK-AT-OK ATDT\\T\n"}},
         "",
         "",
         0},
        {"other lines than connect",
         "#connect \"chat -T 111\"\nconnect-delay 5000\ndisconnect \"chat -T 333\"\n"
         "  connect \"chat -T 222\"\n#user nobody\nuser bob # the login\n",
         {{"etc/ppp/pap-secrets", "#bob * " + secret + "\nalice * " + secret + "\n"}},
         "222",
         "bob",
         0},
        {"a user with a space kept whole",
         "user \"jean dupont\"\n",
         {{"etc/ppp/pap-secrets", "\"jean dupont\" * " + secret + "\n"}},
         "",
         "jean dupont",
         1},
        {"name stands in for user",
         "name jeanne\n",
         {{"etc/ppp/chap-secrets", "jeanne * " + secret + "\n"}},
         "",
         "jeanne",
         1},
        {"user wins over name",
         "user jean\nname jeanne\n",
         {{"etc/ppp/chap-secrets", "jeanne * " + secret + "\n"}},
         "",
         "jean",
         0},
        {"password in the peer file", "user bob\npassword " + secret + "\n", {}, "", "bob", 1},
        {"a secrets line without secret",
         "user bob\n",
         {{"etc/ppp/pap-secrets", "bob *\n"}},
         "",
         "bob",
         0},
        {"a secret for no user",
         "noauth\n",
         {{"etc/ppp/pap-secrets", "* * " + secret + "\n"}},
         "",
         "",
         0},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        fs::remove_all(Chemin("etc"));
        Pair("isp", c.pair);
        for (const auto& [chemin, contenu] : c.fichiers)
            Fichier(chemin, contenu);
        for (const DWORD taille : {TailleDialParams, TailleDialParamsAncienne}) {
            SCOPED_TRACE(taille);
            RASDIALPARAMSA p = Demande("isp", taille);
            BOOL saved = 7;
            ASSERT_EQ(RasGetEntryDialParamsA(nullptr, &p, &saved), ERROR_SUCCESS);
            EXPECT_EQ(Champ(p.szEntryName, sizeof p.szEntryName), "isp");
            EXPECT_EQ(Champ(p.szPhoneNumber, sizeof p.szPhoneNumber), c.numero);
            EXPECT_EQ(Champ(p.szUserName, sizeof p.szUserName), c.utilisateur);
            EXPECT_EQ(Champ(p.szCallbackNumber, sizeof p.szCallbackNumber), "");
            EXPECT_EQ(Champ(p.szDomain, sizeof p.szDomain), "");
            EXPECT_EQ(saved, c.enregistre);
            // The secret never leaves the service.
            EXPECT_TRUE(std::all_of(std::begin(p.szPassword), std::end(p.szPassword),
                                    [](char o) { return o == 0; }));
            const std::string octets(reinterpret_cast<const char*>(&p), taille);
            EXPECT_EQ(octets.find(secret), std::string::npos);
        }
    }
}

TEST_F(RasPppParametresTest, RasPppParametresOfAPeerInASubFolder) {
    Pair("sous/isp", "user sous\n");
    RASDIALPARAMSA p = Demande("sous/isp");
    BOOL saved = 7;
    ASSERT_EQ(RasGetEntryDialParamsA(nullptr, &p, &saved), ERROR_SUCCESS);
    EXPECT_EQ(Champ(p.szUserName, sizeof p.szUserName), "sous");
}

// The counter runs as a user; pppd's files are root's.
TEST_F(RasPppParametresTest, RasPppParametresUnreadableSecretsAreTracedOnce) {
    Pair("isp", "user jean\n");
    Fichier("etc/ppp/pap-secrets", "jean * secret\n");
    Fichier("etc/ppp/chap-secrets", "");
    fs::permissions(Chemin("etc/ppp/pap-secrets"), fs::perms::owner_read | fs::perms::owner_write);
    CommeUtilisateur utilisateur(root_.Path());
    BOOL saved = 7;
    const std::string trace = Trace([&] {
        for (int i = 0; i < 3; ++i) {
            RASDIALPARAMSA p = Demande("isp");
            ASSERT_EQ(RasGetEntryDialParamsA(nullptr, &p, &saved), ERROR_SUCCESS);
        }
    });
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(trace, "ras-ppp: /etc/ppp/pap-secrets cannot be read: whether a password is saved "
                     "is not known\n");
}

TEST_F(RasPppParametresTest, RasPppParametresAClosedPeersFolderIs621) {
    Pair("isp", "user jean\n");
    Pair("prive", "user jean\n");
    fs::permissions(Chemin("etc/ppp/peers/prive"), fs::perms::owner_read);
    Processus(9000001, {"pppd", "call", "isp"});
    struct Cas {
        const char* nom;
        fs::perms droits; // of the peers folder
        std::string entree;
        DWORD attendu;
    };
    const fs::perms ouvert = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
    const std::vector<Cas> cas = {
        {"folder closed", fs::perms::owner_all, "isp", ERROR_CANNOT_OPEN_PHONEBOOK},
        {"folder closed, no such peer", fs::perms::owner_all, "inconnu",
         ERROR_CANNOT_OPEN_PHONEBOOK},
        {"a peer file that is not the user's", ouvert, "prive", ERROR_CANNOT_OPEN_PHONEBOOK},
        {"open folder", ouvert, "isp", ERROR_SUCCESS},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        fs::permissions(Chemin("etc/ppp/peers"), c.droits);
        CommeUtilisateur utilisateur(root_.Path());
        RASDIALPARAMSA p = Demande(c.entree);
        BOOL saved = 7;
        EXPECT_EQ(RasGetEntryDialParamsA(nullptr, &p, &saved), c.attendu);
    }
}

// A peer file that is too large or special is no entry's data, and neither
// the listing nor the dial parameters wait for it or read it whole.
TEST_F(RasPppParametresTest, RasPppParametresLargeAndSpecialFilesAreNoEntries) {
    Pair("isp", "user jean\n");
    Pair("borne", std::string(64 * 1024 - 10, '#') + "\nuser b\n");
    {
        // 1 GiB, sparse: reading it would take its time and memory.
        const int fd = open(Chemin("etc/ppp/peers/enorme").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
        close(fd);
    }
    ASSERT_EQ(mkfifo(Chemin("etc/ppp/peers/fifo").c_str(), 0644), 0);
    Pair("script", "connect \"chat -f /etc/chatscripts/fifo\"\nuser s\n");
    fs::create_directories(Chemin("etc/chatscripts"));
    ASSERT_EQ(mkfifo(Chemin("etc/chatscripts/fifo").c_str(), 0644), 0);
    Fichier("etc/ppp/pap-secrets", "");
    ASSERT_EQ(mkfifo(Chemin("etc/ppp/chap-secrets").c_str(), 0644), 0);

    EXPECT_EQ(Entrees(), (std::vector<std::string>{"borne", "isp", "script"}));
    for (const char* nom : {"enorme", "fifo"}) {
        SCOPED_TRACE(nom);
        RASDIALPARAMSA p = Demande(nom);
        BOOL saved = 7;
        EXPECT_EQ(RasGetEntryDialParamsA(nullptr, &p, &saved), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
    }
    RASDIALPARAMSA p = Demande("script");
    BOOL saved = 7;
    ASSERT_EQ(RasGetEntryDialParamsA(nullptr, &p, &saved), ERROR_SUCCESS);
    EXPECT_EQ(Champ(p.szUserName, sizeof p.szUserName), "s");
    EXPECT_EQ(Champ(p.szPhoneNumber, sizeof p.szPhoneNumber), "");
    EXPECT_EQ(saved, 0);
    p = Demande("borne");
    ASSERT_EQ(RasGetEntryDialParamsA(nullptr, &p, &saved), ERROR_SUCCESS);
    EXPECT_EQ(Champ(p.szUserName, sizeof p.szUserName), "b");
}

// ---- Notification ----

TEST_F(RasPppTest, RasPppNotificationAPidFileMadeInRunSetsTheEvent) {
    fs::create_directories(Chemin("run"));
    const int e = NouvelEvenement();
    ASSERT_EQ(RasConnectionNotificationA(Handle(-1), Evenement(e),
                                         RASCN_Connection | RASCN_Disconnection),
              ERROR_SUCCESS);
    // At once after the registration, as pppd may start at any moment.
    PidFile("ppp0", 9000001);
    EXPECT_TRUE(Lisible(e));
}

TEST_F(RasPppTest, RasPppNotificationAPidFileRemovedFromRunSetsTheEvent) {
    PidFile("ppp0", 9000001);
    const int e = NouvelEvenement();
    ASSERT_EQ(RasConnectionNotificationA(Handle(-1), Evenement(e), RASCN_Disconnection),
              ERROR_SUCCESS);
    ASSERT_TRUE(fs::remove(Chemin("run/ppp0.pid")));
    EXPECT_TRUE(Lisible(e));
}

TEST_F(RasPppTest, RasPppNotificationPidFilesOfPpp25AndRenamedLinks) {
    fs::create_directories(Chemin("run/pppd"));
    const int e = NouvelEvenement();
    Enregistrer(e);
    for (const char* fichier : {"run/pppd/ppp0.pid", "run/pppd/ppp-maison.pid", "run/dsl0.pid"}) {
        SCOPED_TRACE(fichier);
        PoserPidFile(fichier, 9000001);
        EXPECT_TRUE(Lisible(e));
        uint64_t n;
        ASSERT_EQ(read(e, &n, sizeof n), static_cast<ssize_t>(sizeof n));
    }
}

TEST_F(RasPppTest, RasPppNotificationWatchesThePpp25FolderMadeLater) {
    fs::create_directories(Chemin("run"));
    const int e = NouvelEvenement();
    Enregistrer(e);
    fs::create_directories(Chemin("run/pppd"));
    EXPECT_TRUE(Lisible(e));
    uint64_t n;
    ASSERT_EQ(read(e, &n, sizeof n), static_cast<ssize_t>(sizeof n));
    // Watched from its making on, with no registration since.
    PidFileEn("run/pppd/ppp0.pid", 9000001);
    EXPECT_TRUE(Lisible(e));
}

// pppd's other files (resolv.conf of usepeerdns, its database) are no
// start nor end: the event comes from the pid file that follows them alone.
TEST_F(RasPppTest, RasPppNotificationOtherFilesOfPppdRaiseNothing) {
    fs::create_directories(Chemin("run/pppd"));
    const int e = NouvelEvenement();
    Enregistrer(e);
    Fichier("run/pppd/resolv.conf", "nameserver 192.0.2.53\n");
    Fichier("run/pppd2.tdb", "x");
    Fichier("run/pppd/ppp0.pid.tmp", "1\n");
    fs::create_directories(Chemin("run/ppp0.pid.d"));
    PoserPidFile("run/pppd/ppp0.pid", 9000001);
    ASSERT_TRUE(Lisible(e));
    uint64_t n = 0;
    ASSERT_EQ(read(e, &n, sizeof n), static_cast<ssize_t>(sizeof n));
    EXPECT_EQ(n, 1u);
}

// Events lost to a full queue may hide a start or an end: the overflow
// itself sets the event, so that the monitor looks again.
TEST_F(RasPppTest, RasPppNotificationAnOverflowOfThePidFileQueueSetsTheEvent) {
    fs::create_directories(Chemin("run"));
    const int e = EvenementPlein();
    ASSERT_GE(e, 0);
    descripteurs_.push_back(e);
    Enregistrer(e);
    PoserPidFile("run/ppp0.pid", 9000001); // one event: one write, held
    ASSERT_TRUE(EcritureBloquee()) << "the watcher did not stop on the full event";
    // More events than an inotify queue holds (16384 by default), of files
    // that are no pid files and raise nothing by themselves.
    for (int i = 0; i < 7000; ++i) {
        Fichier("run/pile", "");
        fs::remove(Chemin("run/pile"));
    }
    // The write that was stopped, then the overflow's.
    EXPECT_EQ(Ecritures(e, 2), 2u);
}

TEST_F(RasPppTest, RasPppNotificationSurvivesTheCallerClosingItsDescriptor) {
    fs::create_directories(Chemin("run"));
    const int e = NouvelEvenement();
    const int copie = fcntl(e, F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(copie, 0);
    descripteurs_.push_back(copie);
    ASSERT_EQ(RasConnectionNotificationA(Handle(-1), Evenement(e), RASCN_Connection),
              ERROR_SUCCESS);
    Fermer(e);
    // The next descriptor of the test takes the number back.
    PidFile("ppp0", 9000001);
    EXPECT_TRUE(Lisible(copie));
}

TEST_F(RasPppTest, RasPppNotificationWatchesARunFolderMadeAfterAnEarlierRegistration) {
    const int e = NouvelEvenement();
    ASSERT_EQ(RasConnectionNotificationA(Handle(-1), Evenement(e), RASCN_Connection),
              ERROR_SUCCESS);
    fs::create_directories(Chemin("run"));
    // The monitor registers again before each of its waits.
    ASSERT_EQ(RasConnectionNotificationA(Handle(-1), Evenement(e), RASCN_Connection),
              ERROR_SUCCESS);
    PidFile("ppp1", 9000001);
    EXPECT_TRUE(Lisible(e));
}

TEST_F(RasPppTest, RasPppNotificationRefusesADescriptorThatIsNotOpen) {
    const int e = NouvelEvenement();
    Fermer(e);
    EXPECT_EQ(RasConnectionNotificationA(Handle(-1), Evenement(e), RASCN_Connection),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RasConnectionNotificationA(Handle(-1), INVALID_HANDLE_VALUE, RASCN_Connection),
              ERROR_INVALID_HANDLE);
}

TEST_F(RasPppTest, RasPppNotificationRefusesADescriptorThatIsNoEvent) {
    // A file handed over by mistake must never be written to.
    fs::create_directories(Chemin("run"));
    const std::string fichier = Chemin("pas-un-evenement");
    const int fd = open(fichier.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    descripteurs_.push_back(fd);
    EXPECT_EQ(RasConnectionNotificationA(Handle(-1), Evenement(fd), RASCN_Connection),
              ERROR_INVALID_HANDLE);
    PidFile("ppp0", 9000001);
    EXPECT_EQ(fs::file_size(fichier), 0u);
}

} // namespace
