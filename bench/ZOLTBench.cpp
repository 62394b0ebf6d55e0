// Whole games per second: every built-in arena, played without a window, a
// console or a wait, through the checked entry as the main program plays it.
//
//     zolt_bench [--benchmark_filter=Big] [--games=N]
//
// Two pairings: the random team against itself, and the built-in pairing of
// the main program, the weighted-direction team (WHITE) against the simple
// team (BLACK).
//
// The headline benchmarks (BM_Builtin..., BM_Randoms...) play one game after
// another with gameNbr 1, 2, 3, ..., as the match runner does: every game has
// its own random walls and births. The ...Replay ones replay the arena's own
// gameNbr, the same game at every iteration, which is cheaper (what the
// engine keeps from one game suits the next one exactly). "games/s" is the
// figure to watch.
//
// --games=N plays exactly N games per benchmark (gameNbr 1..N for the
// headline ones), so that an instruction count under valgrind divides by a
// known number: tools/instructions.sh does that.
//
// The ...WritingReplays ones record every game and write its replay to a file
// (ZOLTReplay, in the folder TMPDIR or /tmp), as ZOLT --replay and a
// zolt-match worker do: the difference to the same benchmark without it is
// what a replay costs. The ...KeepingPages one writes besides each replay
// its page, as zolt-match --replays DIR --keep all does for every game (the
// folder's viewer written once before the games): the difference to
// ...WritingReplays is what a kept game's page costs.
//
// The match runner beside the engine is measured by zolt_runner_bench.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchMode.h"
#include "Failure.h"
#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTEngine.h"
#include "ZOLTMatch.h"
#include "ReplayPage.h"
#include "ZOLTReplay.h"

namespace {

using namespace ZOLTInterface;

// One game, kept out of line (also with link-time optimisation) so that
// tools/instructions.sh counts what runs inside it.
__attribute__((noinline)) void PlayOneGame(const GameConfRc& conf, const GameModeRc& mode, const TeamRc& white,
                                           const TeamRc& black) {
    ZOLTInterface::PlayZOLT(conf, mode, white, black);
}

// Writes each game's replay over the last one's, as soon as the game ends.
void WriteReplay(const std::string& document, void* path) {
    std::string error;
    if (!ZOLTReplay::WriteFile(*static_cast<const std::string*>(path), document, error)) std::abort();
}

// The replay and its page, as a zolt-match worker writes a kept game's.
void WriteReplayAndPage(const std::string& document, void* path) {
    WriteReplay(document, path);
    ZOLTMatch::ReplayWritten(ZOLTMatch::OptionsRc{}, *static_cast<const std::string*>(path), document);
}

enum WritesEn { WRITES_NOTHING, WRITES_REPLAYS, WRITES_PAGES };

// Plays games on conf until the benchmark has its time; with successive, the
// k-th game of a run plays with gameNbr k. The same team record on both sides
// is warned about once per game and answered by the empty key queue.
void PlayGames(benchmark::State& state, GameConfRc conf, const TeamRc& white, const TeamRc& black, bool successive,
               WritesEn writes) {
    const char* folder = std::getenv("TMPDIR");
    static std::string path;
    const std::string tmp = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    path = tmp + "/zolt_bench_replay.json";
    std::string error;
    if (writes == WRITES_PAGES && !ReplayPage::WriteViewer(tmp, error)) std::abort();
    const bool replays = writes != WRITES_NOTHING;
    if (writes == WRITES_REPLAYS) ZOLTReplay::Record(true, WriteReplay, &path);
    if (writes == WRITES_PAGES) ZOLTReplay::Record(true, WriteReplayAndPage, &path);
    Console::SetOutput(Console::TO_NOWHERE);
    Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    const GameModeRc mode = BenchMode();
    Failure::InstallHandlers(); // for the whole run, as the main program does
    uint32_t gameNbr = 0;
    for (auto _ : state) {
        if (successive) conf.gameNbr = ++gameNbr;
        PlayOneGame(conf, mode, white, black);
        benchmark::DoNotOptimize(ZOLTEngine::gPoints);
    }
    Failure::RestoreHandlers();
    if (replays) {
        ZOLTReplay::Record(false);
        std::remove(path.c_str());
        if (writes == WRITES_PAGES) {
            std::remove((path.substr(0, path.size() - 5) + ".html").c_str());
            std::remove((tmp + "/" + ReplayPage::VIEWER_SCRIPT).c_str());
            std::remove((tmp + "/" + ReplayPage::VIEWER_STYLE).c_str());
        }
    }
    state.counters["games/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    Console::SetOutput(Console::TO_STDOUT);
}

struct BenchRc {
    const char* name;
    GameConfRc (*arena)();
    const TeamRc* white;
    const TeamRc* black;
    bool successive;
    WritesEn writes; // each game's replay written, and its page
};

// clang-format off
const BenchRc BENCHES[] = {
    // name, arena, WHITE, BLACK, successive gameNbr, files written
    {"BM_BuiltinBigArena", ZOLTArenas::BigArena, &XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, true, WRITES_NOTHING},
    {"BM_BuiltinBigArenaWritingReplays", ZOLTArenas::BigArena, &XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, true,
     WRITES_REPLAYS},
    {"BM_BuiltinBigArenaKeepingPages", ZOLTArenas::BigArena, &XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, true,
     WRITES_PAGES},
    {"BM_BuiltinSmallArenaWritingReplays", ZOLTArenas::SmallArena, &XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples,
     true, WRITES_REPLAYS},
    {"BM_BuiltinMidArena", ZOLTArenas::MidArena, &XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, true, WRITES_NOTHING},
    {"BM_BuiltinSmallArena", ZOLTArenas::SmallArena, &XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, true, WRITES_NOTHING},
    {"BM_RandomsBigArena", ZOLTArenas::BigArena, &XKRandomPl::XKRandoms, &XKRandomPl::XKRandoms, true, WRITES_NOTHING},
    {"BM_RandomsMidArena", ZOLTArenas::MidArena, &XKRandomPl::XKRandoms, &XKRandomPl::XKRandoms, true, WRITES_NOTHING},
    {"BM_RandomsSmallArena", ZOLTArenas::SmallArena, &XKRandomPl::XKRandoms, &XKRandomPl::XKRandoms, true, WRITES_NOTHING},
    {"BM_BuiltinBigArenaReplay", ZOLTArenas::BigArena, &XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, false, WRITES_NOTHING},
    {"BM_BuiltinMidArenaReplay", ZOLTArenas::MidArena, &XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, false, WRITES_NOTHING},
    {"BM_BuiltinSmallArenaReplay", ZOLTArenas::SmallArena, &XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples,
     false, WRITES_NOTHING},
    {"BM_RandomsBigArenaReplay", ZOLTArenas::BigArena, &XKRandomPl::XKRandoms, &XKRandomPl::XKRandoms, false, WRITES_NOTHING},
    {"BM_RandomsMidArenaReplay", ZOLTArenas::MidArena, &XKRandomPl::XKRandoms, &XKRandomPl::XKRandoms, false, WRITES_NOTHING},
    {"BM_RandomsSmallArenaReplay", ZOLTArenas::SmallArena, &XKRandomPl::XKRandoms, &XKRandomPl::XKRandoms, false, WRITES_NOTHING},
};
// clang-format on

// Takes --games=N out of the arguments; 0 when it is not there.
benchmark::IterationCount TakeGamesOption(int& argc, char** argv) {
    benchmark::IterationCount games = 0;
    int kept = 0;
    for (int i = 0; i < argc; i++) {
        if (i > 0 && std::strncmp(argv[i], "--games=", 8) == 0)
            games = std::strtoll(argv[i] + 8, nullptr, 10);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return games;
}

} // namespace

int main(int argc, char** argv) {
    const benchmark::IterationCount games = TakeGamesOption(argc, argv);
    for (const BenchRc& bench : BENCHES) {
        auto* registered = benchmark::RegisterBenchmark(bench.name, [&bench](benchmark::State& state) {
            PlayGames(state, bench.arena(), *bench.white, *bench.black, bench.successive, bench.writes);
        });
        registered->Unit(benchmark::kMicrosecond);
        if (games > 0) registered->Iterations(games);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
