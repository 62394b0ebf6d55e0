// A game's way through the store on SQLite and on PostgreSQL: one claim
// and one finish (a real replay, compressed before, both ratings), the
// work of a game slot once its game is played, each commit on the disk
// before it returns on both (SQLite's synchronous FULL; a PostgreSQL server
// of the tests' helper made durable, ZOLT_TEST_PG_DURABLE=1, on the same
// disk). The counter bytes_per_game is what the done games take: the
// SQLite file, or PostgreSQL's tables with their indexes and TOAST.
//
// A worker's game (BM_WorkerGame*): what the queue costs a game played
// elsewhere, each step timed on its own: the server's queueing, the
// worker's claim, one renewal of its lease and its finish (a real replay of
// the small or the big arena in turn, both camps' logs, the ratings read and
// written inside it), each a transaction checked for the worker's token.
// db_bytes_per_game is the whole database's growth (pg_database_size) over
// those games. The planner's reads (BM_PlannerReads*) are what the server
// asks each time it tops the queue up, at 500 entrants.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "PostgresServer.h"
#include "ZOLTStore.h"

using namespace ZOLTStore;

namespace {

constexpr int TEAMS = 10;
constexpr int QUEUED_AT_ONCE = 100; // games queued ahead, out of the timing (and few left over in the bytes)

struct LadderRc {
    StoreRc* store = nullptr;
    std::string database;
    std::vector<int64_t> versions;
    int64_t seed = 0;
};

std::string PackedReplay(size_t& bytes, const char* name = "builtin_small.json") {
    std::ifstream in(std::string(ZOLT_SOURCE_DIR) + "/tests/replays/" + name, std::ios::binary);
    std::stringstream json;
    json << in.rdbuf();
    bytes = json.str().size();
    return CompressReplay(json.str());
}

bool MakeLadder(LadderRc& ladder, std::string& error, int teams = TEAMS) {
    ladder.store = Open(ladder.database, WORKER, error);
    if (ladder.store == nullptr) return false;
    for (int t = 0; t < teams; t++) {
        EntrantRc entrant;
        entrant.name = "entrant" + std::to_string(t);
        entrant.passwordHash = "$argon2id$";
        TeamRc team;
        team.name = "team" + std::to_string(t);
        VersionRc version;
        version.sha256 = std::to_string(t);
        version.command = "python3 team.py";
        if (!CreateEntrant(ladder.store, entrant)) break;
        team.entrant = entrant.id;
        if (!CreateTeam(ladder.store, team)) break;
        version.team = team.id;
        if (!CreateVersion(ladder.store, version, "print('team')")) break;
        ladder.versions.push_back(version.id);
    }
    error = LastError(ladder.store);
    return int(ladder.versions.size()) == teams;
}

// The next game of a round robin over the ladder's versions.
bool QueueNext(LadderRc& ladder) {
    const int64_t teams = int64_t(ladder.versions.size());
    GameRc game;
    game.white = ladder.versions[size_t(ladder.seed % teams)];
    game.black = ladder.versions[size_t((ladder.seed + 1 + ladder.seed / teams % (teams - 1)) % teams)];
    game.arena = "small";
    game.seed = ladder.seed++;
    bool added = false;
    return QueueGame(ladder.store, game, added);
}

bool QueueMore(LadderRc& ladder, int games = QUEUED_AT_ONCE) {
    for (int g = 0; g < games; g++)
        if (!QueueNext(ladder)) return false;
    return true;
}

uint64_t StoredBytes(const LadderRc& ladder) {
    if (IsPostgres(ladder.database)) {
        const std::string said =
            PostgresServer::Sql(ladder.database, "SELECT sum(pg_total_relation_size(c.oid)) FROM pg_class c "
                                                 "JOIN pg_namespace n ON n.oid = c.relnamespace "
                                                 "WHERE n.nspname = current_schema() AND c.relkind = 'r'");
        return std::strtoull(said.c_str(), nullptr, 10);
    }
    uint64_t bytes = 0;
    for (const char* end : {"", "-wal"}) {
        struct stat info;
        if (stat((ladder.database + end).c_str(), &info) == 0) bytes += uint64_t(info.st_size);
    }
    return bytes;
}

void ClaimAndFinish(benchmark::State& state, bool postgres) {
    LadderRc ladder;
    std::string error;
    std::string folder = "/tmp/zolt-store-pg-bench-XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr) {
        state.SkipWithError("no folder for the SQLite file");
        return;
    }
    if (postgres) {
        setenv("ZOLT_TEST_PG_DURABLE", "1", 1);
        ladder.database = PostgresServer::NewDatabase(error);
    } else {
        ladder.database = folder + "/ladder.db";
    }
    if (ladder.database.empty() || !MakeLadder(ladder, error) || !QueueMore(ladder)) {
        state.SkipWithError(error.c_str());
        Close(ladder.store);
        return;
    }
    ResultRc result;
    result.replayCompressed = true;
    result.replay = PackedReplay(result.replayBytes);
    result.whiteLog = "a camp's few lines of standard error\n";
    uint64_t done = 0;
    for (auto _ : state) {
        GameRc game;
        if (!ClaimGame(ladder.store, "bench", 1000, 60, game)) {
            state.PauseTiming();
            const bool queued = QueueMore(ladder);
            state.ResumeTiming();
            if (!queued || !ClaimGame(ladder.store, "bench", 1000, 60, game)) {
                state.SkipWithError(LastError(ladder.store).c_str());
                break;
            }
        }
        result.winner = int32_t(game.id % 3) - 1;
        if (FinishGame(ladder.store, game.id, game.attempt, result, {26, 8}, {24, 8}) != FINISHED) {
            state.SkipWithError(LastError(ladder.store).c_str());
            break;
        }
        done++;
    }
    Close(ladder.store);
    // What a done game takes, less the ladder's rows and the queued games':
    // measured on a copy of the same ladder without games.
    LadderRc empty;
    empty.database = postgres ? PostgresServer::NewDatabase(error) : folder + "/empty.db";
    if (done > 0 && !empty.database.empty() && MakeLadder(empty, error)) {
        Close(empty.store);
        const uint64_t full = StoredBytes(ladder), bare = StoredBytes(empty);
        state.counters["bytes_per_game"] = double(full > bare ? full - bare : 0) / double(done);
    }
    if (postgres) {
        PostgresServer::DropDatabase(ladder.database);
        if (!empty.database.empty()) PostgresServer::DropDatabase(empty.database);
    }
    const std::string remove = "rm -rf '" + folder + "'";
    if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "%s failed\n", remove.c_str());
}

void BM_ClaimAndFinishSqlite(benchmark::State& state) { ClaimAndFinish(state, false); }
void BM_ClaimAndFinishPostgres(benchmark::State& state) { ClaimAndFinish(state, true); }

// The database's whole size: PostgreSQL's pg_database_size, or the SQLite
// file and its log.
uint64_t DatabaseBytes(const LadderRc& ladder) {
    if (!IsPostgres(ladder.database)) return StoredBytes(ladder);
    const std::string said = PostgresServer::Sql(ladder.database, "SELECT pg_database_size(current_database())");
    return std::strtoull(said.c_str(), nullptr, 10);
}

// A fresh ladder for one run: on the durable server, or a file in `folder`.
bool NewLadder(LadderRc& ladder, bool postgres, std::string& folder, std::string& error, int teams = TEAMS) {
    folder = "/tmp/zolt-store-pg-bench-XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr) {
        error = "no folder for the SQLite file";
        folder.clear();
        return false;
    }
    if (postgres) {
        setenv("ZOLT_TEST_PG_DURABLE", "1", 1);
        ladder.database = PostgresServer::NewDatabase(error);
    } else {
        ladder.database = folder + "/ladder.db";
    }
    return !ladder.database.empty() && MakeLadder(ladder, error, teams);
}

void DropLadder(LadderRc& ladder, const std::string& folder) {
    Close(ladder.store);
    ladder.store = nullptr;
    if (IsPostgres(ladder.database)) PostgresServer::DropDatabase(ladder.database);
    if (folder.empty()) return;
    const std::string remove = "rm -rf '" + folder + "'";
    if (std::system(remove.c_str()) != 0) std::fprintf(stderr, "%s failed\n", remove.c_str());
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void WorkerGame(benchmark::State& state, bool postgres) {
    LadderRc ladder;
    std::string folder, error;
    const std::string token = "a worker's token hash, as the store keeps it";
    WorkerRc worker;
    worker.name = "east";
    worker.tokenHash = token;
    if (!NewLadder(ladder, postgres, folder, error) || !SetWorker(ladder.store, worker) || !QueueMore(ladder)) {
        state.SkipWithError((error.empty() ? LastError(ladder.store) : error).c_str());
        DropLadder(ladder, folder);
        return;
    }
    ResultRc results[2];
    results[0].replay = PackedReplay(results[0].replayBytes, "builtin_small.json");
    results[1].replay = PackedReplay(results[1].replayBytes, "builtin_big.json");
    for (ResultRc& result : results) {
        result.replayCompressed = true;
        result.whiteLog = "white: a camp's few lines of standard error\nturn 12: no path to the nearest pellet\n";
        result.blackLog = "black: loaded in 41 ms\n";
    }
    const RateFn rate = [](RatingRc& white, RatingRc& black, int32_t winner) {
        const double step = winner == 0 ? 0.5 : winner == 1 ? -0.5 : 0.0;
        white.mu += step;
        black.mu -= step;
        white.sigma *= 0.99;
        black.sigma *= 0.99;
    };
    double queueing = 0, claiming = 0, renewing = 0, finishing = 0;
    const uint64_t bytesBefore = DatabaseBytes(ladder);
    uint64_t done = 0;
    for (auto _ : state) {
        Clock::time_point began = Clock::now();
        if (!QueueNext(ladder)) {
            state.SkipWithError(LastError(ladder.store).c_str());
            break;
        }
        queueing += Seconds(began);
        began = Clock::now();
        GameRc game;
        if (ClaimGameAs(ladder.store, token, 60, game) != CLAIMED) {
            state.SkipWithError(("no claim: " + LastError(ladder.store)).c_str());
            break;
        }
        claiming += Seconds(began);
        began = Clock::now();
        if (RenewLeaseAs(ladder.store, token, game.id, game.attempt, 60) != FINISHED) {
            state.SkipWithError(("no renewal: " + LastError(ladder.store)).c_str());
            break;
        }
        renewing += Seconds(began);
        ResultRc& result = results[game.id % 2];
        result.winner = int32_t(game.id % 3) - 1;
        began = Clock::now();
        if (FinishGameAs(ladder.store, token, game.id, game.attempt, result, rate) != FINISHED) {
            state.SkipWithError(("no finish: " + LastError(ladder.store)).c_str());
            break;
        }
        finishing += Seconds(began);
        done++;
    }
    using benchmark::Counter;
    state.counters["queue_ms"] = Counter(1000 * queueing, Counter::kAvgIterations);
    state.counters["claim_ms"] = Counter(1000 * claiming, Counter::kAvgIterations);
    state.counters["renew_ms"] = Counter(1000 * renewing, Counter::kAvgIterations);
    state.counters["finish_ms"] = Counter(1000 * finishing, Counter::kAvgIterations);
    if (done > 0) {
        const uint64_t bytesAfter = DatabaseBytes(ladder);
        state.counters["db_bytes_per_game"] =
            double(bytesAfter > bytesBefore ? bytesAfter - bytesBefore : 0) / double(done);
    }
    DropLadder(ladder, folder);
}

// The store's part of the planner's top-up: expired leases queued again,
// the last rating, the queue's count, the current versions and every
// version's pending games, with 500 versions and a queue of 1,000 games.
void PlannerReads(benchmark::State& state, bool postgres) {
    constexpr int ENTRANTS = 500;
    LadderRc ladder;
    std::string folder, error;
    if (!NewLadder(ladder, postgres, folder, error, ENTRANTS) || !QueueMore(ladder, 1000)) {
        state.SkipWithError((error.empty() ? LastError(ladder.store) : error).c_str());
        DropLadder(ladder, folder);
        return;
    }
    for (auto _ : state) {
        int64_t now = 0, lastRating = 0;
        uint64_t queued = 0;
        std::vector<VersionRc> versions;
        std::map<int64_t, PendingRc> pending;
        if (!DatabaseNow(ladder.store, now) || !LastRating(ladder.store, lastRating) ||
            !CountGames(ladder.store, QUEUED, queued) || !CurrentVersions(ladder.store, versions) ||
            !PendingGames(ladder.store, pending)) {
            state.SkipWithError(LastError(ladder.store).c_str());
            break;
        }
        RequeueExpired(ladder.store, now);
        benchmark::DoNotOptimize(versions.size() + pending.size() + queued);
    }
    DropLadder(ladder, folder);
}

void BM_WorkerGameSqlite(benchmark::State& state) { WorkerGame(state, false); }
void BM_WorkerGamePostgres(benchmark::State& state) { WorkerGame(state, true); }
void BM_PlannerReadsSqlite(benchmark::State& state) { PlannerReads(state, false); }
void BM_PlannerReadsPostgres(benchmark::State& state) { PlannerReads(state, true); }

} // namespace

BENCHMARK(BM_ClaimAndFinishSqlite)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_ClaimAndFinishPostgres)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_WorkerGameSqlite)->Unit(benchmark::kMicrosecond)->MinTime(5.0);
BENCHMARK(BM_WorkerGamePostgres)->Unit(benchmark::kMicrosecond)->MinTime(5.0);
BENCHMARK(BM_PlannerReadsSqlite)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_PlannerReadsPostgres)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

BENCHMARK_MAIN();
