#include "monitor/AccesRas.h"

#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Console.h"
#include "monitor/Surveillance.h"
#include "platform/Registry.h"
#include "platform/RemoteAccess.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

std::atomic<bool> ModeSimulation{false};
std::atomic<int> TailleConnexionRas{1};
std::atomic<int> TailleStatutRas{1};

namespace {

// The work buffer: exactly as many bytes as it was given, so that a write
// past its end is a fault the memory checker sees.
class TTampon {
public:
    explicit TTampon(size_t taille) { Allouer(taille); }
    void Allouer(size_t taille) {
        octets_.reset(new unsigned char[taille]());
        taille_ = taille;
    }
    unsigned char* data() { return octets_.get(); }
    const unsigned char* data() const { return octets_.get(); }
    size_t size() const { return taille_; }
    unsigned char operator[](size_t i) const { return octets_[i]; }

private:
    std::unique_ptr<unsigned char[]> octets_;
    size_t taille_ = 0;
};

// The record sizes are not known in advance: each is tried from a start
// size up, until the service answers something other than "size refused"
// (632) or "buffer refused" (610). The accepted size is the last one tried.
template <typename Appel> DWORD Sonder(DWORD& taille, Appel appel) {
    DWORD resultat = ERROR_INVALID_SIZE;
    DWORD s = taille;
    while (s < static_cast<DWORD>(TailleTamponRas)) {
        resultat = appel(s);
        ++s;
        if (resultat != ERROR_INVALID_SIZE && resultat != ERROR_BUFFER_INVALID)
            break;
    }
    taille = s - 1;
    return resultat;
}

// One record of the accepted size did not hold the list: the buffer grows
// to what the service asked for and the call is made once more.
template <typename Appel> DWORD Agrandir(TTampon& tampon, DWORD taille, DWORD octets, Appel appel) {
    if (octets < taille || octets > TailleTamponRasMax)
        return ERROR_BUFFER_TOO_SMALL;
    try {
        // The status call reuses the buffer with sizes up to 511: it never
        // becomes smaller than at the start.
        tampon.Allouer(std::max<size_t>(octets, TailleTamponRas));
    } catch (const std::bad_alloc&) {
        return ERROR_BUFFER_TOO_SMALL;
    }
    std::memcpy(tampon.data(), &taille, sizeof taille);
    return appel(octets);
}

// The text field at an offset of record i, read no further than the
// record, the buffer or the field's length; the service is not trusted to
// end it with a zero.
std::string Texte(const TTampon& tampon, size_t debut, DWORD taille, size_t champ,
                  size_t longueur) {
    const size_t fin = std::min({debut + taille, tampon.size(), debut + champ + longueur});
    std::string texte;
    for (size_t i = debut + champ; i < fin && tampon[i] != 0; ++i)
        texte += static_cast<char>(tampon[i]);
    return texte;
}

} // namespace

void TConnexion::EnumererEntrees() {
    TTampon tampon(TailleTamponRas);
    DWORD taille = 1;
    DWORD octets = 0, nombre = 0;
    DWORD resultat = Sonder(taille, [&](DWORD s) {
        std::memcpy(tampon.data(), &s, sizeof s);
        octets = s;
        nombre = 0;
        return RasEnumEntriesA(nullptr, nullptr, reinterpret_cast<RASENTRYNAMEA*>(tampon.data()),
                               &octets, &nombre);
    });
    if (resultat == ERROR_BUFFER_TOO_SMALL)
        resultat = Agrandir(tampon, taille, octets, [&](DWORD n) {
            octets = n;
            nombre = 0;
            return RasEnumEntriesA(nullptr, nullptr,
                                   reinterpret_cast<RASENTRYNAMEA*>(tampon.data()), &octets,
                                   &nombre);
        });
    if (resultat == ERROR_SUCCESS && taille > 0) {
        const size_t records = std::min<size_t>(nombre, tampon.size() / taille);
        for (size_t i = 0; i < records; ++i) {
            const std::string nom =
                Texte(tampon, i * taille, taille, offsetof(RASENTRYNAMEA, szEntryName),
                      RAS_MaxEntryName + 1);
            // A record without a name names no entry that could be dialled
            // or told apart from another.
            if (!nom.empty())
                Trouver(nom.c_str());
        }
    } else if (TraceActive) {
        Console.Printf("Pas de connexion");
    }

    try {
        TRegistry registre;
        registre.SetRootKey(HKEY_CURRENT_USER);
        if (registre.OpenKeyReadOnly("RemoteAccess\\Addresses")) {
            TStringList noms;
            registre.GetValueNames(&noms);
            // The default value has no name: it names no entry.
            for (int i = 0; i < noms.Count(); ++i)
                if (!noms.Get(i).empty())
                    Trouver(noms.Get(i).c_str());
            registre.CloseKey();
        }
    } catch (...) {
        // Whatever the registry refuses leaves the list as the phone book left it.
    }
}

TConnexion* TConnexion::ConnexionActive(int& etat, std::string* nomLu) {
    etat = static_cast<int>(RASCS_Disconnected);
    if (ModeSimulation) {
        VerrouListe v(VerrouConnexions());
        TConnexion* c = Chercher("Simulation");
        if (c == nullptr)
            c = new TConnexion("Simulation");
        if (nomLu != nullptr)
            *nomLu = c->Nom;
        etat = static_cast<int>(RASCS_Connected);
        return c;
    }

    TTampon tampon(TailleTamponRas);
    DWORD taille = static_cast<DWORD>(TailleConnexionRas.load());
    DWORD octets = 0, nombre = 0;
    DWORD resultat = Sonder(taille, [&](DWORD s) {
        std::memcpy(tampon.data(), &s, sizeof s);
        octets = s;
        nombre = 0;
        return RasEnumConnectionsA(reinterpret_cast<RASCONNA*>(tampon.data()), &octets, &nombre);
    });
    TailleConnexionRas = static_cast<int>(taille);
    if (resultat == ERROR_BUFFER_TOO_SMALL)
        resultat = Agrandir(tampon, taille, octets, [&](DWORD n) {
            octets = n;
            nombre = 0;
            return RasEnumConnectionsA(reinterpret_cast<RASCONNA*>(tampon.data()), &octets,
                                       &nombre);
        });
    if (resultat != ERROR_SUCCESS || nombre == 0)
        return nullptr;

    // Only the first connection counts.
    const std::string nom =
        Texte(tampon, 0, taille, offsetof(RASCONNA, szEntryName), RAS_MaxEntryName + 1);
    HRASCONN handle = nullptr;
    const bool avecHandle = taille >= offsetof(RASCONNA, hrasconn) + sizeof(HRASCONN);
    if (avecHandle)
        std::memcpy(&handle, tampon.data() + offsetof(RASCONNA, hrasconn), sizeof handle);
    if (TraceActive)
        Console.Printf("Recherche %d connexion(s) %s\n", static_cast<int>(nombre), nom.c_str());
    TConnexion* entree;
    {
        VerrouListe v(VerrouConnexions());
        entree = Chercher(nom.c_str());
        if (entree == nullptr)
            entree = new TConnexion(nom.c_str());
        if (avecHandle)
            entree->HandleRas = handle;
        else
            handle = entree->HandleRas; // a record too small for it: the last one seen
        if (nomLu != nullptr)
            *nomLu = entree->Nom;
    }

    DWORD tailleStatut = static_cast<DWORD>(TailleStatutRas.load());
    resultat = Sonder(tailleStatut, [&](DWORD s) {
        std::memset(tampon.data(), 0, tampon.size());
        std::memcpy(tampon.data(), &s, sizeof s);
        return RasGetConnectStatusA(handle, reinterpret_cast<RASCONNSTATUSA*>(tampon.data()));
    });
    TailleStatutRas = static_cast<int>(tailleStatut);
    if (resultat != ERROR_SUCCESS)
        return entree; // a state that cannot be read counts as connected

    RASCONNSTATE brut = 0;
    if (tailleStatut >= offsetof(RASCONNSTATUSA, rasconnstate) + sizeof brut)
        std::memcpy(&brut, tampon.data() + offsetof(RASCONNSTATUSA, rasconnstate), sizeof brut);
    etat = static_cast<int>(brut & 0xFFFF);
    if (static_cast<RASCONNSTATE>(etat) == RASCS_Connected)
        return entree;
    if (static_cast<RASCONNSTATE>(etat) == RASCS_Authenticated) {
        if (TraceActive)
            Console.Printf("Authentifié,");
    } else if (static_cast<RASCONNSTATE>(etat) != RASCS_Disconnected && TraceActive) {
        Console.Printf("état connexion=%d,", etat);
    }
    return nullptr;
}

bool TConnexion::Raccrocher() {
    if (ModeSimulation) {
        ModeSimulation = false;
        if (ThreadSurveillance != nullptr)
            ThreadSurveillance->Reveiller();
        return true;
    }
    HRASCONN handle;
    {
        VerrouListe v(VerrouConnexions());
        handle = HandleRas;
    }
    if (handle == nullptr)
        return false;
    return RasHangUpA(handle) == ERROR_SUCCESS;
}
