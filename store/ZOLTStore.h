// ZOLTStore: the ladder's database. Records in, records out, through
// procedures on an opened store; every procedure is one transaction unless
// it says otherwise, and a procedure either does all it says or nothing.
//
// The store is SQLite (WAL journal, foreign keys, a busy timeout) or
// PostgreSQL (a libpq connection URI as the database's name), its schema
// versioned by a list of migration steps applied once each, the same on
// both. Secrets never reach it in the clear: a password arrives as the
// caller's Argon2id string, a session or API token as its hash.
//
// Each procedure's SQL stands in one place, in the .cpp named in the
// heading above it, bound with parameters only and kept to what both
// databases read (INTEGER ids, 0/1 flags, BLOB for bytes, INSERT ... ON
// CONFLICT DO NOTHING, UPDATE ... RETURNING, partial indexes); the schema's
// steps are translated for PostgreSQL by a few rules (ZOLTStorePostgres.cpp).
// What differs: PostgreSQL keeps no text with a NUL byte or that is not
// UTF-8 (such a write is refused with the reason), the server's lock is an
// advisory lock, and the backup is pg_dump's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ZOLTStore {

struct StoreRc; // an opened store, private to the module

// ---- ZOLTStoreOpen.cpp: opening, closing, the backup -----------------------------

enum ModeEn {
    SERVER, // reads and writes; one at a time on a file: holds the database's lock
    WORKER, // reads and writes beside the server (a tool, a game worker): no lock
    READER, // reads only (a backup, a report); never migrates
};

constexpr int32_t SCHEMA_VERSION = 3; // the newest schema this program knows

// The store of the database file at `path`, created when missing (not by a
// READER), migrated to SCHEMA_VERSION (not by a READER). A `path` of
// "postgresql://..." or "postgres://..." is a PostgreSQL database instead,
// which must exist (its tables are made as a file's are). In SERVER mode the
// database's lock (the file `path` + "-lock"; on PostgreSQL an advisory
// lock of the server's connection) is taken first, and every game left
// running by an earlier server (not by a worker) is queued again (RequeuedAtOpen).
// Nullptr with the reason in `error` for a database that is locked by
// another server, not a database, of a newer schema, read-only where
// writing is asked for, or that cannot be read.
StoreRc* Open(const std::string& path, ModeEn mode, std::string& error);
bool IsPostgres(const std::string& path); // a libpq URI: postgresql://... or postgres://...
// The database's name as messages show it: a URI's password left out.
std::string ShownName(const std::string& path);
void Close(StoreRc* store); // nullptr: nothing
// What the last procedure that failed said; empty after one that found
// nothing (a Find... that returned FALSE for a missing record).
const std::string& LastError(const StoreRc* store);
int32_t SchemaVersion(StoreRc* store); // as the file says; -1: unreadable
uint32_t RequeuedAtOpen(const StoreRc* store); // games put back to queued by Open
// On PostgreSQL a lost connection is made again at a later call. A SERVER's
// that came back to find the database's lock taken by another program can
// do no more: why (every call fails with it from then on); empty while it
// holds the lock, and in the other modes.
const std::string& LockLost(const StoreRc* store);
// A consistent copy of the whole database to `path` (written beside it and
// renamed over it), taken while others write; any mode. Refused on
// PostgreSQL, whose server makes its own (pg_dump).
bool Backup(StoreRc* store, const std::string& path);

// ---- ZOLTStoreAccounts.cpp: entrants, sessions, API tokens, settings ------------

struct EntrantRc {
    int64_t id = 0;
    std::string name; // unique without regard to the case of ASCII letters
    std::string passwordHash; // the caller's Argon2id string
    bool admin = false;
    bool disabled = false;
    int64_t created = 0; // seconds since 1970, set by the store
};
bool CreateEntrant(StoreRc* store, EntrantRc& entrant); // sets id, created; FALSE: the name is taken
bool FindEntrant(StoreRc* store, int64_t id, EntrantRc& entrant);
bool FindEntrantByName(StoreRc* store, const std::string& name, EntrantRc& entrant); // any case
bool SetEntrantDisabled(StoreRc* store, int64_t id, bool disabled);
bool SetEntrantAdmin(StoreRc* store, int64_t id, bool admin);
bool SetPasswordHash(StoreRc* store, int64_t id, const std::string& passwordHash);

struct SessionRc {
    std::string tokenHash; // of the cookie's token; the token itself is never stored
    int64_t entrant = 0;
    std::string csrfSecret;
    int64_t expires = 0; // seconds since 1970
};
bool CreateSession(StoreRc* store, const SessionRc& session);
// The session of that hash, if it has not expired at `now`.
bool FindSession(StoreRc* store, const std::string& tokenHash, int64_t now, SessionRc& session);
bool DeleteSession(StoreRc* store, const std::string& tokenHash);
bool DeleteEntrantSessions(StoreRc* store, int64_t entrant); // a password changed, an entrant disabled
int64_t ExpireSessions(StoreRc* store, int64_t now); // sessions deleted; -1: failed

struct TokenRc {
    int64_t id = 0;
    std::string tokenHash;
    int64_t entrant = 0;
    std::string label;
    int64_t created = 0;
};
bool CreateToken(StoreRc* store, TokenRc& token); // sets id, created
bool FindToken(StoreRc* store, const std::string& tokenHash, TokenRc& token);
bool ListTokens(StoreRc* store, int64_t entrant, std::vector<TokenRc>& tokens);
bool DeleteToken(StoreRc* store, int64_t entrant, int64_t id); // FALSE: not that entrant's

bool RegistrationOpen(StoreRc* store); // a new database's registration is open
bool SetRegistrationOpen(StoreRc* store, bool open);

// ---- ZOLTStoreTeams.cpp: teams and their versions -------------------------------

struct TeamRc {
    int64_t id = 0;
    int64_t entrant = 0;
    std::string name; // unique over the ladder without regard to the case of ASCII letters
    bool disabled = false;
    int64_t created = 0;
};
bool CreateTeam(StoreRc* store, TeamRc& team); // sets id, created; FALSE: the name is taken
bool FindTeam(StoreRc* store, int64_t id, TeamRc& team);
bool FindTeamByName(StoreRc* store, const std::string& name, TeamRc& team);
bool ListTeams(StoreRc* store, int64_t entrant, std::vector<TeamRc>& teams);
bool SetTeamDisabled(StoreRc* store, int64_t id, bool disabled);

// ORDER KIND
enum KindEn { PYTHON, NODE, MODULE, KIND_COUNT };
// ORDER STATUS
enum StatusEn { QUALIFYING, QUALIFIED, REFUSED, STATUS_COUNT };
const char* KindName(KindEn kind); // as stored: "python", "node", "module"
const char* StatusName(StatusEn status); // "qualifying", "qualified", "refused"

constexpr double START_MU = 25.0; // a new version's rating, until the rating model gives another
constexpr double START_SIGMA = 25.0 / 3;

struct VersionRc {
    int64_t id = 0;
    int64_t team = 0;
    int32_t number = 0; // 1, 2, ... within its team, set by the store
    std::string sha256; // of the uploaded bytes, hex; unique within the team
    KindEn kind = PYTHON;
    std::string command; // how the team is started, from its manifest
    StatusEn status = QUALIFYING;
    std::string reason; // why it was refused
    std::string log; // what qualifying said
    double mu = START_MU; // its rating now (the start one given at CreateVersion)
    double sigma = START_SIGMA;
    uint32_t games = 0; // games done
    uint32_t wins = 0;
    int64_t created = 0;
};
// A new version of a team, numbered after its last, with the uploaded
// bytes; sets id, number, created. FALSE: the team has these bytes already.
bool CreateVersion(StoreRc* store, VersionRc& version, const std::string& bytes);
bool FindVersion(StoreRc* store, int64_t id, VersionRc& version);
bool VersionBytes(StoreRc* store, int64_t id, std::string& bytes);
bool ListVersions(StoreRc* store, int64_t team, std::vector<VersionRc>& versions); // newest first
bool SetVersionStatus(StoreRc* store, int64_t id, StatusEn status, const std::string& reason, const std::string& log);
// The version each team plays with: its newest qualified one, for the teams
// and entrants not disabled.
bool CurrentVersions(StoreRc* store, std::vector<VersionRc>& versions);
// The versions still to qualify, oldest first, whatever their team's state.
bool QualifyingVersions(StoreRc* store, std::vector<VersionRc>& versions);

// ---- ZOLTStoreGames.cpp: the queue of games, results, replays -------------------

// ORDER GAME_STATE
enum GameStateEn { QUEUED, RUNNING, DONE, VOID, GAME_STATE_COUNT };
const char* GameStateName(GameStateEn state); // "queued", "running", "done", "void"

constexpr int32_t NO_WINNER = -1; // winner's value of a game without one
constexpr size_t LOG_CAP = 64 * 1024; // bytes of a camp's log kept of a game: its end

struct GameRc {
    int64_t id = 0;
    int64_t white = 0; // versions
    int64_t black = 0;
    std::string arena;
    int64_t seed = 0;
    int64_t round = 0; // which round of the pairing's games: (white, black, seed, round) is unique
    GameStateEn state = QUEUED;
    uint32_t attempt = 0; // claims so far; a finish names the claim it ends
    std::string worker; // who holds the claim
    int64_t leaseUntil = 0; // the claim's end, seconds since 1970
    int32_t winner = NO_WINNER; // 0 WHITE, 1 BLACK
    uint32_t whitePoints = 0;
    uint32_t blackPoints = 0;
    std::string failure; // what ended the game early, or why it was void
    int64_t created = 0;
    int64_t finished = 0;
};
// Queues the game of (white, black, seed, round); sets id, created. Where
// that game is there already, game is read from it and `added` is FALSE.
bool QueueGame(StoreRc* store, GameRc& game, bool& added);
bool FindGame(StoreRc* store, int64_t id, GameRc& game);
// The oldest queued game, now running for `worker` until now + leaseSeconds;
// FALSE with an empty LastError when none is queued.
bool ClaimGame(StoreRc* store, const std::string& worker, int64_t now, int64_t leaseSeconds, GameRc& game);
bool RenewLease(StoreRc* store, int64_t game, uint32_t attempt, int64_t leaseUntil); // FALSE: not that claim's
// Every running game queued again but those of a worker (SetWorker) other
// than the server's own, which go on to the end of their leases: at a server's start.
uint32_t RequeueRunning(StoreRc* store);
uint32_t RequeueExpired(StoreRc* store, int64_t now); // the running games whose lease has ended
bool CountGames(StoreRc* store, GameStateEn state, uint64_t& count); // the games in that state

struct ResultRc {
    int32_t winner = NO_WINNER;
    uint32_t whitePoints = 0;
    uint32_t blackPoints = 0;
    std::string failure;
    std::string replay; // the replay's JSON; stored compressed
    // The replay compressed already, before the store is called: replay then
    // holds CompressReplay's bytes and replayBytes the JSON's size.
    bool replayCompressed = false;
    size_t replayBytes = 0;
    std::string whiteLog; // each camp's standard error; the last LOG_CAP bytes are kept
    std::string blackLog;
};
struct RatingRc {
    double mu = START_MU;
    double sigma = START_SIGMA;
};
enum FinishEn {
    FINISHED,
    NOT_RUNNING, // queued: never claimed, or claimed and put back
    ALREADY_FINISHED, // done or void
    OTHER_CLAIM, // running under a later claim than the one named
    NO_SUCH_GAME,
    FINISH_FAILED, // the database said no: LastError
    NOT_A_WORKER, // the worker named is unknown or disabled (ZOLTStoreWorkers.cpp)
};
// The game's result, replay and logs, both versions' new ratings and
// counts, all in one transaction, for the claim `attempt` of a running
// game only: a result is counted once.
FinishEn FinishGame(StoreRc* store, int64_t game, uint32_t attempt, const ResultRc& result, const RatingRc& white,
                    const RatingRc& black);
// The game is void (it could not be played): counted for no one, its logs kept.
FinishEn VoidGame(StoreRc* store, int64_t game, uint32_t attempt, const std::string& why, const std::string& whiteLog,
                  const std::string& blackLog);
bool Replay(StoreRc* store, int64_t game, std::string& json); // FALSE: no such game, or none kept
// A replay as FinishGame keeps it: needs no store, so a thread may compress
// its game's replay without holding the store. Empty when it cannot.
std::string CompressReplay(const std::string& json);
bool Logs(StoreRc* store, int64_t game, std::string& whiteLog, std::string& blackLog);

// ---- ZOLTStoreWorkers.cpp: the machines that play games, known by a token -------

// Every claim, renewal, finish and void below names its worker by its
// token's hash, and the store checks in the same transaction that the
// worker is known and enabled and, for all but the claim, that it holds
// that claim (the game's worker and attempt). Leases run by the database's
// clock, never the worker's.
struct WorkerRc {
    int64_t id = 0;
    std::string name; // unique as written; the games it claims carry it
    std::string tokenHash; // ZOLTWebSecrets::TokenHash of its token
    bool disabled = false;
    int64_t created = 0;
};
// The worker of that name with this token hash, made or given the new hash
// (its old token no longer works) and enabled; sets id, created.
bool SetWorker(StoreRc* store, WorkerRc& worker);
// The name a SERVER's own game slots claim under: their games, left running
// when that server ended, are queued again when the next one opens.
constexpr const char* SERVER_WORKER = "serve";
bool SetWorkerDisabled(StoreRc* store, const std::string& name, bool disabled); // FALSE: no such worker
bool FindWorker(StoreRc* store, const std::string& tokenHash, WorkerRc& worker); // enabled or not
// Seconds since 1970 by the database's clock: what leases are measured by.
bool DatabaseNow(StoreRc* store, int64_t& now);

enum ClaimEn {
    CLAIMED,
    NONE_QUEUED,
    CLAIM_REFUSED, // the worker is unknown or disabled: LastError
    CLAIM_FAILED, // the database said no: LastError
};
// The oldest queued game, now running for the worker until the database's
// now + leaseSeconds.
ClaimEn ClaimGameAs(StoreRc* store, const std::string& workerHash, int64_t leaseSeconds, GameRc& game);
// The claim's lease until the database's now + leaseSeconds; FINISHED when
// renewed, otherwise the refusal a finish of that claim would meet.
FinishEn RenewLeaseAs(StoreRc* store, const std::string& workerHash, int64_t game, uint32_t attempt,
                      int64_t leaseSeconds);
// Rates a game: given both versions' ratings as they are when the game is
// finished and the winner (0 WHITE, 1 BLACK), makes them the new ones.
using RateFn = std::function<void(RatingRc& white, RatingRc& black, int32_t winner)>;
// FinishGame for the worker's claim, the ratings read inside its
// transaction and given to `rate`: two games of a version that end at once
// each rate from the other's result.
FinishEn FinishGameAs(StoreRc* store, const std::string& workerHash, int64_t game, uint32_t attempt,
                      const ResultRc& result, const RateFn& rate);
FinishEn VoidGameAs(StoreRc* store, const std::string& workerHash, int64_t game, uint32_t attempt,
                    const std::string& why, const std::string& whiteLog, const std::string& blackLog);
// The games not yet ended of each version that has some: what the pairing
// counts, wherever the games are played.
struct PendingRc {
    uint32_t queued = 0;
    uint32_t running = 0;
};
bool PendingGames(StoreRc* store, std::map<int64_t, PendingRc>& pending); // by version
// The id of the last rating given: it grows with every game finished,
// wherever it was played (two a game).
bool LastRating(StoreRc* store, int64_t& id);

// ---- ZOLTStoreReads.cpp: the standings, a team's page ---------------------------

// A team of the standings: its current version's rating and counts.
struct StandingRc {
    int64_t team = 0;
    std::string teamName;
    std::string entrantName;
    int64_t version = 0; // the current (newest qualified) version
    int32_t number = 0;
    double mu = START_MU;
    double sigma = START_SIGMA;
    uint32_t games = 0;
    uint32_t wins = 0;
    int32_t lastNumber = 0; // the team's newest version, qualified or not
    StatusEn lastStatus = QUALIFIED;
};
// The teams with a current version, best first by mu - 3 sigma (the rating
// a team holds with little doubt), then by name.
bool Standings(StoreRc* store, std::vector<StandingRc>& standings);

struct RatingPointRc {
    int64_t version = 0;
    int64_t game = 0; // the game after which the version was rated so
    double mu = 0;
    double sigma = 0;
    uint32_t games = 0;
};
struct GameLineRc {
    GameRc game;
    std::string whiteTeam;
    std::string blackTeam;
    int32_t whiteNumber = 0; // the versions' numbers
    int32_t blackNumber = 0;
};
struct HeadToHeadRc {
    int64_t team = 0; // the other team
    std::string name;
    uint32_t games = 0;
    uint32_t wins = 0; // of the page's team
    uint32_t losses = 0;
};
struct TeamPageRc {
    TeamRc team;
    std::string entrantName;
    std::vector<VersionRc> versions; // newest first
    std::vector<RatingPointRc> history; // every version's ratings, in the order they were given
    std::vector<GameLineRc> recent; // done games, newest first
    std::vector<HeadToHeadRc> headToHead; // over the done games of all its versions, by name
};
// Without `whole`, the team, its versions and its recent games only: what
// the team page's live updates need, without its history and head to head.
bool TeamPage(StoreRc* store, int64_t team, uint32_t recentGames, TeamPageRc& page, bool whole = true);

// Each version's games, wins and last rating, counted from the games and
// the ratings tables alone, by version id: what the standings' counts,
// kept as games finish, must agree with.
struct TallyRc {
    int64_t version = 0;
    uint32_t games = 0;
    uint32_t wins = 0;
    double mu = 0;
    double sigma = 0;
};
bool Recompute(StoreRc* store, std::vector<TallyRc>& tallies);

// A team's wins over another, over the done games of all their versions:
// what the fit and the crosstable of the standings read.
struct TeamWinsRc {
    int64_t winner = 0; // teams' ids
    int64_t loser = 0;
    uint32_t wins = 0;
    bool operator==(const TeamWinsRc& other) const {
        return winner == other.winner && loser == other.loser && wins == other.wins;
    }
};
// Every pair with a win, as kept when games finish, by winner and loser.
bool TeamWins(StoreRc* store, std::vector<TeamWinsRc>& wins);
// The same counted from the games table alone (to check the kept ones).
bool RecomputeTeamWins(StoreRc* store, std::vector<TeamWinsRc>& wins);

} // namespace ZOLTStore
