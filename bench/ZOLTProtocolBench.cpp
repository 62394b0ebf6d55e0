// What playing a team over the line protocol costs.
//
// BM_ProtocolEchoBigArena: big-arena games of two echo teams (a C program
// whose players all stand still: tests/protocol/echo_team.c) against the
// same games of two compiled teams that stand still; "us/call" is the
// difference per behaviour call, the protocol's own cost (a message out, its
// answer in, the move list made; the team's thinking left out).
// BM_PythonPortRunner: the Python port of The XK Randoms against the compiled
// team's games, as the match runner plays them with `jobs` workers.
//
//     zolt_protocol_bench [--benchmark_repetitions=3]
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchMode.h"
#include "Console.h"
#include "Failure.h"
#include "XKRandomPl.h"
#include "ZOLTArenas.h"
#include "ZOLTEngine.h"
#include "ZOLTMatch.h"
#include "ZOLTProtocolTeams.h"

namespace {

using namespace ZOLTInterface;

constexpr uint32_t RUNNER_BATCH = 40;

MoveLL StandStill(PropRc, ViewLL view) {
    while (view != nullptr) {
        const ViewLL next = view->next; // the entry is freed here
        delete view;
        view = next;
    }
    return nullptr;
}
void NoInit(CampEn, StringAr) {}
void NoEnd(bool) {}

const TeamRc STILL = {ToStringAr("The Echoes"), {StandStill, StandStill, StandStill, StandStill}, NoInit, NoEnd};

uint64_t gCalls = 0; // behaviour calls counted by the compiled teams' games

MoveLL CountedStandStill(PropRc prop, ViewLL view) {
    gCalls++;
    return StandStill(prop, view);
}
const TeamRc COUNTED = {ToStringAr("The Echoes"),
                        {CountedStandStill, CountedStandStill, CountedStandStill, CountedStandStill},
                        NoInit,
                        NoEnd};

const TeamRc* Exec(benchmark::State& state, const std::string& argument) {
    std::string error;
    const TeamRc* team = ZOLTProtocolTeams::FindProtocolTeam(argument, error);
    if (team == nullptr) state.SkipWithError(error.c_str());
    return team;
}

void Play(benchmark::State& state, const TeamRc& white, const TeamRc& black) {
    Console::SetOutput(Console::TO_NOWHERE);
    Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    const GameModeRc mode = BenchMode();
    GameConfRc conf = ZOLTArenas::BigArena();
    Failure::InstallHandlers();
    uint32_t gameNbr = 0;
    for (auto _ : state) {
        conf.gameNbr = ++gameNbr;
        ZOLTInterface::PlayZOLT(conf, mode, white, black);
    }
    Failure::RestoreHandlers();
    Console::SetOutput(Console::TO_STDOUT);
    state.counters["games/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StillCompiledBigArena(benchmark::State& state) {
    gCalls = 0;
    Play(state, COUNTED, COUNTED);
    state.counters["calls/game"] = double(gCalls) / double(state.iterations());
}

void BM_ProtocolEchoBigArena(benchmark::State& state) {
    const TeamRc* echo = Exec(state, "exec:" + std::string(ZOLT_ECHO_TEAM));
    if (echo != nullptr) Play(state, *echo, *echo);
}

// Batches of the runner on the big arena, WHITE against The XK Randoms, with
// state.range(0) workers.
void RunBatches(benchmark::State& state, const TeamRc& white) {
    ZOLTMatch::OptionsRc options;
    options.arena = "big";
    options.games = RUNNER_BATCH;
    options.jobs = uint32_t(state.range(0));
    std::vector<ZOLTMatch::GameResultRc> results;
    std::string error;
    for (auto _ : state)
        if (!ZOLTMatch::RunBatch(options, ZOLTArenas::BigArena(), white, XKRandomPl::XKRandoms, results, error))
            state.SkipWithError(error.c_str());
    state.counters["games/s"] =
        benchmark::Counter(double(state.iterations()) * RUNNER_BATCH, benchmark::Counter::kIsRate);
}

void BM_CompiledRandomsRunner(benchmark::State& state) { RunBatches(state, XKRandomPl::XKRandoms); }

void BM_PythonPortRunner(benchmark::State& state) {
    const TeamRc* port = Exec(state, "exec:python3 " + std::string(ZOLT_SOURCE_DIR) + "/tests/protocol/xk_randoms.py");
    if (port != nullptr) RunBatches(state, *port);
}

} // namespace

BENCHMARK(BM_CompiledRandomsRunner)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PythonPortRunner)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StillCompiledBigArena)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ProtocolEchoBigArena)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
