// The status evaluation of each tick: 100 accounts and a connection in
// progress, with the main window visible (every second) and hidden.
#include "bench/BenchSupport.h"
#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "core/Jour.h"
#include "monitor/Cycle.h"
#include "monitor/Surveillance.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace {

// Ten minutes into the connection.
FixedClock g_clock{600000};

class NullDisplay : public TAffichageEtat {
public:
    void AfficherEtat(TEtat etat, bool minutes, int nombre, const char* texte,
                      const char* compte) override {
        benchmark::DoNotOptimize(etat);
        benchmark::DoNotOptimize(minutes);
        benchmark::DoNotOptimize(nombre);
        benchmark::DoNotOptimize(texte);
        benchmark::DoNotOptimize(compte);
    }
};

class NullTimer : public TMinuterie {
public:
    void SetEnabled(bool enabled) override { benchmark::DoNotOptimize(enabled); }
    void SetInterval(unsigned milliseconds) override { benchmark::DoNotOptimize(milliseconds); }
};

// The connection's account has used up its plan and is priced per minute
// at both tariffs, so that the cost engine runs at each evaluation.
void BM_EvaluerEtat(benchmark::State& state) {
    const bool visible = state.range(0) != 0;
    SetClock(&g_clock);
    BenchDir dir;
    ResetModel();
    InitFeries();
    TConnexion* entree = nullptr;
    for (int i = 0; i < 100; ++i) {
        TForfait* f = new TForfait(("Compte" + std::to_string(i)).c_str());
        f->Duree = 72000;
        f->Consomme = i == 0 ? 72000 : i * 60;
        f->Cout = i * 0.5;
        f->UniteForfait0 = 60;
        f->PrixPlein = 15;
        f->PrixReduit = 7.5;
        f->UnitePlein = f->UniteReduit = 60;
        TConnexion* c = new TConnexion(("Modem" + std::to_string(i)).c_str());
        c->SetCompte(f);
        if (i == 0)
            entree = c;
    }
    TSurveillance* surveillance = new TSurveillance(true); // never started
    ThreadSurveillance = surveillance;
    {
        std::lock_guard<std::mutex> lock(surveillance->Verrou);
        surveillance->Courante = entree;
        surveillance->TickDebut = 0;
        surveillance->Debut = g_clock.Now() - 600 / 86400.0;
    }
    NullDisplay display;
    NullTimer timer;
    AffichageEtat = &display;
    TimerCycle = &timer;
    EvaluerEtat(visible); // the day check, once for the day
    for (auto _ : state)
        EvaluerEtat(visible);
    delete surveillance;
    ResetModel();
    SetClock(nullptr);
}
BENCHMARK(BM_EvaluerEtat)->ArgName("visible")->Arg(1)->Arg(0);

} // namespace
