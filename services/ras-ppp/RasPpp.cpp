// The remote-access service over pppd, as a library that the program loads
// at its first remote-access call.
//
//  - Phone-book entries are the peer files of /etc/ppp/peers.
//  - A connection is a running pppd called for a peer ("call NAME" on its
//    command line); its handle is the pid. It is connected once its ppp
//    interface (named by the pid file /run/pppN.pid that pppd writes) is
//    up, and otherwise being set up.
//  - Hanging up sends SIGTERM to that pppd, once it is checked to be one.
//  - Connection notification: netlink link events of ppp interfaces and the
//    pid files that pppd makes and removes in /run set the registered events.
//  - Dial parameters come from the peer file; whether a secret is saved is
//    told, the secret itself never leaves the service.
//
// Every system path lies under $TAVELO_RAS_ROOT when it is set, so that a
// tree of test files can stand in for /etc, /proc, /run and /sys.
#include "platform/RasRecords.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Root() {
    const char* r = std::getenv("TAVELO_RAS_ROOT");
    return r != nullptr ? std::string(r) : std::string();
}

bool Lire(const std::string& chemin, std::string& contenu) {
    // A folder opens as a stream too, and would read as an empty file.
    struct stat st {};
    if (stat(chemin.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(chemin, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream b;
    b << in.rdbuf();
    contenu = b.str();
    return true;
}

// A peer name that stays inside the peers folder.
bool NomPair(const std::string& nom) {
    return !nom.empty() && nom.size() <= static_cast<size_t>(RAS_MaxEntryName) && nom != "." &&
           nom != ".." && nom.find('/') == std::string::npos && nom[0] != '.' &&
           nom.back() != '~' && nom.find(".dpkg-") == std::string::npos;
}

std::vector<std::string> Pairs() {
    std::vector<std::string> noms;
    const std::string dossier = Root() + "/etc/ppp/peers";
    DIR* d = opendir(dossier.c_str());
    if (d == nullptr)
        return noms;
    while (dirent* e = readdir(d)) {
        const std::string nom = e->d_name;
        if (!NomPair(nom))
            continue;
        std::string contenu;
        if (Lire(dossier + "/" + nom, contenu))
            noms.push_back(nom);
    }
    closedir(d);
    std::sort(noms.begin(), noms.end());
    return noms;
}

// The peer that a process's command line calls, when it is a pppd.
bool PairDuProcessus(long pid, std::string& pair) {
    std::string ligne;
    if (!Lire(Root() + "/proc/" + std::to_string(pid) + "/cmdline", ligne))
        return false;
    std::vector<std::string> args;
    size_t debut = 0;
    while (debut < ligne.size()) {
        size_t fin = ligne.find('\0', debut);
        if (fin == std::string::npos)
            fin = ligne.size();
        args.push_back(ligne.substr(debut, fin - debut));
        debut = fin + 1;
    }
    if (args.empty())
        return false;
    const std::string& programme = args[0];
    const size_t barre = programme.rfind('/');
    if ((barre == std::string::npos ? programme : programme.substr(barre + 1)) != "pppd")
        return false;
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "call" && NomPair(args[i + 1])) {
            pair = args[i + 1];
            return true;
        }
    }
    return false;
}

struct Connexion {
    long pid;
    std::string pair;
};

std::vector<Connexion> Connexions() {
    std::vector<Connexion> liste;
    DIR* d = opendir((Root() + "/proc").c_str());
    if (d == nullptr)
        return liste;
    while (dirent* e = readdir(d)) {
        char* fin = nullptr;
        const long pid = std::strtol(e->d_name, &fin, 10);
        if (fin == e->d_name || *fin != '\0' || pid <= 0)
            continue;
        std::string pair;
        if (PairDuProcessus(pid, pair))
            liste.push_back(Connexion{pid, pair});
    }
    closedir(d);
    std::sort(liste.begin(), liste.end(),
              [](const Connexion& a, const Connexion& b) { return a.pid < b.pid; });
    return liste;
}

// The ppp interface of a pppd, from the pid file "pppN.pid" that holds its pid.
std::string Interface(long pid) {
    const std::string dossier = Root() + "/run";
    DIR* d = opendir(dossier.c_str());
    if (d == nullptr)
        return std::string();
    std::string trouvee;
    while (dirent* e = readdir(d)) {
        const std::string nom = e->d_name;
        if (nom.size() < 8 || nom.compare(0, 3, "ppp") != 0 ||
            nom.compare(nom.size() - 4, 4, ".pid") != 0)
            continue;
        const std::string unite = nom.substr(3, nom.size() - 7);
        if (unite.empty() || unite.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string contenu;
        if (Lire(dossier + "/" + nom, contenu) && std::atol(contenu.c_str()) == pid) {
            trouvee = "ppp" + unite;
            break;
        }
    }
    closedir(d);
    return trouvee;
}

bool InterfaceLevee(const std::string& interface) {
    std::string drapeaux;
    if (interface.empty() || !Lire(Root() + "/sys/class/net/" + interface + "/flags", drapeaux))
        return false;
    return (std::strtoul(drapeaux.c_str(), nullptr, 16) & IFF_UP) != 0;
}

// A handle names a pppd that still runs for a peer. A handle beyond the
// range of pids is none: cut to a pid_t it would name another process, or
// a process group.
bool Verifier(HRASCONN connexion, long& pid) {
    pid = static_cast<long>(reinterpret_cast<intptr_t>(connexion));
    std::string pair;
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() && PairDuProcessus(pid, pair);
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
            lien_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
            if (lien_ >= 0) {
                sockaddr_nl adresse{};
                adresse.nl_family = AF_NETLINK;
                adresse.nl_groups = RTMGRP_LINK;
                if (bind(lien_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) {
                    close(lien_);
                    lien_ = -1;
                }
            }
            notif_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            arret_ = eventfd(0, EFD_CLOEXEC);
            thread_ = std::thread([this] { Boucle(); });
        }
        // Every registration watches the pid-file folder of the root of the
        // moment: a folder that was missing at an earlier one is watched once
        // it exists; watching it again is harmless.
        if (notif_ >= 0) {
            const int veille = inotify_add_watch(notif_, (Root() + "/run").c_str(),
                                                 IN_CREATE | IN_DELETE | IN_MOVED_TO |
                                                     IN_MOVED_FROM | IN_CLOSE_WRITE);
            if (veille_ >= 0 && veille != veille_)
                inotify_rm_watch(notif_, veille_);
            veille_ = veille;
        }
        return true;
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
        for (int* fd : {&arret_, &lien_, &notif_})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        veille_ = -1;
        for (const auto& e : evenements_)
            close(e.second);
        evenements_.clear();
    }

private:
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
        for (;;) {
            pollfd p[3] = {{arret_, POLLIN, 0}, {lien, POLLIN, 0}, {notif, POLLIN, 0}};
            if (poll(p, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (p[0].revents != 0)
                break;
            bool changement = false;
            if (p[1].revents != 0)
                changement = LireLiens(lien) || changement;
            if (p[2].revents != 0)
                changement = LirePidFiles(notif) || changement;
            if (changement)
                Signaler();
        }
    }

    // Link events of ppp interfaces.
    static bool LireLiens(int lien) {
        alignas(nlmsghdr) char tampon[8192];
        const ssize_t n = recv(lien, tampon, sizeof tampon, MSG_DONTWAIT);
        if (n <= 0)
            return false;
        bool ppp = false;
        int reste = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(tampon); NLMSG_OK(h, reste);
             h = NLMSG_NEXT(h, reste)) {
            if (h->nlmsg_type != RTM_NEWLINK && h->nlmsg_type != RTM_DELLINK)
                continue;
            auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(h));
            int longueur = static_cast<int>(IFLA_PAYLOAD(h));
            for (auto* a = IFLA_RTA(info); RTA_OK(a, longueur); a = RTA_NEXT(a, longueur)) {
                if (a->rta_type == IFLA_IFNAME &&
                    std::strncmp(static_cast<const char*>(RTA_DATA(a)), "ppp", 3) == 0)
                    ppp = true;
            }
        }
        return ppp;
    }

    // pppd's start and end, through its pid files.
    static bool LirePidFiles(int notif) {
        alignas(inotify_event) char tampon[4096];
        bool ppp = false;
        for (;;) {
            const ssize_t n = read(notif, tampon, sizeof tampon);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n;) {
                auto* e = reinterpret_cast<inotify_event*>(tampon + i);
                if (e->len > 0 && std::strncmp(e->name, "ppp", 3) == 0)
                    ppp = true;
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return ppp;
    }

    std::mutex mutex_;
    std::map<int, int> evenements_;
    std::thread thread_;
    int arret_ = -1;
    int lien_ = -1;   // netlink, link events
    int notif_ = -1;  // inotify, pid files
    int veille_ = -1; // the watch of the pid-file folder
};

Veilleur g_veilleur;

// The phone number of a peer: the "-T" argument of its connect line, or
// the number after ATD in the chat script that the line names with "-f".
std::string Numero(const std::string& pairTexte) {
    std::istringstream lignes(pairTexte);
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        const size_t c = ligne.find("connect");
        if (c == std::string::npos || ligne.find_first_not_of(" \t") != c)
            continue;
        std::istringstream mots(ligne.substr(c + 7));
        std::string mot, precedent, script;
        while (mots >> mot) {
            mot.erase(std::remove(mot.begin(), mot.end(), '"'), mot.end());
            mot.erase(std::remove(mot.begin(), mot.end(), '\''), mot.end());
            if (precedent == "-T")
                return mot;
            if (precedent == "-f")
                script = mot;
            precedent = mot;
        }
        std::string chat;
        if (!script.empty() && script[0] == '/' && Lire(Root() + script, chat)) {
            const size_t atd = chat.find("ATD");
            if (atd != std::string::npos) {
                size_t i = atd + 3;
                if (i < chat.size() && (chat[i] == 'T' || chat[i] == 'P'))
                    ++i;
                std::string numero;
                while (i < chat.size() && std::strchr("0123456789+*#,-", chat[i]) != nullptr)
                    numero += chat[i++];
                return numero;
            }
        }
    }
    return std::string();
}

std::string Utilisateur(const std::string& pairTexte) {
    std::istringstream lignes(pairTexte);
    std::string ligne;
    while (std::getline(lignes, ligne)) {
        std::istringstream mots(ligne);
        std::string mot, valeur;
        if (mots >> mot && mot == "user" && mots >> valeur) {
            if (valeur.size() >= 2 && valeur.front() == '"' && valeur.back() == '"')
                valeur = valeur.substr(1, valeur.size() - 2);
            return valeur;
        }
    }
    return std::string();
}

// Whether pap-secrets or chap-secrets hold a secret for that user; the
// secret is not read into anything that leaves this function.
bool SecretEnregistre(const std::string& utilisateur) {
    if (utilisateur.empty())
        return false;
    for (const char* fichier : {"/etc/ppp/pap-secrets", "/etc/ppp/chap-secrets"}) {
        std::ifstream in(Root() + fichier);
        std::string ligne;
        while (std::getline(in, ligne)) {
            std::istringstream mots(ligne);
            std::string client;
            if (!(mots >> client) || client[0] == '#')
                continue;
            if (client.size() >= 2 && client.front() == '"' && client.back() == '"')
                client = client.substr(1, client.size() - 2);
            std::string serveur, secret;
            if (client == utilisateur && mots >> serveur >> secret && !secret.empty())
                return true;
        }
    }
    return false;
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
    const std::vector<std::string> pairs = Pairs();
    const DWORD besoin = taille * static_cast<DWORD>(pairs.size());
    *nombre = static_cast<DWORD>(pairs.size());
    if (*octets < besoin) {
        *octets = besoin;
        return ERROR_BUFFER_TOO_SMALL;
    }
    auto* base = reinterpret_cast<unsigned char*>(entrees);
    for (size_t i = 0; i < pairs.size(); ++i) {
        unsigned char* record = base + i * taille;
        std::memcpy(record, &taille, sizeof taille);
        EcrireChampRas(record, taille, offsetof(RASENTRYNAMEA, szEntryName), RAS_MaxEntryName + 1,
                       pairs[i]);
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
    const std::vector<Connexion> liste = Connexions();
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
        record.hrasconn = reinterpret_cast<HRASCONN>(static_cast<intptr_t>(liste[i].pid));
        std::snprintf(record.szEntryName, sizeof record.szEntryName, "%s", liste[i].pair.c_str());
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
    long pid;
    if (!Verifier(connexion, pid))
        return ERROR_INVALID_HANDLE;
    RASCONNSTATUSA reponse{};
    reponse.dwSize = statut->dwSize;
    const std::string interface = Interface(pid);
    reponse.rasconnstate = InterfaceLevee(interface) ? RASCS_Connected : RASCS_ConnectDevice;
    std::snprintf(reponse.szDeviceType, sizeof reponse.szDeviceType, "%s", "modem");
    std::snprintf(reponse.szDeviceName, sizeof reponse.szDeviceName, "%s",
                  interface.empty() ? "pppd" : interface.c_str());
    *statut = reponse;
    return ERROR_SUCCESS;
}

__attribute__((visibility("default"))) DWORD RasHangUpA(HRASCONN connexion) {
    long pid;
    // Only a pppd that calls a peer is ever sent the signal.
    if (!Verifier(connexion, pid))
        return ERROR_INVALID_HANDLE;
    return kill(static_cast<pid_t>(pid), SIGTERM) == 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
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
    std::string texte;
    if (!NomPair(nom) || !Lire(Root() + "/etc/ppp/peers/" + nom, texte))
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    const std::string utilisateur = Utilisateur(texte);
    std::snprintf(parametres->szPhoneNumber, sizeof parametres->szPhoneNumber, "%s",
                  Numero(texte).c_str());
    parametres->szCallbackNumber[0] = 0;
    std::snprintf(parametres->szUserName, sizeof parametres->szUserName, "%s", utilisateur.c_str());
    std::memset(parametres->szPassword, 0, sizeof parametres->szPassword);
    parametres->szDomain[0] = 0;
    *motDePasse = SecretEnregistre(utilisateur) ? 1 : 0;
    return ERROR_SUCCESS;
}

} // extern "C"
