// The status evaluation: at each tick of the main window's timer, the
// figures of the connection in progress, the state, the texts shown and
// the next tick.
#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <string>

class TForfait;

enum TEtat : uint8_t { etStop, etConnecte, etDepasse, etProche, etTresproc, etPayant };

enum TModeAffichage : int8_t {
    maAutomatique,
    maRestant,
    maConsomme,
    maRestantMoyen,
    maConsommeTotal,
    maAucun, // nothing shown; never stored
    maCout
};

// The user's display mode (main thread).
extern TModeAffichage ModeAffichage;

extern TEtat EtatCourant;
extern TDateTime DernierJour;
// The status text (caption, first icon's tooltip), at most 512 characters.
extern std::string TexteEtat;
// The counter text, at most 14 characters; "000:00:00" at start.
extern std::string TexteDuree;

// The main window's timer, as the evaluation sees it.
class TMinuterie {
public:
    virtual ~TMinuterie() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetInterval(unsigned milliseconds) = 0;
};
extern TMinuterie* TimerCycle;

// The state display of the user interface: its one entry.
class TAffichageEtat {
public:
    virtual ~TAffichageEtat() = default;
    virtual void AfficherEtat(TEtat etat, bool minutes, int nombre, const char* texte,
                              const char* compte) = 0;
};
// None until the user interface installs it; the evaluation then shows nothing.
extern TAffichageEtat* AffichageEtat;

void EvaluerEtat(bool visible);
double CoutCompte(TForfait* compte, const char** tarif, TDateTime debut);

// Brings the next tick forward to 100 ms; safe from any thread, carried
// out on the main thread.
void DemanderTopRapide();
