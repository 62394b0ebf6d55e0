// The store's statements and transactions: each SQL literal prepared once
// per opened store and kept, every value bound as a parameter, every
// failure put into the store's error in words a ladder's operator reads.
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
        return store->db != nullptr ? sqlite3_errmsg(store->db) : sqlite3_errstr(code);
    }
}

} // namespace

void Fail(StoreRc* store, const char* what, int code) { store->error = std::string(what) + ": " + Words(store, code); }
void Fail(StoreRc* store, const std::string& message) { store->error = message; }
void ClearError(StoreRc* store) { store->error.clear(); }

int64_t Now() { return int64_t(std::time(nullptr)); }

QueryRc::QueryRc(StoreRc* owner, const char* sql) : store(owner) {
    auto found = store->statements.find(sql);
    if (found != store->statements.end()) {
        statement = found->second;
        return;
    }
    const int code = sqlite3_prepare_v3(store->db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        Fail(store, "a statement of the store did not prepare", code);
        statement = nullptr;
        return;
    }
    store->statements.emplace(sql, statement);
}

QueryRc::~QueryRc() {
    if (statement == nullptr) return;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

void Bind(QueryRc& query, int index, int64_t value) {
    if (query.statement != nullptr) sqlite3_bind_int64(query.statement, index, value);
}
void Bind(QueryRc& query, int index, double value) {
    if (query.statement != nullptr) sqlite3_bind_double(query.statement, index, value);
}
void Bind(QueryRc& query, int index, const std::string& text) {
    if (query.statement != nullptr)
        sqlite3_bind_text64(query.statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void BindBlob(QueryRc& query, int index, const std::string& bytes) {
    if (query.statement != nullptr)
        sqlite3_bind_blob64(query.statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}
void BindNull(QueryRc& query, int index) {
    if (query.statement != nullptr) sqlite3_bind_null(query.statement, index);
}

int Step(QueryRc& query, const char* what) {
    if (query.statement == nullptr) return SQLITE_ERROR;
    const int code = sqlite3_step(query.statement);
    if (code != SQLITE_ROW && code != SQLITE_DONE) Fail(query.store, what, code);
    return code;
}

bool Run(QueryRc& query, const char* what) { return Step(query, what) == SQLITE_DONE; }
bool Done(QueryRc& query, const char* what) { return Step(query, what) == SQLITE_DONE; }

bool InsertedName(QueryRc& query, const char* what, const std::string& taken, int64_t& id) {
    const int code = Step(query, what);
    if (code == SQLITE_ROW) {
        id = ColumnInt(query, 0);
        return Done(query, what);
    }
    if (code == SQLITE_DONE) Fail(query.store, taken);
    return false;
}

int64_t ColumnInt(QueryRc& query, int column) { return sqlite3_column_int64(query.statement, column); }
double ColumnDouble(QueryRc& query, int column) { return sqlite3_column_double(query.statement, column); }
bool ColumnIsNull(QueryRc& query, int column) { return sqlite3_column_type(query.statement, column) == SQLITE_NULL; }

std::string ColumnText(QueryRc& query, int column) {
    const void* bytes = sqlite3_column_blob(query.statement, column);
    const int size = sqlite3_column_bytes(query.statement, column);
    return bytes == nullptr ? std::string() : std::string(static_cast<const char*>(bytes), size_t(size));
}

bool Execute(StoreRc* store, const char* sql, const char* what) {
    char* message = nullptr;
    const int code = sqlite3_exec(store->db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (code == SQLITE_OK) return true;
    Fail(store, what, code);
    return false;
}

TransactionRc::TransactionRc(StoreRc* owner) : store(owner) {
    open = Execute(store, "BEGIN IMMEDIATE", "the database could not be written");
}

TransactionRc::~TransactionRc() {
    if (open) sqlite3_exec(store->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool TransactionRc::Commit() {
    if (!open) return false;
    open = false;
    if (Execute(store, "COMMIT", "the change could not be saved")) return true;
    sqlite3_exec(store->db, "ROLLBACK", nullptr, nullptr, nullptr); // a failed COMMIT may leave it open
    return false;
}

ReadRc::ReadRc(StoreRc* owner) : store(owner) { open = Execute(store, "BEGIN", "the database could not be read"); }

ReadRc::~ReadRc() {
    if (open) sqlite3_exec(store->db, "COMMIT", nullptr, nullptr, nullptr);
}

} // namespace ZOLTStore
