// A remote-access service held in memory, scripted by the tests. It keeps
// the record-size rules of the real one: a record of an unknown size is
// refused, a list that does not fit asks for more room with 603.
//
// File mode, for a test that drives a program running in another process:
// when TAVELO_FAKE_RAS_FILE names a file, the entries and the connections
// are that file's, read again at each call when it changed (its inode,
// size or times). One line each:
//     entree NAME
//     connexion NAME HANDLE ETAT
// NAME is the rest of the line, or for a connection all up to the last two
// words; HANDLE is a number other than 0; ETAT a number (decimal or 0x...),
// "connecte" (0x2000) or "deconnecte" (0x2001). Blank lines and lines that
// start with # are skipped; any other line is reported on stderr and
// skipped. A missing file holds nothing. When the file changes, a thread of
// the service that watches its folder sets the events registered by
// RasConnectionNotificationA. Write the file whole and rename it into place.
// A hang-up removes the connection until the file changes again.
#include "tests/fakeras/FakeRas.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Connexion {
    std::string nom;
    uintptr_t handle;
    DWORD etat;
};

struct Parametres {
    std::string numero, utilisateur;
    bool motDePasse = false;
};

struct Etat {
    std::vector<std::string> entrees;
    std::vector<Connexion> connexions;
    std::vector<DWORD> tailles[4] = {{}, {}, {}, {TailleDialParams, TailleDialParamsAncienne}};
    DWORD refus[4] = {ERROR_INVALID_SIZE, ERROR_INVALID_SIZE, ERROR_INVALID_SIZE,
                      ERROR_BUFFER_INVALID};
    DWORD echec[4] = {0, 0, 0, 0};
    std::vector<DWORD> essais[4];
    int raccrochages = 0;
    uintptr_t dernierRaccrochage = 0;
    bool raccrocherRetire = true;
    int notifications = 0;
    std::map<int, int> evenements; // the caller's descriptor -> our duplicate
    void (*avantEnumeration)(void*) = nullptr;
    void* contexte = nullptr;
    void (*avantStatut)(void*) = nullptr;
    void* contexteStatut = nullptr;
    std::map<std::string, Parametres> parametres;
};

std::mutex g_mutex;
Etat g_etat;

// What identifies one version of the file: a rename brings a new inode,
// a rewrite in place new times or size.
struct Signature {
    bool existe = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};

    bool operator==(const Signature& o) const {
        return existe == o.existe && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Signature SignatureDe(const struct stat& st) {
    Signature s;
    s.existe = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

[[maybe_unused]] Signature SignatureActuelle(const std::string& chemin) {
    struct stat st;
    if (stat(chemin.c_str(), &st) != 0)
        return Signature();
    return SignatureDe(st);
}

// The file last read (under g_mutex); empty: none yet.
std::string g_fichierLu;
Signature g_signatureLue;

const char* FichierPilote() {
    const char* f = std::getenv("TAVELO_FAKE_RAS_FILE");
    return f != nullptr && *f != '\0' ? f : nullptr;
}

bool LireNombre(const std::string& mot, unsigned long long& valeur) {
    if (mot.empty() || mot[0] == '-' || mot[0] == '+')
        return false;
    errno = 0;
    char* fin = nullptr;
    valeur = std::strtoull(mot.c_str(), &fin, 0);
    return errno == 0 && fin != nullptr && *fin == '\0';
}

bool LireEtat(const std::string& mot, DWORD& etat) {
    if (mot == "connecte") {
        etat = RASCS_Connected;
        return true;
    }
    if (mot == "deconnecte") {
        etat = RASCS_Disconnected;
        return true;
    }
    unsigned long long v;
    if (!LireNombre(mot, v) || v > 0xFFFFFFFFull)
        return false;
    etat = static_cast<DWORD>(v);
    return true;
}

// One line of the file into the lists; false when it does not read.
bool LireLigne(const std::string& ligne, std::vector<std::string>& entrees,
               std::vector<Connexion>& connexions) {
    struct Mot {
        size_t debut, fin;
    };
    std::vector<Mot> mots;
    const char* const blancs = " \t\r";
    for (size_t i = ligne.find_first_not_of(blancs); i != std::string::npos;) {
        const size_t fin = std::min(ligne.find_first_of(blancs, i), ligne.size());
        mots.push_back(Mot{i, fin});
        i = ligne.find_first_not_of(blancs, fin);
    }
    if (mots.empty() || ligne[mots[0].debut] == '#')
        return true;
    const auto texte = [&](size_t de, size_t a) {
        return ligne.substr(mots[de].debut, mots[a].fin - mots[de].debut);
    };
    const std::string cle = texte(0, 0);
    if (cle == "entree" && mots.size() >= 2) {
        entrees.push_back(texte(1, mots.size() - 1));
        return true;
    }
    if (cle == "connexion" && mots.size() >= 4) {
        const size_t n = mots.size();
        unsigned long long handle;
        DWORD etat;
        if (!LireNombre(texte(n - 2, n - 2), handle) || handle == 0 || handle > UINTPTR_MAX ||
            !LireEtat(texte(n - 1, n - 1), etat))
            return false;
        connexions.push_back(Connexion{texte(1, n - 3), static_cast<uintptr_t>(handle), etat});
        return true;
    }
    return false;
}

// In file mode, takes the file's entries and connections when it changed
// since the last read. Under g_mutex.
void Recharger() {
    const char* chemin = FichierPilote();
    if (chemin == nullptr)
        return;
    FILE* f = std::fopen(chemin, "re");
    struct stat st;
    // The version read is the one open, whatever replaces it meanwhile.
    const Signature s = f != nullptr && fstat(fileno(f), &st) == 0 ? SignatureDe(st) : Signature();
    if (g_fichierLu == chemin && s == g_signatureLue) {
        if (f != nullptr)
            std::fclose(f);
        return;
    }
    g_fichierLu = chemin;
    g_signatureLue = s;
    std::vector<std::string> entrees;
    std::vector<Connexion> connexions;
    if (f != nullptr) {
        std::string ligne;
        int numero = 0;
        for (int c = std::fgetc(f);; c = std::fgetc(f)) {
            if (c != EOF && c != '\n') {
                ligne += static_cast<char>(c);
                continue;
            }
            ++numero;
            if (!LireLigne(ligne, entrees, connexions))
                std::fprintf(stderr, "%s:%d: ligne ignorée : %s\n", chemin, numero, ligne.c_str());
            ligne.clear();
            if (c == EOF)
                break;
        }
        std::fclose(f);
    }
    g_etat.entrees = std::move(entrees);
    g_etat.connexions = std::move(connexions);
}

// Sets every registered event. Under g_mutex.
void SignalerEvenements() {
    const uint64_t un = 1;
    for (const auto& e : g_etat.evenements)
        if (write(e.second, &un, sizeof un) < 0) {
            // A full counter is already signalled.
        }
}

// Watches the folder of the file and signals the events when the file
// changes. Its own lock only: the thread takes g_mutex to signal, so it is
// stopped without g_mutex held.
class Veilleur {
public:
    ~Veilleur() { Arreter(); }

    // Watches the folder of chemin, set up before the call returns, so no
    // change that follows it is missed. Nothing when it watches already.
    void Demarrer(const std::string& chemin) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (thread_.joinable())
            return;
        const size_t barre = chemin.rfind('/');
        const std::string dossier = barre == std::string::npos ? "." : chemin.substr(0, barre + 1);
        const std::string nom = barre == std::string::npos ? chemin : chemin.substr(barre + 1);
        const int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        const int arret = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (inotify < 0 || arret < 0 ||
            inotify_add_watch(inotify, dossier.c_str(),
                              IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE) < 0) {
            std::fprintf(stderr, "%s: surveillance impossible : %s\n", dossier.c_str(),
                         std::strerror(errno));
            if (inotify >= 0)
                close(inotify);
            if (arret >= 0)
                close(arret);
            return;
        }
        arret_ = arret;
        thread_ = std::thread([inotify, arret, nom] { Boucle(inotify, arret, nom); });
    }

    void Arreter() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable())
            return;
        const uint64_t un = 1;
        if (write(arret_, &un, sizeof un) < 0) {
            // Cannot fail on a fresh eventfd.
        }
        thread_.join();
        close(arret_);
        arret_ = -1;
    }

private:
    static void Boucle(int inotify, int arret, const std::string& nom) {
        for (;;) {
            pollfd fds[2] = {{inotify, POLLIN, 0}, {arret, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[1].revents != 0)
                break;
            bool change = false;
            alignas(inotify_event) char tampon[4096];
            for (ssize_t n; (n = read(inotify, tampon, sizeof tampon)) > 0;) {
                for (ssize_t i = 0; i < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(tampon + i);
                    if (e->len > 0 && nom == e->name)
                        change = true;
                    i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
            if (change) {
                std::lock_guard<std::mutex> lock(g_mutex);
                SignalerEvenements();
            }
        }
        close(inotify);
    }

    std::mutex mutex_;
    std::thread thread_;
    int arret_ = -1;
};

// After g_mutex and g_etat, so it stops first when the module goes.
Veilleur g_veilleur;

const DWORD TaillesRecords[4] = {sizeof(RASENTRYNAMEA), sizeof(RASCONNA), sizeof(RASCONNSTATUSA),
                                 sizeof(RASDIALPARAMSA)};

// Records the size tried and tells whether it is accepted.
bool Accepte(int sorte, DWORD taille) {
    g_etat.essais[sorte].push_back(taille);
    const std::vector<DWORD>& t = g_etat.tailles[sorte];
    if (t.empty())
        return taille == TaillesRecords[sorte];
    return std::find(t.begin(), t.end(), taille) != t.end();
}

} // namespace

extern "C" {

DWORD RasEnumEntriesA(const char*, const char*, RASENTRYNAMEA* entrees, DWORD* octets,
                      DWORD* nombre) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Recharger();
    const DWORD taille = entrees->dwSize;
    if (!Accepte(FakeEntrees, taille))
        return g_etat.refus[FakeEntrees];
    if (g_etat.echec[FakeEntrees] != 0)
        return g_etat.echec[FakeEntrees];
    const DWORD besoin = taille * static_cast<DWORD>(g_etat.entrees.size());
    *nombre = static_cast<DWORD>(g_etat.entrees.size());
    if (*octets < besoin) {
        *octets = besoin;
        return ERROR_BUFFER_TOO_SMALL;
    }
    auto* base = reinterpret_cast<unsigned char*>(entrees);
    for (size_t i = 0; i < g_etat.entrees.size(); ++i) {
        unsigned char* record = base + i * taille;
        std::memcpy(record, &taille, std::min<size_t>(taille, sizeof taille));
        EcrireChampRas(record, taille, offsetof(RASENTRYNAMEA, szEntryName), RAS_MaxEntryName + 1,
                       g_etat.entrees[i]);
    }
    *octets = besoin;
    return ERROR_SUCCESS;
}

DWORD RasEnumConnectionsA(RASCONNA* connexions, DWORD* octets, DWORD* nombre) {
    void (*rappel)(void*);
    void* contexte;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        rappel = g_etat.avantEnumeration;
        contexte = g_etat.contexte;
    }
    if (rappel != nullptr)
        rappel(contexte);
    std::lock_guard<std::mutex> lock(g_mutex);
    Recharger();
    const DWORD taille = connexions->dwSize;
    if (!Accepte(FakeConnexions, taille))
        return g_etat.refus[FakeConnexions];
    if (g_etat.echec[FakeConnexions] != 0)
        return g_etat.echec[FakeConnexions];
    const DWORD besoin = taille * static_cast<DWORD>(g_etat.connexions.size());
    *nombre = static_cast<DWORD>(g_etat.connexions.size());
    if (*octets < besoin) {
        *octets = besoin;
        return ERROR_BUFFER_TOO_SMALL;
    }
    auto* base = reinterpret_cast<unsigned char*>(connexions);
    for (size_t i = 0; i < g_etat.connexions.size(); ++i) {
        unsigned char* record = base + i * taille;
        std::memcpy(record, &taille, std::min<size_t>(taille, sizeof taille));
        const HRASCONN h = reinterpret_cast<HRASCONN>(g_etat.connexions[i].handle);
        if (taille >= offsetof(RASCONNA, hrasconn) + sizeof h)
            std::memcpy(record + offsetof(RASCONNA, hrasconn), &h, sizeof h);
        EcrireChampRas(record, taille, offsetof(RASCONNA, szEntryName), RAS_MaxEntryName + 1,
                       g_etat.connexions[i].nom);
    }
    *octets = besoin;
    return ERROR_SUCCESS;
}

DWORD RasGetConnectStatusA(HRASCONN connexion, RASCONNSTATUSA* statut) {
    void (*rappel)(void*);
    void* contexte;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        rappel = g_etat.avantStatut;
        contexte = g_etat.contexteStatut;
    }
    if (rappel != nullptr)
        rappel(contexte);
    std::lock_guard<std::mutex> lock(g_mutex);
    Recharger();
    const DWORD taille = statut->dwSize;
    if (!Accepte(FakeStatut, taille))
        return g_etat.refus[FakeStatut];
    if (g_etat.echec[FakeStatut] != 0)
        return g_etat.echec[FakeStatut];
    for (const Connexion& c : g_etat.connexions) {
        if (c.handle == reinterpret_cast<uintptr_t>(connexion)) {
            // A service fills the whole record of the size it was given.
            std::memset(reinterpret_cast<unsigned char*>(statut) + sizeof(DWORD), 0,
                        taille - sizeof(DWORD));
            if (taille >= offsetof(RASCONNSTATUSA, rasconnstate) + sizeof(RASCONNSTATE))
                std::memcpy(reinterpret_cast<unsigned char*>(statut) +
                                offsetof(RASCONNSTATUSA, rasconnstate),
                            &c.etat, sizeof c.etat);
            return ERROR_SUCCESS;
        }
    }
    return ERROR_INVALID_HANDLE;
}

DWORD RasHangUpA(HRASCONN connexion) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const uintptr_t h = reinterpret_cast<uintptr_t>(connexion);
    ++g_etat.raccrochages;
    g_etat.dernierRaccrochage = h;
    for (size_t i = 0; i < g_etat.connexions.size(); ++i) {
        if (g_etat.connexions[i].handle == h) {
            if (g_etat.raccrocherRetire)
                g_etat.connexions.erase(g_etat.connexions.begin() + static_cast<long>(i));
            return ERROR_SUCCESS;
        }
    }
    return ERROR_INVALID_HANDLE;
}

#ifndef FAKE_SANS_NOTIFICATION
DWORD RasConnectionNotificationA(HRASCONN, HANDLE evenement, DWORD) {
    if (const char* chemin = FichierPilote())
        g_veilleur.Demarrer(chemin);
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_etat.notifications;
    // The caller may close its descriptor and reuse the number: the service
    // keeps a duplicate of its own, replaced when the number comes again.
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(evenement));
    const auto it = g_etat.evenements.find(fd);
    if (it != g_etat.evenements.end())
        close(it->second);
    const int copie = dup(fd);
    if (copie >= 0)
        g_etat.evenements[fd] = copie;
    else
        g_etat.evenements.erase(fd);
    // A change since the last read, before the watch began, is not lost.
    if (const char* chemin = FichierPilote();
        chemin != nullptr && copie >= 0 &&
        (g_fichierLu != chemin || !(SignatureActuelle(chemin) == g_signatureLue))) {
        const uint64_t un = 1;
        if (write(copie, &un, sizeof un) < 0) {
            // A full counter is already signalled.
        }
    }
    return ERROR_SUCCESS;
}
#endif

DWORD RasGetEntryDialParamsA(const char*, RASDIALPARAMSA* parametres, BOOL* motDePasse) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!Accepte(FakeParametres, parametres->dwSize))
        return g_etat.refus[FakeParametres];
    if (g_etat.echec[FakeParametres] != 0)
        return g_etat.echec[FakeParametres];
    const auto it = g_etat.parametres.find(parametres->szEntryName);
    if (it == g_etat.parametres.end())
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    std::snprintf(parametres->szPhoneNumber, sizeof parametres->szPhoneNumber, "%s",
                  it->second.numero.c_str());
    std::snprintf(parametres->szUserName, sizeof parametres->szUserName, "%s",
                  it->second.utilisateur.c_str());
    parametres->szPassword[0] = 0;
    parametres->szDomain[0] = 0;
    *motDePasse = it->second.motDePasse ? 1 : 0;
    return ERROR_SUCCESS;
}

void FakeRas_Reinitialiser() {
    g_veilleur.Arreter();
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& e : g_etat.evenements)
        close(e.second);
    g_etat = Etat();
    g_fichierLu.clear();
    g_signatureLue = Signature();
}

void FakeRas_AjouterEntree(const char* nom) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_etat.entrees.push_back(nom);
}

void FakeRas_AjouterConnexion(const char* nom, uintptr_t handle, DWORD etat) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_etat.connexions.push_back(Connexion{nom, handle, etat});
}

void FakeRas_RetirerConnexions() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_etat.connexions.clear();
}

void FakeRas_FixerEtat(uintptr_t handle, DWORD etat) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Connexion& c : g_etat.connexions)
        if (c.handle == handle)
            c.etat = etat;
}

void FakeRas_AccepterTailles(int sorte, const DWORD* tailles, int nombre) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_etat.tailles[sorte].assign(tailles, tailles + nombre);
}

void FakeRas_FixerRefus(int sorte, DWORD code) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_etat.refus[sorte] = code;
}

void FakeRas_FixerEchec(int sorte, DWORD code) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_etat.echec[sorte] = code;
}

int FakeRas_NombreEssais(int sorte) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<int>(g_etat.essais[sorte].size());
}

DWORD FakeRas_Essai(int sorte, int index) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_etat.essais[sorte].at(static_cast<size_t>(index));
}

void FakeRas_OublierEssais() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& e : g_etat.essais)
        e.clear();
}

int FakeRas_NombreRaccrochages() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_etat.raccrochages;
}

uintptr_t FakeRas_DernierRaccrochage() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_etat.dernierRaccrochage;
}

void FakeRas_RaccrocherRetire(int oui) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_etat.raccrocherRetire = oui != 0;
}

int FakeRas_NombreNotifications() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_etat.notifications;
}

void FakeRas_Signaler() {
    std::lock_guard<std::mutex> lock(g_mutex);
    SignalerEvenements();
}

void FakeRas_FixerAvantEnumeration(void (*rappel)(void*), void* contexte) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_etat.avantEnumeration = rappel;
    g_etat.contexte = contexte;
}

void FakeRas_FixerAvantStatut(void (*rappel)(void*), void* contexte) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_etat.avantStatut = rappel;
    g_etat.contexteStatut = contexte;
}

void FakeRas_FixerParametres(const char* entree, const char* numero, const char* utilisateur,
                             int motDePasse) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_etat.parametres[entree] = Parametres{numero, utilisateur, motDePasse != 0};
}

} // extern "C"
