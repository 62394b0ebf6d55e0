// Opening a store: the server's lock, the connection's settings, the
// schema's migration, the games a killed server left running; closing it;
// the backup.
//
// One server on a database: it holds an exclusive flock on the file beside
// the database (path + "-lock"), which the system lets go of when the server
// ends in any way, kill -9 included, so that a restart never finds a stale
// lock. Workers and readers share the file with it through SQLite's own
// locks; WAL lets readers read while a writer writes. On PostgreSQL the
// server's connection holds an advisory lock of the database instead, which
// the database server lets go of when that connection ends, in any way.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ZOLTStoreInternal.h"

namespace ZOLTStore {

namespace {

constexpr int BUSY_TIMEOUT_MS = 5000; // how long a writer waits for another's transaction to end

bool TakeLock(StoreRc* store, const std::string& path) {
    const std::string lockPath = path + "-lock";
    store->lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (store->lockFd < 0) {
        Fail(store, "the database's lock file " + lockPath + " cannot be opened: " + std::strerror(errno));
        return false;
    }
    if (flock(store->lockFd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK)
        Fail(store, "another zolt-ladder serves this database (" + path + "): its lock " + lockPath + " is held");
    else
        Fail(store, "the database's lock " + lockPath + " cannot be taken: " + std::strerror(errno));
    return false;
}

// The connection's settings. A file that is not a database fails at the
// first read, which is here.
bool Configure(StoreRc* store) {
    sqlite3_busy_timeout(store->db, BUSY_TIMEOUT_MS);
    if (store->mode != READER) {
        if (sqlite3_db_readonly(store->db, "main") == 1) {
            Fail(store, "the database is read-only to this program (its file or its folder)");
            return false;
        }
        QueryRc journal(store, "PRAGMA journal_mode = WAL");
        if (Step(journal, "the database cannot be opened") != SQLITE_ROW) return false;
        if (ColumnText(journal, 0) != "wal") {
            Fail(store, "the database cannot be put in WAL mode (it says " + ColumnText(journal, 0) + ")");
            return false;
        }
        // Every committed change on the disk before the commit returns: a
        // finished game is never lost to a crash after its worker was told so.
        if (!Execute(store, "PRAGMA synchronous = FULL", "the database cannot be opened")) return false;
    } else {
        QueryRc read(store, "SELECT count(*) FROM sqlite_master");
        if (Step(read, "the database cannot be read") != SQLITE_ROW) return false;
    }
    return Execute(store, "PRAGMA foreign_keys = ON", "the database cannot be opened");
}

bool CheckVersion(StoreRc* store) {
    bool known = false;
    const int32_t version = ReadSchemaVersion(store, known);
    if (version < 0) return false;
    if (version > SCHEMA_VERSION) {
        Fail(store, "the database's schema is version " + std::to_string(version) + ", newer than this program " +
                        "knows (" + std::to_string(SCHEMA_VERSION) + "): run a newer zolt-ladder");
        return false;
    }
    if (version < SCHEMA_VERSION) {
        Fail(store, known ? "the database's schema is version " + std::to_string(version) +
                                ": the server brings it up to date before it can be read"
                          : std::string("the file is not a zolt-ladder database"));
        return false;
    }
    return true;
}

} // namespace

StoreRc* Open(const std::string& path, ModeEn mode, std::string& error) {
    StoreRc* store = new StoreRc;
    store->mode = mode;
    const bool postgres = IsPostgres(path);
    bool opened = postgres ? ConnectPostgres(store, path) : mode != SERVER || TakeLock(store, path);
    if (opened && !postgres) {
        const int flags = (mode == READER ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                          SQLITE_OPEN_EXRESCODE;
        const int code = sqlite3_open_v2(path.c_str(), &store->db, flags, nullptr);
        if (code != SQLITE_OK) {
            Fail(store, ("the database " + path + " cannot be opened").c_str(), code);
            opened = false;
        }
    }
    opened = opened && (postgres || Configure(store)) && (mode == READER ? CheckVersion(store) : Migrate(store));
    if (opened && mode == SERVER) store->requeuedAtOpen = RequeueRunning(store);
    opened = opened && store->error.empty();
    if (!opened) {
        const std::string shown = ShownName(path);
        error = store->error.find(shown) == std::string::npos ? shown + ": " + store->error : store->error;
        Close(store);
        return nullptr;
    }
    error.clear();
    return store;
}

void Close(StoreRc* store) {
    if (store == nullptr) return;
    for (auto& statement : store->statements) sqlite3_finalize(statement.second);
    if (store->db != nullptr) sqlite3_close(store->db);
    if (store->pg != nullptr) PQfinish(store->pg); // and the server's advisory lock with its connection
    if (store->lockFd >= 0) close(store->lockFd); // lets go of the server's lock
    delete store;
}

const std::string& LastError(const StoreRc* store) { return store->error; }
uint32_t RequeuedAtOpen(const StoreRc* store) { return store->requeuedAtOpen; }
const std::string& LockLost(const StoreRc* store) { return store->lockLost; }

int32_t SchemaVersion(StoreRc* store) {
    ClearError(store);
    bool known = false;
    return ReadSchemaVersion(store, known);
}

bool Backup(StoreRc* store, const std::string& path) {
    ClearError(store);
    if (store->pg != nullptr) {
        Fail(store, "a PostgreSQL database is copied by its own tools, not to " + path +
                        ": pg_dump --format=custom --file=FILE DATABASE, also while a server runs (docs/Ladder.md)");
        return false;
    }
    const std::string part = path + ".part";
    std::remove(part.c_str());
    sqlite3* copy = nullptr;
    int code = sqlite3_open_v2(part.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code == SQLITE_OK) {
        // One step copies every page under one read transaction: a copy of
        // one moment, however the others write meanwhile.
        sqlite3_backup* backup = sqlite3_backup_init(copy, "main", store->db, "main");
        if (backup == nullptr) {
            code = sqlite3_errcode(copy);
        } else {
            code = sqlite3_backup_step(backup, -1);
            const int finish = sqlite3_backup_finish(backup);
            code = code == SQLITE_DONE ? finish : code;
        }
    }
    if (code != SQLITE_OK) {
        const std::string words = copy != nullptr ? sqlite3_errmsg(copy) : sqlite3_errstr(code);
        sqlite3_close(copy);
        std::remove(part.c_str());
        Fail(store,
             "the backup to " + path + " failed: " + ((code & 0xff) == SQLITE_FULL ? "the disk is full" : words));
        return false;
    }
    sqlite3_close(copy);
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        Fail(store, "the backup could not be put at " + path + ": " + std::strerror(errno));
        std::remove(part.c_str());
        return false;
    }
    return true;
}

} // namespace ZOLTStore
