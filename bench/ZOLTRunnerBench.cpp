// The match runner beside the engine: the 1,000 games of
// `zolt-match --arena big -n 1000` (the built-in pairing), played in this
// process (BM_BuiltinBigArenaSeeds) and as the runner's batch in `jobs`
// worker processes (BM_RunnerBigArena/jobs). Both count wall-clock time.
//
//     zolt_runner_bench [--benchmark_repetitions=5]
//
// A program of its own, apart from zolt_bench: linking the runner changes
// how the link-time optimiser inlines the engine, and zolt_bench measures the
// engine alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchMode.h"
#include "Console.h"
#include "Failure.h"
#include "XKMoveInDir.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTEngine.h"
#include "ZOLTMatch.h"

namespace {

using namespace ZOLTInterface;

constexpr uint32_t RUNNER_BATCH = 1000;

// The games of `zolt-match --arena big -n 1000` in this one process, the
// whole batch in each iteration.
void BM_BuiltinBigArenaSeeds(benchmark::State& state) {
    Console::SetOutput(Console::TO_NOWHERE);
    Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    const GameModeRc mode = BenchMode();
    GameConfRc conf = ZOLTArenas::BigArena();
    Failure::InstallHandlers();
    for (auto _ : state) {
        for (uint32_t gameNbr = 1; gameNbr <= RUNNER_BATCH; gameNbr++) {
            conf.gameNbr = gameNbr;
            ZOLTInterface::PlayZOLT(conf, mode, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
            benchmark::DoNotOptimize(ZOLTEngine::gPoints);
        }
    }
    Failure::RestoreHandlers();
    state.counters["games/s"] =
        benchmark::Counter(double(state.iterations()) * RUNNER_BATCH, benchmark::Counter::kIsRate);
    Console::SetOutput(Console::TO_STDOUT);
}

// The same games through the match runner's batch, `jobs` workers.
void BM_RunnerBigArena(benchmark::State& state) {
    ZOLTMatch::OptionsRc options;
    options.arena = "big";
    options.games = RUNNER_BATCH;
    options.jobs = uint32_t(state.range(0));
    const GameConfRc conf = ZOLTArenas::BigArena();
    std::vector<ZOLTMatch::GameResultRc> results;
    std::string error;
    for (auto _ : state) {
        if (!ZOLTMatch::RunBatch(options, conf, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples, results, error))
            state.SkipWithError(error.c_str());
    }
    state.counters["games/s"] =
        benchmark::Counter(double(state.iterations()) * RUNNER_BATCH, benchmark::Counter::kIsRate);
}

} // namespace

// The runner first: its workers are forked from a process that has played no game.
BENCHMARK(BM_RunnerBigArena)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuiltinBigArenaSeeds)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
