// The dial-up entries of the phone book, each billed to an account or to
// none, in one list that owns them, newest first.
#pragma once

#include "platform/RemoteAccess.h"
#include "platform/Strings.h"

#include <mutex>
#include <string>

class TForfait;
class TIniFile;
class TFichierAncien;

class TConnexion {
public:
    TConnexion* Suivant;
    std::string Nom;
    TForfait* Compte;
    HRASCONN HandleRas;

    // Puts the new entry first in the list, without account or handle.
    explicit TConnexion(const char* nom);
    // Takes the entry out of the list; its account is not touched.
    ~TConnexion();
    TConnexion(const TConnexion&) = delete;
    TConnexion& operator=(const TConnexion&) = delete;

    static TConnexion* Chercher(const char* nom);
    // Chercher, or a new entry ("nouvelle connexion %s" with the trace on).
    static TConnexion* Trouver(const char* nom);
    static void Lister(TStrings* liste);
    static void OublierCompte(TForfait* compte);

    void SetCompte(TForfait* compte);
    TForfait* GetCompte() const;
    const char* GetNom() const { return Nom.c_str(); }

    // The report's list of the entries billed to an account: "(a,b)".
    static void ListerPourCompte(TForfait* compte);

    // Settings file: one section "Connexion " + name per entry.
    static void LireIni(TIniFile* ini);
    void EcrireIni(TIniFile* ini) const;
    static void EcrireTousIni(TIniFile* ini);

    // The entries block of the older binary file.
    static void LireAncien(TFichierAncien& fichier, int version);

    // Remote access: adds the entries of the phone book and of the user's
    // registry; the entry of the connection that counts as connected, with
    // its state; hangs up this entry's connection (or ends the simulation).
    static void EnumererEntrees();
    // The name is read under the entry list's lock, for a caller that looks
    // the entry up again later.
    static TConnexion* ConnexionActive(int& etat, std::string* nom = nullptr);
    bool Raccrocher();
};

extern TConnexion* PremiereConnexion;

// Serialises the entry list and the entries' fields between the main
// thread and the monitor thread. Held for short steps only, never across a
// wait, a service call or a hand-over to the main thread.
std::recursive_mutex& VerrouConnexions();
using VerrouListe = std::lock_guard<std::recursive_mutex>;
