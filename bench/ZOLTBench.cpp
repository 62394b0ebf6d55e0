// Whole games per second: every built-in arena, played without a window, a
// console or a wait, through the checked entry as the main program plays it.
//
//     zolt_bench [--benchmark_filter=Big]
//
// Two pairings: the random team against itself, and the built-in pairing of
// the main program, the weighted-direction team (WHITE) against the simple
// team (BLACK).
// Each game replays from the arena's gameNbr, so every iteration plays the
// same game; "games/s" is the figure to watch.
//
// The match runner beside the engine: BM_BuiltinBigArenaSeeds plays gameNbr
// 1..1000 in this process, BM_RunnerBigArena/jobs plays them as
// the batch of `zolt-match --arena big -n 1000 -j jobs`, in worker processes.
// Both count wall-clock time.
#include <benchmark/benchmark.h>

#include "Failure.h"
#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTEngine.h"
#include "ZOLTMatch.h"

namespace {

using namespace ZOLTInterface;

GameModeRc BenchMode() {
    GameModeRc mode{};
    mode.dontShowGUI = true;
    mode.dontPushEnterToFinish = true;
    mode.GUI_RefreshInterval = 0; // a wall put by a player costs no wait
    return mode;
}

// Plays games on conf until the benchmark has its time; the same team record
// on both sides is warned about once per game and answered by the empty key queue.
void PlayGames(benchmark::State& state, GameConfRc conf, const TeamRc& white, const TeamRc& black) {
    Console::SetOutput(Console::TO_NOWHERE);
    Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    const GameModeRc mode = BenchMode();
    Failure::InstallHandlers(); // for the whole run, as the main program does
    for (auto _ : state) {
        ZOLTInterface::PlayZOLT(conf, mode, white, black);
        benchmark::DoNotOptimize(ZOLTEngine::gPoints);
    }
    Failure::RestoreHandlers();
    state.counters["games/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    Console::SetOutput(Console::TO_STDOUT);
}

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

void BM_RandomsSmallArena(benchmark::State& state) {
    PlayGames(state, ZOLTArenas::SmallArena(), XKRandomPl::XKRandoms, XKRandomPl::XKRandoms);
}
void BM_RandomsMidArena(benchmark::State& state) {
    PlayGames(state, ZOLTArenas::MidArena(), XKRandomPl::XKRandoms, XKRandomPl::XKRandoms);
}
void BM_RandomsBigArena(benchmark::State& state) {
    PlayGames(state, ZOLTArenas::BigArena(), XKRandomPl::XKRandoms, XKRandomPl::XKRandoms);
}

void BM_BuiltinSmallArena(benchmark::State& state) {
    PlayGames(state, ZOLTArenas::SmallArena(), XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
}
void BM_BuiltinMidArena(benchmark::State& state) {
    PlayGames(state, ZOLTArenas::MidArena(), XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
}
void BM_BuiltinBigArena(benchmark::State& state) {
    PlayGames(state, ZOLTArenas::BigArena(), XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
}

// The runner first: its workers are forked from a process that has played no game.
BENCHMARK(BM_RunnerBigArena)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuiltinBigArenaSeeds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomsSmallArena)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomsMidArena)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomsBigArena)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuiltinSmallArena)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuiltinMidArena)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuiltinBigArena)->Unit(benchmark::kMicrosecond);


} // namespace

BENCHMARK_MAIN();
