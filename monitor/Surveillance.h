// The monitor thread: watches the remote-access service for the start and
// the end of connections, keeps the connection in progress for the status
// evaluation, writes "crash.txt" while a connection billed to an account
// runs, and hands every finished connection to the main thread, which
// books it. Its construction offers to book a connection that an
// interrupted run left in "crash.txt".
#pragma once

#include "core/Forfait.h"
#include "platform/DateTime.h"
#include "platform/Event.h"
#include "platform/Thread.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class TConnexion;

class TSurveillance : public TThread {
public:
    // Runs the recovery on the calling (main) thread, then starts the
    // thread unless created suspended.
    explicit TSurveillance(bool CreateSuspended);
    ~TSurveillance() override;

    // Main thread: books the connection that ended and forgets it.
    void FinConnexion();
    // Main thread: a period closure of this account during its connection
    // books the part up to now and restarts the connection from now.
    void CloturerConnexion(TForfait* compte);
    // Main thread: a save of the settings file has landed, with this
    // account's section (with every section: none). A booking that waited
    // for it no longer needs "crash.txt".
    void Sauvegarde(const TForfait* compte);

    // Sets the wake-up event for an immediate check; nothing before the
    // thread has made its event or after it has closed it.
    void Reveiller();
    // Sets the terminate flag, then the event.
    void Arreter();

    // Main thread, under the entry list's lock: whether this entry is the
    // one of the connection in progress (it must then stay in the list).
    bool EnCours(const TConnexion* entree);
    // Main thread: the account of the connection in progress was renamed;
    // "crash.txt" takes the new name so that a recovery finds the account.
    void CompteRenomme(const TForfait* compte);

    // The connection in progress, read as one consistent set.
    void LireEnCours(TConnexion*& courante, DWORD& tickDebut, TDateTime& debut);
    // A copy of the status text.
    std::string LireTexte();

    // The fields below are guarded by Verrou, held for short copies only.
    std::mutex Verrou;
    TEvent* Evenement = nullptr;
    TConnexion* Courante = nullptr;
    DWORD TickDebut = 0;
    DWORD TickFin = 0;
    TDateTime Debut = 0;
    TDateTime Fin = 0;
    std::string TexteConnexion; // at most 511 characters
    // The end of the connection is seen and its hand-over is on its way.
    bool FinVue = false;

protected:
    void Execute() override;

private:
    void Recuperer();
    uint32_t Attente(RASCONNSTATE dernier, int& rapides);
    void Debuter(const std::string& nomEntree);
    void Terminer(bool dernierPassage);
    // Books a stretch of a connection so that it counts once whatever
    // happens: its end goes into "crash.txt" first, and "crash.txt" goes
    // only once the account's save has landed. False when the save failed.
    bool Reserver(TForfait* compte, DWORD tickDebut, DWORD tickFin, TDateTime debut, TDateTime fin,
                  std::string* erreur);

    // What "crash.txt" stands for, guarded by verrouCrash_ (taken after the
    // entry list's lock, before Verrou) together with every write of the
    // file. While a booking waits for its save, the file holds that
    // booking and nothing replaces it.
    std::mutex verrouCrash_;
    // The connection in progress has its start in "crash.txt", under this
    // account name (the one of its start).
    bool crashCourant_ = false;
    std::string nomCrash_;
    // The account whose booking "crash.txt" holds, its save not landed.
    const TForfait* enAttente_ = nullptr;
};

// Tells the monitor that a save of the settings file has landed.
void ConfigSauvee(const TForfait* compte);

extern TSurveillance* ThreadSurveillance;

// Preferences of the user interface that the monitor reads at each use.
extern std::atomic<bool> DetectionContinue;
extern std::atomic<bool> BeepActif;

extern const char* const FichierCrash; // "crash.txt"

// The text-entry box of the user interface: true for "OK", with the text
// typed in valeur. None: the question cannot be asked, and the file stays
// for a later start.
extern std::function<bool(const std::string& titre, const std::string& invite, std::string& valeur)>
    InputQuery;

// The pause between two polls of the service when Periode95 gives none.
constexpr uint32_t PauseSansPeriode95 = 5000;
