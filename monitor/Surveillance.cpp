#include "monitor/Surveillance.h"

#include "core/Ancien.h"
#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Console.h"
#include "core/Temps.h"
#include "monitor/AccesRas.h"
#include "monitor/Cycle.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/RemoteAccess.h"
#include "platform/Sound.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

TSurveillance* ThreadSurveillance = nullptr;
std::atomic<bool> DetectionContinue{false};
std::atomic<bool> BeepActif{true};
const char* const FichierCrash = "crash.txt";
std::function<bool(const std::string&, const std::string&, std::string&)> InputQuery;

namespace {

const char* const AucuneConnexion = "Aucune connexion en cours";

// The end of a connection as "crash.txt" keeps it, after the account's
// line, once its booking has begun: the end by the clock, then both ticks.
struct FinCrash {
    TDateTime fin;
    DWORD tickDebut;
    DWORD tickFin;
};
constexpr size_t TailleFinCrash = 16;

void AjouterOctets(std::string& s, uint64_t valeur, int n) {
    for (int i = 0; i < n; ++i)
        s += static_cast<char>(valeur >> (8 * i) & 0xFF);
}
uint64_t LireOctets(const unsigned char* octets, int n) {
    uint64_t valeur = 0;
    for (int i = n - 1; i >= 0; --i)
        valeur = valeur << 8 | octets[i];
    return valeur;
}
uint64_t BitsDate(TDateTime t) {
    uint64_t u;
    std::memcpy(&u, &t, sizeof u);
    return u;
}
TDateTime DateDesBits(uint64_t u) {
    TDateTime t;
    std::memcpy(&t, &u, sizeof t);
    return t;
}

// Written whole or not at all. The connection goes on without it when it
// cannot be written.
bool EcrireCrash(TDateTime debut, const std::string& compte, const FinCrash* fin = nullptr) {
    std::string contenu;
    AjouterOctets(contenu, BitsDate(debut), 8);
    contenu += compte;
    contenu += '\n';
    AtomicFile fichier(FichierCrash);
    if (fin != nullptr) {
        AjouterOctets(contenu, BitsDate(fin->fin), 8);
        AjouterOctets(contenu, fin->tickDebut, 4);
        AjouterOctets(contenu, fin->tickFin, 4);
        if (!fichier.Begin())
            return false;
        Etape(EtapeReservation::EcritureFin);
    }
    return fichier.Commit(contenu);
}

void RetirerCrash() {
    std::remove(FichierCrash);
    Etape(EtapeReservation::CrashRetire);
}

// The same moment, to the millisecond, as the settings file keeps it.
bool MemeMoment(TDateTime a, TDateTime b) {
    return a != 0 && std::fabs(a - b) * 86400000.0 < 0.5;
}

// The booking of a connection that an interrupted run left. One whose save
// fails is taken back, its journal line too, so that the connection
// offered again at the next start counts once.
void ReserverRecuperee(TForfait* compte, DWORD tickDebut, DWORD tickFin, TDateTime debut,
                       TDateTime fin) {
    const int consomme = compte->Consomme;
    const double cout = compte->Cout;
    const TDateTime derniere = compte->DerniereConnexion;
    const TMarqueJournal journal(FichierConnexions);
    // A run that died after the journal line has written it already.
    const bool ligne = !JournalContient(debut, compte->Nom);
    try {
        compte->AjouterConnexion(tickDebut, tickFin, debut, fin, ligne);
    } catch (...) {
        compte->Consomme = consomme;
        compte->Cout = cout;
        compte->DerniereConnexion = derniere;
        if (ligne)
            journal.Reprendre();
        throw;
    }
}

} // namespace

void ConfigSauvee(const TForfait* compte) {
    if (ThreadSurveillance != nullptr)
        ThreadSurveillance->Sauvegarde(compte);
}

TSurveillance::TSurveillance(bool CreateSuspended) : TThread(CreateSuspended) {
    Recuperer();
    if (!createSuspended_)
        Start();
}

TSurveillance::~TSurveillance() {
    Arreter();
    WaitFor();
}

void TSurveillance::Recuperer() {
    if (!FileExists(FichierCrash))
        return;
    try {
        FILE* f = std::fopen(FichierCrash, "rbe");
        if (f == nullptr) {
            std::remove(FichierCrash);
            return;
        }
        unsigned char octets[8];
        TDateTime debut = 0;
        if (std::fread(octets, 1, 8, f) == 8)
            debut = DateDesBits(LireOctets(octets, 8));
        std::string nom;
        LireLigneBrute(f, nom);
        // The end that the run which died had learnt, when its booking had
        // begun; a file of an earlier version has none.
        unsigned char suite[TailleFinCrash + 1];
        const bool finNotee = std::fread(suite, 1, sizeof suite, f) == TailleFinCrash;
        std::fclose(f);
        // A start that is no date cannot be offered: as an unreadable file.
        TForfait* compte = TForfait::DateValide(debut) ? TForfait::Chercher(nom.c_str()) : nullptr;
        if (compte == nullptr) {
            std::remove(FichierCrash);
            return;
        }
        const std::string connexion = nom + ",début=" + DateTimeToStr(debut);
        // The account's save had landed: the connection is in it already.
        if (MemeMoment(compte->DerniereConnexion, debut)) {
            Console.Printf("Connexion interrompue déjà comptée : %s\n", connexion.c_str());
            std::remove(FichierCrash);
            return;
        }
        TDateTime fin = finNotee ? DateDesBits(LireOctets(suite, 8)) : 0;
        DWORD tickDebut = 0, tickFin = 0;
        if (finNotee && TForfait::DateValide(fin)) {
            tickDebut = static_cast<DWORD>(LireOctets(suite + 8, 4));
            tickFin = static_cast<DWORD>(LireOctets(suite + 12, 4));
            ReserverRecuperee(compte, tickDebut, tickFin, debut, fin);
            Console.Printf("Connexion interrompue ajoutée : %s,fin=%s\n", connexion.c_str(),
                           DateTimeToStr(fin).c_str());
            std::remove(FichierCrash);
            return;
        }
        if (!InputQuery)
            return;
        std::string valeur = DateTimeToStr(Now() - 1.0 / 1440);
        if (!InputQuery("Tavelo: Ajouter cette connexion?", connexion + ",fin=?", valeur)) {
            std::remove(FichierCrash);
            return;
        }
        // The answer may be typed as another locale writes it; one that
        // still does not read keeps the file for the next start.
        if (!TryStrToDateTimeAnyLocale(valeur, fin))
            return;
        if (fin > debut)
            ReserverRecuperee(compte, 0, 0, debut, fin);
        std::remove(FichierCrash);
    } catch (...) {
        // The file stays: the question comes again at the next start.
    }
}

void TSurveillance::Reveiller() {
    std::lock_guard<std::mutex> lock(Verrou);
    if (Evenement != nullptr)
        Evenement->SetEvent();
}

void TSurveillance::Arreter() {
    Terminate();
    Reveiller();
}

void TSurveillance::LireEnCours(TConnexion*& courante, DWORD& tickDebut, TDateTime& debut) {
    std::lock_guard<std::mutex> lock(Verrou);
    courante = Courante;
    tickDebut = TickDebut;
    debut = Debut;
}

std::string TSurveillance::LireTexte() {
    std::lock_guard<std::mutex> lock(Verrou);
    return TexteConnexion;
}

bool TSurveillance::EnCours(const TConnexion* entree) {
    VerrouListe v(VerrouConnexions());
    std::lock_guard<std::mutex> lock(Verrou);
    return entree != nullptr && Courante == entree;
}

void TSurveillance::CompteRenomme(const TForfait* compte) {
    VerrouListe v(VerrouConnexions());
    std::lock_guard<std::mutex> crash(verrouCrash_);
    TDateTime debut = 0;
    {
        std::lock_guard<std::mutex> lock(Verrou);
        if (Courante == nullptr || FinVue || Courante->GetCompte() != compte)
            return;
        debut = Debut;
    }
    crashCourant_ = true;
    nomCrash_ = compte->Nom;
    if (enAttente_ == nullptr)
        EcrireCrash(debut, nomCrash_);
}

void TSurveillance::FinConnexion() {
    TConnexion* entree;
    DWORD tickDebut, tickFin;
    TDateTime debut, fin;
    {
        std::lock_guard<std::mutex> lock(Verrou);
        entree = Courante;
        Courante = nullptr;
        FinVue = false;
        tickDebut = TickDebut;
        tickFin = TickFin;
        debut = Debut;
        fin = Fin;
    }
    {
        std::lock_guard<std::mutex> crash(verrouCrash_);
        crashCourant_ = false;
    }
    TForfait* compte = entree != nullptr ? entree->GetCompte() : nullptr;
    if (compte == nullptr) {
        std::lock_guard<std::mutex> crash(verrouCrash_);
        if (enAttente_ == nullptr)
            RetirerCrash();
        return;
    }
    std::string erreur;
    if (!Reserver(compte, tickDebut, tickFin, debut, fin, &erreur)) {
        // Queued for the main thread rather than shown here, inside the
        // hand-over: a message box must not hold the monitor back.
        PostToMainThread([erreur] { SignalerErreur(erreur); });
    }
}

bool TSurveillance::Reserver(TForfait* compte, DWORD tickDebut, DWORD tickFin, TDateTime debut,
                             TDateTime fin, std::string* erreur) {
    {
        std::lock_guard<std::mutex> crash(verrouCrash_);
        // A booking that still waits for its save keeps the file.
        if (enAttente_ == nullptr) {
            const FinCrash f{fin, tickDebut, tickFin};
            if (EcrireCrash(debut, compte->Nom, &f))
                Etape(EtapeReservation::FinNotee);
            enAttente_ = compte;
        }
    }
    try {
        // Its save, once landed, lets the file go (Sauvegarde).
        compte->AjouterConnexion(tickDebut, tickFin, debut, fin);
    } catch (const Exception& e) {
        if (erreur != nullptr)
            *erreur = e.Message();
        return false;
    }
    Sauvegarde(compte); // when the landed save has not said so already
    return true;
}

void TSurveillance::Sauvegarde(const TForfait* compte) {
    VerrouListe v(VerrouConnexions());
    std::lock_guard<std::mutex> crash(verrouCrash_);
    if (enAttente_ == nullptr || (compte != nullptr && compte != enAttente_))
        return;
    enAttente_ = nullptr;
    Etape(EtapeReservation::Sauvee);
    // The connection that goes on (after a period closure, or one that
    // started while the booking waited) takes the file back.
    TDateTime debut = 0;
    std::string nom = nomCrash_;
    {
        std::lock_guard<std::mutex> lock(Verrou);
        debut = Debut;
        if (Courante != nullptr && Courante->GetCompte() != nullptr)
            nom = Courante->GetCompte()->Nom;
    }
    if (crashCourant_)
        EcrireCrash(debut, nom);
    else
        RetirerCrash();
}

void TSurveillance::CloturerConnexion(TForfait* compte) {
    DWORD tickDebut, tickFin;
    TDateTime debut, fin;
    bool finie = false;
    {
        // The entry list's lock first, as everywhere both are held.
        VerrouListe v(VerrouConnexions());
        std::lock_guard<std::mutex> lock(Verrou);
        if (Courante == nullptr || Courante->GetCompte() != compte)
            return;
        if (FinVue) {
            // The monitor has seen the end and waits for its hand-over: the
            // whole connection lies before this closure and is booked here;
            // the hand-over then finds nothing left to book.
            Courante = nullptr;
            FinVue = false;
            finie = true;
        } else {
            TickFin = timeGetTime();
            Fin = Now();
        }
        tickDebut = TickDebut;
        tickFin = TickFin;
        debut = Debut;
        fin = Fin;
        // The rest of the connection is measured from the closure on.
        Debut = Fin;
        TickDebut = TickFin;
    }
    if (finie) {
        std::lock_guard<std::mutex> crash(verrouCrash_);
        crashCourant_ = false;
    }
    // A failed save leaves the booking in the account: the full save that
    // ends the period check writes it, or reports its own error.
    Reserver(compte, tickDebut, tickFin, debut, fin, nullptr);
}

uint32_t TSurveillance::Attente(RASCONNSTATE dernier, int& rapides) {
    uint32_t attente;
    if (NotificationRas) {
        HANDLE evenement;
        {
            std::lock_guard<std::mutex> lock(Verrou);
            evenement = Evenement->Handle();
        }
        RasConnectionNotificationA(reinterpret_cast<HRASCONN>(INVALID_HANDLE_VALUE), evenement,
                                   RASCN_Connection | RASCN_Disconnection);
        attente = dernier == RASCS_Connected || dernier == RASCS_Disconnected ? INFINITE : 1000;
    } else if (dernier == RASCS_Disconnected) {
        const int64_t periode = static_cast<int64_t>(Periode95) * 1000;
        // A period of 0 or below would poll the service without a pause.
        attente = periode <= 0 ? PauseSansPeriode95
                               : static_cast<uint32_t>(std::min<int64_t>(periode, INFINITE - 1));
    } else {
        attente = 1000;
    }
    if (rapides > 0) {
        --rapides;
        attente = 1000;
    }
    if (DetectionContinue)
        attente = 1000;
    return attente;
}

void TSurveillance::Debuter(const std::string& nomEntree) {
    // Finding the entry and publishing it are one step under the entry
    // list's lock: the configuration dialog deletes entries under it and
    // never the one published, so the monitor never holds a deleted entry.
    // An entry deleted since the service was asked comes back, without
    // account.
    VerrouListe v(VerrouConnexions());
    TConnexion* entree = TConnexion::Trouver(nomEntree.c_str());
    TForfait* compte = entree->GetCompte();
    std::string texte, nomCompte;
    if (compte != nullptr) {
        nomCompte = compte->Nom;
        const int64_t heures = (static_cast<int64_t>(compte->Duree) + compte->Report) / 3600;
        texte = FormatMessage("Compte %s : %d heures", nomCompte.c_str(), static_cast<int>(heures));
    } else {
        texte = FormatMessage("Connexion sans compte : %s", nomEntree.c_str());
    }
    const DWORD tick = timeGetTime();
    const TDateTime debut = Now();
    {
        // The file is written before the connection is published: a period
        // closure that books its first stretch and rewrites the file must
        // find the file already there, not see it come back with the old
        // start. A booking that waits for its save keeps the file.
        std::lock_guard<std::mutex> crash(verrouCrash_);
        crashCourant_ = compte != nullptr;
        nomCrash_ = nomCompte;
        if (crashCourant_ && enAttente_ == nullptr)
            EcrireCrash(debut, nomCompte);
        std::lock_guard<std::mutex> lock(Verrou);
        Courante = entree;
        FinVue = false;
        TickDebut = tick;
        Debut = debut;
        TexteConnexion = Utf8Left(texte, 511);
    }
    if (TraceActive)
        Console.Printf("Connexion %s\n", nomEntree.c_str());
}

void TSurveillance::Terminer(bool dernierPassage) {
    TConnexion* courante;
    {
        // The end is taken at once, in the step that reads the connection:
        // a period closure that comes before the hand-over then books the
        // connection to this end, and leaves nothing more to book.
        std::lock_guard<std::mutex> lock(Verrou);
        courante = Courante;
        TickFin = timeGetTime();
        Fin = Now();
        FinVue = true;
    }
    if (TraceActive && !dernierPassage)
        Console.Printf("Déconnexion\n");
    {
        std::lock_guard<std::mutex> lock(Verrou);
        TexteConnexion = AucuneConnexion;
    }
    if (courante->GetCompte() != nullptr) {
        Synchronize([this] { FinConnexion(); });
    } else {
        {
            std::lock_guard<std::mutex> lock(Verrou);
            Courante = nullptr;
            FinVue = false;
        }
        // Its account was deleted during the connection: nothing to book,
        // and nothing left to recover either.
        std::lock_guard<std::mutex> crash(verrouCrash_);
        if (crashCourant_ && enAttente_ == nullptr)
            RetirerCrash();
        crashCourant_ = false;
    }
}

void TSurveillance::Execute() {
    {
        std::lock_guard<std::mutex> lock(Verrou);
        Courante = nullptr;
        TexteConnexion = AucuneConnexion;
    }
    int rapides = 0;
    RASCONNSTATE dernier = RASCS_Disconnected;
    auto evenement = std::make_unique<TEvent>("RasNotification");
    if (!evenement->Valid()) {
        Console.Printf("Erreur à la création d'événement\n");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(Verrou);
        Evenement = evenement.get();
    }
    for (;;) {
        const uint32_t attente = Attente(dernier, rapides);
        // A stop asked for before the event existed could not set it: the
        // flag is looked at before each wait too.
        const bool parEvenement =
            !Terminated() && evenement->WaitFor(attente) == TEvent::wrSignaled;
        const bool dernierPassage = Terminated();
        TConnexion* entree = nullptr;
        std::string nomEntree;
        TConnexion* courante;
        {
            std::lock_guard<std::mutex> lock(Verrou);
            courante = Courante;
        }
        if (!dernierPassage) {
            if (TraceActive)
                Console.Printf(" à %s\n",
                               TexteTemps(static_cast<int>(timeGetTime() / 1000)).c_str());
            int etat = RASCS_Disconnected;
            entree = TConnexion::ConnexionActive(etat, &nomEntree);
            dernier = static_cast<RASCONNSTATE>(etat);
            if (entree == courante) {
                if (parEvenement) {
                    rapides = 90;
                    if (BeepActif && TraceActive)
                        MessageBeep(MB_ICONEXCLAMATION);
                }
                continue;
            }
        }
        try {
            if (courante != nullptr)
                Terminer(dernierPassage);
            else if (!dernierPassage)
                Debuter(nomEntree);
        } catch (const std::exception& e) {
            Console.Printf("%s\n", e.what());
        }
        if (dernierPassage)
            break;
        DemanderTopRapide();
    }
    {
        std::lock_guard<std::mutex> lock(Verrou);
        Evenement = nullptr;
        Courante = nullptr;
    }
}
