// The ladder's database at its size, shared by the benchmarks of the store
// and of the pages: 200 entrants with a team each, 1,000 versions, 1,000,000
// done games each with a real replay (compressed by the store) and both
// ratings. It is generated once into the build tree (store-bench-GAMES.db;
// ZOLT_STORE_BENCH_GAMES sets another number) and reused by every benchmark
// that asks for it, whichever asks first.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "ZOLTStore.h"

namespace LadderBenchData {

// The two constants fix the ids as well as the sizes: teams are 1 to 200 and versions 1 to 200 * 5
// = 1000, without gaps. The random pairing below and the pages asked for as /team/N count on that.
// The file's name holds the number of games only, so after a change here an existing database has
// to be deleted by hand.
constexpr int ENTRANTS = 200;
constexpr int VERSIONS_PER_TEAM = 5;

// Unset, empty, zero, negative or non-numeric values all give the default, since atoll returns 0
// for text that does not start with a number.
inline int64_t Games() {
    const char* games = std::getenv("ZOLT_STORE_BENCH_GAMES");
    return games != nullptr && std::atoll(games) > 0 ? std::atoll(games) : 1000000;
}

inline std::string DatabasePath() {
    return std::string(ZOLT_BINARY_DIR) + "/store-bench-" + std::to_string(Games()) + ".db";
}

// Ends the whole process on failure, so callers go on without an error path of their own. It is a
// plain function rather than an assert and also holds in release builds.
inline void Check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "ladder benchmark: %s\n", what.c_str());
    std::exit(1);
}

// On success SQLite leaves message null; on failure Check does not return, so the text is never
// freed.
inline void Exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK;
    Check(ok, std::string(sql) + ": " + (message != nullptr ? message : sqlite3_errmsg(db)));
}

// The replay as the store keeps it: a real game's, compressed by a finish.
inline std::string PackedReplay(const std::string& folder, size_t& bytes) {
    std::ifstream in(std::string(ZOLT_SOURCE_DIR) + "/tests/replays/builtin_small.json", std::ios::binary);
    std::stringstream json;
    json << in.rdbuf();
    const std::string path = folder + "/store-bench-replay.db";
    // A file left by an interrupted run could already hold a record, and the SELECT below takes
    // the first row it meets.
    std::remove(path.c_str());
    std::string error, packed;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(path, ZOLTStore::WORKER, error);
    Check(store != nullptr, error);
    int64_t versions[2];
    // A game needs two versions, a version needs a team and a team needs an entrant; each id set
    // by one call feeds the next.
    for (int t = 0; t < 2; t++) {
        ZOLTStore::EntrantRc entrant;
        entrant.name = "e" + std::to_string(t);
        entrant.passwordHash = "$argon2id$";
        Check(ZOLTStore::CreateEntrant(store, entrant), ZOLTStore::LastError(store));
        ZOLTStore::TeamRc team;
        team.entrant = entrant.id;
        team.name = "t" + std::to_string(t);
        Check(ZOLTStore::CreateTeam(store, team), ZOLTStore::LastError(store));
        ZOLTStore::VersionRc version;
        version.team = team.id;
        version.sha256 = std::to_string(t);
        Check(ZOLTStore::CreateVersion(store, version, "team"), ZOLTStore::LastError(store));
        versions[t] = version.id;
    }
    ZOLTStore::GameRc game;
    game.white = versions[0];
    game.black = versions[1];
    bool added = false;
    Check(ZOLTStore::QueueGame(store, game, added) && ZOLTStore::ClaimGame(store, "bench", 0, 60, game),
          ZOLTStore::LastError(store));
    ZOLTStore::ResultRc result;
    result.replay = json.str();
    bytes = result.replay.size();
    Check(ZOLTStore::FinishGame(store, game.id, game.attempt, result, {}, {}) == ZOLTStore::FINISHED,
          ZOLTStore::LastError(store));
    ZOLTStore::Close(store);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT replay FROM game_records", -1, &statement, nullptr);
    Check(sqlite3_step(statement) == SQLITE_ROW, "the replay was not kept");
    // The blob belongs to the statement and is gone after the finalize, so it is copied first.
    packed.assign(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                  size_t(sqlite3_column_bytes(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    std::remove(path.c_str());
    return packed;
}

// Writes the ladder straight into the tables, in one transaction without a
// journal: a million finishes one by one would take hours of commits.
inline void Generate(const std::string& path) {
    const std::string part = path + ".part";
    // A -wal file left from an earlier attempt could be taken for part of the new database.
    for (const char* end : {"", "-wal", "-shm", "-lock"}) std::remove((part + end).c_str());
    size_t replayBytes = 0;
    const std::string replay = PackedReplay(ZOLT_BINARY_DIR, replayBytes);
    std::string error;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(part, ZOLTStore::WORKER, error); // the schema
    Check(store != nullptr, error);
    ZOLTStore::Close(store);
    sqlite3* db = nullptr;
    Check(sqlite3_open(part.c_str(), &db) == SQLITE_OK, "cannot open " + part);
    Exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144; BEGIN");
    const auto prepare = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
        return statement;
    };
    const auto run = [&](sqlite3_stmt* statement) {
        Check(sqlite3_step(statement) == SQLITE_DONE, sqlite3_errmsg(db));
        // A statement must be reset before it can be bound again.
        sqlite3_reset(statement);
    };
    sqlite3_stmt* entrant = prepare("INSERT INTO entrants (id, name, name_key, password_hash, created) "
                                    "VALUES (?1, 'Entrant' || ?1, 'entrant' || ?1, '$argon2id$', 0)");
    sqlite3_stmt* team = prepare("INSERT INTO teams (id, entrant_id, name, name_key, created) "
                                 "VALUES (?1, ?1, 'Team' || ?1, 'team' || ?1, 0)");
    sqlite3_stmt* version = prepare(
        "INSERT INTO versions (id, team_id, number, sha256, kind, bytes, command, status, start_mu, start_sigma, "
        "mu, sigma, created) VALUES (?1, ?2, ?3, hex(randomblob(32)), 'python', zeroblob(20000), 'python3 team.py', "
        "'qualified', 25, 8.33, 25, 8.33, 0)");
    for (int e = 1; e <= ENTRANTS; e++) {
        sqlite3_bind_int(entrant, 1, e);
        run(entrant);
        sqlite3_bind_int(team, 1, e);
        run(team);
        for (int n = 1; n <= VERSIONS_PER_TEAM; n++) {
            // For example e = 3 and n = 2 give id 12; team 3 owns versions 11 to 15.
            sqlite3_bind_int(version, 1, (e - 1) * VERSIONS_PER_TEAM + n);
            sqlite3_bind_int(version, 2, e);
            sqlite3_bind_int(version, 3, n);
            run(version);
        }
    }
    sqlite3_stmt* game = prepare(
        "INSERT INTO games (id, white_version, black_version, arena, seed, round, state, attempt, worker, winner, "
        "white_points, black_points, created, finished) VALUES (?1, ?2, ?3, 'small', ?1, 0, 'done', 1, 'bench', "
        "?4, ?5, ?6, 0, 0)");
    sqlite3_stmt* record = prepare("INSERT INTO game_records (game_id, replay, replay_bytes, white_log, black_log) "
                                   "VALUES (?1, ?2, ?3, x'', x'')");
    sqlite3_stmt* rating = prepare("INSERT INTO ratings (version_id, game_id, mu, sigma, games) "
                                   "VALUES (?1, ?2, ?3, ?4, 0)");
    // The fixed seed gives the same pairings, winners and ratings at every generation.
    std::mt19937_64 random(7);
    const int versions = ENTRANTS * VERSIONS_PER_TEAM;
    for (int64_t g = 1; g <= Games(); g++) {
        const int white = int(random() % versions) + 1;
        // Draws from one number fewer and steps over white, so that black is never the same
        // version and the others stay equally likely. With white = 4, a draw of 3 stays 3, 4
        // becomes 5 and 999 becomes 1000.
        int black = int(random() % (versions - 1)) + 1;
        if (black >= white) black++;
        const int winner = int(random() % 2);
        sqlite3_bind_int64(game, 1, g);
        sqlite3_bind_int(game, 2, white);
        sqlite3_bind_int(game, 3, black);
        sqlite3_bind_int(game, 4, winner);
        sqlite3_bind_int(game, 5, winner == 0 ? 12 : 5);
        sqlite3_bind_int(game, 6, winner == 1 ? 12 : 5);
        run(game);
        sqlite3_bind_int64(record, 1, g);
        // SQLITE_STATIC makes SQLite use the buffer without copying it; replay must stay unchanged
        // until the statement is finalized.
        sqlite3_bind_blob(record, 2, replay.data(), int(replay.size()), SQLITE_STATIC);
        sqlite3_bind_int64(record, 3, int64_t(replayBytes));
        run(record);
        for (const int v : {white, black}) {
            sqlite3_bind_int(rating, 1, v);
            sqlite3_bind_int64(rating, 2, g);
            // A draw of 537 gives mu 25.37; mu lies in 20.00 to 29.99, sigma in 2.00 to 2.99.
            sqlite3_bind_double(rating, 3, 20 + double(random() % 1000) / 100);
            sqlite3_bind_double(rating, 4, 2 + double(random() % 100) / 100);
            run(rating);
        }
    }
    // sqlite3_close refuses a connection that still has open statements.
    for (sqlite3_stmt* statement : {entrant, team, version, game, record, rating}) sqlite3_finalize(statement);
    // Each version's counts and last rating, as the finishes would have kept them.
    Exec(
        db,
        "UPDATE versions SET "
        "games = (SELECT count(*) FROM games g WHERE g.white_version = versions.id OR g.black_version = versions.id),"
        "wins = (SELECT count(*) FROM games g WHERE (g.white_version = versions.id AND g.winner = 0) "
        "OR (g.black_version = versions.id AND g.winner = 1)),"
        "mu = coalesce((SELECT r.mu FROM ratings r WHERE r.version_id = versions.id ORDER BY r.id DESC LIMIT 1), mu),"
        "sigma = coalesce((SELECT r.sigma FROM ratings r WHERE r.version_id = versions.id ORDER BY r.id DESC LIMIT 1), "
        "sigma)");
    // If version 4 (team 1) loses as white to version 12 (team 3), winner is 1 and the pair (3, 1)
    // counts one more win.
    Exec(db, "INSERT INTO team_wins (winner_team, loser_team, wins) "
             "SELECT w.team_id, l.team_id, count(*) FROM games g "
             "JOIN versions w ON w.id = CASE WHEN g.winner = 0 THEN g.white_version ELSE g.black_version END "
             "JOIN versions l ON l.id = CASE WHEN g.winner = 0 THEN g.black_version ELSE g.white_version END "
             "WHERE g.state = 'done' GROUP BY w.team_id, l.team_id");
    // The journal mode can change only after the COMMIT. ANALYZE stores the statistics the query
    // planner uses.
    Exec(db, "COMMIT; PRAGMA journal_mode = WAL; ANALYZE");
    // Closing the last connection moves the write-ahead log into the main file, so renaming that
    // one file is enough.
    sqlite3_close(db);
    Check(std::rename(part.c_str(), path.c_str()) == 0, "cannot rename " + part);
}

// The database's path, generated first when it is not there yet.
inline std::string Database() {
    const std::string path = DatabasePath();
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr, "generating %s (once)...\n", path.c_str());
        Generate(path);
    }
    return path;
}

} // namespace LadderBenchData
