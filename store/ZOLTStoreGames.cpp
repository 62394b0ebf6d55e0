// The queue of games and their results. A game is queued, claimed by a
// worker for a lease (its attempt counted), then done or void; a finish
// names the claim it ends, so that a result is counted once even when a
// lease ran out and another worker played the game again. A server that
// starts puts every running game back in the queue: whatever claimed it
// died with the server before it.
//
// A finish writes the game, its replay and logs, both versions' ratings and
// counts in one transaction; the compression is done before it begins, so
// that the write lock is held for the writes only.
#include <zstd.h>

#include "ZOLTStoreInternal.h"

namespace ZOLTStore {

namespace {

// ORDER GAME_STATE
constexpr const char* GAME_STATE_NAMES[] = {"queued", "running", "done", "void"};
static_assert(sizeof GAME_STATE_NAMES / sizeof GAME_STATE_NAMES[0] == GAME_STATE_COUNT, "a name for every state");

// A replay's level of zstd: about 7 KB for a game of the small arena (90 KB
// of JSON), a millisecond or two per game, before the transaction.
constexpr int REPLAY_LEVEL = 9;
constexpr size_t MAX_REPLAY_BYTES = size_t(256) << 20; // refused larger when read back: a damaged record

// A context for each thread, kept: making one for every replay costs more
// than compressing it at this level.
struct CompressorRc {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ~CompressorRc() { ZSTD_freeCCtx(context); }
};

std::string Compress(const std::string& bytes) {
    thread_local CompressorRc compressor;
    if (compressor.context == nullptr) return std::string();
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    const size_t size =
        ZSTD_compressCCtx(compressor.context, &out[0], out.size(), bytes.data(), bytes.size(), REPLAY_LEVEL);
    if (ZSTD_isError(size)) return std::string();
    out.resize(size);
    return out;
}

// The end of a camp's log, where a failure shows, with a line saying how
// much of its beginning was left out.
std::string Capped(const std::string& log) {
    if (log.size() <= LOG_CAP) return log;
    return "[" + std::to_string(log.size() - LOG_CAP) + " bytes left out]\n" + log.substr(log.size() - LOG_CAP);
}

const char* REFUSALS[] = {"",
                          "the game is not running",
                          "the game is finished already",
                          "the game runs under a later claim",
                          "there is no such game",
                          "",
                          "the worker is unknown or disabled"};
static_assert(sizeof REFUSALS / sizeof REFUSALS[0] == NOT_A_WORKER + 1, "words for every refusal");

// Why the game of that id and claim cannot be finished; FINISHED when it
// can. A named holder must be the claim's worker too.
FinishEn FinishableAsRead(StoreRc* store, int64_t game, uint32_t attempt, const std::string* holder, int64_t& white,
                          int64_t& black) {
    // Locked as read on PostgreSQL: a lease's requeue or another finish waits for this one's end.
    QueryRc query(store,
                  Either(store, "SELECT state, attempt, white_version, black_version, worker FROM games WHERE id = ?1",
                         "SELECT state, attempt, white_version, black_version, worker FROM games WHERE id = ?1 "
                         "FOR UPDATE"));
    Bind(query, 1, game);
    const int code = Step(query, "the game could not be read");
    if (code == SQLITE_DONE) return NO_SUCH_GAME;
    if (code != SQLITE_ROW) return FINISH_FAILED;
    white = ColumnInt(query, 2);
    black = ColumnInt(query, 3);
    switch (GameStateOf(ColumnText(query, 0))) {
    case QUEUED:
        return NOT_RUNNING;
    case RUNNING:
        return uint32_t(ColumnInt(query, 1)) == attempt && (holder == nullptr || ColumnText(query, 4) == *holder)
                   ? FINISHED
                   : OTHER_CLAIM;
    default:
        return ALREADY_FINISHED;
    }
}

} // namespace

// The same, with the refusal's words as the store's error.
FinishEn Finishable(StoreRc* store, int64_t game, uint32_t attempt, const std::string* holder, int64_t& white,
                    int64_t& black) {
    const FinishEn finishable = FinishableAsRead(store, game, attempt, holder, white, black);
    if (finishable != FINISHED && store->error.empty()) Fail(store, REFUSALS[finishable]);
    return finishable;
}

namespace {

bool WriteRecord(StoreRc* store, int64_t game, const std::string* replay, size_t replayBytes,
                 const std::string& whiteLog, const std::string& blackLog) {
    QueryRc query(store, "INSERT INTO game_records (game_id, replay, replay_bytes, white_log, black_log) "
                         "VALUES (?1, ?2, ?3, ?4, ?5)");
    Bind(query, 1, game);
    if (replay != nullptr)
        BindBlob(query, 2, *replay);
    else
        BindNull(query, 2);
    Bind(query, 3, int64_t(replayBytes));
    BindBlob(query, 4, Capped(whiteLog));
    BindBlob(query, 5, Capped(blackLog));
    return Run(query, "the game's replay and logs could not be saved");
}

// A version's new rating after `game`, its counts, and the point of its history.
bool Rate(StoreRc* store, int64_t version, int64_t game, const RatingRc& rating, bool won) {
    int64_t games = 0;
    {
        QueryRc query(store, "UPDATE versions SET mu = ?2, sigma = ?3, games = games + 1, wins = wins + ?4 "
                             "WHERE id = ?1 RETURNING games");
        Bind(query, 1, version);
        Bind(query, 2, rating.mu);
        Bind(query, 3, rating.sigma);
        Bind(query, 4, int64_t(won));
        if (Step(query, "the version's rating could not be saved") != SQLITE_ROW) return false;
        games = ColumnInt(query, 0);
        if (!Done(query, "the version's rating could not be saved")) return false;
    }
    QueryRc query(store, "INSERT INTO ratings (version_id, game_id, mu, sigma, games) VALUES (?1, ?2, ?3, ?4, ?5)");
    Bind(query, 1, version);
    Bind(query, 2, game);
    Bind(query, 3, rating.mu);
    Bind(query, 4, rating.sigma);
    Bind(query, 5, games);
    return Run(query, "the version's rating could not be saved");
}

// A version's rating as a finish reads it: locked on PostgreSQL until the
// finish's end, so that two finishes of games of one version rate one after
// the other rather than both from the same rating.
bool ReadRating(StoreRc* store, int64_t version, RatingRc& rating) {
    QueryRc query(store, Either(store, "SELECT mu, sigma FROM versions WHERE id = ?1",
                                "SELECT mu, sigma FROM versions WHERE id = ?1 FOR NO KEY UPDATE"));
    Bind(query, 1, version);
    if (Step(query, "the version's rating could not be read") != SQLITE_ROW) return false;
    rating.mu = ColumnDouble(query, 0);
    rating.sigma = ColumnDouble(query, 1);
    return true;
}

bool CountWin(StoreRc* store, int64_t winner, int64_t loser) {
    QueryRc query(store, "INSERT INTO team_wins (winner_team, loser_team, wins) "
                         "SELECT w.team_id, l.team_id, 1 FROM versions w, versions l WHERE w.id = ?1 AND l.id = ?2 "
                         "ON CONFLICT (winner_team, loser_team) DO UPDATE SET wins = team_wins.wins + 1");
    Bind(query, 1, winner);
    Bind(query, 2, loser);
    return Run(query, "the teams' wins could not be counted");
}

} // namespace

const char* GameStateName(GameStateEn state) {
    return state >= 0 && state < GAME_STATE_COUNT ? GAME_STATE_NAMES[state] : "?";
}

GameStateEn GameStateOf(const std::string& name) {
    for (int state = 0; state < GAME_STATE_COUNT; state++)
        if (name == GAME_STATE_NAMES[state]) return GameStateEn(state);
    return VOID;
}

void ReadGame(QueryRc& query, GameRc& game) {
    game.id = ColumnInt(query, 0);
    game.white = ColumnInt(query, 1);
    game.black = ColumnInt(query, 2);
    game.arena = ColumnText(query, 3);
    game.seed = ColumnInt(query, 4);
    game.round = ColumnInt(query, 5);
    game.state = GameStateOf(ColumnText(query, 6));
    game.attempt = uint32_t(ColumnInt(query, 7));
    game.worker = ColumnText(query, 8);
    game.leaseUntil = ColumnInt(query, 9);
    game.winner = ColumnIsNull(query, 10) ? NO_WINNER : int32_t(ColumnInt(query, 10));
    game.whitePoints = uint32_t(ColumnInt(query, 11));
    game.blackPoints = uint32_t(ColumnInt(query, 12));
    game.failure = ColumnText(query, 13);
    game.created = ColumnInt(query, 14);
    game.finished = ColumnInt(query, 15);
}

// ---- The queue --------------------------------------------------------------------

bool QueueGame(StoreRc* store, GameRc& game, bool& added) {
    ClearError(store);
    added = false;
    TransactionRc transaction(store);
    if (!transaction.open) return false;
    const int64_t created = Now();
    {
        QueryRc query(store, "INSERT INTO games (white_version, black_version, arena, seed, round, state, created) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, 'queued', ?6) "
                             "ON CONFLICT (white_version, black_version, seed, round) DO NOTHING RETURNING id");
        Bind(query, 1, game.white);
        Bind(query, 2, game.black);
        Bind(query, 3, game.arena);
        Bind(query, 4, game.seed);
        Bind(query, 5, game.round);
        Bind(query, 6, created);
        const int code = Step(query, "the game could not be queued");
        if (code == SQLITE_ROW) {
            added = true;
            if (!Done(query, "the game could not be queued")) return false;
        } else if (code != SQLITE_DONE) {
            return false;
        }
    }
    QueryRc query(store, "SELECT " ZOLT_STORE_GAME_COLUMNS " FROM games g WHERE g.white_version = ?1 "
                         "AND g.black_version = ?2 AND g.seed = ?3 AND g.round = ?4");
    Bind(query, 1, game.white);
    Bind(query, 2, game.black);
    Bind(query, 3, game.seed);
    Bind(query, 4, game.round);
    if (Step(query, "the game could not be queued") != SQLITE_ROW) return false;
    ReadGame(query, game);
    return transaction.Commit();
}

bool FindGame(StoreRc* store, int64_t id, GameRc& game) {
    ClearError(store);
    QueryRc query(store, "SELECT " ZOLT_STORE_GAME_COLUMNS " FROM games g WHERE g.id = ?1");
    Bind(query, 1, id);
    if (Step(query, "the game could not be read") != SQLITE_ROW) return false;
    ReadGame(query, game);
    return true;
}

bool ClaimGame(StoreRc* store, const std::string& worker, int64_t now, int64_t leaseSeconds, GameRc& game) {
    ClearError(store);
    TransactionRc transaction(store);
    if (!transaction.open) return false;
    return ClaimOldest(store, worker, now + leaseSeconds, game) && transaction.Commit();
}

bool ClaimOldest(StoreRc* store, const std::string& worker, int64_t leaseUntil, GameRc& game) {
    int64_t id = 0;
    {
        // On PostgreSQL the game is locked as it is read, and a game another
        // worker's claim holds is passed over: each claims the next one free.
        QueryRc query(store, Either(store, "SELECT id FROM games WHERE state = 'queued' ORDER BY id LIMIT 1",
                                    "SELECT id FROM games WHERE state = 'queued' ORDER BY id LIMIT 1 "
                                    "FOR UPDATE SKIP LOCKED"));
        const int code = Step(query, "the queue could not be read");
        if (code != SQLITE_ROW) return false;
        id = ColumnInt(query, 0);
    }
    {
        QueryRc query(store, "UPDATE games SET state = 'running', attempt = attempt + 1, worker = ?2, "
                             "lease_until = ?3 WHERE id = ?1 AND state = 'queued'");
        Bind(query, 1, id);
        Bind(query, 2, worker);
        Bind(query, 3, leaseUntil);
        if (!Run(query, "the game could not be claimed")) return false;
    }
    {
        QueryRc query(store, "SELECT " ZOLT_STORE_GAME_COLUMNS " FROM games g WHERE g.id = ?1");
        Bind(query, 1, id);
        if (Step(query, "the game could not be claimed") != SQLITE_ROW) return false;
        ReadGame(query, game);
    }
    return true;
}

bool RenewLease(StoreRc* store, int64_t game, uint32_t attempt, int64_t leaseUntil) {
    ClearError(store);
    QueryRc query(store, "UPDATE games SET lease_until = ?3 WHERE id = ?1 AND attempt = ?2 AND state = 'running'");
    Bind(query, 1, game);
    Bind(query, 2, int64_t(attempt));
    Bind(query, 3, leaseUntil);
    if (!Run(query, "the lease could not be renewed")) return false;
    return Changes(store) == 1;
}

uint32_t RequeueRunning(StoreRc* store) {
    ClearError(store);
    QueryRc query(store, "UPDATE games SET state = 'queued', worker = '', lease_until = 0 WHERE state = 'running' "
                         "AND worker NOT IN (SELECT name FROM workers WHERE name <> ?1)");
    Bind(query, 1, std::string(SERVER_WORKER));
    if (!Run(query, "the running games could not be queued again")) return 0;
    return uint32_t(Changes(store));
}

bool CountGames(StoreRc* store, GameStateEn state, uint64_t& count) {
    ClearError(store);
    count = 0;
    QueryRc query(store, "SELECT count(*) FROM games WHERE state = ?1");
    Bind(query, 1, std::string(GameStateName(state)));
    if (Step(query, "the games could not be counted") != SQLITE_ROW) return false;
    count = uint64_t(ColumnInt(query, 0));
    return true;
}

uint32_t RequeueExpired(StoreRc* store, int64_t now) {
    ClearError(store);
    QueryRc query(store, "UPDATE games SET state = 'queued', worker = '', lease_until = 0 "
                         "WHERE state = 'running' AND lease_until <= ?1");
    Bind(query, 1, now);
    if (!Run(query, "the games past their lease could not be queued again")) return 0;
    return uint32_t(Changes(store));
}

// ---- Results ----------------------------------------------------------------------

std::string CompressReplay(const std::string& json) { return Compress(json); }

FinishEn FinishGame(StoreRc* store, int64_t game, uint32_t attempt, const ResultRc& result, const RatingRc& white,
                    const RatingRc& black) {
    ClearError(store);
    return FinishRated(store, nullptr, game, attempt, result, [&white, &black](RatingRc& w, RatingRc& b, int32_t) {
        w = white;
        b = black;
    });
}

namespace {

// In a finish's transaction: the worker of that token's hash, when one is
// named, is known and holds that claim of the game. FINISHED when it may
// be finished, with its two versions.
FinishEn HeldClaim(StoreRc* store, const std::string* workerHash, int64_t game, uint32_t attempt, int64_t& white,
                   int64_t& black) {
    std::string holder;
    const FinishEn known = workerHash == nullptr ? FINISHED : KnownWorker(store, *workerHash, holder);
    if (known != FINISHED) return known;
    return Finishable(store, game, attempt, workerHash == nullptr ? nullptr : &holder, white, black);
}

} // namespace

FinishEn FinishRated(StoreRc* store, const std::string* workerHash, int64_t game, uint32_t attempt,
                     const ResultRc& result, const RateFn& rate) {
    if (result.winner != NO_WINNER && result.winner != 0 && result.winner != 1) {
        Fail(store, "a game's winner is WHITE (0), BLACK (1) or none");
        return FINISH_FAILED;
    }
    const std::string replay = result.replayCompressed ? result.replay : Compress(result.replay);
    if (replay.empty()) {
        Fail(store, "the replay could not be compressed");
        return FINISH_FAILED;
    }
    TransactionRc transaction(store);
    if (!transaction.open) return FINISH_FAILED;
    int64_t whiteVersion = 0, blackVersion = 0;
    const FinishEn held = HeldClaim(store, workerHash, game, attempt, whiteVersion, blackVersion);
    if (held != FINISHED) return held;
    // The lower version's row first, here and below: two finishes of games
    // between the same versions lock them in one order, never each waiting
    // for the other.
    const bool whiteFirst = whiteVersion < blackVersion;
    RatingRc white, black;
    if (!ReadRating(store, whiteFirst ? whiteVersion : blackVersion, whiteFirst ? white : black) ||
        !ReadRating(store, whiteFirst ? blackVersion : whiteVersion, whiteFirst ? black : white))
        return FINISH_FAILED;
    rate(white, black, result.winner);
    {
        QueryRc query(store, "UPDATE games SET state = 'done', winner = ?3, white_points = ?4, black_points = ?5, "
                             "failure = ?6, finished = ?7, lease_until = 0 "
                             "WHERE id = ?1 AND attempt = ?2 AND state = 'running'");
        Bind(query, 1, game);
        Bind(query, 2, int64_t(attempt));
        if (result.winner == NO_WINNER)
            BindNull(query, 3);
        else
            Bind(query, 3, int64_t(result.winner));
        Bind(query, 4, int64_t(result.whitePoints));
        Bind(query, 5, int64_t(result.blackPoints));
        Bind(query, 6, result.failure);
        Bind(query, 7, Now());
        if (!Run(query, "the game's result could not be saved")) return FINISH_FAILED;
    }
    const auto rateSide = [&](bool whiteSide) {
        return whiteSide ? Rate(store, whiteVersion, game, white, result.winner == 0)
                         : Rate(store, blackVersion, game, black, result.winner == 1);
    };
    if (!WriteRecord(store, game, &replay, result.replayCompressed ? result.replayBytes : result.replay.size(),
                     result.whiteLog, result.blackLog) ||
        !rateSide(whiteFirst) || !rateSide(!whiteFirst) ||
        (result.winner != NO_WINNER && !CountWin(store, result.winner == 0 ? whiteVersion : blackVersion,
                                                 result.winner == 0 ? blackVersion : whiteVersion)) ||
        !transaction.Commit())
        return FINISH_FAILED;
    return FINISHED;
}

FinishEn VoidGame(StoreRc* store, int64_t game, uint32_t attempt, const std::string& why, const std::string& whiteLog,
                  const std::string& blackLog) {
    ClearError(store);
    return VoidRecorded(store, nullptr, game, attempt, why, whiteLog, blackLog);
}

FinishEn VoidRecorded(StoreRc* store, const std::string* workerHash, int64_t game, uint32_t attempt,
                      const std::string& why, const std::string& whiteLog, const std::string& blackLog) {
    TransactionRc transaction(store);
    if (!transaction.open) return FINISH_FAILED;
    int64_t whiteVersion = 0, blackVersion = 0;
    const FinishEn held = HeldClaim(store, workerHash, game, attempt, whiteVersion, blackVersion);
    if (held != FINISHED) return held;
    {
        QueryRc query(store, "UPDATE games SET state = 'void', winner = NULL, failure = ?3, finished = ?4, "
                             "lease_until = 0 WHERE id = ?1 AND attempt = ?2 AND state = 'running'");
        Bind(query, 1, game);
        Bind(query, 2, int64_t(attempt));
        Bind(query, 3, why);
        Bind(query, 4, Now());
        if (!Run(query, "the game could not be made void")) return FINISH_FAILED;
    }
    if (!WriteRecord(store, game, nullptr, 0, whiteLog, blackLog) || !transaction.Commit()) return FINISH_FAILED;
    return FINISHED;
}

bool Replay(StoreRc* store, int64_t game, std::string& json) {
    ClearError(store);
    QueryRc query(store, "SELECT replay, replay_bytes FROM game_records WHERE game_id = ?1");
    Bind(query, 1, game);
    if (Step(query, "the replay could not be read") != SQLITE_ROW || ColumnIsNull(query, 0)) return false;
    const std::string packed = ColumnText(query, 0);
    const int64_t size = ColumnInt(query, 1);
    const unsigned long long frame = ZSTD_getFrameContentSize(packed.data(), packed.size());
    if (size < 0 || size_t(size) > MAX_REPLAY_BYTES || frame != (unsigned long long)size) {
        Fail(store, "the replay of game " + std::to_string(game) + " is damaged");
        return false;
    }
    json.assign(size_t(size), '\0');
    const size_t got = ZSTD_decompress(&json[0], json.size(), packed.data(), packed.size());
    if (ZSTD_isError(got) || got != size_t(size)) {
        Fail(store, "the replay of game " + std::to_string(game) + " is damaged");
        json.clear();
        return false;
    }
    return true;
}

bool Logs(StoreRc* store, int64_t game, std::string& whiteLog, std::string& blackLog) {
    ClearError(store);
    QueryRc query(store, "SELECT white_log, black_log FROM game_records WHERE game_id = ?1");
    Bind(query, 1, game);
    if (Step(query, "the logs could not be read") != SQLITE_ROW) return false;
    whiteLog = ColumnText(query, 0);
    blackLog = ColumnText(query, 1);
    return true;
}

} // namespace ZOLTStore
