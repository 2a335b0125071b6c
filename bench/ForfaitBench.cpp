// The cost engine and the settings file on their hot paths.
#include "bench/BenchSupport.h"
#include "core/Config.h"
#include "core/Connexions.h"
#include "core/Forfait.h"
#include "core/Jour.h"
#include "platform/Clock.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The benchmarks below share it: each puts it in place first and takes it out with
// SetClock(nullptr) at its end.
FixedClock g_clock;

// A month-long connection billed in one-second units costs one step per
// change of tariff, not one per unit.
void BM_CalculerCout31Jours(benchmark::State& state) {
    SetClock(&g_clock);
    ResetModel();
    InitFeries();
    TForfait f("Bench");
    f.Duree = 0;
    f.Consomme = 0;
    f.DelaiConnexion = 0;
    f.PrixPlein = 0.2;
    f.PrixReduit = 0.1;
    f.UnitePlein = 1;
    f.UniteReduit = 1;
    const TDateTime debut = EncodeDate(2002, 3, 1) + 0.3;
    // From 1 March at 07:12 (0.3 of a day) to 1 April at the same time: 31 days, or 2,678,400
    // one-second units.
    const TDateTime fin = debut + 31;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.CalculerCout(nullptr, debut, fin));
    SetClock(nullptr);
}
BENCHMARK(BM_CalculerCout31Jours);

// Leaves n accounts and n entries in the model's lists, entry i on account i. The caller frees
// them with ResetModel.
void Remplir(int n) {
    ResetModel();
    for (int i = 0; i < n; ++i) {
        TForfait* f = new TForfait(("Compte" + std::to_string(i)).c_str());
        f->Duree = 72000;
        f->Consomme = i;
        f->Cout = i * 0.5;
        TConnexion* c = new TConnexion(("Modem" + std::to_string(i)).c_str());
        c->SetCompte(f);
    }
}

void BM_EcrireConfig(benchmark::State& state) {
    SetClock(&g_clock);
    BenchDir dir;
    Remplir(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Without this, each pass after the first would start from the sections of the file before
        // it, and the timing would mix reading with writing.
        std::filesystem::remove("tavelo.cfg");
        EcrireConfig();
    }
    state.SetComplexityN(state.range(0));
    ResetModel();
    SetClock(nullptr);
}
BENCHMARK(BM_EcrireConfig)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

void BM_LireConfig(benchmark::State& state) {
    SetClock(&g_clock);
    BenchDir dir;
    Remplir(static_cast<int>(state.range(0)));
    EcrireConfig();
    for (auto _ : state) {
        state.PauseTiming();
        // Left out of the timing. LireConfig adds to the lists without emptying them, so accounts
        // would pile up from pass to pass.
        ResetModel();
        state.ResumeTiming();
        LireConfig();
    }
    state.SetComplexityN(state.range(0));
    ResetModel();
    SetClock(nullptr);
}
BENCHMARK(BM_LireConfig)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

} // namespace
