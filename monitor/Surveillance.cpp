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

void EcrireCrash(TDateTime debut, const std::string& compte) {
    uint64_t u;
    std::memcpy(&u, &debut, sizeof u);
    std::string contenu;
    for (int i = 0; i < 8; ++i)
        contenu += static_cast<char>(u >> (8 * i) & 0xFF);
    contenu += compte;
    contenu += '\n';
    AtomicFile fichier(FichierCrash);
    fichier.Commit(contenu); // the connection goes on without it
}

// Books a connection, the account's save error reaching the user. The
// report is queued for the main thread rather than made here, inside the
// hand-over: a message box must not hold the monitor back.
void Reserver(TForfait* compte, DWORD tickDebut, DWORD tickFin, TDateTime debut, TDateTime fin) {
    try {
        compte->AjouterConnexion(tickDebut, tickFin, debut, fin);
    } catch (const Exception& e) {
        const std::string message = e.Message();
        PostToMainThread([message] { SignalerErreur(message); });
    }
}

} // namespace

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
        if (std::fread(octets, 1, 8, f) == 8) {
            uint64_t u = 0;
            for (int i = 7; i >= 0; --i)
                u = u << 8 | octets[i];
            std::memcpy(&debut, &u, sizeof debut);
        }
        std::string nom;
        LireLigneBrute(f, nom);
        std::fclose(f);
        // A start that is no date cannot be offered: as an unreadable file.
        TForfait* compte = TForfait::DateValide(debut) ? TForfait::Chercher(nom.c_str()) : nullptr;
        if (compte == nullptr) {
            std::remove(FichierCrash);
            return;
        }
        if (!InputQuery)
            return;
        std::string valeur = DateTimeToStr(Now() - 1.0 / 1440);
        const std::string invite = nom + ",début=" + DateTimeToStr(debut) + ",fin=?";
        if (!InputQuery("Tavelo: Ajouter cette connexion?", invite, valeur)) {
            std::remove(FichierCrash);
            return;
        }
        // The answer may be typed as another locale writes it; one that
        // still does not read keeps the file for the next start.
        TDateTime fin = 0;
        if (!TryStrToDateTimeAnyLocale(valeur, fin))
            return;
        if (fin > debut) {
            // A booking whose save fails is taken back, its journal line
            // too, so that the connection offered again at the next start
            // counts once.
            const int consomme = compte->Consomme;
            const double cout = compte->Cout;
            const TMarqueJournal journal(FichierConnexions);
            try {
                compte->AjouterConnexion(0, 0, debut, fin);
            } catch (...) {
                compte->Consomme = consomme;
                compte->Cout = cout;
                journal.Reprendre();
                throw;
            }
        }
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
    TDateTime debut = 0;
    {
        std::lock_guard<std::mutex> lock(Verrou);
        if (Courante == nullptr || FinVue || Courante->GetCompte() != compte)
            return;
        debut = Debut;
    }
    EcrireCrash(debut, compte->Nom);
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
    TForfait* compte = entree != nullptr ? entree->GetCompte() : nullptr;
    if (compte != nullptr)
        Reserver(compte, tickDebut, tickFin, debut, fin);
    std::remove(FichierCrash);
}

void TSurveillance::CloturerConnexion(TForfait* compte) {
    DWORD tickDebut, tickFin;
    TDateTime debut, fin;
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
    try {
        compte->AjouterConnexion(tickDebut, tickFin, debut, fin);
    } catch (const Exception&) {
        // The account holds the booking; the full save that ends the period
        // check writes it, or reports its own error.
    }
    std::remove(FichierCrash);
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
    // The file is written before the connection is published: a period
    // closure that books its first stretch and removes the file must find
    // the file already there, not see it come back with the old start.
    crashEcrit_ = compte != nullptr;
    if (compte != nullptr)
        EcrireCrash(debut, nomCompte);
    {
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
        if (crashEcrit_)
            std::remove(FichierCrash);
    }
    crashEcrit_ = false;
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
