// A game's way through the store on SQLite and on PostgreSQL: one claim
// and one finish (a real replay, compressed before, both ratings), the
// work of a game slot once its game is played, each commit on the disk
// before it returns on both (SQLite's synchronous FULL; a PostgreSQL server
// of the tests' helper made durable, ZOLT_TEST_PG_DURABLE=1, on the same
// disk). The counter bytes_per_game is what the done games take: the
// SQLite file, or PostgreSQL's tables with their indexes and TOAST.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string PackedReplay(size_t& bytes) {
    std::ifstream in(std::string(ZOLT_SOURCE_DIR) + "/tests/replays/builtin_small.json", std::ios::binary);
    std::stringstream json;
    json << in.rdbuf();
    bytes = json.str().size();
    return CompressReplay(json.str());
}

bool MakeLadder(LadderRc& ladder, std::string& error) {
    ladder.store = Open(ladder.database, WORKER, error);
    if (ladder.store == nullptr) return false;
    for (int t = 0; t < TEAMS; t++) {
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
    return int(ladder.versions.size()) == TEAMS;
}

bool QueueMore(LadderRc& ladder) {
    for (int g = 0; g < QUEUED_AT_ONCE; g++, ladder.seed++) {
        GameRc game;
        game.white = ladder.versions[size_t(ladder.seed % TEAMS)];
        game.black = ladder.versions[size_t((ladder.seed + 1 + ladder.seed / TEAMS % (TEAMS - 1)) % TEAMS)];
        game.arena = "small";
        game.seed = ladder.seed;
        bool added = false;
        if (!QueueGame(ladder.store, game, added)) return false;
    }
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

} // namespace

BENCHMARK(BM_ClaimAndFinishSqlite)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_ClaimAndFinishPostgres)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

BENCHMARK_MAIN();
