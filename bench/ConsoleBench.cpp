// The console writing into a full memo: each line deletes the oldest one,
// so the cost per line must stay flat however long the run.
#include "core/Console.h"

#include <benchmark/benchmark.h>

static void BM_ConsoleFullMemo(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TStringList memo(1000);
        TConsole console;
        console.SetMemo(&memo);
        for (int i = 0; i < lines; ++i)
            console.Printf("ligne %d de la trace\n", i);
        benchmark::DoNotOptimize(memo.Count());
        console.SetMemo(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
// Items per second must be about the same for both sizes.
BENCHMARK(BM_ConsoleFullMemo)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same with fragments that continue an open line.
static void BM_ConsoleFragments(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TStringList memo(1000);
        TConsole console;
        console.SetMemo(&memo);
        for (int i = 0; i < lines; ++i) {
            console.Printf("état connexion=%d,", i);
            console.Printf(" à %d\n", i);
        }
        benchmark::DoNotOptimize(memo.Count());
        console.SetMemo(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ConsoleFragments)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
