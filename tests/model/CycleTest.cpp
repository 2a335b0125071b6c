// The status evaluation: the day check, the figures of the connection in
// progress, the state, the mode shown and its texts, what the display gets,
// the next tick and the hang-up in red. The monitor is made suspended: the
// tests set its connection fields as its thread would.
#include "monitor/Cycle.h"
#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "core/Temps.h"
#include "monitor/AccesRas.h"
#include "monitor/Surveillance.h"
#include "tests/support/FakeRasService.h"
#include "tests/support/ModelFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int Heure = 3600;
// 31 hours over a period of 31 days that starts today: one hour of
// allowance by the end of today.
constexpr int Duree31h = 31 * Heure;

// One call of AfficherEtat as it was received. The default -1 in nombre is a number that none of
// the tests expects, so an Appel that no call filled in cannot pass for a real one.
struct Appel {
    TEtat etat = etStop;
    bool minutes = false;
    int nombre = -1;
    std::string texte;
    std::string compte;
};

// Keeps the calls in the order they came. The texts are copied into strings, so a test can still
// compare them after a later evaluation has changed the globals. Neither pointer may be null,
// since a std::string is built from each; the tests expect a missing account as an empty text.
class FauxAffichage : public TAffichageEtat {
public:
    void AfficherEtat(TEtat etat, bool minutes, int nombre, const char* texte,
                      const char* compte) override {
        appels.push_back({etat, minutes, nombre, texte, compte});
    }
    std::vector<Appel> appels;
};

// Keeps the last values set and starts nothing: no tick ever comes from it, so evaluations run
// only when a test asks for one.
class FausseMinuterie : public TMinuterie {
public:
    void SetEnabled(bool e) override { enabled = e; }
    void SetInterval(unsigned ms) override { interval = ms; }
    bool enabled = false;
    unsigned interval = 0;
};

// Puts another clock in place for a scope, then the fixture's again.
class AutreHorloge {
public:
    // Declare this object after the clock it installs. Locals are destroyed in reverse order, so
    // the fixture's clock is back in place before the other one goes out of existence.
    AutreHorloge(Clock* autre, Clock* fixture) : fixture_(fixture) { SetClock(autre); }
    ~AutreHorloge() { SetClock(fixture_); }
    AutreHorloge(const AutreHorloge&) = delete;
    AutreHorloge& operator=(const AutreHorloge&) = delete;

private:
    Clock* fixture_;
};

// The fixture's clock, except that the monitor sees the connection end
// right after the evaluation has read it: the elapsed time is the first
// reading of the ticks after that.
class HorlogeFinDeConnexion : public Clock {
public:
    HorlogeFinDeConnexion(ManualClock& base, TSurveillance* surveillance)
        : base_(base), surveillance_(surveillance) {}
    TDateTime Now() override { return base_.Now(); }
    // Clearing surveillance_ makes the change happen once; later readings only pass the ticks on.
    // Verrou is a plain std::mutex taken here, so the caller must not hold it while it reads the
    // ticks, or the thread would block on itself.
    uint32_t Ticks() override {
        if (surveillance_ != nullptr) {
            std::lock_guard<std::mutex> lock(surveillance_->Verrou);
            surveillance_->Courante = nullptr;
            surveillance_ = nullptr;
        }
        return base_.Ticks();
    }

private:
    ManualClock& base_;
    TSurveillance* surveillance_;
};

// The fixture's date until the first reading; from then on, just after
// midnight: midnight passes between two readings of one evaluation.
class HorlogeMinuit : public Clock {
public:
    explicit HorlogeMinuit(TDateTime avant, TDateTime apres) : avant_(avant), apres_(apres) {}
    // Only the reading of the date switches from avant_ to apres_, and each object does it once,
    // so a test needs a new clock for each evaluation it wants to cross midnight.
    TDateTime Now() override {
        const TDateTime t = premiere_ ? avant_ : apres_;
        premiere_ = false;
        return t;
    }
    uint32_t Ticks() override { return 1000; }

private:
    TDateTime avant_, apres_;
    bool premiere_ = true;
};

// Holds the monitor, the display and the timer that the evaluation reaches through globals. The
// monitor is created and deleted by the fixture; the display and the timer are members, so the
// globals pointing to them must be cleared before the fixture goes away.
class CycleTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        surveillance_ = new TSurveillance(true);
        Installer();
    }

    // The globals are cleared before the base class tears down, so nothing run from there can
    // reach the deleted monitor or the two fakes.
    void TearDown() override {
        delete surveillance_;
        ThreadSurveillance = nullptr;
        AffichageEtat = nullptr;
        TimerCycle = nullptr;
        ModelTest::TearDown();
    }

    // Sets each global these tests rely on, so that it can be called again after the model has
    // been emptied or after a test has put a null monitor in place. The alert limits are in
    // seconds of remaining plan time: 900 for blue, 300 for pink.
    void Installer() {
        ThreadSurveillance = surveillance_;
        AffichageEtat = &affichage_;
        TimerCycle = &minuterie_;
        DureeAlerteBleue = 900;
        DureeAlerteRose = 300;
    }

    // An empty model for the next case of a table, the monitor kept.
    void Recommencer() {
        // The monitor lets go of its entry first: Courante points into the model that the next
        // line empties, and would otherwise be left pointing to an entry that may be gone.
        Deconnecter();
        ResetModel();
        Installer();
        affichage_.appels.clear();
    }

    // An account whose period starts today, without dialling time.
    static TForfait* Compte(const char* nom, int duree = Duree31h, int consomme = 0) {
        // The constructor alone makes the account count in the totals: several tests drop the
        // returned pointer and still get figures from it. Nothing here deletes it. With
        // DelaiConnexion at 0 the time used equals the time elapsed; tests that need dialling time
        // set 30 s afterwards.
        TForfait* f = new TForfait(nom);
        f->Duree = duree;
        f->Consomme = consomme;
        f->DelaiConnexion = 0;
        f->UniteForfait0 = 1;
        return f;
    }

    // A null compte is allowed and gives an entry without account, which the evaluation treats as
    // payable from its first second.
    static TConnexion* Entree(const char* nom, TForfait* compte) {
        TConnexion* c = new TConnexion(nom);
        c->SetCompte(compte);
        return c;
    }

    // The monitor holds a connection of the entry, started secondes ago.
    void Connecter(TConnexion* entree, int secondes) {
        // The same start is given twice, as a tick and as a date: 90 s ago is 90000 ms less on the
        // ticks and 90 / 86400 of a day less on the date. The unsigned subtraction may wrap below
        // 0, which does no harm because the elapsed time is itself a difference modulo 2^32.
        Connecter(entree, clock_.Ticks() - static_cast<DWORD>(secondes) * 1000u,
                  clock_.Now() - secondes / 86400.0);
    }
    void Connecter(TConnexion* entree, DWORD tickDebut, TDateTime debut) {
        // The three fields change under one lock, so a reader that takes Verrou cannot pair the
        // entry with the start of another connection.
        std::lock_guard<std::mutex> lock(surveillance_->Verrou);
        surveillance_->Courante = entree;
        surveillance_->TickDebut = tickDebut;
        surveillance_->Debut = debut;
    }
    void Deconnecter() {
        std::lock_guard<std::mutex> lock(surveillance_->Verrou);
        surveillance_->Courante = nullptr;
    }

    // The entry "Modem" of the account "Net", connected for 100 s after 30 s
    // of dialling, with the given remaining plan time and average
    // remaining; a second account "Autre" without entry carries most of the
    // allowance, its used time setting the average remaining.
    TForfait* Situation(int restant, int moyenneRestante) {
        // The 100 s of connection plus the 30 s of dialling, which count as used although they are
        // not yet in Consomme.
        constexpr int utilise = 130;
        // 31 million seconds over 31 days give 1000000 s by the end of today, and "Net" adds 3600,
        // so the average is 1003600 s. That leaves room for every average remaining in the tables,
        // up to 100000, without "Autre" needing a negative used time.
        TForfait* autre = Compte("Autre", 31 * 1000000);
        TForfait* net = Compte("Net");
        net->DelaiConnexion = 30;
        // For 5000 s remaining, Consomme becomes 111600 - 130 - 5000 = 106470. For -60 it becomes
        // 111530, so that 111660 s are used with the connection. A remaining time above 111470
        // would make Consomme negative, so the excess goes into the carry-over instead.
        if (restant + utilise <= net->Duree)
            net->Consomme = net->Duree - utilise - restant;
        else
            net->Report = restant + utilise - net->Duree;
        Connecter(Entree("Modem", net), 100);
        int consomme, forfaits, moyenne;
        double cout;
        // Read once "Net" has its final figures and while "Autre" has still used nothing, so
        // consomme is the used time of "Net" alone. The connection in progress is not in it, hence
        // utilise taken off separately. With 5000 s of plan and 0 s of average remaining: 1003600
        // - 106470 - 130 - 0 = 897000 s for "Autre".
        TForfait::Totaux(&consomme, &forfaits, &moyenne, &cout);
        autre->Consomme = moyenne - consomme - utilise - moyenneRestante;
        // Fails when a table row asks for an average remaining that the accounts cannot give,
        // rather than letting the row test an impossible situation.
        EXPECT_GE(autre->Consomme, 0);
        return net;
    }

    // One evaluation: the display gets one call and the timer is switched on.
    Appel Evaluer(bool visible) {
        const size_t avant = affichage_.appels.size();
        // Switched off beforehand, so the check below proves that this evaluation enabled the
        // timer and not an earlier one.
        minuterie_.enabled = false;
        EvaluerEtat(visible);
        EXPECT_EQ(affichage_.appels.size(), avant + 1);
        EXPECT_TRUE(minuterie_.enabled);
        // EXPECT_EQ does not stop the test, so a missing call still gets here; back() on an empty
        // vector would be undefined, and an older call would mislead the caller's checks.
        return affichage_.appels.size() > avant ? affichage_.appels.back() : Appel{};
    }

    TSurveillance* surveillance_ = nullptr;
    FauxAffichage affichage_;
    FausseMinuterie minuterie_;
};

// Names the mode in the trace of a failed case. The switch has no default, which lets a compiler
// that checks enumerations point out a mode added later.
const char* NomMode(TModeAffichage m) {
    switch (m) {
    case maAutomatique:
        return "maAutomatique";
    case maRestant:
        return "maRestant";
    case maConsomme:
        return "maConsomme";
    case maRestantMoyen:
        return "maRestantMoyen";
    case maConsommeTotal:
        return "maConsommeTotal";
    case maAucun:
        return "maAucun";
    case maCout:
        return "maCout";
    }
    return "?";
}

// compare clips the range to the length of texte, so a text shorter than debut gives false instead
// of reading past its end.
bool Commence(const std::string& texte, const std::string& debut) {
    return texte.compare(0, debut.size(), debut) == 0;
}

// ---- The day check ----

TEST_F(CycleTest, FirstEvaluationClosesAnAccountWhosePeriodIsDue) {
    TForfait* net = Compte("Net", Duree31h, 5000);
    // A month from 10 February ends on 10 March, five days before the fixture's date. The new
    // period is expected to start on 10 March and not on the day of the check, so a late check
    // does not shift the account's day of the month.
    net->DatePeriode = EncodeDate(2002, 2, 10);
    net->Cout = 3.5;

    Evaluer(false);

    EXPECT_EQ(net->DatePeriode, EncodeDate(2002, 3, 10));
    EXPECT_EQ(net->Consomme, 0);
    EXPECT_EQ(net->Cout, 0.0);
    EXPECT_EQ(DernierJour, EncodeDate(2002, 3, 15));
    EXPECT_TRUE(dir_.Exists("tavelo.cfg"));
}

TEST_F(CycleTest, LaterEvaluationsCheckThePeriodsOnlyWhenTheDateChanged) {
    TForfait* net = Compte("Net", Duree31h, 5000);
    // Sets DernierJour to 15 March. Without this first call the evaluation at 23:59:59 would be
    // the first one and would close the period.
    Evaluer(false);
    // Due from now on, but the day has already been checked.
    net->DatePeriode = EncodeDate(2002, 2, 10);
    SetNow(2002, 3, 15, 23, 59, 59);
    Evaluer(false);
    EXPECT_EQ(net->DatePeriode, EncodeDate(2002, 2, 10));
    EXPECT_EQ(net->Consomme, 5000);

    // One second after the previous evaluation but on another date: it is the change of date that
    // triggers the check, not the time gone by.
    SetNow(2002, 3, 16, 0, 0, 0);
    Evaluer(false);
    EXPECT_EQ(net->DatePeriode, EncodeDate(2002, 3, 10));
    EXPECT_EQ(net->Consomme, 0);
    EXPECT_EQ(DernierJour, EncodeDate(2002, 3, 16));
}

TEST_F(CycleTest, ClosureOfTheConnectionsAccountComesBeforeItsFigures) {
    TForfait* net = Compte("Net", Duree31h, 5000);
    net->DatePeriode = EncodeDate(2002, 2, 10);
    net->DelaiConnexion = 30;
    Connecter(Entree("Modem", net), 600);
    ModeAffichage = maRestant;

    const Appel a = Evaluer(true);

    // The part before the closure went into the old period; the rest of
    // the connection is measured from now.
    EXPECT_EQ(net->Consomme, 0);
    DWORD tick;
    TDateTime debut;
    TConnexion* courante;
    // Read through the monitor's own method, so that the new start is checked as the evaluation
    // will see it. Both the tick and the date must move; if one stayed behind, the 600 s already
    // put into the old period would be counted again by whatever uses it.
    surveillance_->LireEnCours(courante, tick, debut);
    EXPECT_EQ(tick, clock_.Ticks());
    EXPECT_EQ(debut, clock_.Now());
    EXPECT_EQ(a.etat, etConnecte);
    // No time has elapsed since the new start, but the 30 s of dialling still count: 111600 - 30 =
    // 111570 s. The display gets whole minutes, rounded down: 1859.
    EXPECT_EQ(TexteDuree, TexteTemps(Duree31h - 30));
    EXPECT_EQ(a.nombre, (Duree31h - 30) / 60);
}

TEST_F(CycleTest, SaveErrorOfTheDayCheckIsReportedAndTheEvaluationGoesOn) {
    struct Cas {
        const char* nom;
        bool rapport; // RapportErreur installed, else the console
    };
    const std::vector<Cas> cas = {{"to RapportErreur", true}, {"to the console", false}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        std::filesystem::remove_all(dir_.Path() / "tavelo.cfg");
        // A directory that bears the file's name makes the write fail whatever rights the test
        // runs with. The file is removed first, since the directory could not be created over it.
        std::filesystem::create_directory(dir_.Path() / "tavelo.cfg");
        Console.Effacer();
        std::vector<std::string> rapports;
        // The lambda holds a reference to this round's vector, so it must not outlive the round.
        // The console case depends on Recommencer leaving RapportErreur empty, or its message
        // would go to the old function.
        if (c.rapport)
            RapportErreur = [&rapports](const std::string& m) { rapports.push_back(m); };
        TForfait* net = Compte("Net", Duree31h, 5000);
        net->DatePeriode = EncodeDate(2002, 2, 10);
        Connecter(Entree("Modem", net), 60);
        ModeAffichage = maRestant;

        const Appel a = Evaluer(true);

        const std::string message = "Impossible d'écrire dans ./tavelo.cfg";
        if (c.rapport) {
            EXPECT_EQ(rapports, std::vector<std::string>{message});
            EXPECT_EQ(ConsoleText(), "");
        } else {
            EXPECT_EQ(ConsoleText(), message + "\n");
        }
        // The closure holds in memory and the figures follow it.
        EXPECT_EQ(net->DatePeriode, EncodeDate(2002, 3, 10));
        EXPECT_EQ(net->Consomme, 0);
        EXPECT_EQ(a.etat, etConnecte);
        EXPECT_EQ(a.texte, "Reste sur le forfait");
        // The whole plan, 1860 minutes: the 60 s of connection were closed with the old period and
        // this account has no dialling time.
        EXPECT_EQ(a.nombre, Duree31h / 60);
        EXPECT_EQ(minuterie_.interval, 1000u);

        // The day has been checked: no second try, no second report.
        Evaluer(true);
        // The count stays at one although the directory still blocks the file: DernierJour was
        // updated in spite of the failure, so the error does not come back at each tick.
        EXPECT_EQ(rapports.size(), c.rapport ? 1u : 0u);
        std::filesystem::remove_all(dir_.Path() / "tavelo.cfg");
    }
}

// ---- Elapsed time ----

TEST_F(CycleTest, ElapsedIsRoundedToTheNearestSecondAcrossTheTickWrap) {
    struct Cas {
        const char* nom;
        DWORD tickDebut;
        DWORD maintenant;
        const char* duree; // consumed by an entry without account
    };
    // Elapsed time is an unsigned difference, so it stays right when the counter passes 2^32.
    // 0xFFFFFC18 is 1000 below the wrap: with 500 now, 1500 ms have passed, rounded up to 2 s.
    // From 0xFFFFFFFF to 1498 it is 1499 ms, rounded down to 1 s.
    const std::vector<Cas> cas = {
        {"0 ms", 5000, 5000, "00:00:00"},
        {"499 ms", 5000, 5499, "00:00:00"},
        {"500 ms", 5000, 5500, "00:00:01"},
        {"1499 ms", 5000, 6499, "00:00:01"},
        {"1500 ms", 5000, 6500, "00:00:02"},
        {"wrap, 1500 ms", 0xFFFFFC18u, 500, "00:00:02"},
        {"wrap, 1499 ms", 0xFFFFFFFFu, 1498, "00:00:01"},
        {"wrap, 3661 s", 0xFFFF0000u, 3661000u - 0x10000u, "01:01:01"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        // Set before the connection is made. The start date is the present one in each case, so a
        // duration taken from the dates would be 0 and only the ticks can give the expected texts.
        clock_.SetTicks(c.maintenant);
        // DelaiConnexion does not apply without account.
        Connecter(Entree("Modem", nullptr), c.tickDebut, clock_.Now());

        const Appel a = Evaluer(true);

        EXPECT_EQ(a.texte, "Consommation sur compte inconnu");
        EXPECT_EQ(TexteDuree, c.duree);
    }
}

// ---- The state ----

TEST_F(CycleTest, StateAtItsThresholds) {
    struct Cas {
        const char* nom;
        int bleue, rose;
        int restant, moyenneRestante;
        TEtat etat;
    };
    // The limits are inclusive and tried from the most serious down: payable at 0 or less, then
    // pink, then blue, and only then the average. With pink at 1000 and blue at 900, 950 s
    // remaining is pink because pink is tried first; the blue state cannot occur in that setting.
    const std::vector<Cas> cas = {
        {"well within the plan", 900, 300, 5000, 100000, etConnecte},
        {"one above blue", 900, 300, 901, 100000, etConnecte},
        {"at blue", 900, 300, 900, 100000, etProche},
        {"one above pink", 900, 300, 301, 100000, etProche},
        {"at pink", 900, 300, 300, 100000, etTresproc},
        {"one above 0", 900, 300, 1, 100000, etTresproc},
        {"at 0", 900, 300, 0, 100000, etPayant},
        {"beyond the plan", 900, 300, -60, 100000, etPayant},
        {"average remaining 1", 900, 300, 5000, 1, etConnecte},
        {"average remaining 0", 900, 300, 5000, 0, etDepasse},
        {"average remaining below 0", 900, 300, 5000, -600, etDepasse},
        {"blue goes before the average", 900, 300, 900, -600, etProche},
        {"pink goes before the average", 900, 300, 300, -600, etTresproc},
        {"payable goes before the average", 900, 300, 0, -600, etPayant},
        {"pink equal to blue, at both", 900, 900, 900, 100000, etTresproc},
        {"pink equal to blue, one above", 900, 900, 901, 100000, etConnecte},
        {"pink above blue, below pink", 900, 1000, 950, 100000, etTresproc},
        {"pink above blue, at blue", 900, 1000, 900, 100000, etTresproc},
        {"pink above blue, one above pink", 900, 1000, 1001, 100000, etConnecte},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        // Set after Recommencer, which puts 900 and 300 back.
        DureeAlerteBleue = c.bleue;
        DureeAlerteRose = c.rose;
        Situation(c.restant, c.moyenneRestante);

        const Appel a = Evaluer(false);

        EXPECT_EQ(a.etat, c.etat);
        EXPECT_EQ(EtatCourant, c.etat);
    }
}

TEST_F(CycleTest, EntryWithoutAccountIsPayable) {
    // The allowance of another account does not help: an entry without account has no plan to draw
    // on.
    Compte("Net"); // plenty of allowance
    Connecter(Entree("Modem", nullptr), 10);

    const Appel a = Evaluer(false);

    EXPECT_EQ(a.etat, etPayant);
    EXPECT_EQ(a.compte, "");
}

TEST_F(CycleTest, NoConnectionStops) {
    struct Cas {
        const char* nom;
        bool moniteur;
    };
    for (const Cas& c :
         std::vector<Cas>{{"monitor without connection", true}, {"no monitor", false}}) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        // Builds accounts that would give etPayant if they were still evaluated; only the missing
        // connection leads to etStop.
        Situation(-60, -600); // figures of a payable connection
        Deconnecter();
        if (!c.moniteur)
            ThreadSurveillance = nullptr;
        // A value other than the expected one, so the check shows that the evaluation wrote
        // EtatCourant.
        EtatCourant = etPayant;

        const Appel a = Evaluer(true);

        EXPECT_EQ(a.etat, etStop);
        EXPECT_EQ(EtatCourant, etStop);
        EXPECT_EQ(a.compte, "");
    }
}

TEST_F(CycleTest, ConnectionEndingDuringTheEvaluationStopsWithTheFiguresComputed) {
    struct Cas {
        const char* nom;
        TModeAffichage mode;
        int nombre;
        const char* duree;
        unsigned intervalle;
    };
    // The used time is 111600 + 90 + 30 = 111720 s, which is 31:02:00 or 1862 minutes, so the
    // total still has the connection. Automatic mode follows the state instead: etStop shows
    // nothing, and from noon the next tick is 12 hours away.
    const std::vector<Cas> cas = {
        // Nothing shown: the next tick at midnight.
        {"automatic mode: nothing shown", maAutomatique, 0, "avant", 12 * 3600 * 1000},
        // The total still counts the 120 s of the connection read at first;
        // a whole minute, counting up.
        {"total consumed", maConsommeTotal, (Duree31h + 120) / 60, "31:02:00", 61000},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        TForfait* net = Compte("Net", Duree31h, Duree31h); // payable
        net->DelaiConnexion = 30;
        Connecter(Entree("Modem", net), 90);
        ModeAffichage = c.mode;
        // With both flags set, a payable connection would make the evaluation end the simulation.
        // ModeSimulation still true afterwards shows that the hang-up follows the final state,
        // etStop, and not the figures of a used-up plan.
        DeconnecterRouge = true;
        ModeSimulation = true; // a hang-up would end it
        TexteDuree = "avant";
        // Installed after Connecter, which reads the fixture's clock directly, so the first
        // reading of the ticks, the one that ends the connection, is left to the evaluation.
        HorlogeFinDeConnexion horloge(clock_, surveillance_);
        AutreHorloge h(&horloge, &clock_);

        const Appel a = Evaluer(true);

        EXPECT_EQ(a.etat, etStop);
        EXPECT_EQ(a.nombre, c.nombre);
        EXPECT_EQ(a.compte, "Net"); // the account found with the connection
        EXPECT_EQ(TexteDuree, c.duree);
        EXPECT_TRUE(ModeSimulation);
        // No connection any more: no tick every second.
        EXPECT_EQ(minuterie_.interval, c.intervalle);
    }
}

// ---- The mode shown ----

TEST_F(CycleTest, AutomaticModeFollowsTheState) {
    struct Cas {
        const char* nom;
        int restant, moyenneRestante;
        double cout; // the account's cost so far
        TEtat etat;
        const char* texte; // the start of TexteEtat
        int nombre;
        bool minutes;
    };
    // While connected, the smaller of plan and average is shown, and the average when they are
    // equal: 6000 against 12000 shows the plan, 100 minutes. An average at exactly 0 is already
    // etDepasse but still reads "Reste"; only below 0 does the text change, and -600 is shown as
    // 10. Once payable, the cost is shown if there is one, else the time consumed.
    const std::vector<Cas> cas = {
        {"connected, plan below average", 6000, 12000, 0, etConnecte, "Reste sur le forfait", 100,
         true},
        {"connected, plan equal to average", 12000, 12000, 0, etConnecte,
         "Reste sur la moyenne de ", 200, true},
        {"connected, plan above average", 12000, 6000, 0, etConnecte, "Reste sur la moyenne de ",
         100, true},
        {"beyond the average", 12000, -600, 0, etDepasse, "Dépassement sur la moyenne de ", 10,
         true},
        {"average used up exactly", 12000, 0, 0, etDepasse, "Reste sur la moyenne de ", 0, true},
        {"blue", 900, -600, 0, etProche, "Reste sur le forfait", 15, true},
        {"pink", 300, 6000, 0, etTresproc, "Reste sur le forfait", 5, true},
        {"payable at no cost", 0, 6000, 0, etPayant, "Consommation sur le compte", Duree31h / 60,
         true},
        {"payable with a cost", -60, 6000, 12.5, etPayant, "Tarif gratuit", 12, false},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        Situation(c.restant, c.moyenneRestante)->Cout = c.cout;

        const Appel a = Evaluer(true);

        EXPECT_EQ(a.etat, c.etat);
        EXPECT_TRUE(Commence(a.texte, c.texte)) << a.texte;
        EXPECT_EQ(a.nombre, c.nombre);
        EXPECT_EQ(a.minutes, c.minutes);
        EXPECT_EQ(a.compte, "Net");
    }
}

TEST_F(CycleTest, AutomaticModeShowsNothingWithoutConnection) {
    Compte("Net", Duree31h, 600);
    for (bool visible : {false, true}) {
        SCOPED_TRACE(visible ? "visible" : "hidden");
        // Marks that a rewrite would replace. With nothing to show, the evaluation leaves both
        // globals alone, yet the display still gets the old TexteEtat, together with the number 0.
        TexteEtat = "Reste sur le forfait";
        TexteDuree = "12:34:56";

        const Appel a = Evaluer(visible);

        EXPECT_EQ(a.etat, etStop);
        EXPECT_TRUE(a.minutes);
        EXPECT_EQ(a.nombre, 0);
        EXPECT_EQ(a.texte, "Reste sur le forfait");
        EXPECT_EQ(a.compte, "");
        EXPECT_EQ(TexteEtat, "Reste sur le forfait");
        EXPECT_EQ(TexteDuree, "12:34:56");
    }
}

TEST_F(CycleTest, TextsKeepTheLastFiguresAfterTheConnectionEnds) {
    TForfait* net = Compte("Net");
    // No dialling time here: 3600 - 120 = 3480 s of average against 111480 s of plan, so automatic
    // mode shows the average, 00:58:00.
    Connecter(Entree("Modem", net), 120);
    Evaluer(true);
    const std::string texte = "Reste sur la moyenne de 01:00:00";
    ASSERT_EQ(TexteEtat, texte);
    const std::string duree = TexteDuree;
    ASSERT_EQ(duree, "00:58:00");

    Deconnecter();
    clock_.Advance(30);
    const Appel a = Evaluer(true);

    EXPECT_EQ(a.etat, etStop);
    EXPECT_EQ(a.nombre, 0);
    EXPECT_EQ(a.texte, texte);
    EXPECT_EQ(TexteEtat, texte);
    EXPECT_EQ(TexteDuree, duree);
}

TEST_F(CycleTest, UserModesWithAndWithoutConnection) {
    struct Cas {
        TModeAffichage mode;
        bool connexion;
        const char* texte; // the start of TexteEtat; "avant": unchanged
        bool minutes;
    };
    // Plan, consumption and cost belong to the connection's account, so without connection they
    // have nothing to show. The average and the total are sums over the accounts and remain.
    // maCout without connection reports minutes as true, since no amount is shown.
    const std::vector<Cas> cas = {
        {maRestant, true, "Reste sur le forfait", true},
        {maRestant, false, "avant", true},
        {maConsomme, true, "Consommation sur le compte", true},
        {maConsomme, false, "avant", true},
        {maRestantMoyen, true, "Reste sur la moyenne de ", true},
        {maRestantMoyen, false, "Reste sur la moyenne de ", true},
        {maConsommeTotal, true, "Consommation sur un total de forfaits de ", true},
        {maConsommeTotal, false, "Consommation sur un total de forfaits de ", true},
        {maCout, true, "Tarif gratuit", false},
        {maCout, false, "avant", true},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(std::string(NomMode(c.mode)) + (c.connexion ? " connected" : " alone"));
        Recommencer();
        Situation(6000, 12000);
        if (!c.connexion)
            Deconnecter();
        ModeAffichage = c.mode;
        TexteEtat = "avant";
        TexteDuree = "avant";

        const Appel a = Evaluer(true);

        EXPECT_EQ(a.etat, c.connexion ? etConnecte : etStop);
        EXPECT_TRUE(Commence(TexteEtat, c.texte)) << TexteEtat;
        EXPECT_EQ(a.texte, TexteEtat);
        EXPECT_EQ(a.minutes, c.minutes);
        const bool montre = std::string(c.texte) != "avant";
        // Both sides are booleans: the duration must keep its mark exactly when the text does, so
        // the two cannot get out of step.
        EXPECT_EQ(TexteDuree == "avant", !montre) << TexteDuree;
        if (!montre) {
            EXPECT_EQ(a.nombre, 0);
        }
        // Without connection no account is named.
        EXPECT_EQ(a.compte, c.connexion ? "Net" : "");
    }
}

// ---- The texts and what the display gets ----

TEST_F(CycleTest, ValueTextsAndDisplayOfEachRow) {
    // "Net": 31 hours, one hour of allowance so far, 30 s of dialling; the
    // connection has run 90 s, so 120 s are used.
    struct Cas {
        const char* nom;
        TModeAffichage mode;
        bool compte;
        int consomme;
        int report;
        const char* texte;
        const char* duree;
        int nombre;
    };
    // Plan left: 111600 - 3600 - 120 = 107880 s, which is 29:58:00. A carry-over of 3100 s adds a
    // 31st of itself to the average, 3600 + 100 = 3700 s, but all of itself to the total, 114700
    // s. Without account the dialling time is left out and 90 s count, shown as 1 minute. Exceeded
    // values are shown without sign, under another text.
    const std::vector<Cas> cas = {
        {"plan left", maRestant, true, 3600, 0, "Reste sur le forfait", "29:58:00", 1798},
        {"plan left: none", maRestant, true, 111480, 0, "Reste sur le forfait", "00:00:00", 0},
        {"plan exceeded", maRestant, true, 111600, 0, "Dépassement sur le forfait", "00:02:00", 2},
        {"consumed", maConsomme, true, 3600, 0, "Consommation sur le compte", "01:02:00", 62},
        {"consumed, no account", maConsomme, false, 3600, 0, "Consommation sur compte inconnu",
         "00:01:30", 1},
        {"plan left, no account", maRestant, false, 3600, 0, "Consommation sur compte inconnu",
         "00:01:30", 1},
        {"average left", maRestantMoyen, true, 0, 0, "Reste sur la moyenne de 01:00:00", "00:58:00",
         58},
        {"average left: none", maRestantMoyen, true, 3480, 0, "Reste sur la moyenne de 01:00:00",
         "00:00:00", 0},
        {"average exceeded", maRestantMoyen, true, 3600, 0,
         "Dépassement sur la moyenne de 01:00:00", "00:02:00", 2},
        {"average with carry-over", maRestantMoyen, true, 0, 3100,
         "Reste sur la moyenne de 01:01:40", "00:59:40", 59},
        {"total", maConsommeTotal, true, 3600, 0,
         "Consommation sur un total de forfaits de 31:00:00", "01:02:00", 62},
        {"total with carry-over", maConsommeTotal, true, 3600, 3100,
         "Consommation sur un total de forfaits de 31:51:40", "01:02:00", 62},
        // The connection counts in the total even without account.
        {"total, no account", maConsommeTotal, false, 3600, 0,
         "Consommation sur un total de forfaits de 31:00:00", "01:01:30", 61},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        TForfait* net = Compte("Net", Duree31h, c.consomme);
        net->Report = c.report;
        net->DelaiConnexion = 30;
        Connecter(Entree("Modem", c.compte ? net : nullptr), 90);
        ModeAffichage = c.mode;

        const Appel a = Evaluer(true);

        EXPECT_EQ(TexteEtat, c.texte);
        EXPECT_EQ(TexteDuree, c.duree);
        EXPECT_EQ(a.texte, c.texte);
        EXPECT_EQ(a.nombre, c.nombre);
        EXPECT_TRUE(a.minutes);
        EXPECT_EQ(a.compte, c.compte ? "Net" : "");
    }
}

TEST_F(CycleTest, CostModeShowsTheTariffAndTheCost) {
    struct Cas {
        const char* nom;
        TModeAffichage mode;
        bool compte;
        const char* texte;
        const char* duree;
        int nombre;
    };
    // The amount is right-aligned in nine characters and the display gets its whole part, 12 for
    // 12.50. With maCout chosen and no account, minutes is still false, as 0.00 is an amount.
    const std::vector<Cas> cas = {
        {"chosen", maCout, true, "Tarif unique", "    12.50", 12},
        {"automatic, payable", maAutomatique, true, "Tarif unique", "    12.50", 12},
        // No tariff without account: shown as an unknown account.
        {"chosen, no account", maCout, false, "Consommation sur compte inconnu", "     0.00", 0},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        // Plan used up; 1.00 a started minute at either tariff: the 120 s
        // used cost 2.00, on top of the 10.50 of the period.
        TForfait* net = Compte("Net", Duree31h, Duree31h);
        net->DelaiConnexion = 30;
        // Prices are in hundredths and units in seconds. Giving both tariffs the same values makes
        // the result independent of the hour and day, and yields the text "Tarif unique".
        net->PrixPlein = net->PrixReduit = 100;
        net->UnitePlein = net->UniteReduit = 60;
        net->Cout = 10.5;
        Connecter(Entree("Modem", c.compte ? net : nullptr), 90);
        ModeAffichage = c.mode;

        const Appel a = Evaluer(true);

        EXPECT_EQ(a.etat, etPayant);
        EXPECT_FALSE(a.minutes);
        EXPECT_EQ(a.nombre, c.nombre);
        EXPECT_EQ(a.texte, c.texte);
        EXPECT_EQ(TexteEtat, c.texte);
        EXPECT_EQ(TexteDuree, c.duree);
        EXPECT_EQ(a.compte, c.compte ? "Net" : "");
    }
}

TEST_F(CycleTest, CounterTextOnlyWhileVisible) {
    TForfait* net = Compte("Net", Duree31h, 3600);
    Connecter(Entree("Modem", net), 60);
    ModeAffichage = maRestant;

    Evaluer(false);
    EXPECT_EQ(TexteEtat, "Reste sur le forfait");
    // While hidden, the duration is a fixed filler and not the real value; TexteEtat is still
    // worked out because the display receives it.
    EXPECT_EQ(TexteDuree, "000:00:00");

    Evaluer(true);
    EXPECT_EQ(TexteDuree, TexteTemps(Duree31h - 3660));
}

// ---- The minute wait and the next tick ----

TEST_F(CycleTest, MinuteWaitFollowsTheDirection) {
    // No connection, at noon: only the minute wait counts.
    struct Cas {
        const char* nom;
        TModeAffichage mode;
        int consomme;
        unsigned intervalle;
    };
    // Counting up, the wait is 61 less the seconds past the minute: 119 s gives 61 - 59 = 2 s.
    // Counting down, it is those seconds plus 1: 119 s gives 60 s, 120 s gives 1 s, as the number
    // changes one second below a whole minute. Past the average the excess grows, so the direction
    // becomes up.
    const std::vector<Cas> cas = {
        {"up, 120 s", maConsommeTotal, 120, 61000},
        {"up, 119 s", maConsommeTotal, 119, 2000},
        {"up, 0 s", maConsommeTotal, 0, 61000},
        {"down, 120 s", maRestantMoyen, 3600 - 120, 1000},
        {"down, 119 s", maRestantMoyen, 3600 - 119, 60000},
        {"down, 0 s", maRestantMoyen, 3600, 1000},
        {"up past the average, 120 s", maRestantMoyen, 3600 + 120, 61000},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        Compte("Net", Duree31h, c.consomme);
        ModeAffichage = c.mode;

        Evaluer(false);

        EXPECT_EQ(minuterie_.interval, c.intervalle);
    }
}

TEST_F(CycleTest, VisibleDuringAConnectionTicksEverySecondInEveryMode) {
    for (TModeAffichage mode :
         {maAutomatique, maRestant, maConsomme, maRestantMoyen, maConsommeTotal, maCout}) {
        // 6000 leaves the connection within its plan and 0 makes it payable, so each mode is tried
        // in both; the cost of 12.5 makes automatic mode show the amount in the second.
        for (int restant : {6000, 0}) {
            SCOPED_TRACE(std::string(NomMode(mode)) + " " + std::to_string(restant));
            Recommencer();
            Situation(restant, 12000)->Cout = 12.5;
            ModeAffichage = mode;

            Evaluer(true);

            EXPECT_EQ(minuterie_.interval, 1000u);
        }
    }
}

TEST_F(CycleTest, HiddenTickComesAtTheNextThresholdOrMinute) {
    struct Cas {
        const char* nom;
        TModeAffichage mode;
        int restant, moyenneRestante;
        double cout;
        unsigned intervalle;
    };
    // The interval is the shortest of the waits that apply. With 905 s left the minute changes in
    // 5 + 1 = 6 s but blue comes in 5. With 659 s left the minute is 60 s away, and the average's
    // 3 s must not shorten it. When the cost is shown there is no minute to follow and the wait is
    // 60 s.
    const std::vector<Cas> cas = {
        // Minute change in 6 s, blue in 5.
        {"blue before the minute", maRestant, 905, 100000, 0, 5000},
        {"blue before the minute, automatic", maAutomatique, 905, 100000, 0, 5000},
        // Average remaining 30 s shown, its minute in 31 s.
        {"average used up before the minute", maAutomatique, 5000, 30, 0, 30000},
        {"blue while beyond the average", maAutomatique, 905, -50, 0, 5000},
        // Blue: pink in 10 s, the minute in 11.
        {"pink before the minute", maAutomatique, 310, 100000, 0, 10000},
        // Blue: the average no longer counts.
        {"no average candidate once blue", maAutomatique, 659, 3, 0, 60000},
        {"payable in 7 s", maAutomatique, 7, 100000, 0, 7000},
        {"payable later than the minute", maAutomatique, 250, 100000, 0, 11000},
        // Payable: no threshold is left.
        {"payable, cost shown", maAutomatique, -60, 100000, 12.5, 60000},
        // 111660 s consumed, a whole minute, counting up.
        {"payable, consumption shown", maConsomme, -60, 100000, 0, 61000},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        Situation(c.restant, c.moyenneRestante)->Cout = c.cout;
        ModeAffichage = c.mode;

        Evaluer(false);

        EXPECT_EQ(minuterie_.interval, c.intervalle);
    }
}

TEST_F(CycleTest, HiddenEntryWithoutAccountFollowsTheMinute) {
    // Nothing but the minute counts here: an entry without account is payable from the start and
    // has no threshold ahead.
    Connecter(Entree("Modem", nullptr), 100);

    Evaluer(false);

    // 100 s consumed, counting up: 61 - 40.
    EXPECT_EQ(minuterie_.interval, 21000u);
}

TEST_F(CycleTest, TickNeverLaterThanMidnightNorSoonerThan100Ms) {
    struct Cas {
        const char* nom;
        int h, m, s, ms;
        bool connexion;
        bool visible;
        unsigned intervalle;
    };
    // Midnight caps every wait, even the second of a visible counter, so the day check is not
    // late. With 500 ms left the interval is 100 and not 500: less than a whole second gives the
    // minimum, and several evaluations may then come before the date changes.
    const std::vector<Cas> cas = {
        {"noon", 12, 0, 0, 0, false, false, 12 * 3600 * 1000},
        {"5 s before midnight", 23, 59, 55, 0, false, false, 5000},
        {"5 s before midnight, visible", 23, 59, 55, 0, false, true, 5000},
        {"last second", 23, 59, 59, 500, false, false, 100},
        {"last millisecond", 23, 59, 59, 999, false, false, 100},
        // The blue threshold in 5 s, midnight in 2.
        {"connection, midnight first", 23, 59, 58, 0, true, false, 2000},
        {"connection visible, last second", 23, 59, 59, 500, true, true, 100},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        // The clock is set before Situation, which takes the start of the connection from it; set
        // later, it would change how long the connection has run.
        clock_.Set(EncodeDate(2002, 3, 15) + EncodeTime(c.h, c.m, c.s, c.ms));
        Situation(905, 100000);
        if (!c.connexion)
            Deconnecter();

        Evaluer(c.visible);

        EXPECT_EQ(minuterie_.interval, c.intervalle);
    }
}

TEST_F(CycleTest, MidnightPassingDuringTheEvaluationGives100Ms) {
    // The first reading gives the 15th and the next one the 16th, so the midnight aimed at may
    // already be behind. The wait must then fall to the minimum instead of running to the end of
    // the new day or going negative.
    HorlogeMinuit horloge(EncodeDate(2002, 3, 15) + EncodeTime(23, 59, 59, 900),
                          EncodeDate(2002, 3, 16) + EncodeTime(0, 0, 0, 100));
    AutreHorloge h(&horloge, &clock_);

    Evaluer(false);

    EXPECT_EQ(minuterie_.interval, 100u);
    // The day checked is the one read first; the next tick checks again.
    EXPECT_EQ(DernierJour, EncodeDate(2002, 3, 15));
}

// ---- The hang-up in red ----

TEST_F(CycleTest, PayableConnectionIsHungUpAtEveryEvaluationWhenAsked) {
    struct Cas {
        const char* nom;
        bool deconnecterRouge;
        bool compte;
        int restant;
        int raccrochages;
    };
    // Three evaluations give three hang-ups: the request is repeated as long as the connection is
    // there and payable, with no memory of an earlier one. The 10 s of the pink row are enough to
    // stay above 0 through the three rounds.
    const std::vector<Cas> cas = {
        {"plan used up", true, true, 0, 3},
        {"no account", true, false, 0, 3},
        {"pink only", true, true, 10, 0},
        {"not asked", false, true, 0, 0},
        {"not asked, no account", false, false, 0, 0},
    };
    FakeRasService ras(FAKE_RAS_PATH);
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Recommencer();
        // One fake service serves all the cases, so its count and connections are cleared before
        // each; otherwise the hang-ups of one row would add to the next.
        ras.Reinitialiser();
        ras.RaccrocherRetire(0); // the service is slow to end it
        ras.AjouterConnexion("Modem", 0x42, RASCS_Connected);
        Situation(c.restant, 100000);
        // Situation makes an entry with an account, so the account is taken away afterwards.
        // Courante is used without Verrou because the suspended monitor cannot touch it.
        if (!c.compte)
            surveillance_->Courante->SetCompte(nullptr);
        // The same value as the connection given to the fake service, so DernierRaccrochage can
        // show that the monitor's handle was the one hung up.
        surveillance_->Courante->HandleRas = reinterpret_cast<HRASCONN>(uintptr_t{0x42});
        DeconnecterRouge = c.deconnecterRouge;

        for (int i = 0; i < 3; ++i) {
            Evaluer(false);
            clock_.Advance(1);
        }

        EXPECT_EQ(ras.NombreRaccrochages(), c.raccrochages);
        if (c.raccrochages > 0) {
            EXPECT_EQ(ras.DernierRaccrochage(), uintptr_t{0x42});
        }
    }
}

TEST_F(CycleTest, PayableSimulationEndsWhenAsked) {
    for (bool deconnecterRouge : {true, false}) {
        SCOPED_TRACE(deconnecterRouge ? "asked" : "not asked");
        Recommencer();
        // Set after Recommencer so that the reset cannot undo it. The entry has no account, hence
        // it is payable at once and the outcome depends on DeconnecterRouge alone.
        ModeSimulation = true;
        DeconnecterRouge = deconnecterRouge;
        Connecter(Entree("Simulation", nullptr), 5);

        const Appel a = Evaluer(false);

        EXPECT_EQ(a.etat, etPayant);
        EXPECT_EQ(ModeSimulation.load(), !deconnecterRouge);
    }
}

// ---- CoutCompte ----

TEST_F(CycleTest, CoutCompteAddsTheConnectionToTheCostOfThePeriod) {
    TForfait* net = Compte("Net", Duree31h, Duree31h);
    net->PrixPlein = net->PrixReduit = 100;
    net->UnitePlein = net->UniteReduit = 60;
    net->Cout = 10.5;
    // 150 s fill two minutes and start a third: 3 x 1.00 on top of 10.50 gives 13.50. The plan is
    // already used up, so none of this time is free.
    const TDateTime debut = clock_.Now() - 150 / 86400.0; // 3 started minutes

    const char* tarif = nullptr;
    EXPECT_DOUBLE_EQ(CoutCompte(net, &tarif, debut), 13.5);
    EXPECT_STREQ(tarif, "Tarif unique");
    // The sum is only returned. If it were stored in the account, each evaluation of the same
    // connection would add its cost again.
    EXPECT_EQ(net->Cout, 10.5);

    // Within the plan the connection costs nothing.
    net->Consomme = 0;
    // Cleared so that the second text must come from the second call.
    tarif = nullptr;
    EXPECT_DOUBLE_EQ(CoutCompte(net, &tarif, debut), 10.5);
    EXPECT_STREQ(tarif, "Tarif gratuit");
}

} // namespace
