// The workers: machines that claim games, play them and write their
// results, each known by the hash of a token its organiser made. Every
// procedure that acts for a worker checks it in its own transaction, so
// that a worker disabled or given a new token between two calls writes
// nothing more, and measures leases by the database's clock: a worker whose
// clock is far off still claims and renews for the time it asked.
#include "ZOLTStoreInternal.h"

namespace ZOLTStore {

namespace {

// Reads by position, in the column order of FindWorker's SELECT.
void ReadWorker(QueryRc& query, WorkerRc& worker) {
    worker.id = ColumnInt(query, 0);
    worker.name = ColumnText(query, 1);
    worker.tokenHash = ColumnText(query, 2);
    worker.disabled = ColumnInt(query, 3) != 0;
    worker.created = ColumnInt(query, 4);
}

} // namespace

// The database's clock, in one statement for each kind of database: on
// SQLite the clock of the machine the file is on, on PostgreSQL the
// server's (at its transaction's start).
bool DatabaseNow(StoreRc* store, int64_t& now) {
    // Both texts are cast to whole seconds since 1970, because strftime gives text and extract a
    // number with a fraction. The store's error is not cleared here, as this runs in the middle of
    // a caller's procedure.
    QueryRc query(store, Either(store, "SELECT CAST(strftime('%s', 'now') AS INTEGER)",
                                "SELECT CAST(extract(epoch FROM now()) AS BIGINT)"));
    if (Step(query, "the database's clock could not be read") != SQLITE_ROW) return false;
    now = ColumnInt(query, 0);
    return true;
}

FinishEn KnownWorker(StoreRc* store, const std::string& tokenHash, std::string& name) {
    QueryRc query(store, "SELECT name FROM workers WHERE token_hash = ?1 AND disabled = 0");
    Bind(query, 1, tokenHash);
    const int code = Step(query, "the worker could not be read");
    // An unknown hash and a disabled worker get the same answer. A failed read is kept apart as
    // FINISH_FAILED, so a database error is not mistaken for a refusal.
    if (code == SQLITE_DONE) {
        Fail(store, "the worker is unknown or disabled");
        return NOT_A_WORKER;
    }
    if (code != SQLITE_ROW) return FINISH_FAILED;
    name = ColumnText(query, 0);
    return FINISHED;
}

bool SetWorker(StoreRc* store, WorkerRc& worker) {
    ClearError(store);
    // Setting a name that exists replaces its token hash and enables it again, so the old token
    // stops working. The id and created time of the first insert stay, which is why both are read
    // back. DO UPDATE returns a row in either case, so no row here means failure.
    QueryRc query(store, "INSERT INTO workers (name, token_hash, disabled, created) VALUES (?1, ?2, 0, ?3) "
                         "ON CONFLICT (name) DO UPDATE SET token_hash = excluded.token_hash, disabled = 0 "
                         "RETURNING id, created");
    Bind(query, 1, worker.name);
    Bind(query, 2, worker.tokenHash);
    Bind(query, 3, Now());
    if (Step(query, "the worker could not be saved") != SQLITE_ROW) return false;
    worker.id = ColumnInt(query, 0);
    worker.created = ColumnInt(query, 1);
    worker.disabled = false;
    return Done(query, "the worker could not be saved");
}

bool SetWorkerDisabled(StoreRc* store, const std::string& name, bool disabled) {
    ClearError(store);
    QueryRc query(store, "UPDATE workers SET disabled = ?2 WHERE name = ?1 RETURNING id");
    Bind(query, 1, name);
    Bind(query, 2, int64_t(disabled));
    const int code = Step(query, "the worker could not be changed");
    // RETURNING gives a row for each match even if the flag was already so; an end without a row
    // means that the name is not there.
    if (code == SQLITE_DONE) Fail(store, "there is no worker " + name);
    return code == SQLITE_ROW && Done(query, "the worker could not be changed");
}

// Finds disabled workers too, unlike KnownWorker, so the caller must look at `worker.disabled`
// itself.
bool FindWorker(StoreRc* store, const std::string& tokenHash, WorkerRc& worker) {
    ClearError(store);
    QueryRc query(store, "SELECT id, name, token_hash, disabled, created FROM workers WHERE token_hash = ?1");
    Bind(query, 1, tokenHash);
    if (Step(query, "the worker could not be read") != SQLITE_ROW) return false;
    ReadWorker(query, worker);
    return true;
}

ClaimEn ClaimGameAs(StoreRc* store, const std::string& workerHash, int64_t leaseSeconds, GameRc& game) {
    ClearError(store);
    TransactionRc transaction(store);
    if (!transaction.open) return CLAIM_FAILED;
    std::string name;
    const FinishEn known = KnownWorker(store, workerHash, name);
    // KnownWorker answers in FinishEn, which is mapped here to the claim's own results.
    if (known != FINISHED) return known == NOT_A_WORKER ? CLAIM_REFUSED : CLAIM_FAILED;
    int64_t now = 0;
    if (!DatabaseNow(store, now)) return CLAIM_FAILED;
    // ClaimOldest gives FALSE both for an empty queue and for a failure. The error, cleared at the
    // start, decides between them, so nothing before this line may leave a message there and go
    // on. At time 1000 a lease of 60 seconds runs until 1060.
    if (!ClaimOldest(store, name, now + leaseSeconds, game)) return store->error.empty() ? NONE_QUEUED : CLAIM_FAILED;
    return transaction.Commit() ? CLAIMED : CLAIM_FAILED;
}

FinishEn RenewLeaseAs(StoreRc* store, const std::string& workerHash, int64_t game, uint32_t attempt,
                      int64_t leaseSeconds) {
    ClearError(store);
    TransactionRc transaction(store);
    if (!transaction.open) return FINISH_FAILED;
    std::string name;
    const FinishEn known = KnownWorker(store, workerHash, name);
    if (known != FINISHED) return known;
    int64_t now = 0;
    if (!DatabaseNow(store, now)) return FINISH_FAILED;
    bool renewed = false;
    {
        // All four conditions must hold, so a renewal for another attempt or another worker's
        // claim changes nothing. The new end counts from now, not from the old end: at 1000 with
        // 60 seconds it is 1060, even if the lease ran until 1050. The old end is not tested, so
        // an expired lease on a game still running under this claim can be renewed.
        QueryRc query(store, "UPDATE games SET lease_until = ?4 "
                             "WHERE id = ?1 AND attempt = ?2 AND state = 'running' AND worker = ?3 RETURNING id");
        Bind(query, 1, game);
        Bind(query, 2, int64_t(attempt));
        Bind(query, 3, name);
        Bind(query, 4, now + leaseSeconds);
        const int code = Step(query, "the lease could not be renewed");
        if (code != SQLITE_ROW && code != SQLITE_DONE) return FINISH_FAILED;
        renewed = code == SQLITE_ROW;
    }
    // The braces above have reset the statement before this commit.
    if (renewed) return transaction.Commit() ? FINISHED : FINISH_FAILED;
    int64_t white = 0, black = 0;
    // No row matched, so Finishable is asked why, within the same transaction. The two versions it
    // reads are not used.
    const FinishEn refusal = Finishable(store, game, attempt, &name, white, black);
    // Nothing was renewed, so FINISHED must not reach the caller even if Finishable finds no
    // obstacle.
    return refusal == FINISHED ? OTHER_CLAIM : refusal;
}

FinishEn FinishGameAs(StoreRc* store, const std::string& workerHash, int64_t game, uint32_t attempt,
                      const ResultRc& result, const RateFn& rate) {
    ClearError(store);
    // No transaction is opened here, as FinishRated has its own. Passing the hash limits it to
    // this worker's claim.
    return FinishRated(store, &workerHash, game, attempt, result, rate);
}

FinishEn VoidGameAs(StoreRc* store, const std::string& workerHash, int64_t game, uint32_t attempt,
                    const std::string& why, const std::string& whiteLog, const std::string& blackLog) {
    ClearError(store);
    return VoidRecorded(store, &workerHash, game, attempt, why, whiteLog, blackLog);
}

bool PendingGames(StoreRc* store, std::map<int64_t, PendingRc>& pending) {
    ClearError(store);
    pending.clear();
    // A game counts once for each side. With 7 against 9 queued and 7 against 8 running, version 7
    // has one of each, 9 one queued and 8 one running. UNION ALL matters: UNION would merge equal
    // rows and count two queued games of one version as one.
    QueryRc query(store, "SELECT version, state, count(*) FROM ("
                         "SELECT white_version AS version, state FROM games WHERE state = 'queued' "
                         "UNION ALL SELECT black_version, state FROM games WHERE state = 'queued' "
                         "UNION ALL SELECT white_version, state FROM games WHERE state = 'running' "
                         "UNION ALL SELECT black_version, state FROM games WHERE state = 'running'"
                         ") AS pending GROUP BY version, state");
    for (;;) {
        const int code = Step(query, "the games under way could not be counted");
        if (code == SQLITE_DONE) return true;
        if (code != SQLITE_ROW) return false;
        // Each pair of version and state comes once, so the two rows of a version fill different
        // counts of one entry. The query admits two states only, so what is not queued is running.
        // Versions without such games get no entry.
        PendingRc& of = pending[ColumnInt(query, 0)];
        (GameStateOf(ColumnText(query, 1)) == QUEUED ? of.queued : of.running) = uint32_t(ColumnInt(query, 2));
    }
}

bool LastRating(StoreRc* store, int64_t& id) {
    ClearError(store);
    // With no ratings yet, coalesce makes this 0, so an empty table is a success and not a failed
    // read.
    QueryRc query(store, "SELECT coalesce(max(id), 0) FROM ratings");
    if (Step(query, "the ratings could not be read") != SQLITE_ROW) return false;
    id = ColumnInt(query, 0);
    return true;
}

} // namespace ZOLTStore
