// Entrants, their sessions and API tokens, and the ladder's settings. A
// password, a session token and an API token come in as hashes made by the
// caller; nothing here ever sees them in the clear.
#include "ZOLTStoreInternal.h"

namespace ZOLTStore {

namespace {

// Columns are read by position, so both queries that feed this, in FindEntrant and
// FindEntrantByName, must select id, name, password_hash, admin, disabled and created in exactly
// this order.
void ReadEntrant(QueryRc& query, EntrantRc& entrant) {
    entrant.id = ColumnInt(query, 0);
    entrant.name = ColumnText(query, 1);
    entrant.passwordHash = ColumnText(query, 2);
    entrant.admin = ColumnInt(query, 3) != 0;
    entrant.disabled = ColumnInt(query, 4) != 0;
    entrant.created = ColumnInt(query, 5);
}

// One row of a query that finds at most one: TRUE when found.
bool FoundRow(QueryRc& query, const char* what) { return Step(query, what) == SQLITE_ROW; }

// A statement changing one entrant's row: FALSE when there is none.
bool ChangeOne(StoreRc* store, QueryRc& query, const char* what) {
    if (!Run(query, what)) return false;
    // An UPDATE or DELETE that matches no row still runs without error, so the row count is what
    // tells a missing record from a change. It must be read before another statement runs on the
    // store.
    if (Changes(store) == 1) return true;
    Fail(store, std::string(what) + ": no such record");
    return false;
}

} // namespace

// ---- Entrants ---------------------------------------------------------------------

std::string NameKey(const std::string& name) {
    // Only the ASCII letters A to Z are folded; every other byte stays as it is. "Bob7" gives
    // "bob7", while names differing in the case of an accented letter keep different keys. The
    // keys are stored, so a change of this rule would leave existing rows under their old ones.
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

bool CreateEntrant(StoreRc* store, EntrantRc& entrant) {
    ClearError(store);
    entrant.created = Now();
    // The name is kept as typed and its folded key decides whether it is taken: after "Anna",
    // "ANNA" meets the same key "anna". A conflict then returns no row instead of raising a
    // constraint error, which leaves room for the message about the taken name.
    QueryRc query(store, "INSERT INTO entrants (name, name_key, password_hash, admin, disabled, created) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (name_key) DO NOTHING RETURNING id");
    Bind(query, 1, entrant.name);
    Bind(query, 2, NameKey(entrant.name));
    Bind(query, 3, entrant.passwordHash);
    Bind(query, 4, int64_t(entrant.admin));
    Bind(query, 5, int64_t(entrant.disabled));
    Bind(query, 6, entrant.created);
    return InsertedName(query, "the entrant could not be registered", "the name " + entrant.name + " is taken",
                        entrant.id);
}

bool FindEntrant(StoreRc* store, int64_t id, EntrantRc& entrant) {
    ClearError(store);
    QueryRc query(store, "SELECT id, name, password_hash, admin, disabled, created FROM entrants WHERE id = ?1");
    Bind(query, 1, id);
    // False covers both an absent entrant and a failed read; in either case the caller's record is
    // left untouched.
    if (!FoundRow(query, "the entrant could not be read")) return false;
    ReadEntrant(query, entrant);
    return true;
}

bool FindEntrantByName(StoreRc* store, const std::string& name, EntrantRc& entrant) {
    ClearError(store);
    QueryRc query(store, "SELECT id, name, password_hash, admin, disabled, created FROM entrants WHERE name_key = ?1");
    // The key must come from the same folding as in CreateEntrant, or a registered name would not
    // be found. Disabled entrants are found too, with their flag set.
    Bind(query, 1, NameKey(name));
    if (!FoundRow(query, "the entrant could not be read")) return false;
    ReadEntrant(query, entrant);
    return true;
}

bool SetEntrantDisabled(StoreRc* store, int64_t id, bool disabled) {
    ClearError(store);
    // Only the flag changes. Sessions and tokens keep their rows, and their lookups do not read
    // this flag, so a caller learns of it from the entrant's own record.
    QueryRc query(store, "UPDATE entrants SET disabled = ?2 WHERE id = ?1");
    Bind(query, 1, id);
    Bind(query, 2, int64_t(disabled));
    // Matched rows are counted even when the value stays the same, so disabling an entrant twice
    // succeeds both times.
    return ChangeOne(store, query, "the entrant could not be changed");
}

bool SetEntrantAdmin(StoreRc* store, int64_t id, bool admin) {
    ClearError(store);
    QueryRc query(store, "UPDATE entrants SET admin = ?2 WHERE id = ?1");
    Bind(query, 1, id);
    Bind(query, 2, int64_t(admin));
    return ChangeOne(store, query, "the entrant could not be changed");
}

bool SetPasswordHash(StoreRc* store, int64_t id, const std::string& passwordHash) {
    ClearError(store);
    // Open sessions outlive a new password; ending them takes a separate call to
    // DeleteEntrantSessions.
    QueryRc query(store, "UPDATE entrants SET password_hash = ?2 WHERE id = ?1");
    Bind(query, 1, id);
    Bind(query, 2, passwordHash);
    return ChangeOne(store, query, "the password could not be changed");
}

// ---- Sessions ---------------------------------------------------------------------

bool CreateSession(StoreRc* store, const SessionRc& session) {
    ClearError(store);
    QueryRc query(store, "INSERT INTO sessions (token_hash, entrant_id, csrf_secret, expires, created) "
                         "VALUES (?1, ?2, ?3, ?4, ?5)");
    Bind(query, 1, session.tokenHash);
    Bind(query, 2, session.entrant);
    Bind(query, 3, session.csrfSecret);
    Bind(query, 4, session.expires);
    Bind(query, 5, Now());
    return Run(query, "the session could not be saved");
}

bool FindSession(StoreRc* store, const std::string& tokenHash, int64_t now, SessionRc& session) {
    ClearError(store);
    // The comparison is the exact opposite of the one in ExpireSessions. A session with expires
    // 1000 is found at 999, and at 1000 it is no longer found but may be deleted, so an ended
    // session is refused even before its row is cleared away.
    QueryRc query(store, "SELECT token_hash, entrant_id, csrf_secret, expires FROM sessions "
                         "WHERE token_hash = ?1 AND expires > ?2");
    Bind(query, 1, tokenHash);
    Bind(query, 2, now);
    if (!FoundRow(query, "the session could not be read")) return false;
    session.tokenHash = ColumnText(query, 0);
    session.entrant = ColumnInt(query, 1);
    session.csrfSecret = ColumnText(query, 2);
    session.expires = ColumnInt(query, 3);
    return true;
}

bool DeleteSession(StoreRc* store, const std::string& tokenHash) {
    ClearError(store);
    QueryRc query(store, "DELETE FROM sessions WHERE token_hash = ?1");
    Bind(query, 1, tokenHash);
    // No row count is checked, so ending a session that is already gone succeeds.
    return Run(query, "the session could not be ended");
}

bool DeleteEntrantSessions(StoreRc* store, int64_t entrant) {
    ClearError(store);
    QueryRc query(store, "DELETE FROM sessions WHERE entrant_id = ?1");
    Bind(query, 1, entrant);
    return Run(query, "the sessions could not be ended");
}

int64_t ExpireSessions(StoreRc* store, int64_t now) {
    ClearError(store);
    QueryRc query(store, "DELETE FROM sessions WHERE expires <= ?1");
    Bind(query, 1, now);
    // A failure gives -1, since 0 means that nothing had expired.
    if (!Run(query, "the expired sessions could not be deleted")) return -1;
    return Changes(store);
}

// ---- API tokens -------------------------------------------------------------------

bool CreateToken(StoreRc* store, TokenRc& token) {
    ClearError(store);
    token.created = Now();
    QueryRc query(store, "INSERT INTO api_tokens (token_hash, entrant_id, label, created) VALUES (?1, ?2, ?3, ?4) "
                         "RETURNING id");
    Bind(query, 1, token.tokenHash);
    Bind(query, 2, token.entrant);
    Bind(query, 3, token.label);
    Bind(query, 4, token.created);
    if (Step(query, "the token could not be saved") != SQLITE_ROW) return false;
    // The id is read while the statement still stands on its row, before Done runs it to its end.
    // It counts only if Done succeeds too.
    token.id = ColumnInt(query, 0);
    return Done(query, "the token could not be saved");
}

bool FindToken(StoreRc* store, const std::string& tokenHash, TokenRc& token) {
    ClearError(store);
    QueryRc query(store, "SELECT id, token_hash, entrant_id, label, created FROM api_tokens WHERE token_hash = ?1");
    Bind(query, 1, tokenHash);
    if (!FoundRow(query, "the token could not be read")) return false;
    token.id = ColumnInt(query, 0);
    token.tokenHash = ColumnText(query, 1);
    token.entrant = ColumnInt(query, 2);
    token.label = ColumnText(query, 3);
    token.created = ColumnInt(query, 4);
    return true;
}

bool ListTokens(StoreRc* store, int64_t entrant, std::vector<TokenRc>& tokens) {
    ClearError(store);
    tokens.clear();
    QueryRc query(
        store, "SELECT id, token_hash, entrant_id, label, created FROM api_tokens WHERE entrant_id = ?1 ORDER BY id");
    Bind(query, 1, entrant);
    int code;
    // The loop ends on the last row or on an error, and only the code kept from the last step
    // tells which. After an error the list may hold the rows read so far.
    while ((code = Step(query, "the tokens could not be read")) == SQLITE_ROW)
        tokens.push_back({ColumnInt(query, 0), ColumnText(query, 1), ColumnInt(query, 2), ColumnText(query, 3),
                          ColumnInt(query, 4)});
    return code == SQLITE_DONE;
}

bool DeleteToken(StoreRc* store, int64_t entrant, int64_t id) {
    ClearError(store);
    // The owner is part of the condition, so an entrant cannot delete another's token: such an id
    // gets the same "no such record" as one that does not exist.
    QueryRc query(store, "DELETE FROM api_tokens WHERE id = ?1 AND entrant_id = ?2");
    Bind(query, 1, id);
    Bind(query, 2, entrant);
    return ChangeOne(store, query, "the token could not be deleted");
}

// ---- Settings ---------------------------------------------------------------------

bool RegistrationOpen(StoreRc* store) {
    ClearError(store);
    QueryRc query(store, "SELECT value FROM settings WHERE name = 'registration_open'");
    // Registration counts as closed when the setting was never written, cannot be read or holds
    // anything but "1".
    return FoundRow(query, "the settings could not be read") && ColumnText(query, 0) == "1";
}

bool SetRegistrationOpen(StoreRc* store, bool open) {
    ClearError(store);
    // The first call inserts the row and later ones overwrite its value, so the setting needs no
    // row prepared beforehand.
    QueryRc query(store, "INSERT INTO settings (name, value) VALUES ('registration_open', ?1) "
                         "ON CONFLICT (name) DO UPDATE SET value = excluded.value");
    Bind(query, 1, std::string(open ? "1" : "0"));
    return Run(query, "the settings could not be changed");
}

} // namespace ZOLTStore
