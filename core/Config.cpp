/*
 * Holds the general settings and moves them, with the accounts, the connection entries and the
 * holidays, between memory and "./tavelo.cfg". InitConfig gives the start values. LireConfig then
 * overlays what the file holds, or imports the older binary file when there is none, and completes
 * the model with the period check and the remote-access entries. Saving goes two ways:
 * EcrireConfig rewrites everything and drops outdated sections, while TForfait::Sauver rewrites
 * one account's section in an existing file. Both change the file in memory first, put it on disk
 * with UpdateFile and then call ConfigSauvee. The entry list is shared with the monitor thread, so
 * it is walked under VerrouConnexions.
 */
#include "core/Config.h"

#include "core/Ancien.h"
#include "core/Connexions.h"
#include "core/Console.h"
#include "core/Forfait.h"
#include "core/Jour.h"
#include "monitor/AccesRas.h"
#include "monitor/Cycle.h"
#include "monitor/Surveillance.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/Locale.h"
#include "platform/Registry.h"
#include "platform/RemoteAccess.h"

#include <exception>
#include <unordered_map>
#include <unordered_set>

int DureeAlerteRose;
int DureeAlerteBleue;
bool DeconnecterRouge;
bool JournalMensuel;
bool JournalConnexions;
// Atomic, unlike the plain settings around it, so that another thread can read it while the main
// thread changes it.
std::atomic<int> Periode95;
std::string PlugInPrg;
int PlugInLastDay;
int PlugInPeriode;
std::string PlugInDefaut;
std::atomic<bool> NotificationRas;
std::atomic<bool> TraceActive;

const char* const FichierConfig = "./tavelo.cfg";

std::function<void(const std::string&)> RapportErreur;

void SignalerErreur(const std::string& message) {
    // The fallback passes the message as an argument of "%s", never as the format, so a percent
    // sign in a file name or error text is printed as it stands.
    if (RapportErreur)
        RapportErreur(message);
    else
        Console.Printf("%s\n", message.c_str());
}

namespace {

const char* const General = "General";
// The blank at the end belongs to the prefix: "Compte Net" is the account "Net", and the prefix
// length is what substr cuts off to get the name.
const std::string PrefixeCompte = "Compte ";
const std::string PrefixeConnexion = "Connexion ";

// Runs InitConfig while the program's globals are being built, so the settings have their start
// values before main. It must stay below the definitions of PlugInPrg and PlugInDefaut: globals of
// one source file are built in order, and InitConfig assigns to both strings.
struct InitialisationConfig {
    InitialisationConfig() { InitConfig(); }
} g_initialisation;

bool Commence(const std::string& texte, const std::string& prefixe) {
    return texte.size() >= prefixe.size() && texte.compare(0, prefixe.size(), prefixe) == 0;
}

// An integer key whose value lies outside the field's range reads as the
// key's default, like one that does not read as an integer.
int LireEntier(TIniFile* ini, const std::string& section, const char* cle, int defaut,
               bool (*valide)(int)) {
    const int v = ini->ReadInteger(section, cle, defaut);
    return valide(v) ? v : defaut;
}

// The defaults here serve a file that lacks a key and are not all those of InitConfig. With no
// file DureeAlerteBleue stays at 900 and JournalConnexions off; a file without these keys gives
// 500 and on.
void LireGeneral(TIniFile* ini) {
    ini->ReadInteger(General, "Version", 17); // read and not used
    DureeAlerteRose = ini->ReadInteger(General, "DureeAlerteRose", 300);
    DureeAlerteBleue = ini->ReadInteger(General, "DureeAlerteBleue", 500);
    DeconnecterRouge = ini->ReadBool(General, "DeconnecterRouge", false);
    JournalMensuel = ini->ReadBool(General, "JournalMensuel", true);
    JournalConnexions = ini->ReadBool(General, "JournalConnexions", true);
    Periode95 = ini->ReadInteger(General, "Periode95", 0);
    PlugInPrg = PlugInLu(ini->ReadString(General, "PlugInPrg", PlugInDefaut));
    PlugInLastDay = ini->ReadInteger(General, "PlugInLastDay", 0);
    PlugInPeriode = ini->ReadInteger(General, "PlugInPeriode", 0);
}

// Key names must stay the same as in LireGeneral: a key spelled differently on one side would come
// back as its default at the next load, without any error.
void EcrireGeneral(TIniFile* ini) {
    ini->WriteInteger(General, "Version", 17);
    ini->WriteInteger(General, "DureeAlerteRose", DureeAlerteRose);
    ini->WriteInteger(General, "DureeAlerteBleue", DureeAlerteBleue);
    ini->WriteBool(General, "DeconnecterRouge", DeconnecterRouge);
    ini->WriteBool(General, "JournalMensuel", JournalMensuel);
    ini->WriteBool(General, "JournalConnexions", JournalConnexions);
    ini->WriteInteger(General, "Periode95", Periode95);
    ini->WriteString(General, "PlugInPrg", PlugInPrg);
    ini->WriteInteger(General, "PlugInLastDay", PlugInLastDay);
    ini->WriteInteger(General, "PlugInPeriode", PlugInPeriode);
}

// Sections of accounts and entries that no longer exist. Names compare
// exactly, so a renamed account's old section goes too.
void EffacerSectionsPerimees(TIniFile* ini) {
    // Collects the names still in use, then compares each section against them. After "Net" is
    // renamed "Web", "Compte Net" is no longer in the set and is erased, and the caller then
    // writes "Compte Web". Sections with neither prefix, such as "General", are left alone. The
    // caller must hold VerrouConnexions, as the entry list is walked here.
    std::unordered_set<std::string> comptes, connexions;
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        comptes.insert(f->Nom);
    for (TConnexion* c = PremiereConnexion; c != nullptr; c = c->Suivant)
        connexions.insert(c->Nom);
    TStringList sections;
    ini->ReadSections(&sections);
    for (int i = 0; i < sections.Count(); ++i) {
        const std::string nom = sections.Get(i);
        if (Commence(nom, PrefixeConnexion)) {
            if (connexions.count(nom.substr(PrefixeConnexion.size())) == 0)
                ini->EraseSection(nom);
        } else if (Commence(nom, PrefixeCompte)) {
            if (comptes.count(nom.substr(PrefixeCompte.size())) == 0)
                ini->EraseSection(nom);
        }
    }
}

} // namespace

// Only this exact text is replaced; any other path, and the empty one that means no program,
// passes unchanged. PlugInDefaut must be set already, so InitConfig comes first.
std::string PlugInLu(const std::string& lu) {
    return lu == "..\\Horalink\\Horalink.exe" ? PlugInDefaut : lu;
}

void InitConfig() {
    DureeAlerteRose = 300;
    DureeAlerteBleue = 900;
    DeconnecterRouge = false;
    JournalMensuel = true;
    JournalConnexions = false;
    Periode95 = 5;
    PlugInDefaut = "../Horalink/Horalink";
    PlugInPrg = PlugInDefaut;
    PlugInLastDay = 0;
    PlugInPeriode = -1;
    NotificationRas = false;
}

// Empties only the strings; the numbers and switches keep their values. PlugInDefaut stays empty
// until InitConfig runs again.
void FinConfig() {
    PlugInPrg.clear();
    PlugInDefaut.clear();
}

// Adds to the lists without emptying them first, so a fresh load into a filled model needs
// ResetModel before it; otherwise the entries of the file would be there twice.
void LireConfig() {
    SeparateurDate = LocaleDateSeparatorChar();
    if (FileExists(FichierConfig)) {
        TIniFile ini(FichierConfig);
        LireGeneral(&ini);
        TForfait::LireIni(&ini); // accounts first, so that the entries find theirs
        TConnexion::LireIni(&ini);
        LireFeries(&ini);
    } else {
        ImporterAncien();
    }
    // A failed save of the period check still lets the load end: the model
    // is complete, the error goes to the caller afterwards.
    std::exception_ptr erreur;
    try {
        TForfait::VerifierPeriodes(true);
    } catch (...) {
        erreur = std::current_exception();
    }
    // The function is looked up only once the library has loaded. Without either, the flag is
    // false and the monitor has Periode95 as its polling period.
    NotificationRas = RasLoadLibrary() && RasHasFunction("RasConnectionNotificationA");
    TConnexion::EnumererEntrees();
    if (erreur)
        std::rethrow_exception(erreur);
}

void EcrireConfig() {
    TIniFile ini(FichierConfig);
    EcrireGeneral(&ini);
    {
        // One lock covers both the erasing and the writing, so the entry list cannot change
        // between them. TConnexion::EcrireTousIni takes it again on the same thread, which the
        // recursive mutex allows. It is released before UpdateFile, so the monitor thread does not
        // wait for the disk.
        VerrouListe v(VerrouConnexions());
        EffacerSectionsPerimees(&ini);
        TForfait::EcrireTousIni(&ini);
        TConnexion::EcrireTousIni(&ini);
    }
    EcrireFeries(&ini);
    ini.UpdateFile();
    // Reached only when UpdateFile has not thrown. A null account stands for a save of everything;
    // TForfait::Sauver passes the one account it saved.
    ConfigSauvee(nullptr);
}

void RetirerTemporairesOublies() {
    // The folder is the current one, so the data folder must be current by now. The program calls
    // this only after taking its instance lock, as a temporary file of another run still at work
    // there must not be removed.
    RemoveLeftoverTemporaries(".", {"tavelo.cfg", FichierCrash});
    RemoveLeftoverRegistryTemporaries();
}

void TForfait::Sauver() {
    // The save that creates the file writes everything, so that nothing
    // imported from the older file is left behind.
    if (!FileExists(FichierConfig)) {
        EcrireConfig();
        return;
    }
    // Only this account's section is rewritten. The old section of a renamed account stays in the
    // file until the next EcrireConfig.
    TIniFile ini(FichierConfig);
    EcrireIni(&ini);
    ini.UpdateFile();
    ConfigSauvee(this);
}

void TForfait::LireIni(TIniFile* ini) {
    TStringList sections;
    ini->ReadSections(&sections);
    for (int i = 0; i < sections.Count(); ++i) {
        const std::string nom = sections.Get(i);
        if (!Commence(nom, PrefixeCompte))
            continue;
        // The pointer is not kept here: the account list owns the object, and ResetModel deletes
        // it from there.
        TForfait* f = new TForfait(nom.substr(PrefixeCompte.size()).c_str());
        const std::string s = PrefixeCompte + f->Nom;
        const TDateTime date = ini->ReadDate(s, "DatePeriode", 0);
        // A date that fails the check becomes 0, the same as a missing key, so one damaged value
        // does not stop the load of the account.
        f->DatePeriode = DateValide(date) ? date : 0;
        f->Duree = LireEntier(ini, s, "Duree", 0, DureeValide);
        f->Consomme = LireEntier(ini, s, "Consomme", 0, DureeValide);
        const TDateTime derniere = ini->ReadFloat(s, "DerniereConnexion", 0);
        f->DerniereConnexion = DateValide(derniere) ? derniere : 0;
        f->Cout = ini->ReadFloat(s, "Cout", 0);
        f->DelaiConnexion = LireEntier(ini, s, "DelaiConnexion", 0, DureeValide);
        f->Prix0 = ini->ReadFloat(s, "Prix0", 0);
        f->PrixReduit = ini->ReadFloat(s, "PrixReduit", 0);
        f->PrixPlein = ini->ReadFloat(s, "PrixPlein", 0);
        f->Unite0 = LireEntier(ini, s, "Unite0", 0, DureeValide);
        f->UniteReduit = LireEntier(ini, s, "UniteReduit", 0, DureeValide);
        f->UnitePlein = LireEntier(ini, s, "UnitePlein", 0, DureeValide);
        f->DebutPlein = LireEntier(ini, s, "DebutPlein", 0, HeureValide);
        f->FinPlein = LireEntier(ini, s, "FinPlein", 0, HeureValide);
        // Mois and the two plan units default to 1 where the other numbers default to 0, for a
        // missing key as well as for a value out of range.
        f->Mois = LireEntier(ini, s, "Mois", 1, MoisValide);
        f->FReport = ini->ReadBool(s, "FReport", false);
        f->Report = LireEntier(ini, s, "Report", 0, DureeValide);
        f->UniteForfait = LireEntier(ini, s, "UniteForfait", 1, UniteForfaitValide);
        f->UniteForfait0 = LireEntier(ini, s, "UniteForfait0", 1, DureeValide);
    }
}

void TForfait::EcrireIni(TIniFile* ini) const {
    const std::string s = PrefixeCompte + Nom;
    ini->WriteDate(s, "DatePeriode", DatePeriode);
    ini->WriteInteger(s, "Duree", Duree);
    ini->WriteInteger(s, "Consomme", Consomme);
    ini->WriteFloat(s, "Cout", Cout);
    ini->WriteInteger(s, "DelaiConnexion", DelaiConnexion);
    ini->WriteFloat(s, "Prix0", Prix0);
    ini->WriteFloat(s, "PrixReduit", PrixReduit);
    ini->WriteFloat(s, "PrixPlein", PrixPlein);
    ini->WriteInteger(s, "Unite0", Unite0);
    ini->WriteInteger(s, "UniteReduit", UniteReduit);
    ini->WriteInteger(s, "UnitePlein", UnitePlein);
    ini->WriteInteger(s, "DebutPlein", DebutPlein);
    ini->WriteInteger(s, "FinPlein", FinPlein);
    ini->WriteInteger(s, "Mois", Mois);
    ini->WriteBool(s, "FReport", FReport);
    ini->WriteInteger(s, "Report", Report);
    ini->WriteInteger(s, "UniteForfait", UniteForfait);
    ini->WriteInteger(s, "UniteForfait0", UniteForfait0);
    // A zero date writes no key, and a section without the key reads back as 0. It is written as a
    // number rather than with WriteDate because it carries the time of day too.
    if (DerniereConnexion != 0)
        ini->WriteFloat(s, "DerniereConnexion", DerniereConnexion);
}

void TForfait::EcrireTousIni(TIniFile* ini) {
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        f->EcrireIni(ini);
}

void TConnexion::LireIni(TIniFile* ini) {
    // The newest account of each name, as TForfait::Chercher finds it.
    std::unordered_map<std::string, TForfait*> comptes;
    // emplace keeps the first account met under a name and ignores later ones, which in a list
    // with the newest first gives the newest.
    for (TForfait* f = PremierForfait; f != nullptr; f = f->Suivant)
        comptes.emplace(f->Nom, f);
    TStringList sections;
    ini->ReadSections(&sections);
    VerrouListe v(VerrouConnexions());
    for (int i = 0; i < sections.Count(); ++i) {
        const std::string nom = sections.Get(i);
        if (!Commence(nom, PrefixeConnexion))
            continue;
        TConnexion* c = new TConnexion(nom.substr(PrefixeConnexion.size()).c_str());
        const std::string compte = ini->ReadString(PrefixeConnexion + c->Nom, "Compte", "");
        if (!compte.empty()) {
            const auto it = comptes.find(compte);
            // An account name that no longer exists leaves the entry billed to none, as an empty
            // value does; the entry itself is kept.
            c->SetCompte(it != comptes.end() ? it->second : nullptr);
        }
    }
}

void TConnexion::EcrireIni(TIniFile* ini) const {
    // An entry without account writes an empty value, which LireIni takes as none. No lock is
    // taken here: the caller holds it, as EcrireTousIni does.
    ini->WriteString(PrefixeConnexion + Nom, "Compte", Compte != nullptr ? Compte->Nom : "");
}

void TConnexion::EcrireTousIni(TIniFile* ini) {
    VerrouListe v(VerrouConnexions());
    for (TConnexion* c = PremiereConnexion; c != nullptr; c = c->Suivant)
        c->EcrireIni(ini);
}

void ResetModel() {
    // The loop ends because each destructor takes its object out of the list and so moves the head
    // on; the entries below go the same way.
    while (PremierForfait != nullptr)
        delete PremierForfait;
    {
        VerrouListe v(VerrouConnexions());
        while (PremiereConnexion != nullptr)
            delete PremiereConnexion;
    }
    EffacerFeries();
    InitConfig();
    SeparateurDate = '/';
    TraceActive = false;
    RapportErreur = nullptr;
    // The connection monitor's side; a test that made a monitor deletes it.
    ThreadSurveillance = nullptr;
    DetectionContinue = false;
    BeepActif = true;
    InputQuery = nullptr;
    ModeSimulation = false;
    TailleConnexionRas = 1;
    TailleStatutRas = 1;
    ModeAffichage = maAutomatique;
    EtatCourant = etStop;
    DernierJour = 0;
    TexteEtat.clear();
    TexteDuree = "000:00:00";
    // The timer and the display are only detached, not deleted: they belong to whoever set them,
    // who may have them on the stack.
    TimerCycle = nullptr;
    AffichageEtat = nullptr;
}
