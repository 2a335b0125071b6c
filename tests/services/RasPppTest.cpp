// The remote-access service over pppd, loaded as the program loads it
// (TAVELO_RAS_LIBRARY), against trees of files under TAVELO_RAS_ROOT that
// stand for /etc/ppp, /proc, /run and /sys: the phone book, the connections
// and their states, the hang-up, the dial parameters and the notification.
// Fixture pids lie above the kernel's pid limit (4194304), so that none can
// be a real process, except where a test starts one to receive a signal.
#include "platform/RemoteAccess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

class RasPppTest : public ::testing::Test {
protected:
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

    // proc/<pid>/cmdline: the arguments, each ended by a zero.
    void Processus(long long pid, const std::vector<std::string>& arguments) const {
        std::string ligne;
        for (const std::string& a : arguments)
            ligne += a + '\0';
        Fichier("proc/" + std::to_string(pid) + "/cmdline", ligne);
    }

    void PidFile(const std::string& interface, long long pid) const {
        Fichier("run/" + interface + ".pid", std::to_string(pid) + "\n");
    }

    void Drapeaux(const std::string& interface, const std::string& drapeaux) const {
        Fichier("sys/class/net/" + interface + "/flags", drapeaux + "\n");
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

    TempDir root_;
    std::vector<int> descripteurs_;
    std::vector<pid_t> enfants_;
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

TEST_F(RasPppTest, RasPppConnexionsAreThePppdsThatCallAPeer) {
    Processus(9000001, {"pppd", "call", "isp"});
    // Numeric order: 10000002 comes after 9000001 although it sorts before as text.
    Processus(10000002, {"/usr/sbin/pppd", "nodetach", "debug", "call", "travail"});
    Processus(9000003, {"/bin/sh", "-c", "pppd call isp"});
    Processus(9000004, {"sshd", "call", "isp"});
    Processus(9000005, {"pppd", "file", "/etc/ppp/options.ttyS0"});
    Processus(9000006, {"pppd", "call"});
    Processus(9000007, {"/usr/sbin/pppd-wrapper", "call", "isp"});
    Processus(9000008, {"pppd", "call", "../../etc/passwd"});
    Processus(9000009, {"pppd", "call", ".isp"});
    Processus(9000010, {"pppd", "call", std::string(RAS_MaxEntryName + 1, 'x')});
    Processus(9000011, {});                         // a kernel thread: empty command line
    fs::create_directories(Chemin("proc/9000012")); // a process gone: no command line
    Processus(0, {"pppd", "call", "isp"});
    Fichier("proc/self/cmdline", std::string("pppd\0call\0isp\0", 14));
    Fichier("proc/9000013x/cmdline", std::string("pppd\0call\0isp\0", 14));

    DWORD acceptee = 0;
    const Appel a = Sonder(acceptee, EnumererConnexions);
    EXPECT_EQ(acceptee, sizeof(RASCONNA));
    ASSERT_EQ(a.resultat, ERROR_SUCCESS);
    EXPECT_EQ(a.octets, 2 * sizeof(RASCONNA));
    using Liste = std::vector<std::pair<long long, std::string>>;
    EXPECT_EQ(ListeConnexions(a), (Liste{{9000001, "isp"}, {10000002, "travail"}}));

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

TEST_F(RasPppTest, RasPppStatutConnectedOnceTheInterfaceOfThePidFileIsUp) {
    const long long pid = 9000001, autre = 9000002;
    struct Cas {
        const char* nom;
        std::vector<std::pair<std::string, long long>> pidFiles;
        std::vector<std::pair<std::string, std::string>> drapeaux;
        RASCONNSTATE attendu;
    };
    const std::vector<Cas> cas = {
        {"interface up", {{"ppp0", pid}}, {{"ppp0", "0x1091"}}, RASCS_Connected},
        {"IFF_UP alone", {{"ppp0", pid}}, {{"ppp0", "0x1"}}, RASCS_Connected},
        {"interface down", {{"ppp0", pid}}, {{"ppp0", "0x1090"}}, RASCS_ConnectDevice},
        {"no interface yet", {{"ppp0", pid}}, {}, RASCS_ConnectDevice},
        {"no pid file yet", {}, {{"ppp0", "0x1091"}}, RASCS_ConnectDevice},
        {"the up one is another pppd's",
         {{"ppp0", autre}, {"ppp1", pid}},
         {{"ppp0", "0x1091"}, {"ppp1", "0x1090"}},
         RASCS_ConnectDevice},
        {"its own unit among others",
         {{"ppp0", autre}, {"ppp12", pid}},
         {{"ppp0", "0x1090"}, {"ppp12", "0x1091"}},
         RASCS_Connected},
        {"files that are no pid file of a unit",
         {{"ppp", pid}, {"pppx", pid}, {"eth0", pid}},
         {{"ppp", "0x1091"}, {"pppx", "0x1091"}, {"eth0", "0x1091"}},
         RASCS_ConnectDevice},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        fs::remove_all(Chemin("run"));
        fs::remove_all(Chemin("sys"));
        Processus(pid, {"/usr/sbin/pppd", "call", "isp"});
        Processus(autre, {"/usr/sbin/pppd", "call", "travail"});
        for (const auto& [interface, p] : c.pidFiles)
            PidFile(interface, p);
        for (const auto& [interface, d] : c.drapeaux)
            Drapeaux(interface, d);
        RASCONNSTATUSA statut{};
        DWORD acceptee = 0;
        ASSERT_EQ(Statut(pid, statut, &acceptee), ERROR_SUCCESS);
        EXPECT_EQ(acceptee, sizeof(RASCONNSTATUSA));
        EXPECT_EQ(statut.dwSize, sizeof(RASCONNSTATUSA));
        EXPECT_EQ(statut.rasconnstate & 0xFFFF, c.attendu);
    }
}

TEST_F(RasPppTest, RasPppStatutAndHangUpRefuseAHandleThatIsNoPppd) {
    Processus(9000001, {"bash", "call", "isp"});
    Processus(9000002, {"pppd", "file", "/etc/ppp/options"});
    // A pppd whose pid, cut to 32 bits, is that of the process 9000003.
    const long long alias = (1LL << 32) + 9000003;
    Processus(alias, {"pppd", "call", "isp"});
    PidFile("ppp0", alias);
    Drapeaux("ppp0", "0x1091");
    struct Cas {
        const char* nom;
        long long handle;
    };
    const std::vector<Cas> cas = {
        {"not a pppd", 9000001},      {"a pppd without call", 9000002},
        {"no such process", 9000004}, {"null", 0},
        {"INVALID_HANDLE_VALUE", -1}, {"beyond the pids", alias},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        RASCONNSTATUSA statut{};
        statut.dwSize = sizeof statut;
        EXPECT_EQ(RasGetConnectStatusA(Handle(c.handle), &statut), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RasHangUpA(Handle(c.handle)), ERROR_INVALID_HANDLE);
    }
}

// ---- Hang-up ----

// A real process stands behind the fixture's command line; the signal that
// ends it tells whether the service sent SIGTERM (a refused hang-up sends
// nothing, and the test's own SIGKILL then ends it).
TEST_F(RasPppTest, RasPppRaccrocherSendsSigtermToAPppdCallingAPeerOnly) {
    struct Cas {
        const char* nom;
        std::vector<std::string> ligne;
        long long decalage; // added to the real pid to make the handle
        DWORD attendu;
        int signal;
    };
    const std::vector<Cas> cas = {
        {"pppd calling a peer", {"/usr/sbin/pppd", "call", "isp"}, 0, ERROR_SUCCESS, SIGTERM},
        {"not a pppd", {"/usr/bin/sleep", "call", "isp"}, 0, ERROR_INVALID_HANDLE, SIGKILL},
        {"pppd without call", {"pppd", "nodetach"}, 0, ERROR_INVALID_HANDLE, SIGKILL},
        {"pppd calling no valid name",
         {"pppd", "call", "../isp"},
         0,
         ERROR_INVALID_HANDLE,
         SIGKILL},
        {"a handle that names it cut to 32 bits",
         {"pppd", "call", "isp"},
         1LL << 32,
         ERROR_INVALID_HANDLE,
         SIGKILL},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const pid_t pid = Enfant();
        ASSERT_GT(pid, 0);
        Processus(pid + c.decalage, c.ligne);
        EXPECT_EQ(RasHangUpA(Handle(pid + c.decalage)), c.attendu);
        if (c.attendu != ERROR_SUCCESS)
            kill(pid, SIGKILL);
        EXPECT_EQ(SignalDeFin(pid), c.signal);
    }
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
    Fichier("etc/ppp/dehors", "user intrus\n");
    Fichier("etc/passwd", "user intrus\n");
    const std::string longue(RAS_MaxEntryName + 1, 'i'); // fills the field, no terminator
    for (const std::string& nom :
         {std::string("inconnu"), std::string("../dehors"), std::string("../../passwd"),
          std::string("/etc/passwd"), std::string("sous/isp"), std::string("sous"),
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
         {{"etc/chatscripts/pap", "OK ATDT\\T\n"},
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
        {"ATD with pauses",
         "connect \"chat -f /etc/chatscripts/d\"\n",
         {{"etc/chatscripts/d", "OK ATD0,123#\n"}},
         "0,123#",
         "",
         0},
        {"other lines than connect",
         "#connect \"chat -T 111\"\nconnect-delay 5000\ndisconnect \"chat -T 333\"\n"
         "  connect \"chat -T 222\"\n#user nobody\nuser bob\n",
         {{"etc/ppp/pap-secrets", "#bob * " + secret + "\nalice * " + secret + "\n"}},
         "222",
         "bob",
         0},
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
