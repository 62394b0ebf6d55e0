// ZOLTStoreInternal: what the store's files share: the opened store, its
// statements (prepared once, kept, bound with parameters only) and its
// transactions. No SQL text is ever put together from values: each
// statement is one literal, and a statement is known by that literal's
// address.
//
// Two backends behind the same procedures: SQLite (a file) and PostgreSQL
// (a libpq connection URI). The procedures never ask which: a statement is
// written once in SQL both read, prepared and bound here for either, and
// Step says SQLITE_ROW and SQLITE_DONE on both. Where the two must differ
// (a claim's row lock, the catalog) the procedure names both texts with
// Either.
#pragma once

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZOLTStore.h"

namespace ZOLTStore {

struct StoreRc {
    sqlite3* db = nullptr; // SQLite; nullptr on PostgreSQL
    PGconn* pg = nullptr; // PostgreSQL; nullptr on SQLite
    int lockFd = -1; // the server's lock on SQLite, held while open; -1 in the other modes
    ModeEn mode = SERVER;
    std::string error; // LastError
    uint32_t requeuedAtOpen = 0;
    int64_t changes = 0; // rows changed by the last statement that ran: Changes
    std::unordered_map<const char*, sqlite3_stmt*> statements; // by their SQL literal
    std::unordered_map<const char*, std::string> prepared; // PostgreSQL: the prepared name of each literal
    int transactions = 0; // open (TransactionRc, ReadRc): the connection is not made again under one
    // PostgreSQL: a lost connection made again at a later call (ReadyPostgres).
    std::string uri; // as opened
    bool broken = false; // the connection failed as a whole: the next call connects again
    int64_t lastConnectMs = 0; // the last try, by the steady clock: one a second at most
    int backendPid = 0; // the session at the server, ended there when its connection was cut
    std::string backendStart;
    std::string lockLost; // LockLost: why every call fails from now on
};

// The text of a statement that differs by backend: `sqlite` or `postgres`.
// Both are literals, each prepared once as any other.
inline const char* Either(const StoreRc* store, const char* sqlite, const char* postgres) {
    return store->pg != nullptr ? postgres : sqlite;
}

// ---- ZOLTStoreStatements.cpp ------------------------------------------------------

// A statement of the store, reset and unbound when it goes out of scope.
// Columns and parameters count from 0 and 1, as SQLite's do.
struct QueryRc {
    QueryRc(StoreRc* store, const char* sql);
    ~QueryRc();
    QueryRc(const QueryRc&) = delete;
    QueryRc& operator=(const QueryRc&) = delete;

    StoreRc* store;
    sqlite3_stmt* statement = nullptr; // SQLite; nullptr: it did not prepare (the store's error says why)
    // PostgreSQL: the parameters gathered until the first Step runs the
    // statement (prepared then, with their types), then all its rows.
    const char* sql = nullptr;
    std::vector<std::string> values;
    std::vector<Oid> types; // 0: NULL, its type as the statement gives it
    PGresult* result = nullptr;
    int row = -1; // the row Step is on
};
void Bind(QueryRc& query, int index, int64_t value);
void Bind(QueryRc& query, int index, double value);
void Bind(QueryRc& query, int index, const std::string& text);
void BindBlob(QueryRc& query, int index, const std::string& bytes);
void BindNull(QueryRc& query, int index);
// SQLITE_ROW, SQLITE_DONE, or an error (put into the store's error with `what`).
int Step(QueryRc& query, const char* what);
bool Run(QueryRc& query, const char* what); // a statement without rows: TRUE when done
// After the row of an INSERT ... RETURNING outside a transaction: its end,
// where the change is committed (and may fail, as on a full disk).
bool Done(QueryRc& query, const char* what);
// An INSERT ... ON CONFLICT DO NOTHING RETURNING id of a name that must be
// unique: TRUE with its id; FALSE with `taken` as the store's error when the
// name was there already, or with the database's words.
bool InsertedName(QueryRc& query, const char* what, const std::string& taken, int64_t& id);
int64_t ColumnInt(QueryRc& query, int column);
double ColumnDouble(QueryRc& query, int column);
std::string ColumnText(QueryRc& query, int column); // text or bytes, embedded NULs kept
bool ColumnIsNull(QueryRc& query, int column);
int64_t Changes(StoreRc* store); // the rows the last statement that ran inserted, changed or deleted

// The store's error: `what` and the database's words for `code`.
void Fail(StoreRc* store, const char* what, int code);
void Fail(StoreRc* store, const std::string& message);
// Runs SQL without parameters (pragmas, the schema's steps).
bool Execute(StoreRc* store, const char* sql, const char* what);

// A write transaction, rolled back when it goes out of scope uncommitted.
// On SQLite BEGIN IMMEDIATE: the write lock at once, so that two writers
// never both read and then wait on each other. On PostgreSQL BEGIN, read
// committed: a procedure that reads a row and then writes from what it read
// locks that row as it reads it (FOR UPDATE), and a claim skips the rows
// another claim holds (SKIP LOCKED).
struct TransactionRc {
    explicit TransactionRc(StoreRc* store);
    ~TransactionRc();
    TransactionRc(const TransactionRc&) = delete;
    TransactionRc& operator=(const TransactionRc&) = delete;
    bool Commit();

    StoreRc* store;
    bool open = false; // begun and neither committed nor rolled back
};
// A read transaction: several statements of one procedure see one state
// (on PostgreSQL REPEATABLE READ, READ ONLY: one snapshot).
struct ReadRc {
    explicit ReadRc(StoreRc* store);
    ~ReadRc();
    ReadRc(const ReadRc&) = delete;
    ReadRc& operator=(const ReadRc&) = delete;

    StoreRc* store;
    bool open = false;
};

int64_t Now(); // seconds since 1970: a record's created time
void ClearError(StoreRc* store);

// ---- ZOLTStoreAccounts.cpp --------------------------------------------------------

// A name's key for uniqueness (entrants, teams): its ASCII letters in lower
// case, every other byte as it is (a name in another script is unique as
// written). Done here, not by the database's collation, so that every
// backend agrees on which names clash.
std::string NameKey(const std::string& name);

// ---- ZOLTStoreTeams.cpp -----------------------------------------------------------

// The columns of a version as ReadVersion reads them, from `versions v`.
#define ZOLT_STORE_VERSION_COLUMNS                                                                                     \
    "v.id, v.team_id, v.number, v.sha256, v.kind, v.command, v.status, v.reason, v.log, v.mu, v.sigma, v.games, "      \
    "v.wins, v.created"
void ReadVersion(QueryRc& query, VersionRc& version); // from column 0 on
void ReadTeam(QueryRc& query, TeamRc& team); // id, entrant_id, name, disabled, created from column 0 on
StatusEn StatusOf(const std::string& name);
GameStateEn GameStateOf(const std::string& name);

// ---- ZOLTStoreGames.cpp -----------------------------------------------------------

// The columns of a game as ReadGame reads them, from `games g`.
#define ZOLT_STORE_GAME_COLUMNS                                                                                        \
    "g.id, g.white_version, g.black_version, g.arena, g.seed, g.round, g.state, g.attempt, g.worker, "                 \
    "g.lease_until, g.winner, g.white_points, g.black_points, g.failure, g.created, g.finished"
constexpr int GAME_COLUMN_COUNT = 16;
void ReadGame(QueryRc& query, GameRc& game); // from column 0 on
// Why the claim `attempt` of the game cannot be finished (by `holder`, when
// named), with the refusal's words as the store's error; FINISHED when it
// can. The game's versions as read.
FinishEn Finishable(StoreRc* store, int64_t game, uint32_t attempt, const std::string* holder, int64_t& white,
                    int64_t& black);
// Within a transaction: the oldest queued game claimed for `worker` until `leaseUntil`.
bool ClaimOldest(StoreRc* store, const std::string& worker, int64_t leaseUntil, GameRc& game);
// FinishGame and VoidGame, each its own transaction; with a worker's hash,
// for that worker's claim only (KnownWorker, the game's worker).
FinishEn FinishRated(StoreRc* store, const std::string* workerHash, int64_t game, uint32_t attempt,
                     const ResultRc& result, const RateFn& rate);
FinishEn VoidRecorded(StoreRc* store, const std::string* workerHash, int64_t game, uint32_t attempt,
                      const std::string& why, const std::string& whiteLog, const std::string& blackLog);

// ---- ZOLTStoreWorkers.cpp ---------------------------------------------------------

// Within a transaction: the name of the enabled worker of that token hash;
// NOT_A_WORKER (the store's error says so) when there is none.
FinishEn KnownWorker(StoreRc* store, const std::string& tokenHash, std::string& name);

// ---- ZOLTStoreSchema.cpp ----------------------------------------------------------

// Brings the database to SCHEMA_VERSION, a step at a time, each step in
// its own transaction with the version it leads to. FALSE with the store's
// error for a newer schema or another program's database.
bool Migrate(StoreRc* store);
int32_t ReadSchemaVersion(StoreRc* store, bool& known); // known: the version table is there

// ---- ZOLTStorePostgres.cpp --------------------------------------------------------

// Connects, sets the session up for the mode and, for a SERVER, takes the
// database's advisory lock. FALSE with the store's error.
bool ConnectPostgres(StoreRc* store, const std::string& uri);
// Before a statement runs: TRUE when the connection is there, or was lost
// outside a transaction and is made again now (a second after the last try
// at the soonest). FALSE with the store's error, `what` first.
bool ReadyPostgres(StoreRc* store, const char* what);
// A statement's text for PostgreSQL: ?N as $N.
std::string PostgresStatement(const char* sql);
// A schema step's text for PostgreSQL, by the rules listed there.
std::string PostgresSchema(const char* step);
// The store's error: `what` and the server's words for a failed result
// (nullptr: the connection's own error).
void FailPostgres(StoreRc* store, const char* what, const PGresult* result);
// Holds the migration's lock until the transaction ends, so that two
// programs opening a new database never both make its tables (SQLite's
// BEGIN IMMEDIATE does the same already).
bool LockSchema(StoreRc* store);

} // namespace ZOLTStore
