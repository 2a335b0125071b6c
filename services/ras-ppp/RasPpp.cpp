// The remote-access service over pppd, as a library that the program loads
// at its first remote-access call.
//
//  - Phone-book entries are the peer files of /etc/ppp/peers, and the names
//    of the links that run now.
//  - A connection is a running pppd (command pppd, effective uid 0); its
//    handle is the pid. Its entry is named, in order, after the section of
//    a parent wvdial, the peer of "call NAME", the linkname, the interface.
//  - It is connected once IPCP is up: its interface (found through the pid
//    files of pppd) is up and has a peer address that is not the stand-in
//    of an idle "demand" link. Otherwise it is being set up.
//  - Hanging up sends SIGTERM through a pidfd opened when the pppd was
//    listed, so that only that very process is signalled.
//  - Connection notification: netlink events of PPP links, pppd's pid files
//    in /run and /run/pppd, and the end of any listed pppd set the
//    registered events; a lost event sets them too.
//  - Dial parameters come from the peer file and its chat script; whether a
//    secret is saved is told, the secret itself never leaves the service.
//  - The service has no console of the program to write to: the few things
//    that a user must hear about go to standard error, each once.
//
// Test builds (TAVELO_RAS_FIXTURES) put every system path under
// $TAVELO_RAS_ROOT, so that a tree of test files stands in for /etc, /proc,
// /run and /sys; the installed library always reads the system's own.
#include "platform/RasRecords.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Peer files, chat scripts, secrets and the files of /proc are read up to
// this bound; a larger file is no data of an entry.
constexpr size_t TailleMax = 64 * 1024;

std::string Root() {
#ifdef TAVELO_RAS_FIXTURES
    const char* r = std::getenv("TAVELO_RAS_ROOT");
    return r != nullptr ? std::string(r) : std::string();
#else
    return std::string();
#endif
}

// One line on standard error, once per key until Oublier(key).
std::mutex g_traceMutex;
std::set<std::string> g_tracees;

void TracerUneFois(const std::string& cle, const std::string& texte) {
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        if (!g_tracees.insert(cle).second)
            return;
    }
    const std::string ligne = "ras-ppp: " + texte + "\n";
    if (write(STDERR_FILENO, ligne.data(), ligne.size()) < 0) {
        // Nobody to tell.
    }
}

void Oublier(const std::string& cle) {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_tracees.erase(cle);
}

// A regular file of at most TailleMax bytes, read whole; errno tells why not.
bool Lire(const std::string& chemin, std::string& contenu) {
    // Non-blocking, so that a FIFO put in place of a file does not hang us.
    const int fd = open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(TailleMax)) {
        close(fd);
        errno = EINVAL;
        return false;
    }
    // Files of /proc tell no size: the bound holds while reading too.
    std::string lu(TailleMax + 1, '\0');
    size_t n = 0;
    while (n < lu.size()) {
        const ssize_t r = read(fd, lu.data() + n, lu.size() - n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        n += static_cast<size_t>(r);
    }
    const int erreur = errno;
    close(fd);
    if (n > TailleMax) {
        errno = EINVAL;
        return false;
    }
    errno = erreur;
    lu.resize(n);
    contenu = std::move(lu);
    return true;
}

// ---- Names ----

// Control characters and bytes that are no UTF-8 become '?', and the name
// is cut on a character boundary to fit the record: the same name gives
// the same entry at every run.
std::string Nettoyer(const std::string& nom) {
    std::string propre;
    const auto* o = reinterpret_cast<const unsigned char*>(nom.data());
    const size_t n = nom.size();
    for (size_t i = 0; i < n;) {
        size_t longueur = 0;
        uint32_t code = 0;
        if (o[i] < 0x80) {
            longueur = 1;
            code = o[i];
        } else if (o[i] >= 0xC2 && o[i] <= 0xDF) {
            longueur = 2;
            code = o[i] & 0x1F;
        } else if (o[i] >= 0xE0 && o[i] <= 0xEF) {
            longueur = 3;
            code = o[i] & 0x0F;
        } else if (o[i] >= 0xF0 && o[i] <= 0xF4) {
            longueur = 4;
            code = o[i] & 0x07;
        }
        bool valide = longueur > 0 && i + longueur <= n;
        for (size_t k = 1; valide && k < longueur; ++k) {
            valide = (o[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (o[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode.
        if (valide && ((longueur == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                       (longueur == 4 && (code < 0x10000 || code > 0x10FFFF))))
            valide = false;
        const bool controle = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
        const std::string piece = valide && !controle ? nom.substr(i, longueur) : "?";
        if (propre.size() + piece.size() > static_cast<size_t>(RAS_MaxEntryName))
            break;
        propre += piece;
        i += valide ? longueur : 1;
    }
    return propre;
}

// A file of the peers folder that is a phone-book entry.
bool NomPair(const std::string& nom) {
    return !nom.empty() && nom != "." && nom != ".." && nom.find('/') == std::string::npos &&
           nom[0] != '.' && nom.back() != '~' && nom.find(".dpkg-") == std::string::npos;
}

// A name that "call" accepts, as pppd does: not from the root, no "..".
bool NomAppel(const std::string& nom) {
    if (nom.empty() || nom[0] == '/' || nom.size() > static_cast<size_t>(RAS_MaxEntryName))
        return false;
    size_t debut = 0;
    while (debut <= nom.size()) {
        size_t fin = nom.find('/', debut);
        if (fin == std::string::npos)
            fin = nom.size();
        if (nom.compare(debut, fin - debut, "..") == 0)
            return false;
        debut = fin + 1;
    }
    return true;
}

// ---- Option files of pppd and chat scripts ----

// The words of an options file as pppd reads them: "#" to the end of the
// line is a comment, quotes hold spaces, a backslash takes the next
// character as it is. Chat keeps its backslashes ("\T") for itself.
std::vector<std::string> Mots(const std::string& texte, bool echappements = true) {
    std::vector<std::string> mots;
    size_t i = 0;
    const size_t n = texte.size();
    while (i < n) {
        while (i < n && std::isspace(static_cast<unsigned char>(texte[i])))
            ++i;
        if (i >= n)
            break;
        if (texte[i] == '#') {
            while (i < n && texte[i] != '\n')
                ++i;
            continue;
        }
        std::string mot;
        char guillemet = 0;
        while (i < n && (guillemet != 0 || !std::isspace(static_cast<unsigned char>(texte[i])))) {
            const char c = texte[i++];
            if (echappements && c == '\\' && i < n && guillemet != '\'') {
                mot += texte[i++];
            } else if (guillemet != 0 && c == guillemet) {
                guillemet = 0;
            } else if (guillemet == 0 && (c == '"' || c == '\'')) {
                guillemet = c;
            } else {
                mot += c;
            }
        }
        mots.push_back(mot);
    }
    return mots;
}

// The options of pppd that take a value, so that a value is never read as
// an option of its own.
bool PrendUneValeur(const std::string& option) {
    static const std::set<std::string> options = {"user",
                                                  "name",
                                                  "password",
                                                  "connect",
                                                  "disconnect",
                                                  "init",
                                                  "welcome",
                                                  "remotename",
                                                  "ipparam",
                                                  "linkname",
                                                  "ifname",
                                                  "unit",
                                                  "call",
                                                  "file",
                                                  "mtu",
                                                  "mru",
                                                  "idle",
                                                  "holdoff",
                                                  "maxfail",
                                                  "logfd",
                                                  "logfile",
                                                  "connect-delay",
                                                  "lcp-echo-interval",
                                                  "lcp-echo-failure",
                                                  "ms-dns",
                                                  "ms-wins",
                                                  "plugin",
                                                  "asyncmap",
                                                  "escape",
                                                  "lock",
                                                  "pty",
                                                  "socket",
                                                  "record",
                                                  "netmask",
                                                  "maxconnect",
                                                  "active-filter",
                                                  "pass-filter",
                                                  "chap-interval",
                                                  "pap-timeout",
                                                  "pap-restart",
                                                  "pap-max-authreq",
                                                  "chap-restart",
                                                  "chap-max-challenge",
                                                  "lcp-restart",
                                                  "lcp-max-configure",
                                                  "lcp-max-terminate",
                                                  "lcp-max-failure",
                                                  "ipcp-restart",
                                                  "ipcp-max-configure",
                                                  "ipcp-max-terminate",
                                                  "ipcp-max-failure",
                                                  "domain",
                                                  "speed"};
    return options.count(option) != 0;
}

// What the options of a pppd say about its link.
struct Options {
    std::string appel; // the peer of "call"
    std::string linkname;
    std::string ifname;
    int unite = -1;
    bool demande = false;
};

void LireOptions(const std::vector<std::string>& mots, Options& o, int profondeur);

void LireFichierOptions(const std::string& chemin, Options& o, int profondeur) {
    std::string texte;
    if (profondeur < 4 && Lire(chemin, texte))
        LireOptions(Mots(texte), o, profondeur + 1);
}

void LireOptions(const std::vector<std::string>& mots, Options& o, int profondeur) {
    for (size_t i = 0; i < mots.size(); ++i) {
        const std::string& m = mots[i];
        if (m == "demand") {
            o.demande = true;
            continue;
        }
        if (!PrendUneValeur(m) || i + 1 >= mots.size())
            continue;
        const std::string& v = mots[++i];
        if (m == "call") {
            if (NomAppel(v)) {
                if (o.appel.empty())
                    o.appel = v;
                LireFichierOptions(Root() + "/etc/ppp/peers/" + v, o, profondeur);
            }
        } else if (m == "file") {
            if (!v.empty() && v[0] == '/')
                LireFichierOptions(Root() + v, o, profondeur);
        } else if (m == "linkname") {
            o.linkname = v;
        } else if (m == "ifname") {
            o.ifname = v;
        } else if (m == "unit") {
            char* fin = nullptr;
            const long u = std::strtol(v.c_str(), &fin, 10);
            if (fin != v.c_str() && *fin == '\0' && u >= 0 && u < 100000)
                o.unite = static_cast<int>(u);
        }
    }
}

// ---- Processes ----

struct Processus {
    pid_t pid = 0;
    pid_t parent = 0;
    unsigned long long debut = 0; // start time since boot, in clock ticks
    char etat = '?';
    long euid = -1;
    std::string commande; // Name: of /proc/PID/status
    std::vector<std::string> arguments;
};

std::string Base(const std::string& chemin) {
    const size_t barre = chemin.rfind('/');
    return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}

// A process of /proc; with a program, only one whose first argument names
// it (the listing reads three files only of the few processes that do).
bool LireProcessus(pid_t pid, Processus& p, const char* programme = nullptr) {
    const std::string dossier = Root() + "/proc/" + std::to_string(pid);
    std::string ligne;
    if (!Lire(dossier + "/cmdline", ligne))
        return false;
    p.arguments.clear();
    size_t debut = 0;
    while (debut < ligne.size()) {
        size_t fin = ligne.find('\0', debut);
        if (fin == std::string::npos)
            fin = ligne.size();
        p.arguments.push_back(ligne.substr(debut, fin - debut));
        debut = fin + 1;
    }
    if (programme != nullptr && (p.arguments.empty() || Base(p.arguments[0]) != programme))
        return false;
    std::string stat, statut;
    if (!Lire(dossier + "/stat", stat) || !Lire(dossier + "/status", statut))
        return false;
    // The command in parentheses may hold anything: the fields follow the last ')'.
    const size_t parenthese = stat.rfind(')');
    if (parenthese == std::string::npos)
        return false;
    std::vector<std::string> champs;
    {
        size_t i = parenthese + 1;
        while (i < stat.size()) {
            while (i < stat.size() && stat[i] == ' ')
                ++i;
            const size_t fin = std::min(stat.find(' ', i), stat.size());
            if (fin > i)
                champs.push_back(stat.substr(i, fin - i));
            i = fin;
        }
    }
    // State, parent, ..., start time (the 22nd field of the line).
    if (champs.size() < 20 || champs[0].empty())
        return false;
    p.pid = pid;
    p.etat = champs[0][0];
    p.parent = static_cast<pid_t>(std::strtol(champs[1].c_str(), nullptr, 10));
    p.debut = std::strtoull(champs[19].c_str(), nullptr, 10);
    p.commande.clear();
    p.euid = -1;
    size_t i = 0;
    while (i < statut.size()) {
        const size_t fin = std::min(statut.find('\n', i), statut.size());
        const std::string l = statut.substr(i, fin - i);
        if (l.compare(0, 5, "Name:") == 0) {
            const size_t v = l.find_first_not_of(" \t", 5);
            p.commande = v == std::string::npos ? std::string() : l.substr(v);
        } else if (l.compare(0, 4, "Uid:") == 0) {
            unsigned long reel = 0, effectif = 0;
            if (std::sscanf(l.c_str() + 4, "%lu %lu", &reel, &effectif) == 2)
                p.euid = static_cast<long>(effectif);
        }
        i = fin + 1;
    }
    return true;
}

// pppd runs as root or not at all; a process that only calls itself pppd
// is none, nor one that has ended.
bool EstPppd(const Processus& p) {
    return p.euid == 0 && p.commande == "pppd" && !p.arguments.empty() &&
           Base(p.arguments[0]) == "pppd" && p.etat != 'Z' && p.etat != 'X';
}

// The section that a parent wvdial dials: the sections named on its
// command line, else its default one.
bool SectionWvdial(pid_t parent, std::string& section) {
    Processus w;
    if (parent <= 1 || !LireProcessus(parent, w) || w.arguments.empty() ||
        (Base(w.arguments[0]) != "wvdial" && w.commande != "wvdial"))
        return false;
    section.clear();
    for (size_t i = 1; i < w.arguments.size(); ++i) {
        const std::string& a = w.arguments[i];
        if (a == "-C" || a == "--config") {
            ++i;
            continue;
        }
        if (a.empty() || a[0] == '-')
            continue;
        section += (section.empty() ? "" : " ") + a;
    }
    if (section.empty())
        section = "Dialer Defaults";
    return true;
}

// A name that the kernel could give an interface, and no path.
bool NomInterface(const std::string& nom) {
    return !nom.empty() && nom.size() < IFNAMSIZ && nom != "." && nom != ".." &&
           nom.find('/') == std::string::npos;
}

// The interface of a pppd, from the pid files that pppd writes in /run
// (ppp 2.4) or /run/pppd (ppp 2.5): IFNAME.pid holds the pid, and
// ppp-LINKNAME.pid the pid and then the interface.
std::string Interface(pid_t pid) {
    std::string parLien, parNom;
    for (const char* sous : {"/run", "/run/pppd"}) {
        const std::string dossier = Root() + sous;
        DIR* d = opendir(dossier.c_str());
        if (d == nullptr)
            continue;
        while (dirent* e = readdir(d)) {
            const std::string nom = e->d_name;
            if (nom.size() <= 4 || nom.compare(nom.size() - 4, 4, ".pid") != 0 || nom[0] == '.')
                continue;
            std::string contenu;
            if (!Lire(dossier + "/" + nom, contenu))
                continue;
            char* fin = nullptr;
            const long lu = std::strtol(contenu.c_str(), &fin, 10);
            if (fin == contenu.c_str() || lu != pid)
                continue;
            const std::string base = nom.substr(0, nom.size() - 4);
            if (base.compare(0, 4, "ppp-") == 0) {
                const size_t saut = contenu.find('\n');
                if (saut != std::string::npos) {
                    const size_t finLigne = std::min(contenu.find('\n', saut + 1), contenu.size());
                    const std::string interface = contenu.substr(saut + 1, finLigne - saut - 1);
                    if (NomInterface(interface))
                        parLien = interface;
                }
            } else if (NomInterface(base)) {
                parNom = base;
            }
        }
        closedir(d);
    }
    return !parLien.empty() ? parLien : parNom;
}

// IPCP is up once the kernel has a route to the peer through the interface,
// which it makes when pppd sets the addresses of an interface that is up.
// An idle "demand" link carries the stand-in peer 10.112.112.x of pppd.
RASCONNSTATE EtatLien(const std::string& interface, bool demande) {
    if (!NomInterface(interface))
        return RASCS_ConnectDevice;
    std::string drapeaux;
    if (!Lire(Root() + "/sys/class/net/" + interface + "/flags", drapeaux) ||
        (std::strtoul(drapeaux.c_str(), nullptr, 16) & IFF_UP) == 0)
        return RASCS_ConnectDevice;
    std::string routes;
    if (!Lire(Root() + "/proc/net/route", routes))
        return RASCS_ConnectDevice;
    bool pair = false, attente = false;
    size_t i = routes.find('\n');
    while (i != std::string::npos && i < routes.size()) {
        const size_t fin = std::min(routes.find('\n', i + 1), routes.size());
        char nom[64] = {};
        unsigned long destination = 0, passerelle = 0, masque = 0;
        unsigned flags = 0;
        const std::string l = routes.substr(i + 1, fin - i - 1);
        if (std::sscanf(l.c_str(), "%63s %lx %lx %x %*d %*d %*d %lx", nom, &destination,
                        &passerelle, &flags, &masque) == 5 &&
            interface == nom && masque == 0xFFFFFFFFul) {
            // The file shows addresses in the byte order of the host.
            unsigned char octets[4];
            const uint32_t d = static_cast<uint32_t>(destination);
            std::memcpy(octets, &d, sizeof octets);
            if (demande && octets[0] == 10 && octets[1] == 112 && octets[2] == 112)
                attente = true;
            else
                pair = true;
        }
        i = fin < routes.size() ? fin : std::string::npos;
    }
    if (pair)
        return RASCS_Connected;
    return attente ? RASCS_Disconnected : RASCS_ConnectDevice;
}

struct Lien {
    Processus processus;
    std::string nom;
    RASCONNSTATE etat = RASCS_ConnectDevice;
};

// What the service knows of a pppd: its pid, its options, its interface.
Lien DecrireLien(const Processus& p) {
    Lien l;
    l.processus = p;
    Options o;
    LireOptions(std::vector<std::string>(p.arguments.begin() + 1, p.arguments.end()), o, 0);
    std::string interface = Interface(p.pid);
    if (interface.empty() && NomInterface(o.ifname))
        interface = o.ifname;
    if (interface.empty() && o.unite >= 0)
        interface = "ppp" + std::to_string(o.unite);
    l.etat = EtatLien(interface, o.demande);
    std::string nom;
    if (!SectionWvdial(p.parent, nom)) {
        nom = !o.appel.empty() ? o.appel : !o.linkname.empty() ? o.linkname : interface;
    }
    l.nom = Nettoyer(nom);
    return l;
}

// ---- The pppd seen by the listings ----

int PidfdOuvrir(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool PidfdFini(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Every pppd listed in this run, by pid: its start time tells it from a
// later process of the same pid, and its pidfd tells its end and takes the
// hang-up's signal.
struct Suivi {
    unsigned long long debut = 0;
    int pidfd = -1;
    bool fini = false; // it has ended, or a listing no longer saw it
    bool liste = false;
};

std::mutex g_suivisMutex;
std::map<pid_t, Suivi> g_suivis;
constexpr size_t SuivisMax = 4096;

void ReveillerVeilleur();

// Records the pppd of a listing, and leaves out those whose pidfd tells
// that they have ended; those no longer there lose their pidfd.
void Suivre(std::vector<Lien>& liens) {
    bool change = false;
    {
        std::lock_guard<std::mutex> lock(g_suivisMutex);
        for (auto& [pid, s] : g_suivis)
            s.liste = false;
        for (auto l = liens.begin(); l != liens.end();) {
            const auto [it, nouveau] = g_suivis.try_emplace(l->processus.pid);
            Suivi& s = it->second;
            if (nouveau || s.debut != l->processus.debut || s.fini) {
                if (s.pidfd >= 0)
                    close(s.pidfd);
                s = Suivi{};
                s.debut = l->processus.debut;
                // The pidfd first, then the start time again: the pidfd then
                // holds the very process that was read, or it has ended.
                const int fd = PidfdOuvrir(l->processus.pid);
                Processus relu;
                if (fd >= 0 && (!LireProcessus(l->processus.pid, relu) ||
                                relu.debut != l->processus.debut || PidfdFini(fd))) {
                    close(fd);
                    s.fini = true;
                } else if (fd >= 0) {
                    s.pidfd = fd;
                    change = true;
                }
            } else if (s.pidfd >= 0 && PidfdFini(s.pidfd)) {
                s.fini = true;
            }
            if (s.fini) {
                l = liens.erase(l);
                continue;
            }
            s.liste = true;
            ++l;
        }
        for (auto it = g_suivis.begin(); it != g_suivis.end();) {
            if (!it->second.liste && it->second.pidfd >= 0) {
                close(it->second.pidfd);
                it->second.pidfd = -1;
                it->second.fini = true;
            }
            // Ended ones go when the table is full.
            if (g_suivis.size() > SuivisMax && !it->second.liste)
                it = g_suivis.erase(it);
            else
                ++it;
        }
    }
    if (change)
        ReveillerVeilleur();
}

// The pppd processes of the moment, connected ones first, then by pid.
std::vector<Lien> Liens() {
    std::vector<Lien> liens;
    DIR* d = opendir((Root() + "/proc").c_str());
    if (d != nullptr) {
        while (dirent* e = readdir(d)) {
            char* fin = nullptr;
            const long pid = std::strtol(e->d_name, &fin, 10);
            if (fin == e->d_name || *fin != '\0' || pid <= 0 ||
                pid > std::numeric_limits<pid_t>::max())
                continue;
            Processus p;
            if (!LireProcessus(static_cast<pid_t>(pid), p, "pppd") || !EstPppd(p))
                continue;
            Lien l = DecrireLien(p);
            // Without a name yet it cannot be billed; it is listed once named.
            if (!l.nom.empty())
                liens.push_back(std::move(l));
        }
        closedir(d);
    }
    Suivre(liens);
    std::sort(liens.begin(), liens.end(), [](const Lien& a, const Lien& b) {
        const bool ca = a.etat == RASCS_Connected, cb = b.etat == RASCS_Connected;
        return ca != cb ? ca : a.processus.pid < b.processus.pid;
    });
    return liens;
}

// A handle names a pid; beyond the range of pids it is none: cut to a
// pid_t it would name another process, or a process group.
bool PidDuHandle(HRASCONN connexion, pid_t& pid) {
    const intptr_t v = reinterpret_cast<intptr_t>(connexion);
    if (v <= 0 || v > std::numeric_limits<pid_t>::max())
        return false;
    pid = static_cast<pid_t>(v);
    return true;
}

// ---- Peers ----

std::string DossierPairs() {
    return Root() + "/etc/ppp/peers";
}

// The peer files, without reading any: a regular file of a bounded size
// that the caller may read. False when the folder cannot be read.
bool Pairs(std::vector<std::string>& noms, int& erreur) {
    const std::string dossier = DossierPairs();
    DIR* d = opendir(dossier.c_str());
    if (d == nullptr) {
        erreur = errno;
        return erreur == ENOENT;
    }
    const int dfd = dirfd(d);
    while (dirent* e = readdir(d)) {
        const std::string nom = e->d_name;
        if (!NomPair(nom))
            continue;
        struct stat st {};
        if (fstatat(dfd, nom.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size > static_cast<off_t>(TailleMax) ||
            faccessat(dfd, nom.c_str(), R_OK, AT_EACCESS) != 0)
            continue;
        noms.push_back(Nettoyer(nom));
    }
    closedir(d);
    return true;
}

// The file of an entry: the peer of that name, or the one whose cleaned
// name it is. Empty when none; errno EACCES when the folder is closed.
std::string FichierPair(const std::string& entree) {
    if (!NomAppel(entree)) {
        errno = ENOENT;
        return std::string();
    }
    const std::string dossier = DossierPairs();
    DIR* d = opendir(dossier.c_str());
    if (d == nullptr)
        return std::string();
    std::string trouve;
    while (dirent* e = readdir(d)) {
        const std::string nom = e->d_name;
        if (NomPair(nom) && (nom == entree || (trouve.empty() && Nettoyer(nom) == entree)))
            trouve = nom;
    }
    closedir(d);
    // A peer of a sub-folder, as "call sub/name" reaches it.
    if (trouve.empty() && entree.find('/') != std::string::npos)
        trouve = entree;
    if (trouve.empty())
        errno = ENOENT;
    return trouve.empty() ? trouve : dossier + "/" + trouve;
}

// ---- Dial parameters ----

struct Parametres {
    std::string numero;
    std::string utilisateur;
    bool motDePasse = false; // "password" in the peer file
};

// The number that a chat script dials: the word after ATD, ATDT or ATDP
// in any case; "\T" stands for the -T number of chat.
bool NumeroDuScript(const std::vector<std::string>& mots, const std::string& t,
                    std::string& numero) {
    for (const std::string& mot : mots) {
        if (mot.size() < 3 || std::toupper(static_cast<unsigned char>(mot[0])) != 'A' ||
            std::toupper(static_cast<unsigned char>(mot[1])) != 'T' ||
            std::toupper(static_cast<unsigned char>(mot[2])) != 'D')
            continue;
        size_t i = 3;
        if (i < mot.size() && std::strchr("TtPp", mot[i]) != nullptr)
            ++i;
        const std::string reste = mot.substr(i);
        if (reste.compare(0, 2, "\\T") == 0) {
            numero = t;
            return true;
        }
        numero.clear();
        for (const char c : reste) {
            if (std::strchr("0123456789+*#,-wW@!", c) == nullptr)
                break;
            numero += c;
        }
        return true;
    }
    return false;
}

// The words of a chat script file: lines that begin with '#' are comments.
std::vector<std::string> MotsDeScript(const std::string& texte) {
    std::string sans;
    size_t i = 0;
    while (i < texte.size()) {
        const size_t fin = std::min(texte.find('\n', i), texte.size());
        const std::string ligne = texte.substr(i, fin - i);
        const size_t debut = ligne.find_first_not_of(" \t");
        if (debut == std::string::npos || ligne[debut] != '#')
            sans += ligne + "\n";
        i = fin + 1;
    }
    return Mots(sans, false);
}

// The phone number of a connect line that runs chat: from its script
// (a file "-f", or the words of the line itself), else its "-T".
std::string Numero(const std::string& connect) {
    const std::vector<std::string> mots = Mots(connect);
    size_t i = 0;
    while (i < mots.size() && Base(mots[i]) != "chat")
        ++i;
    if (i >= mots.size())
        return std::string();
    std::string fichier, t;
    std::vector<std::string> script;
    for (++i; i < mots.size(); ++i) {
        const std::string& m = mots[i];
        if ((m == "-f" || m == "-T" || m == "-U" || m == "-t" || m == "-r") &&
            i + 1 < mots.size()) {
            const std::string& v = mots[++i];
            if (m == "-f")
                fichier = v;
            else if (m == "-T")
                t = v;
        } else if (m.size() >= 2 && m[0] == '-' && script.empty()) {
            continue; // -v, -V, -s, -S, -e, -E
        } else {
            script.push_back(m);
        }
    }
    std::string numero;
    std::string texte;
    if (!fichier.empty() && fichier[0] == '/' && Lire(Root() + fichier, texte) &&
        NumeroDuScript(MotsDeScript(texte), t, numero)) {
    } else if (!NumeroDuScript(script, t, numero)) {
        numero = t;
    }
    // Debian's peer file holds stars until the user writes the number.
    if (!numero.empty() && numero.find_first_not_of('*') == std::string::npos)
        numero.clear();
    return numero;
}

Parametres LireParametres(const std::string& texte) {
    Parametres p;
    std::string user, name;
    bool avecUser = false, avecName = false;
    const std::vector<std::string> mots = Mots(texte);
    for (size_t i = 0; i < mots.size(); ++i) {
        const std::string& m = mots[i];
        if (!PrendUneValeur(m) || i + 1 >= mots.size())
            continue;
        const std::string& v = mots[++i];
        if (m == "user") {
            user = v;
            avecUser = true;
        } else if (m == "name") {
            name = v;
            avecName = true;
        } else if (m == "password") {
            p.motDePasse = true;
        } else if (m == "connect") {
            p.numero = Numero(v);
        }
    }
    p.utilisateur = avecUser ? user : avecName ? name : std::string();
    return p;
}

// Whether pap-secrets or chap-secrets hold a secret for that user; the
// secret is not kept. Neither file read: the trace says so once.
bool SecretEnregistre(const std::string& utilisateur) {
    if (utilisateur.empty())
        return false;
    std::vector<std::string> illisibles;
    for (const char* fichier : {"/etc/ppp/pap-secrets", "/etc/ppp/chap-secrets"}) {
        std::string texte;
        if (!Lire(Root() + fichier, texte)) {
            if (errno == EACCES || errno == EPERM)
                illisibles.push_back(fichier);
            continue;
        }
        size_t i = 0;
        while (i < texte.size()) {
            const size_t fin = std::min(texte.find('\n', i), texte.size());
            const std::vector<std::string> mots = Mots(texte.substr(i, fin - i));
            if (mots.size() >= 3 && mots[0] == utilisateur && !mots[2].empty())
                return true;
            i = fin + 1;
        }
    }
    for (const std::string& f : illisibles)
        TracerUneFois("secrets " + f,
                      f + " cannot be read: whether a password is saved is not known");
    return false;
}

// ---- Notification ----

class Veilleur {
public:
    ~Veilleur() { Arreter(); }

    // False when the descriptor is not open.
    bool Enregistrer(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The caller may close its descriptor and reuse the number: the
        // service keeps a duplicate, replaced when the number comes again.
        const auto it = evenements_.find(fd);
        if (it != evenements_.end()) {
            close(it->second);
            evenements_.erase(it);
        }
        const int copie = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copie < 0)
            return false;
        evenements_[fd] = copie;
        // The sources are watched before the registration returns, so that
        // a change right after it is not lost to the thread's start.
        if (!thread_.joinable()) {
            lien_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
            if (lien_ >= 0) {
                sockaddr_nl adresse{};
                adresse.nl_family = AF_NETLINK;
                // Links, and the addresses that IPCP sets.
                adresse.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
                if (bind(lien_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) {
                    close(lien_);
                    lien_ = -1;
                }
            }
            notif_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            arret_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            reveil_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            thread_ = std::thread([this] { Boucle(); });
        }
        // Every registration watches the pid-file folders of the root of the
        // moment: a folder that was missing at an earlier one is watched once
        // it exists; watching it again is harmless.
        racine_ = Root();
        if (notif_ >= 0) {
            Veiller(racine_ + "/run", veilleRun_);
            Veiller(racine_ + "/run/pppd", veillePppd_);
        }
        return true;
    }

    void Reveiller() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reveil_ >= 0) {
            const uint64_t un = 1;
            if (write(reveil_, &un, sizeof un) < 0) {
                // Already pending.
            }
        }
    }

    void Arreter() {
        std::thread t;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!thread_.joinable())
                return;
            const uint64_t un = 1;
            if (write(arret_, &un, sizeof un) < 0) {
            }
            t = std::move(thread_);
        }
        t.join();
        std::lock_guard<std::mutex> lock(mutex_);
        for (int* fd : {&arret_, &reveil_, &lien_, &notif_})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        veilleRun_ = veillePppd_ = -1;
        for (const auto& e : evenements_)
            close(e.second);
        evenements_.clear();
    }

private:
    static constexpr uint32_t Masque =
        IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE;

    void Veiller(const std::string& dossier, int& veille) {
        const int nouvelle = inotify_add_watch(notif_, dossier.c_str(), Masque | IN_ONLYDIR);
        if (veille >= 0 && nouvelle != veille)
            inotify_rm_watch(notif_, veille);
        veille = nouvelle;
    }

    void Signaler() {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t un = 1;
        for (const auto& e : evenements_)
            if (write(e.second, &un, sizeof un) < 0) {
                // An event already set stays set.
            }
    }

    // The descriptors are made before the thread and closed after it.
    void Boucle() {
        const int lien = lien_;
        const int notif = notif_;
        const int reveil = reveil_;
        for (;;) {
            std::vector<pollfd> p = {
                {arret_, POLLIN, 0}, {reveil, POLLIN, 0}, {lien, POLLIN, 0}, {notif, POLLIN, 0}};
            std::vector<pid_t> pids;
            {
                std::lock_guard<std::mutex> lock(g_suivisMutex);
                for (const auto& [pid, s] : g_suivis)
                    if (s.pidfd >= 0 && !s.fini) {
                        p.push_back({s.pidfd, POLLIN, 0});
                        pids.push_back(pid);
                    }
            }
            if (poll(p.data(), p.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (p[0].revents != 0)
                break;
            bool changement = false;
            if (p[1].revents != 0) {
                uint64_t n;
                if (read(reveil, &n, sizeof n) < 0) {
                }
            }
            if (p[2].revents != 0)
                changement = LireLiens(lien) || changement;
            if (p[3].revents != 0)
                changement = LirePidFiles(notif) || changement;
            for (size_t i = 4; i < p.size(); ++i) {
                if (p[i].revents == 0)
                    continue;
                changement = true;
                std::lock_guard<std::mutex> lock(g_suivisMutex);
                const auto it = g_suivis.find(pids[i - 4]);
                if (it != g_suivis.end() && it->second.pidfd == p[i].fd)
                    it->second.fini = true;
            }
            if (changement)
                Signaler();
        }
    }

    static bool EstPpp(int index) {
        char nom[IF_NAMESIZE] = {};
        if (if_indextoname(static_cast<unsigned>(index), nom) == nullptr)
            return false;
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return false;
        ifreq ifr{};
        std::memcpy(ifr.ifr_name, nom, sizeof nom);
        const bool ppp =
            ioctl(s, SIOCGIFHWADDR, &ifr) == 0 && ifr.ifr_hwaddr.sa_family == ARPHRD_PPP;
        close(s);
        return ppp;
    }

    // Events of PPP links and of their addresses; a lost one counts as one.
    static bool LireLiens(int lien) {
        alignas(nlmsghdr) char tampon[16384];
        bool ppp = false;
        for (;;) {
            const ssize_t n = recv(lien, tampon, sizeof tampon, MSG_DONTWAIT);
            if (n < 0 && errno == ENOBUFS)
                return true;
            if (n <= 0)
                return ppp;
            int reste = static_cast<int>(n);
            for (auto* h = reinterpret_cast<nlmsghdr*>(tampon); NLMSG_OK(h, reste);
                 h = NLMSG_NEXT(h, reste)) {
                if (h->nlmsg_type == RTM_NEWLINK || h->nlmsg_type == RTM_DELLINK) {
                    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
                    if (info->ifi_type == ARPHRD_PPP)
                        ppp = true;
                } else if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR) {
                    const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
                    if (EstPpp(static_cast<int>(info->ifa_index)))
                        ppp = true;
                }
            }
        }
    }

    // pppd's pid files come and go; a lost event counts as one.
    bool LirePidFiles(int notif) {
        alignas(inotify_event) char tampon[4096];
        bool ppp = false;
        for (;;) {
            const ssize_t n = read(notif, tampon, sizeof tampon);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n;) {
                auto* e = reinterpret_cast<inotify_event*>(tampon + i);
                const size_t longueur = e->len > 0 ? strnlen(e->name, e->len) : 0;
                const std::string nom(e->name, longueur);
                if ((e->mask & IN_Q_OVERFLOW) != 0)
                    ppp = true;
                else if (longueur > 4 && nom.compare(longueur - 4, 4, ".pid") == 0 &&
                         (e->mask & IN_ISDIR) == 0)
                    ppp = true;
                else if (nom == "pppd" && (e->mask & IN_ISDIR) != 0) {
                    // ppp 2.5 makes its folder at its first start.
                    std::lock_guard<std::mutex> lock(mutex_);
                    Veiller(racine_ + "/run/pppd", veillePppd_);
                    ppp = true;
                }
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return ppp;
    }

    std::mutex mutex_;
    std::map<int, int> evenements_;
    std::string racine_; // of the last registration
    std::thread thread_;
    int arret_ = -1;
    int reveil_ = -1;     // the set of pidfds changed
    int lien_ = -1;       // netlink, link events
    int notif_ = -1;      // inotify, pid files
    int veilleRun_ = -1;  // the watch of /run
    int veillePppd_ = -1; // the watch of /run/pppd
};

Veilleur g_veilleur;

void ReveillerVeilleur() {
    g_veilleur.Reveiller();
}

// The service writes to what it is given: only ever to an event.
bool EstUnEvenement(int fd) {
    char cible[64];
    const std::string lien = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(lien.c_str(), cible, sizeof cible - 1);
    return n > 0 && std::string(cible, static_cast<size_t>(n)) == "anon_inode:[eventfd]";
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) DWORD
RasEnumEntriesA(const char*, const char*, RASENTRYNAMEA* entrees, DWORD* octets, DWORD* nombre) {
    if (entrees == nullptr || octets == nullptr || nombre == nullptr)
        return ERROR_BUFFER_INVALID;
    const DWORD taille = entrees->dwSize;
    if (taille != sizeof(RASENTRYNAMEA))
        return ERROR_INVALID_SIZE;
    if (*octets < taille)
        return ERROR_BUFFER_INVALID;
    std::vector<std::string> noms;
    int erreur = 0;
    if (Pairs(noms, erreur)) {
        Oublier("pairs");
    } else {
        TracerUneFois("pairs", DossierPairs().substr(Root().size()) +
                                   " cannot be read: " + std::strerror(erreur));
    }
    // The links of the moment are entries too, so that each can have an account.
    for (const Lien& l : Liens())
        noms.push_back(l.nom);
    std::sort(noms.begin(), noms.end());
    noms.erase(std::unique(noms.begin(), noms.end()), noms.end());
    const DWORD besoin = taille * static_cast<DWORD>(noms.size());
    *nombre = static_cast<DWORD>(noms.size());
    if (*octets < besoin) {
        *octets = besoin;
        return ERROR_BUFFER_TOO_SMALL;
    }
    auto* base = reinterpret_cast<unsigned char*>(entrees);
    for (size_t i = 0; i < noms.size(); ++i) {
        unsigned char* record = base + i * taille;
        std::memcpy(record, &taille, sizeof taille);
        EcrireChampRas(record, taille, offsetof(RASENTRYNAMEA, szEntryName), RAS_MaxEntryName + 1,
                       noms[i]);
    }
    *octets = besoin;
    return ERROR_SUCCESS;
}

__attribute__((visibility("default"))) DWORD RasEnumConnectionsA(RASCONNA* connexions,
                                                                 DWORD* octets, DWORD* nombre) {
    if (connexions == nullptr || octets == nullptr || nombre == nullptr)
        return ERROR_BUFFER_INVALID;
    const DWORD taille = connexions->dwSize;
    if (taille != sizeof(RASCONNA))
        return ERROR_INVALID_SIZE;
    if (*octets < taille)
        return ERROR_BUFFER_INVALID;
    const std::vector<Lien> liste = Liens();
    const DWORD besoin = taille * static_cast<DWORD>(liste.size());
    *nombre = static_cast<DWORD>(liste.size());
    if (*octets < besoin) {
        *octets = besoin;
        return ERROR_BUFFER_TOO_SMALL;
    }
    auto* base = reinterpret_cast<unsigned char*>(connexions);
    for (size_t i = 0; i < liste.size(); ++i) {
        RASCONNA record{};
        record.dwSize = taille;
        record.hrasconn = reinterpret_cast<HRASCONN>(static_cast<intptr_t>(liste[i].processus.pid));
        std::snprintf(record.szEntryName, sizeof record.szEntryName, "%s", liste[i].nom.c_str());
        std::snprintf(record.szDeviceType, sizeof record.szDeviceType, "%s", "modem");
        std::snprintf(record.szDeviceName, sizeof record.szDeviceName, "%s", "pppd");
        std::memcpy(base + i * taille, &record, sizeof record);
    }
    *octets = besoin;
    return ERROR_SUCCESS;
}

__attribute__((visibility("default"))) DWORD RasGetConnectStatusA(HRASCONN connexion,
                                                                  RASCONNSTATUSA* statut) {
    if (statut == nullptr)
        return ERROR_BUFFER_INVALID;
    if (statut->dwSize != sizeof(RASCONNSTATUSA))
        return ERROR_INVALID_SIZE;
    pid_t pid;
    if (!PidDuHandle(connexion, pid))
        return ERROR_INVALID_HANDLE;
    bool connu = false;
    Suivi suivi;
    {
        std::lock_guard<std::mutex> lock(g_suivisMutex);
        const auto it = g_suivis.find(pid);
        if (it != g_suivis.end()) {
            connu = true;
            suivi = it->second;
            // Read under the lock: the listing may close it.
            suivi.fini = suivi.fini || (suivi.pidfd >= 0 && PidfdFini(suivi.pidfd));
        }
    }
    Processus p;
    bool vivant = LireProcessus(pid, p) && EstPppd(p);
    if (connu && (suivi.fini || p.debut != suivi.debut))
        vivant = false;
    RASCONNSTATUSA reponse{};
    reponse.dwSize = statut->dwSize;
    std::snprintf(reponse.szDeviceType, sizeof reponse.szDeviceType, "%s", "modem");
    std::snprintf(reponse.szDeviceName, sizeof reponse.szDeviceName, "%s", "pppd");
    if (!vivant) {
        // A pppd listed once and gone since has hung up; any other handle is none.
        if (!connu)
            return ERROR_INVALID_HANDLE;
        reponse.rasconnstate = RASCS_Disconnected;
    } else {
        reponse.rasconnstate = DecrireLien(p).etat;
    }
    *statut = reponse;
    return ERROR_SUCCESS;
}

__attribute__((visibility("default"))) DWORD RasHangUpA(HRASCONN connexion) {
    pid_t pid;
    if (!PidDuHandle(connexion, pid))
        return ERROR_INVALID_HANDLE;
    Processus p;
    if (!LireProcessus(pid, p) || !EstPppd(p))
        return ERROR_INVALID_HANDLE;
    // Only the very pppd that a listing saw: through its pidfd, never by a
    // pid that another process may have taken since.
    std::lock_guard<std::mutex> lock(g_suivisMutex);
    const auto it = g_suivis.find(pid);
    if (it == g_suivis.end() || it->second.pidfd < 0 || it->second.debut != p.debut ||
        PidfdFini(it->second.pidfd))
        return ERROR_INVALID_HANDLE;
    if (syscall(SYS_pidfd_send_signal, it->second.pidfd, SIGTERM, nullptr, 0) == 0)
        return ERROR_SUCCESS;
    return errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
}

__attribute__((visibility("default"))) DWORD RasConnectionNotificationA(HRASCONN, HANDLE evenement,
                                                                        DWORD) {
    const intptr_t fd = reinterpret_cast<intptr_t>(evenement);
    if (fd < 0 || fd > std::numeric_limits<int>::max() || !EstUnEvenement(static_cast<int>(fd)) ||
        !g_veilleur.Enregistrer(static_cast<int>(fd)))
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

__attribute__((visibility("default"))) DWORD
RasGetEntryDialParamsA(const char*, RASDIALPARAMSA* parametres, BOOL* motDePasse) {
    if (parametres == nullptr || motDePasse == nullptr)
        return ERROR_BUFFER_INVALID;
    if (parametres->dwSize != TailleDialParams && parametres->dwSize != TailleDialParamsAncienne)
        return ERROR_BUFFER_INVALID;
    const std::string nom(parametres->szEntryName,
                          strnlen(parametres->szEntryName, sizeof parametres->szEntryName));
    // A closed folder (the user is not in group dip) is a phone book that
    // cannot be opened, not an entry that is missing.
    const int dossier = open(DossierPairs().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dossier < 0)
        return errno == ENOENT ? ERROR_CANNOT_FIND_PHONEBOOK_ENTRY : ERROR_CANNOT_OPEN_PHONEBOOK;
    close(dossier);
    const std::string fichier = FichierPair(nom);
    std::string texte;
    if (fichier.empty() || !Lire(fichier, texte))
        return errno == EACCES ? ERROR_CANNOT_OPEN_PHONEBOOK : ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    const Parametres lus = LireParametres(texte);
    std::snprintf(parametres->szPhoneNumber, sizeof parametres->szPhoneNumber, "%s",
                  lus.numero.c_str());
    parametres->szCallbackNumber[0] = 0;
    std::snprintf(parametres->szUserName, sizeof parametres->szUserName, "%s",
                  lus.utilisateur.c_str());
    std::memset(parametres->szPassword, 0, sizeof parametres->szPassword);
    parametres->szDomain[0] = 0;
    *motDePasse = lus.motDePasse || SecretEnregistre(lus.utilisateur) ? 1 : 0;
    return ERROR_SUCCESS;
}

} // extern "C"
