// What isolated play costs: batches of the runner on the big arena, the kit's
// weighted team against The XK Simples, in-process and isolated (each team
// in its sandboxed team host), with 1 and 2 workers, in batches of 20 games
// (each batch starts its workers and their team processes anew) and of 200
// (nearer what a league plays). The isolated rows run last: isolation, once
// on, stays on in the process.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "XKMoveInDir.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTGame.h"
#include "ZOLTMatch.h"
#include "ZOLTSandbox.h"

namespace {

void RunBatches(benchmark::State& state, const ZOLTInterface::TeamRc& white, const ZOLTInterface::TeamRc& black) {
    const uint32_t games = uint32_t(state.range(1));
    ZOLTMatch::OptionsRc options;
    options.arena = "big";
    options.games = games;
    options.jobs = uint32_t(state.range(0));
    std::vector<ZOLTMatch::GameResultRc> results;
    std::string error;
    for (auto _ : state)
        if (!ZOLTMatch::RunBatch(options, ZOLTArenas::BigArena(), white, black, results, error))
            state.SkipWithError(error.c_str());
    state.counters["games/s"] = benchmark::Counter(double(state.iterations()) * games, benchmark::Counter::kIsRate);
}

void BM_InProcessBigArena(benchmark::State& state) {
    RunBatches(state, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
}

void BM_IsolatedBigArena(benchmark::State& state) {
    std::string error;
    const ZOLTInterface::TeamRc* white = nullptr;
    const ZOLTInterface::TeamRc* black = nullptr;
    if (ZOLTSandbox::Enable(error)) {
        white = ZOLTGame::FindTeam("weighted", error);
        black = white != nullptr ? ZOLTGame::FindTeam("simple", error) : nullptr;
    }
    if (black == nullptr) {
        state.SkipWithError(error.c_str());
        for (auto _ : state) {}
        return;
    }
    RunBatches(state, *white, *black);
}

} // namespace

BENCHMARK(BM_InProcessBigArena)
    ->ArgNames({"jobs", "games"})
    ->ArgsProduct({{1, 2}, {20, 200}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IsolatedBigArena)
    ->ArgNames({"jobs", "games"})
    ->ArgsProduct({{1, 2}, {20, 200}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
