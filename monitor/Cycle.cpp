/*
 * Works out what the user sees of a dial-up connection, and when to look again. Each timer tick
 * runs EvaluerEtat, which reads the connection from the monitor thread, adds its running time to
 * the booked figures, derives the state, then the mode, text and number, and finally sets the
 * timer for the next tick. State, texts and timer are globals without a lock, so other threads go
 * through DemanderTopRapide, which posts to the main thread. The steps depend on their order: the
 * state decides the automatic mode, and the mode decides the wait.
 */
#include "monitor/Cycle.h"

#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "core/Temps.h"
#include "monitor/Surveillance.h"
#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/Thread.h"

#include <climits>
#include <cmath>
#include <cstdio>

TModeAffichage ModeAffichage = maAutomatique;
TEtat EtatCourant = etStop;
// Zero differs from today's date, so the first evaluation after start runs the period check.
TDateTime DernierJour = 0;
std::string TexteEtat;
std::string TexteDuree = "000:00:00";
TMinuterie* TimerCycle = nullptr;
TAffichageEtat* AffichageEtat = nullptr;

namespace {

void FixerTexteEtat(const std::string& texte) {
    TexteEtat = Utf8Left(texte, 512);
}

} // namespace

// Adds the running stretch's cost since debut to the cost the account already holds. compte is
// dereferenced unchecked, so it must not be null.
double CoutCompte(TForfait* compte, const char** tarif, TDateTime debut) {
    return compte->CoutDepuis(tarif, debut) + compte->Cout;
}

void DemanderTopRapide() {
    PostToMainThread([] {
        // Tested when the posted action runs, not when it is queued: the timer may have gone in
        // between. The 100 ms hold until EvaluerEtat sets its own interval.
        if (TimerCycle != nullptr) {
            TimerCycle->SetInterval(100);
            TimerCycle->SetEnabled(true);
        }
    });
}

void EvaluerEtat(bool visible) {
    // 1. Periods closed at the first evaluation of each day.
    const TDateTime aujourdhui = Date();
    if (aujourdhui != DernierJour) {
        // Set before the check, so that a failure is reported once and not again at each tick of
        // the day.
        DernierJour = aujourdhui;
        try {
            TForfait::VerifierPeriodes(true);
        } catch (const Exception& e) {
            SignalerErreur(e.Message());
        }
    }

    // 2. The connection in progress, read as one set.
    TConnexion* entree = nullptr;
    DWORD tickDebut = 0;
    TDateTime debut = 0;
    if (ThreadSurveillance != nullptr)
        ThreadSurveillance->LireEnCours(entree, tickDebut, debut);
    TForfait* compte = nullptr;
    int64_t utilise = 0, consomme = 0, restant = 0;
    double cout = 0;
    const char* tarif = nullptr;
    if (entree != nullptr) {
        compte = entree->GetCompte();
        // The unsigned subtraction stays right when the tick counter wraps past zero. Adding 500
        // rounds to the nearest second: 1499 ms give 1, 1500 ms give 2.
        const int64_t ecoule = static_cast<int32_t>(timeGetTime() - tickDebut + 500u) / 1000;
        if (compte != nullptr) {
            utilise = compte->DelaiConnexion + ecoule;
            consomme = compte->Consomme + utilise;
            restant = static_cast<int64_t>(compte->Duree) + compte->Report - consomme;
            cout = CoutCompte(compte, &tarif, debut);
        } else {
            // Without an account restant stays 0, and only this connection's own time can be
            // shown.
            utilise = ecoule;
            consomme = ecoule;
        }
    }

    // 3. Totals, the connection in progress included.
    int totalConsomme, totalForfaits, moyenne;
    double totalCout;
    TForfait::Totaux(&totalConsomme, &totalForfaits, &moyenne, &totalCout);
    const int64_t consommeTotal = static_cast<int64_t>(totalConsomme) + utilise;
    const int64_t moyenneRestante = static_cast<int64_t>(moyenne) - consommeTotal;

    // 4. The connection may have ended meanwhile.
    bool connexion = entree != nullptr;
    if (ThreadSurveillance != nullptr && connexion) {
        TConnexion* encore;
        DWORD t;
        TDateTime d;
        ThreadSurveillance->LireEnCours(encore, t, d);
        // entree stays set even when the connection has ended, so the steps below test connexion
        // for that.
        connexion = encore != nullptr;
    }

    // 5. State.
    if (!connexion) {
        EtatCourant = etStop;
    } else {
        EtatCourant = etConnecte;
        // The account's own limits, tested next, overwrite etDepasse: with the average used up and
        // restant at 0, the state is etPayant.
        if (moyenneRestante <= 0)
            EtatCourant = etDepasse;
        if (compte == nullptr || restant <= 0)
            EtatCourant = etPayant;
        else if (restant <= DureeAlerteRose)
            EtatCourant = etTresproc;
        else if (restant <= DureeAlerteBleue)
            EtatCourant = etProche;
    }

    // 6. Hang-up of a connection that has become payable.
    if (EtatCourant == etPayant && DeconnecterRouge && connexion)
        entree->Raccrocher();

    // 7. The mode shown.
    TModeAffichage m;
    if (ModeAffichage != maAutomatique) {
        m = ModeAffichage;
        // Without a connection only the two modes built on the totals still have a figure to show.
        if (!connexion && m != maRestantMoyen && m != maConsommeTotal)
            m = maAucun;
    } else {
        switch (EtatCourant) {
        case etStop:
            m = maAucun;
            break;
        case etConnecte:
            // Shows whichever allowance runs out first: with 3600 s left on the account and 1800 s
            // on the average, the average.
            m = restant >= moyenneRestante ? maRestantMoyen : maRestant;
            break;
        case etDepasse:
            m = maRestantMoyen;
            break;
        case etProche:
        case etTresproc:
            m = maRestant;
            break;
        default:
            m = cout == 0 ? maConsomme : maCout;
            break;
        }
    }

    // 8. Value, direction and status text.
    int64_t v = 0;
    int sens = 0; // +1 counts up, -1 down, 0 none
    // Reached when the user has fixed maRestant and the entry has no account.
    if (m == maRestant && compte == nullptr)
        m = maConsomme;
    switch (m) {
    case maRestant:
        if (restant >= 0) {
            v = restant;
            sens = -1;
            FixerTexteEtat("Reste sur le forfait");
        } else {
            v = -restant;
            sens = 1;
            FixerTexteEtat("Dépassement sur le forfait");
        }
        break;
    case maConsomme:
        v = consomme;
        sens = 1;
        FixerTexteEtat(compte != nullptr ? "Consommation sur le compte"
                                         : "Consommation sur compte inconnu");
        break;
    case maRestantMoyen:
        if (moyenneRestante >= 0) {
            v = moyenneRestante;
            sens = -1;
            FixerTexteEtat("Reste sur la moyenne de " + TexteTemps(moyenne));
        } else {
            v = -moyenneRestante;
            sens = 1;
            FixerTexteEtat("Dépassement sur la moyenne de " + TexteTemps(moyenne));
        }
        break;
    case maConsommeTotal:
        v = consommeTotal;
        sens = 1;
        FixerTexteEtat("Consommation sur un total de forfaits de " + TexteTemps(totalForfaits));
        break;
    case maCout:
        sens = 1;
        // A connection without account has no tariff: it is shown as such.
        FixerTexteEtat(tarif != nullptr ? tarif : "Consommation sur compte inconnu");
        break;
    // maAucun leaves v and sens at 0, and TexteEtat keeps its previous text.
    default:
        break;
    }

    // 9. Number and minute wait.
    int nombre;
    int64_t attente; // seconds; INT64_MAX: no limit
    if (m == maCout) {
        // Converting a double that int cannot hold is undefined, so such a cost, or one that is
        // not finite, shows as 0.
        nombre = std::isfinite(cout) && std::fabs(cout) < 2.0e9 ? static_cast<int>(cout) : 0;
        attente = 60;
    } else {
        nombre = Sature(v / 60);
        // The wait ends just after the displayed minute changes. With v at 125, counting up waits
        // 56 s, to 181 (3 minutes); counting down waits 6 s, to 119 (1 minute).
        if (sens > 0)
            attente = 61 - v % 60;
        else if (sens < 0)
            attente = v % 60 + 1;
        else
            attente = INT64_MAX;
    }

    // 10. Display.
    if (AffichageEtat != nullptr)
        AffichageEtat->AfficherEtat(EtatCourant, m != maCout, nombre, TexteEtat.c_str(),
                                    compte != nullptr ? compte->GetNom() : "");

    // 11. Counter.
    if (visible && m != maAucun) {
        if (m == maCout) {
            TexteDuree = Utf8LeftBytes(FixedPoint(cout, 2, 9), 14);
        } else {
            TexteDuree = TexteTemps(Sature(v));
        }
    }

    // 12. Next tick.
    int64_t t = attente;
    if (connexion) {
        if (visible) {
            t = 1;
        } else {
            // Only shortens the wait: with 56 s to the next minute but a limit 40 s away, the tick
            // comes at 40 s.
            auto candidat = [&t](int64_t c) {
                if (c >= 0 && c < t)
                    t = c;
            };
            // Each state looks only at limits still ahead of it, so a hidden window changes state
            // on time without ticking every second.
            if (EtatCourant <= etConnecte)
                candidat(moyenneRestante);
            if (EtatCourant <= etDepasse)
                candidat(restant - DureeAlerteBleue);
            if (EtatCourant <= etProche)
                candidat(restant - DureeAlerteRose);
            if (EtatCourant <= etTresproc)
                candidat(restant);
        }
    }
    // Rounded to the millisecond before the truncation: the time of day
    // held in a day count is a little off, and 5 s would read as 4.99999 s.
    const int64_t minuit = std::llround((aujourdhui + 1 - Now()) * 86400000.0) / 1000;
    // Midnight must bring a tick for the daily check. This also bounds the INT64_MAX wait to one
    // day, whose 86,400,000 ms fit the unsigned interval.
    if (minuit < t)
        t = minuit;
    if (TimerCycle != nullptr) {
        TimerCycle->SetEnabled(true);
        // Less than a second before midnight t is 0, and 100 ms stand in for a zero interval.
        TimerCycle->SetInterval(t > 0 ? static_cast<unsigned>(t * 1000) : 100u);
    }
}
