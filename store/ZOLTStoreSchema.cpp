// The schema and its migrations. The table below lists the steps, one a
// version: step N leads from version N - 1 to N and runs once, in one
// transaction with the new number in schema_version, so that a step is
// either wholly applied or not at all. A step once released is never
// changed; a change of schema is a new step at the end.
//
// The steps are the same for SQLite and PostgreSQL: written as SQLite reads
// them, with their types in capitals, they are translated for PostgreSQL by
// the rules in ZOLTStorePostgres.cpp (INTEGER PRIMARY KEY an identity,
// INTEGER BIGINT, REAL DOUBLE PRECISION, BLOB BYTEA, TEXT compared byte by
// byte), and say nothing else that only one of them reads; a new step needs
// nothing more. Times are seconds since 1970; flags are 0 or 1. A game's
// replay and logs stand in a table of their own, so that the rows of games
// that the standings and a team's page read stay small.
#include "ZOLTStoreInternal.h"

namespace ZOLTStore {

namespace {

constexpr const char* SCHEMA_V1 = R"(
CREATE TABLE entrants (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE, -- the name with its ASCII letters in lower case
  password_hash TEXT NOT NULL,
  admin INTEGER NOT NULL DEFAULT 0,
  disabled INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  entrant_id INTEGER NOT NULL REFERENCES entrants(id) ON DELETE CASCADE,
  csrf_secret TEXT NOT NULL,
  expires INTEGER NOT NULL,
  created INTEGER NOT NULL
);
CREATE INDEX sessions_by_entrant ON sessions(entrant_id);
CREATE INDEX sessions_by_expiry ON sessions(expires);
CREATE TABLE api_tokens (
  id INTEGER PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  entrant_id INTEGER NOT NULL REFERENCES entrants(id) ON DELETE CASCADE,
  label TEXT NOT NULL,
  created INTEGER NOT NULL
);
CREATE INDEX api_tokens_by_entrant ON api_tokens(entrant_id);
CREATE TABLE teams (
  id INTEGER PRIMARY KEY,
  entrant_id INTEGER NOT NULL REFERENCES entrants(id),
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  disabled INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL
);
CREATE INDEX teams_by_entrant ON teams(entrant_id);
CREATE TABLE versions (
  id INTEGER PRIMARY KEY,
  team_id INTEGER NOT NULL REFERENCES teams(id),
  number INTEGER NOT NULL,
  sha256 TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('python', 'node', 'module')),
  command TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('qualifying', 'qualified', 'refused')),
  reason TEXT NOT NULL DEFAULT '',
  log TEXT NOT NULL DEFAULT '',
  start_mu REAL NOT NULL,
  start_sigma REAL NOT NULL,
  mu REAL NOT NULL, -- as of its last game: kept by the finish of each game
  sigma REAL NOT NULL,
  games INTEGER NOT NULL DEFAULT 0,
  wins INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL,
  bytes BLOB NOT NULL, -- last: a row read for its rating never walks the upload's pages
  UNIQUE (team_id, number),
  UNIQUE (team_id, sha256)
);
CREATE INDEX versions_current ON versions(team_id, number) WHERE status = 'qualified';
CREATE TABLE games (
  id INTEGER PRIMARY KEY,
  white_version INTEGER NOT NULL REFERENCES versions(id),
  black_version INTEGER NOT NULL REFERENCES versions(id),
  arena TEXT NOT NULL,
  seed INTEGER NOT NULL,
  round INTEGER NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('queued', 'running', 'done', 'void')),
  attempt INTEGER NOT NULL DEFAULT 0,
  worker TEXT NOT NULL DEFAULT '',
  lease_until INTEGER NOT NULL DEFAULT 0,
  winner INTEGER CHECK (winner IN (0, 1)),
  white_points INTEGER NOT NULL DEFAULT 0,
  black_points INTEGER NOT NULL DEFAULT 0,
  failure TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL,
  finished INTEGER NOT NULL DEFAULT 0,
  CHECK (white_version <> black_version),
  UNIQUE (white_version, black_version, seed, round)
);
CREATE INDEX games_queued ON games(id) WHERE state = 'queued';
CREATE INDEX games_running ON games(lease_until) WHERE state = 'running';
CREATE INDEX games_by_white ON games(white_version, id);
CREATE INDEX games_by_black ON games(black_version, id);
CREATE TABLE game_records (
  game_id INTEGER PRIMARY KEY REFERENCES games(id),
  replay BLOB, -- zstd; NULL: none kept
  replay_bytes INTEGER NOT NULL DEFAULT 0, -- its size uncompressed
  white_log BLOB NOT NULL, -- as the team wrote it: not text of any encoding
  black_log BLOB NOT NULL
);
CREATE TABLE ratings (
  id INTEGER PRIMARY KEY,
  version_id INTEGER NOT NULL REFERENCES versions(id),
  game_id INTEGER NOT NULL REFERENCES games(id),
  mu REAL NOT NULL,
  sigma REAL NOT NULL,
  games INTEGER NOT NULL,
  UNIQUE (version_id, game_id)
);
CREATE TABLE settings (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
INSERT INTO settings (name, value) VALUES ('registration_open', '1');
)";

// Each team's wins over each other team, kept as games finish, so that the
// standings' fit and crosstable over all games read a row a pair of teams
// and not every game; made from the games done so far.
constexpr const char* SCHEMA_V2 = R"(
CREATE TABLE team_wins (
  winner_team INTEGER NOT NULL REFERENCES teams(id),
  loser_team INTEGER NOT NULL REFERENCES teams(id),
  wins INTEGER NOT NULL,
  PRIMARY KEY (winner_team, loser_team)
);
INSERT INTO team_wins (winner_team, loser_team, wins)
SELECT w.team_id, l.team_id, count(*) FROM games g
JOIN versions w ON w.id = CASE WHEN g.winner = 0 THEN g.white_version ELSE g.black_version END
JOIN versions l ON l.id = CASE WHEN g.winner = 0 THEN g.black_version ELSE g.white_version END
WHERE g.state = 'done' AND g.winner IS NOT NULL
GROUP BY w.team_id, l.team_id;
)";

// The machines that play games beside the server, each known by the hash
// of a token its organiser made; a disabled one claims and writes nothing.
constexpr const char* SCHEMA_V3 = R"(
CREATE TABLE IF NOT EXISTS workers (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  token_hash TEXT NOT NULL UNIQUE,
  disabled INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL
);
)";

// The steps, in order: the one at index N - 1 leads to version N.
constexpr const char* STEPS[] = {
    SCHEMA_V1, // 1: the ladder's first schema
    SCHEMA_V2, // 2: team_wins
    SCHEMA_V3, // 3: workers
};
static_assert(sizeof STEPS / sizeof STEPS[0] == size_t(SCHEMA_VERSION), "a step for every version");

// Runs a step of several statements, a statement at a time.
bool RunStep(StoreRc* store, const char* sql) {
    if (store->pg != nullptr)
        return Execute(store, PostgresSchema(sql).c_str(), "the database's schema could not be brought up to date");
    const char* rest = sql;
    while (*rest != '\0') {
        sqlite3_stmt* statement = nullptr;
        const char* next = nullptr;
        int code = sqlite3_prepare_v2(store->db, rest, -1, &statement, &next);
        if (code == SQLITE_OK && statement != nullptr) {
            code = sqlite3_step(statement);
            if (code == SQLITE_DONE || code == SQLITE_ROW) code = SQLITE_OK;
            sqlite3_finalize(statement);
        }
        if (code != SQLITE_OK) {
            Fail(store, "the database's schema could not be brought up to date", code);
            return false;
        }
        if (next == nullptr || next == rest) break;
        rest = next;
    }
    return true;
}

bool HasTables(StoreRc* store, bool& any) {
    QueryRc query(store, Either(store, "SELECT count(*) FROM sqlite_master WHERE type = 'table'",
                                "SELECT count(*) FROM information_schema.tables "
                                "WHERE table_schema = current_schema()"));
    if (Step(query, "the database could not be read") != SQLITE_ROW) return false;
    any = ColumnInt(query, 0) > 0;
    return true;
}

} // namespace

int32_t ReadSchemaVersion(StoreRc* store, bool& known) {
    known = false;
    QueryRc table(store,
                  Either(store, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'",
                         "SELECT count(*) FROM information_schema.tables "
                         "WHERE table_schema = current_schema() AND table_name = 'schema_version'"));
    if (Step(table, "the database could not be read") != SQLITE_ROW) return -1;
    if (ColumnInt(table, 0) == 0) return 0;
    known = true;
    QueryRc query(store, "SELECT max(version) FROM schema_version");
    if (Step(query, "the database's schema version could not be read") != SQLITE_ROW) return -1;
    return int32_t(ColumnInt(query, 0));
}

bool Migrate(StoreRc* store) {
    for (;;) {
        TransactionRc transaction(store);
        if (!transaction.open || !LockSchema(store)) return false;
        bool known = false;
        const int32_t version = ReadSchemaVersion(store, known);
        if (version < 0) return false;
        if (!known) {
            bool any = false;
            if (!HasTables(store, any)) return false;
            if (any) {
                Fail(store, "the file is a database of another program (it has tables but no zolt-ladder schema)");
                return false;
            }
        }
        if (version > SCHEMA_VERSION) {
            Fail(store, "the database's schema is version " + std::to_string(version) + ", newer than this " +
                            "program knows (" + std::to_string(SCHEMA_VERSION) + "): run a newer zolt-ladder");
            return false;
        }
        if (version == SCHEMA_VERSION) return true;
        if (!known && !RunStep(store, "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                                      "INSERT INTO schema_version (version) VALUES (0);"))
            return false;
        if (!RunStep(store, STEPS[version])) return false;
        QueryRc update(store, "UPDATE schema_version SET version = ?1");
        Bind(update, 1, int64_t(version + 1));
        if (!Run(update, "the database's schema version could not be written")) return false;
        if (!transaction.Commit()) return false;
    }
}

} // namespace ZOLTStore
