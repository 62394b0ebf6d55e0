// The store's statements and transactions: each SQL literal prepared once
// per opened store and kept, every value bound as a parameter, every
// failure put into the store's error in words a ladder's operator reads.
//
// On PostgreSQL a statement is prepared at its first run, when its
// parameters' types are known from what was bound (integers BIGINT, reals
// DOUBLE PRECISION, text TEXT, bytes BYTEA: the types the schema's rules
// give the columns). Text and bytes go as binary, their length said, so that
// no byte is lost or read as an escape; numbers go as text, read by whatever
// type the parameter has. Rows come back as text, bytes as bytea's hex.
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "ZOLTStoreInternal.h"

namespace ZOLTStore {

namespace {

// The database's words for what went wrong, where SQLite's own are terse.
std::string Words(StoreRc* store, int code) {
    // A write refused outright (no room, the file size limit, the user's
    // quota) is what a full disk looks like to SQLite's caller; a write cut
    // short is SQLITE_FULL.
    if (code == SQLITE_IOERR_WRITE) return "the disk is full or failing (a write was refused)";
    // Extended codes carry the primary code in their low byte, so SQLITE_IOERR_WRITE, 778, would
    // become SQLITE_IOERR, 10, here; that is why it is tested before the mask.
    switch (code & 0xff) {
    case SQLITE_FULL:
        return "the disk is full";
    case SQLITE_READONLY:
        return "the database is read-only";
    case SQLITE_NOTADB:
        return "the file is not a database";
    case SQLITE_CORRUPT:
        return "the database file is damaged";
    case SQLITE_BUSY:
        return "the database stayed locked by another program past the busy timeout";
    case SQLITE_CANTOPEN:
        return "the database file cannot be opened";
    case SQLITE_IOERR:
        return std::string("the disk failed to read or write (") + sqlite3_errmsg(store->db) + ")";
    default:
        // Without an open connection there is no message to ask for, and the words come from the
        // code alone.
        return store->db != nullptr ? sqlite3_errmsg(store->db) : sqlite3_errstr(code);
    }
}

// PostgreSQL's types as the server numbers them (pg_type).
constexpr Oid BYTEA_OID = 17;
constexpr Oid INT8_OID = 20;
constexpr Oid TEXT_OID = 25;
constexpr Oid FLOAT8_OID = 701;

// Keeps a value until StepPostgres sends it. Indexes count from 1 as in SQLite, and values and
// types grow together. Binding index 3 first makes three slots, of which 1 and 2 have type 0 and
// go as NULL unless bound later.
void BindPostgres(QueryRc& query, int index, Oid type, std::string value) {
    if (index < 1) return;
    if (query.values.size() < size_t(index)) {
        query.values.resize(size_t(index));
        query.types.resize(size_t(index), 0);
    }
    query.values[size_t(index) - 1] = std::move(value);
    query.types[size_t(index) - 1] = type;
}

// The first call prepares if need be, runs the statement and holds its whole result; each later
// call only moves to the next row. Values must therefore be bound before the first call. The codes
// are SQLite's, so that callers need not know which database answers.
int StepPostgres(QueryRc& query, const char* what) {
    StoreRc* store = query.store;
    // A result that failed is kept too, so stepping again repeats the error instead of running the
    // statement a second time.
    if (query.result != nullptr) {
        if (PQresultStatus(query.result) != PGRES_TUPLES_OK && PQresultStatus(query.result) != PGRES_COMMAND_OK)
            return SQLITE_ERROR;
        query.row++;
        return query.row < PQntuples(query.result) ? SQLITE_ROW : SQLITE_DONE;
    }
    if (!ReadyPostgres(store, what)) return SQLITE_ERROR;
    auto found = store->prepared.find(query.sql);
    if (found == store->prepared.end()) {
        // Names count up from the statements prepared so far: zolt1 for the first, zolt2 for the
        // next. A statement enters the map after the server has accepted it, so one that failed is
        // tried again at its next use.
        const std::string name = "zolt" + std::to_string(store->prepared.size() + 1);
        const std::string text = PostgresStatement(query.sql);
        // The types of this first run stay with the prepared statement; a type of 0 leaves it to
        // the server to infer one.
        PGresult* prepared = PQprepare(store->pg, name.c_str(), text.c_str(), int(query.types.size()),
                                       query.types.empty() ? nullptr : query.types.data());
        const bool done = PQresultStatus(prepared) == PGRES_COMMAND_OK;
        if (!done) FailPostgres(store, "a statement of the store did not prepare", prepared);
        PQclear(prepared);
        if (!done) return SQLITE_ERROR;
        found = store->prepared.emplace(query.sql, name).first;
    }
    const size_t count = query.values.size();
    std::vector<const char*> values(count);
    std::vector<int> lengths(count), formats(count);
    for (size_t i = 0; i < count; i++) {
        const Oid type = query.types[i];
        // A null pointer is how libpq is told of NULL; an empty string keeps a pointer and goes as
        // an empty value. The pointers lead into query.values, which must not change before the
        // call below returns.
        values[i] = type == 0 ? nullptr : query.values[i].c_str();
        lengths[i] = int(query.values[i].size());
        formats[i] = type == TEXT_OID || type == BYTEA_OID ? 1 : 0;
    }
    // The last argument, 0, asks for the rows as text, which the Column functions rely on when
    // they parse numbers and unescape bytea.
    query.result =
        PQexecPrepared(store->pg, found->second.c_str(), int(count), values.data(), lengths.data(), formats.data(), 0);
    const ExecStatusType status = PQresultStatus(query.result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        FailPostgres(store, what, query.result);
        return SQLITE_ERROR;
    }
    // The count is an empty string for commands that have none, which strtoll reads as 0.
    store->changes = std::strtoll(PQcmdTuples(query.result), nullptr, 10);
    query.row = 0;
    return PQntuples(query.result) > 0 ? SQLITE_ROW : SQLITE_DONE;
}

// Runs sql without parameters, so it may hold several statements, as a schema step does; the
// result looked at is then that of the last one.
bool ExecutePostgres(StoreRc* store, const char* sql, const char* what) {
    if (!ReadyPostgres(store, what)) return false;
    PGresult* result = PQexec(store->pg, sql);
    const ExecStatusType status = PQresultStatus(result);
    // A COMMIT of a transaction that failed ends it as a ROLLBACK, without an error.
    const bool done = (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) &&
                      (std::strcmp(sql, "COMMIT") != 0 || std::strcmp(PQcmdStatus(result), "COMMIT") == 0);
    // The server gave no error of its own in this case, only the tag ROLLBACK in answer to COMMIT,
    // so the message is made here.
    if (!done && status == PGRES_COMMAND_OK)
        Fail(store, std::string(what) + ": an earlier statement of its transaction failed");
    else if (!done)
        FailPostgres(store, what, result);
    PQclear(result);
    return done;
}

// Ends a transaction without a word: whatever went wrong was said already.
void End(StoreRc* store, const char* sql) {
    if (store->pg != nullptr)
        PQclear(PQexec(store->pg, sql));
    else
        sqlite3_exec(store->db, sql, nullptr, nullptr, nullptr);
}

} // namespace

// Joins what was being done to the reason: "the change could not be saved" with SQLITE_FULL
// becomes "the change could not be saved: the disk is full". Each Fail replaces the error before
// it.
void Fail(StoreRc* store, const char* what, int code) { store->error = std::string(what) + ": " + Words(store, code); }
void Fail(StoreRc* store, const std::string& message) { store->error = message; }
void ClearError(StoreRc* store) { store->error.clear(); }

int64_t Now() { return int64_t(std::time(nullptr)); }

// On PostgreSQL this only notes the text, by pointer, so it must outlive the query. On SQLite
// queries of the same text share one statement, so two of them must not be in use at once: the
// second would step the first one's rows. If preparing fails, statement stays null, the binds do
// nothing and Step returns SQLITE_ERROR, leaving the error set here.
QueryRc::QueryRc(StoreRc* owner, const char* text) : store(owner) {
    if (store->pg != nullptr) {
        sql = text;
        return;
    }
    auto found = store->statements.find(text);
    if (found != store->statements.end()) {
        statement = found->second;
        return;
    }
    // The flag tells SQLite that the statement will be kept for long and used again.
    const int code = sqlite3_prepare_v3(store->db, text, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        Fail(store, "a statement of the store did not prepare", code);
        statement = nullptr;
        return;
    }
    store->statements.emplace(text, statement);
}

// The statement belongs to the store's map and is reset, not finalized. The reset ends a read left
// halfway, and clearing the bindings keeps a value from reaching the next use of the same text.
QueryRc::~QueryRc() {
    PQclear(result);
    if (statement == nullptr) return;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

// In each Bind at most one of sql and statement is set, and that one says which database takes the
// value.
void Bind(QueryRc& query, int index, int64_t value) {
    if (query.sql != nullptr) BindPostgres(query, index, INT8_OID, std::to_string(value));
    if (query.statement != nullptr) sqlite3_bind_int64(query.statement, index, value);
}
void Bind(QueryRc& query, int index, double value) {
    if (query.sql != nullptr) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value); // every bit of it, read back the same
        BindPostgres(query, index, FLOAT8_OID, text);
    }
    if (query.statement != nullptr) sqlite3_bind_double(query.statement, index, value);
}
// SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string may go before the
// query is stepped. The size is passed, so a zero byte does not end it.
void Bind(QueryRc& query, int index, const std::string& text) {
    if (query.sql != nullptr) BindPostgres(query, index, TEXT_OID, text);
    if (query.statement != nullptr)
        sqlite3_bind_text64(query.statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
// Empty bytes are bound as an empty blob and not as NULL, which a NOT NULL column would refuse.
void BindBlob(QueryRc& query, int index, const std::string& bytes) {
    if (query.sql != nullptr) BindPostgres(query, index, BYTEA_OID, bytes);
    if (query.statement != nullptr)
        sqlite3_bind_blob64(query.statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}
// Type 0 is what StepPostgres turns into a null pointer.
void BindNull(QueryRc& query, int index) {
    if (query.sql != nullptr) BindPostgres(query, index, 0, std::string());
    if (query.statement != nullptr) sqlite3_bind_null(query.statement, index);
}

// Returns SQLITE_ROW while there is a row to read, SQLITE_DONE at the end, and another code on
// failure, with the error set. The count for Changes is taken when SQLite reaches the end; a
// SELECT there leaves the number of the last write, so Changes is to be asked right after the
// write it concerns.
int Step(QueryRc& query, const char* what) {
    if (query.sql != nullptr) return StepPostgres(query, what);
    if (query.statement == nullptr) return SQLITE_ERROR;
    const int code = sqlite3_step(query.statement);
    if (code != SQLITE_ROW && code != SQLITE_DONE) Fail(query.store, what, code);
    if (code == SQLITE_DONE) query.store->changes = sqlite3_changes64(query.store->db);
    return code;
}

// For statements that give no rows: one that does return a row yields false without an error being
// set.
bool Run(QueryRc& query, const char* what) { return Step(query, what) == SQLITE_DONE; }
bool Done(QueryRc& query, const char* what) { return Step(query, what) == SQLITE_DONE; }

// For an INSERT that gives back the new id as a row, and no row if the name exists already; that
// case is not a database failure, so taken becomes the error. The second step brings the statement
// to its end, and id counts only if the result is true.
bool InsertedName(QueryRc& query, const char* what, const std::string& taken, int64_t& id) {
    const int code = Step(query, what);
    if (code == SQLITE_ROW) {
        id = ColumnInt(query, 0);
        return Done(query, what);
    }
    if (code == SQLITE_DONE) Fail(query.store, taken);
    return false;
}

// The Column functions need a row, so Step must just have returned SQLITE_ROW; columns count from
// 0. NULL reads as 0 on both databases, since libpq gives an empty string for it.
int64_t ColumnInt(QueryRc& query, int column) {
    if (query.sql != nullptr) return std::strtoll(PQgetvalue(query.result, query.row, column), nullptr, 10);
    return sqlite3_column_int64(query.statement, column);
}
double ColumnDouble(QueryRc& query, int column) {
    if (query.sql != nullptr) return std::strtod(PQgetvalue(query.result, query.row, column), nullptr);
    return sqlite3_column_double(query.statement, column);
}
// Needed where 0 is a value of its own: a game's winner is 0 for white, and ColumnInt would read a
// game without a winner the same.
bool ColumnIsNull(QueryRc& query, int column) {
    if (query.sql != nullptr) return PQgetisnull(query.result, query.row, column) == 1;
    return sqlite3_column_type(query.statement, column) == SQLITE_NULL;
}
int64_t Changes(StoreRc* store) { return store->changes; }

std::string ColumnText(QueryRc& query, int column) {
    if (query.sql != nullptr) {
        const char* value = PQgetvalue(query.result, query.row, column);
        // Text is taken as it came; bytea has to be turned back from hex, so that \x4142 becomes
        // the two bytes AB.
        if (PQftype(query.result, column) != BYTEA_OID)
            return std::string(value, size_t(PQgetlength(query.result, query.row, column)));
        size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &size);
        std::string out = bytes == nullptr ? std::string() : std::string(reinterpret_cast<char*>(bytes), size);
        PQfreemem(bytes);
        return out;
    }
    // Reading as a blob, with the size asked for afterwards, keeps zero bytes within the value.
    // SQLite gives a null pointer for NULL and for an empty blob alike, and both become an empty
    // string.
    const void* bytes = sqlite3_column_blob(query.statement, column);
    const int size = sqlite3_column_bytes(query.statement, column);
    return bytes == nullptr ? std::string() : std::string(static_cast<const char*>(bytes), size_t(size));
}

bool Execute(StoreRc* store, const char* sql, const char* what) {
    if (store->pg != nullptr) return ExecutePostgres(store, sql, what);
    char* message = nullptr;
    const int code = sqlite3_exec(store->db, sql, nullptr, nullptr, &message);
    // SQLite's copy of the message is not needed, as Fail asks the connection for its words; it
    // still has to be freed.
    sqlite3_free(message);
    if (code == SQLITE_OK) return true;
    Fail(store, what, code);
    return false;
}

// IMMEDIATE takes SQLite's write lock at the start, so that waiting for another writer happens
// here and not at a write after reads have been made. The caller must look at open before it
// writes.
TransactionRc::TransactionRc(StoreRc* owner) : store(owner) {
    open = Execute(store, Either(store, "BEGIN IMMEDIATE", "BEGIN"), "the database could not be written");
    // Counts the transactions now open; Commit or the destructor takes this one off again.
    if (open) store->transactions++;
}

// Whatever path leaves the scope without a Commit undoes the changes, so callers can simply return
// on a failure.
TransactionRc::~TransactionRc() {
    if (!open) return;
    End(store, "ROLLBACK");
    store->transactions--;
}

bool TransactionRc::Commit() {
    if (!open) return false;
    // Cleared before the attempt, so that the destructor neither rolls back nor counts down a
    // second time, whether the COMMIT succeeds or not.
    open = false;
    const bool saved = Execute(store, "COMMIT", "the change could not be saved");
    if (!saved) End(store, "ROLLBACK"); // a failed COMMIT may leave it open
    store->transactions--;
    return saved;
}

// PostgreSQL would by default give each statement a view of its own moment; REPEATABLE READ holds
// the first one for the whole transaction. In SQLite a plain BEGIN does so from the first read on,
// without taking the write lock.
ReadRc::ReadRc(StoreRc* owner) : store(owner) {
    open = Execute(store, Either(store, "BEGIN", "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"),
                   "the database could not be read");
    if (open) store->transactions++;
}

ReadRc::~ReadRc() {
    if (!open) return;
    // Nothing was written, so COMMIT only lets go of the view. Queries declared after the ReadRc
    // are destroyed, and so reset, before this runs.
    End(store, "COMMIT");
    store->transactions--;
}

} // namespace ZOLTStore
