// The store's reads at the ladder's size (LadderBenchData.h: 200 entrants,
// 1,000 versions, 1,000,000 done games with their replays): the standings,
// a team's page and a replay, read straight from the store. The counters
// say the file's bytes per game.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include "LadderBenchData.h"
#include "ZOLTStore.h"

using namespace ZOLTStore;

namespace {

using LadderBenchData::Check;
using LadderBenchData::DatabasePath;
using LadderBenchData::ENTRANTS;
using LadderBenchData::Games;

StoreRc* Ladder() {
    static StoreRc* store = [] {
        std::string error;
        StoreRc* opened = Open(LadderBenchData::Database(), READER, error);
        Check(opened != nullptr, error);
        return opened;
    }();
    return store;
}

void SetBytesPerGame(benchmark::State& state) {
    struct stat info;
    stat(DatabasePath().c_str(), &info);
    state.counters["bytes_per_game"] = double(info.st_size) / double(Games());
    state.counters["games"] = double(Games());
}

void BM_Standings(benchmark::State& state) {
    StoreRc* store = Ladder();
    std::vector<StandingRc> standings;
    for (auto _ : state) {
        Check(Standings(store, standings), LastError(store));
        benchmark::DoNotOptimize(standings.data());
    }
    state.counters["teams"] = double(standings.size());
    SetBytesPerGame(state);
}
BENCHMARK(BM_Standings)->Unit(benchmark::kMicrosecond);

// A team's whole page: its versions, rating history, 20 recent games, head-to-head.
void BM_TeamPage(benchmark::State& state) {
    StoreRc* store = Ladder();
    TeamPageRc page;
    int64_t team = 0;
    size_t points = 0;
    for (auto _ : state) {
        Check(TeamPage(store, team % ENTRANTS + 1, 20, page), LastError(store));
        points += page.history.size();
        team++;
    }
    state.counters["history_points"] = double(points) / double(team);
    state.counters["opponents"] = double(page.headToHead.size());
}
BENCHMARK(BM_TeamPage)->Unit(benchmark::kMillisecond);

// A game's replay read back and decompressed.
void BM_Replay(benchmark::State& state) {
    StoreRc* store = Ladder();
    std::string json;
    int64_t game = 0;
    for (auto _ : state) {
        Check(Replay(store, game % Games() + 1, json), LastError(store));
        game += 7919;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(json.size()));
}
BENCHMARK(BM_Replay)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
