// Teams and their versions: an upload is a new version of a team, numbered
// after the team's last, which qualifies or is refused; a team plays with
// its newest qualified version.
#include "ZOLTStoreInternal.h"

namespace ZOLTStore {

namespace {

// ORDER KIND
constexpr const char* KIND_NAMES[] = {"python", "node", "module"};
// Only the count is checked here, not the order. Each name's place must equal its KindEn value,
// since KindName and KindOf use that value as the index; two names swapped would still compile and
// would change what stored rows mean.
static_assert(sizeof KIND_NAMES / sizeof KIND_NAMES[0] == KIND_COUNT, "a name for every kind");
// ORDER STATUS
constexpr const char* STATUS_NAMES[] = {"qualifying", "qualified", "refused"};
static_assert(sizeof STATUS_NAMES / sizeof STATUS_NAMES[0] == STATUS_COUNT, "a name for every status");

// The reverse of KindName, for the text ReadVersion finds in the kind column.
KindEn KindOf(const std::string& name) {
    for (int kind = 0; kind < KIND_COUNT; kind++)
        if (name == KIND_NAMES[kind]) return KindEn(kind);
    return PYTHON; // the schema's CHECK allows no other
}

} // namespace

// The range test keeps a value cast from a bad number from reading past the table. CreateVersion
// stores this text, so renaming a kind also changes what is written to the database.
const char* KindName(KindEn kind) { return kind >= 0 && kind < KIND_COUNT ? KIND_NAMES[kind] : "?"; }
const char* StatusName(StatusEn status) { return status >= 0 && status < STATUS_COUNT ? STATUS_NAMES[status] : "?"; }

// Text that matches no name reads as REFUSED, so a version whose status is not understood is not
// taken for a qualified one.
StatusEn StatusOf(const std::string& name) {
    for (int status = 0; status < STATUS_COUNT; status++)
        if (name == STATUS_NAMES[status]) return StatusEn(status);
    return REFUSED;
}

// Columns are read by position, so this order and ZOLT_STORE_VERSION_COLUMNS must change together.
// The uploaded bytes are not among them; VersionBytes fetches those when they are wanted, so that
// a list of versions does not load each upload.
void ReadVersion(QueryRc& query, VersionRc& version) {
    version.id = ColumnInt(query, 0);
    version.team = ColumnInt(query, 1);
    version.number = int32_t(ColumnInt(query, 2));
    version.sha256 = ColumnText(query, 3);
    version.kind = KindOf(ColumnText(query, 4));
    version.command = ColumnText(query, 5);
    version.status = StatusOf(ColumnText(query, 6));
    version.reason = ColumnText(query, 7);
    version.log = ColumnText(query, 8);
    // The rating as it stands now. The start_mu and start_sigma that CreateVersion also writes are
    // not read back here.
    version.mu = ColumnDouble(query, 9);
    version.sigma = ColumnDouble(query, 10);
    version.games = uint32_t(ColumnInt(query, 11));
    version.wins = uint32_t(ColumnInt(query, 12));
    version.created = ColumnInt(query, 13);
}

// The three SELECTs on teams below write this column list out by hand, so a new column has to go
// into each of them at the same place.
void ReadTeam(QueryRc& query, TeamRc& team) {
    team.id = ColumnInt(query, 0);
    team.entrant = ColumnInt(query, 1);
    team.name = ColumnText(query, 2);
    team.disabled = ColumnInt(query, 3) != 0;
    team.created = ColumnInt(query, 4);
}

// ---- Teams ------------------------------------------------------------------------

bool CreateTeam(StoreRc* store, TeamRc& team) {
    ClearError(store);
    team.created = Now();
    // A clash on name_key inserts nothing and returns no row, which is how InsertedName tells a
    // taken name from a failed statement. The name is kept as typed and compared by its key:
    // "Foxes" and "FOXES" both give "foxes", so the second is refused.
    QueryRc query(store, "INSERT INTO teams (entrant_id, name, name_key, disabled, created) "
                         "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (name_key) DO NOTHING RETURNING id");
    Bind(query, 1, team.entrant);
    Bind(query, 2, team.name);
    Bind(query, 3, NameKey(team.name));
    Bind(query, 4, int64_t(team.disabled));
    Bind(query, 5, team.created);
    return InsertedName(query, "the team could not be created", "the team name " + team.name + " is taken", team.id);
}

// FALSE means either no such team or a failed read. The error tells them apart: it is cleared
// first and only a failure fills it. In both cases `team` is left as it was.
bool FindTeam(StoreRc* store, int64_t id, TeamRc& team) {
    ClearError(store);
    QueryRc query(store, "SELECT id, entrant_id, name, disabled, created FROM teams WHERE id = ?1");
    Bind(query, 1, id);
    if (Step(query, "the team could not be read") != SQLITE_ROW) return false;
    ReadTeam(query, team);
    return true;
}

bool FindTeamByName(StoreRc* store, const std::string& name, TeamRc& team) {
    ClearError(store);
    QueryRc query(store, "SELECT id, entrant_id, name, disabled, created FROM teams WHERE name_key = ?1");
    // The key must be made as CreateTeam makes it, so a name is found in whatever ASCII case it is
    // typed.
    Bind(query, 1, NameKey(name));
    if (Step(query, "the team could not be read") != SQLITE_ROW) return false;
    ReadTeam(query, team);
    return true;
}

bool ListTeams(StoreRc* store, int64_t entrant, std::vector<TeamRc>& teams) {
    ClearError(store);
    teams.clear();
    QueryRc query(store, "SELECT id, entrant_id, name, disabled, created FROM teams WHERE entrant_id = ?1 ORDER BY id");
    Bind(query, 1, entrant);
    int code;
    // The loop ends on SQLITE_DONE or on an error. After an error the result is FALSE and `teams`
    // may hold the rows read so far; an entrant without teams gives TRUE and an empty list.
    // Disabled teams are listed too.
    while ((code = Step(query, "the teams could not be read")) == SQLITE_ROW) {
        teams.emplace_back();
        ReadTeam(query, teams.back());
    }
    return code == SQLITE_DONE;
}

bool SetTeamDisabled(StoreRc* store, int64_t id, bool disabled) {
    ClearError(store);
    QueryRc query(store, "UPDATE teams SET disabled = ?2 WHERE id = ?1");
    Bind(query, 1, id);
    Bind(query, 2, int64_t(disabled));
    if (!Run(query, "the team could not be changed")) return false;
    // The database counts rows matched, not values altered, so disabling a team that is disabled
    // already still succeeds. Zero rows means that the id does not exist.
    if (Changes(store) == 1) return true;
    Fail(store, "the team could not be changed: no such team");
    return false;
}

// ---- Versions ---------------------------------------------------------------------

bool CreateVersion(StoreRc* store, VersionRc& version, const std::string& bytes) {
    ClearError(store);
    // Covers both the lock and the insert. Each early return below leaves it uncommitted, and its
    // destructor then rolls back.
    TransactionRc transaction(store);
    if (!transaction.open) return false;
    version.created = Now();
    {
        // The team's row locked on PostgreSQL, so that two uploads of one
        // team never both read the same last number (SQLite's transaction
        // holds the whole database). NO KEY: a game's finish that refers to
        // the team does not wait for it.
        QueryRc query(store, Either(store, "SELECT id FROM teams WHERE id = ?1",
                                    "SELECT id FROM teams WHERE id = ?1 FOR NO KEY UPDATE"));
        Bind(query, 1, version.team);
        if (Step(query, "the version could not be saved") == SQLITE_ERROR) return false;
    }
    {
        // max() without GROUP BY gives one row even for a team with no versions, where coalesce
        // turns NULL into 0 and the number becomes 1; after versions 1 to 3 the next is 4. Refused
        // versions count too, so their numbers are not used again. ?9 and ?10 each fill two
        // columns, so the current rating begins equal to the starting one.
        QueryRc query(store,
                      "INSERT INTO versions (team_id, number, sha256, kind, bytes, command, status, reason, log, "
                      "start_mu, start_sigma, mu, sigma, created) "
                      "SELECT ?1, coalesce(max(number), 0) + 1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?9, ?10, ?11 "
                      "FROM versions WHERE team_id = ?1 "
                      "ON CONFLICT (team_id, sha256) DO NOTHING RETURNING id, number");
        Bind(query, 1, version.team);
        // The hash comes from the caller and is not computed here. The check for duplicates rests
        // on it, so it must be the hash of `bytes`.
        Bind(query, 2, version.sha256);
        Bind(query, 3, std::string(KindName(version.kind)));
        BindBlob(query, 4, bytes);
        Bind(query, 5, version.command);
        Bind(query, 6, std::string(StatusName(version.status)));
        Bind(query, 7, version.reason);
        Bind(query, 8, version.log);
        Bind(query, 9, version.mu);
        Bind(query, 10, version.sigma);
        Bind(query, 11, version.created);
        const int code = Step(query, "the version could not be saved");
        // The SELECT yields a row in any case, so an end without one means the conflict on team
        // and hash. Another team may still upload the same bytes.
        if (code == SQLITE_DONE) Fail(store, "the team has a version of these very bytes already");
        if (code != SQLITE_ROW) return false;
        version.id = ColumnInt(query, 0);
        version.number = int32_t(ColumnInt(query, 1));
        version.games = version.wins = 0;
        // Runs the statement to its end before the commit, so that a late failure is reported
        // here.
        if (!Done(query, "the version could not be saved")) return false;
    }
    // The id and number are in `version` by now, but they hold only if this commit succeeds.
    return transaction.Commit();
}

bool FindVersion(StoreRc* store, int64_t id, VersionRc& version) {
    ClearError(store);
    QueryRc query(store, "SELECT " ZOLT_STORE_VERSION_COLUMNS " FROM versions v WHERE v.id = ?1");
    Bind(query, 1, id);
    if (Step(query, "the version could not be read") != SQLITE_ROW) return false;
    ReadVersion(query, version);
    return true;
}

// FALSE with an empty error means that there is no such version. ColumnText keeps embedded NULs,
// so binary uploads come back whole.
bool VersionBytes(StoreRc* store, int64_t id, std::string& bytes) {
    ClearError(store);
    QueryRc query(store, "SELECT bytes FROM versions WHERE id = ?1");
    Bind(query, 1, id);
    if (Step(query, "the version's bytes could not be read") != SQLITE_ROW) return false;
    bytes = ColumnText(query, 0);
    return true;
}

bool ListVersions(StoreRc* store, int64_t team, std::vector<VersionRc>& versions) {
    ClearError(store);
    versions.clear();
    // Newest first and of whatever status, so the first entry need not be the version the team
    // plays with; CurrentVersions finds that one.
    QueryRc query(store, "SELECT " ZOLT_STORE_VERSION_COLUMNS " FROM versions v WHERE v.team_id = ?1 "
                         "ORDER BY v.number DESC");
    Bind(query, 1, team);
    int code;
    while ((code = Step(query, "the versions could not be read")) == SQLITE_ROW) {
        versions.emplace_back();
        ReadVersion(query, versions.back());
    }
    return code == SQLITE_DONE;
}

// Reason and log are replaced together with the status, so a caller that wants to keep them must
// pass them again. The earlier status is not checked. Refusing a team's newest qualified version
// makes CurrentVersions fall back to the qualified one before it.
bool SetVersionStatus(StoreRc* store, int64_t id, StatusEn status, const std::string& reason, const std::string& log) {
    ClearError(store);
    QueryRc query(store, "UPDATE versions SET status = ?2, reason = ?3, log = ?4 WHERE id = ?1");
    Bind(query, 1, id);
    Bind(query, 2, std::string(StatusName(status)));
    Bind(query, 3, reason);
    Bind(query, 4, log);
    if (!Run(query, "the version's status could not be changed")) return false;
    if (Changes(store) == 1) return true;
    Fail(store, "the version's status could not be changed: no such version");
    return false;
}

bool CurrentVersions(StoreRc* store, std::vector<VersionRc>& versions) {
    ClearError(store);
    versions.clear();
    // The inner max looks at qualified versions only. With 1 and 2 qualified, 3 refused and 4
    // qualifying, the team plays with 2. A team with none qualified is absent, and disabling an
    // entrant takes out all its teams at once.
    QueryRc query(store, "SELECT " ZOLT_STORE_VERSION_COLUMNS " FROM versions v "
                         "JOIN teams t ON t.id = v.team_id JOIN entrants e ON e.id = t.entrant_id "
                         "WHERE t.disabled = 0 AND e.disabled = 0 AND v.status = 'qualified' "
                         "AND v.number = (SELECT max(w.number) FROM versions w "
                         "WHERE w.team_id = v.team_id AND w.status = 'qualified') "
                         "ORDER BY t.id");
    int code;
    while ((code = Step(query, "the current versions could not be read")) == SQLITE_ROW) {
        versions.emplace_back();
        ReadVersion(query, versions.back());
    }
    return code == SQLITE_DONE;
}

bool QualifyingVersions(StoreRc* store, std::vector<VersionRc>& versions) {
    ClearError(store);
    versions.clear();
    // Lowest id first. Unlike CurrentVersions, this does not leave out versions of disabled teams
    // or entrants.
    QueryRc query(store, "SELECT " ZOLT_STORE_VERSION_COLUMNS " FROM versions v "
                         "WHERE v.status = 'qualifying' ORDER BY v.id");
    int code;
    while ((code = Step(query, "the qualifying versions could not be read")) == SQLITE_ROW) {
        versions.emplace_back();
        ReadVersion(query, versions.back());
    }
    return code == SQLITE_DONE;
}

} // namespace ZOLTStore
