/*
 * Keeps the dial-up entries in a singly linked list headed by PremiereConnexion and ties them to
 * billing accounts. Each function that walks the list or touches an entry's Compte first takes the
 * one lock from VerrouConnexions. That lock is recursive because Trouver holds it while it calls
 * Chercher and, for an unknown name, the constructor, which both take it again.
 */
#include "core/Connexions.h"

#include "core/Config.h"
#include "core/Console.h"
#include "core/Forfait.h"

TConnexion* PremiereConnexion = nullptr;

std::recursive_mutex& VerrouConnexions() {
    static std::recursive_mutex verrou;
    return verrou;
}

TConnexion::TConnexion(const char* nom) : Nom(nom), Compte(nullptr), HandleRas(nullptr) {
    VerrouListe v(VerrouConnexions());
    Suivant = PremiereConnexion;
    PremiereConnexion = this;
}

TConnexion::~TConnexion() {
    VerrouListe v(VerrouConnexions());
    // lien points at the link that leads to an entry, first the head and then each Suivant, so the
    // newest entry is unlinked in the same way as one further down.
    for (TConnexion** lien = &PremiereConnexion; *lien != nullptr; lien = &(*lien)->Suivant) {
        if (*lien == this) {
            *lien = Suivant;
            break;
        }
    }
}

TConnexion* TConnexion::Chercher(const char* nom) {
    VerrouListe v(VerrouConnexions());
    for (TConnexion* c = PremiereConnexion; c != nullptr; c = c->Suivant)
        if (c->Nom == nom)
            return c;
    return nullptr;
}

TConnexion* TConnexion::Trouver(const char* nom) {
    VerrouListe v(VerrouConnexions());
    TConnexion* c = Chercher(nom);
    if (c == nullptr) {
        c = new TConnexion(nom);
        if (TraceActive)
            Console.Printf("nouvelle connexion %s\n", nom);
    }
    return c;
}

void TConnexion::Lister(TStrings* liste) {
    VerrouListe v(VerrouConnexions());
    liste->Clear();
    for (TConnexion* c = PremiereConnexion; c != nullptr; c = c->Suivant)
        liste->Add(c->Nom);
}

void TConnexion::OublierCompte(TForfait* compte) {
    VerrouListe v(VerrouConnexions());
    // Without this pass, entries would still point at an account that ~TForfait is about to
    // destroy.
    for (TConnexion* c = PremiereConnexion; c != nullptr; c = c->Suivant)
        if (c->Compte == compte)
            c->Compte = nullptr;
}

void TConnexion::SetCompte(TForfait* compte) {
    VerrouListe v(VerrouConnexions());
    Compte = compte;
}

TForfait* TConnexion::GetCompte() const {
    VerrouListe v(VerrouConnexions());
    return Compte;
}

void TConnexion::ListerPourCompte(TForfait* compte) {
    VerrouListe v(VerrouConnexions());
    Console.Printf("(");
    bool premier = true;
    for (TConnexion* c = PremiereConnexion; c != nullptr; c = c->Suivant) {
        if (c->Compte != compte)
            continue;
        // Two entries a and b print as (a,b), none as ().
        Console.Printf(premier ? "%s" : ",%s", c->Nom.c_str());
        premier = false;
    }
    Console.Printf(")");
}
