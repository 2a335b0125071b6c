// A remote-access service held in memory, scripted by the tests. It keeps
// the record-size rules of the real one: a record of an unknown size is
// refused, a list that does not fit asks for more room with 603.
#include "tests/fakeras/FakeRas.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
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
    std::map<std::string, Parametres> parametres;
};

std::mutex g_mutex;
Etat g_etat;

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
    std::lock_guard<std::mutex> lock(g_mutex);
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
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& e : g_etat.evenements)
        close(e.second);
    g_etat = Etat();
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
    const uint64_t un = 1;
    for (const auto& e : g_etat.evenements)
        if (write(e.second, &un, sizeof un) < 0) {
            // A full counter is already signalled.
        }
}

void FakeRas_FixerAvantEnumeration(void (*rappel)(void*), void* contexte) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_etat.avantEnumeration = rappel;
    g_etat.contexte = contexte;
}

void FakeRas_FixerParametres(const char* entree, const char* numero, const char* utilisateur,
                             int motDePasse) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_etat.parametres[entree] = Parametres{numero, utilisateur, motDePasse != 0};
}

} // extern "C"
