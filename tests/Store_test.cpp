// The ladder's database: its migrations, the one server, text that looks
// like SQL, a result counted once, claims of several workers at once, a
// restart after kill -9, the replays' compression, and the standings and a
// team's page against the games they come from, each on SQLite and on
// PostgreSQL (a server of the tests' own, tests/PostgresServer.h); and of
// the SQLite file alone: a read-only or full disk, the backup.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "Deadlines.h"
#include "PostgresServer.h"
#include "RequiredEnvironment.h"
#include "ZOLTStore.h"

using namespace ZOLTStore;

namespace {

// A folder of the test's own, emptied and removed at its end.
struct FolderRc {
    // mkdtemp writes the folder's final name over the six X's, so it needs a buffer it may change;
    // that is why the pattern is a string of its own and not a literal. The folder starts with
    // mode 0700, which shuts out other users.
    FolderRc() {
        std::string pattern = ::testing::TempDir() + "zolt_store_XXXXXX";
        path = mkdtemp(&pattern[0]);
        chmod(path.c_str(), 0755); // a test run as another user reaches it
    }
    // Write permission on the folder comes back first, since rm could not remove entries from a
    // folder the test had locked. The quotes keep a temporary path with a space in it as one
    // argument. EXPECT is used because a fatal ASSERT returns from its function, which a
    // destructor does not allow.
    ~FolderRc() {
        chmod(path.c_str(), 0755);
        const std::string command = "rm -rf '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// A store closed when the test leaves it.
struct OpenedRc {
    // A refused Open leaves store null and its reason in error, so tests check store before they
    // use it. The assignment stands in the body and not in an initializer: error is declared after
    // store and must be constructed before Open writes to it.
    OpenedRc(const std::string& path, ModeEn mode) { store = Open(path, mode, error); }
    // Runs after a refused Open too, so Close is also given a null store here. Where a test must
    // release a database before its next step, it puts the object in a block of its own and lets
    // this destructor do it.
    ~OpenedRc() { Close(store); }
    StoreRc* store = nullptr;
    std::string error;
};

// SQL on the database itself, beside the store: what a test reads or
// damages; rows as "a|b" lines on both.
std::string Sql(const std::string& path, const std::string& sql) {
    // On SQLite this is a second connection of its own, opened and closed within the call, so it
    // sees what was committed and not what a store may hold in memory.
    if (IsPostgres(path)) return PostgresServer::Sql(path, sql);
    sqlite3* db = nullptr;
    std::string out;
    // CREATE is needed because some cases use this function to make the file itself, before any
    // store has opened it.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
        // A store may be open on the same file and hold its lock for a moment; the statement then
        // waits up to 5000 ms and does not fail at once.
        sqlite3_busy_timeout(db, 5000);
        char* message = nullptr;
        // sqlite3_exec runs all statements in the text, split at the semicolons, and calls the
        // function once for each result row. Statements without rows leave the output empty.
        sqlite3_exec(
            db, sql.c_str(),
            [](void* text, int columns, char** values, char**) {
                std::string& all = *static_cast<std::string*>(text);
                // The separator goes before each column but the first, and a null value is spelled
                // out: a row of 3 and null becomes "3|NULL" and a newline. Expected texts in the
                // tests therefore end in a newline.
                for (int c = 0; c < columns; c++) all += std::string(c ? "|" : "") + (values[c] ? values[c] : "NULL");
                all += "\n";
                return 0;
            },
            &out, &message);
        // An SQL error becomes part of the returned text. A caller that compares the result with
        // expected rows then fails and shows the message, but one that ignores the result will not
        // notice it.
        if (message != nullptr) out += std::string("error: ") + message;
        sqlite3_free(message);
    }
    // Stands outside the if because sqlite3_open_v2 usually hands out a handle even when it fails,
    // and that handle has to be closed as well. A null handle is accepted and does nothing.
    sqlite3_close(db);
    return out;
}

// A file that cannot be opened gives an empty string and no error, so the caller has to check the
// size before it relies on the content.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Computes no digest: it only puts a prefix before the text, which is enough for a distinct and
// readable key.
std::string Hash(const std::string& what) { return "hash-" + what; }

// A small ladder: entrants, their teams, each with versions.
struct LeagueRc {
    // The three lists run in parallel: index t gives one entrant, that entrant's team and that
    // team's version. A test that uploads a newer version has to replace the entry in versions
    // itself.
    std::vector<int64_t> entrants;
    std::vector<int64_t> teams;
    std::vector<int64_t> versions; // the current (qualified) version of each team
};

// Builds each chain in the order of its references: entrant, team, version, each using the id the
// call before filled in. The names are the same on each call, and names must be unique, so it can
// be used once per database.
LeagueRc MakeLeague(StoreRc* store, int teams) {
    LeagueRc league;
    for (int t = 0; t < teams; t++) {
        EntrantRc entrant;
        entrant.name = "Entrant" + std::to_string(t);
        entrant.passwordHash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$" + std::to_string(t);
        EXPECT_TRUE(CreateEntrant(store, entrant)) << LastError(store);
        TeamRc team;
        team.entrant = entrant.id;
        team.name = "Team" + std::to_string(t);
        EXPECT_TRUE(CreateTeam(store, team)) << LastError(store);
        VersionRc version;
        version.team = team.id;
        // Sixty-four times one letter, a different letter for each team: team 0 gets all 'a', team
        // 1 all 'b'. Uploading the same sha256 again for one team is refused.
        version.sha256 = std::string(64, char('a' + t));
        version.command = "python3 team.py";
        EXPECT_TRUE(CreateVersion(store, version, "print('team " + std::to_string(t) + "')")) << LastError(store);
        // A new version starts as qualifying. Without this step it would not be its team's current
        // version, and the team would have no rated version for the standings to show.
        EXPECT_TRUE(SetVersionStatus(store, version.id, QUALIFIED, "", "qualified"));
        league.entrants.push_back(entrant.id);
        league.teams.push_back(team.id);
        league.versions.push_back(version.id);
    }
    return league;
}

// Queues, claims and finishes a game; the winner's rating goes up by one.
int64_t PlayGame(StoreRc* store, int64_t white, int64_t black, int64_t seed, int32_t winner,
                 const std::string& replay = "{\"replay\":1}", bool compressedBefore = false) {
    // The queue must be empty when this is called. ClaimGame is not told which game to take, so an
    // older queued game would be claimed in place of this one and the id check below would fail.
    GameRc game;
    game.white = white;
    game.black = black;
    game.arena = "small";
    game.seed = seed;
    bool added = false;
    EXPECT_TRUE(QueueGame(store, game, added)) << LastError(store);
    GameRc claimed;
    EXPECT_TRUE(ClaimGame(store, "worker", 1000, 60, claimed)) << LastError(store);
    EXPECT_EQ(claimed.id, game.id);
    // Both versions are read before the game is finished, because the new ratings are steps from
    // the present ones. Without a winner both sides lose a point of mu; sigma shrinks by a tenth
    // each game, to 0.81 of its start after two.
    VersionRc w, b;
    FindVersion(store, white, w);
    FindVersion(store, black, b);
    ResultRc result;
    result.winner = winner;
    result.whitePoints = winner == 0 ? 10 : 4;
    result.blackPoints = winner == 1 ? 10 : 4;
    // The replay goes in either as plain text or already compressed, and the flag tells the store
    // which. replayBytes is the plain size in both cases.
    result.replay = compressedBefore ? CompressReplay(replay) : replay;
    result.replayCompressed = compressedBefore;
    result.replayBytes = replay.size();
    result.whiteLog = "white's log";
    result.blackLog = "black's log";
    const RatingRc whiteRating{w.mu + (winner == 0 ? 1 : -1), w.sigma * 0.9};
    const RatingRc blackRating{b.mu + (winner == 1 ? 1 : -1), b.sigma * 0.9};
    // The attempt number goes along with the id, since a finish counts only for the claim that
    // holds the game at that moment.
    EXPECT_EQ(FinishGame(store, claimed.id, claimed.attempt, result, whiteRating, blackRating), FINISHED)
        << LastError(store);
    return game.id;
}

// The standings agree with the games they were counted from.
void ExpectStandingsAgree(StoreRc* store) {
    // Compares the figures the store keeps as games finish with those Recompute counts again from
    // the games. A fatal failure in here ends only this helper; the calling test goes on to its
    // next line.
    std::vector<StandingRc> standings;
    std::vector<TallyRc> tallies;
    ASSERT_TRUE(Standings(store, standings)) << LastError(store);
    ASSERT_TRUE(Recompute(store, tallies)) << LastError(store);
    std::map<int64_t, TallyRc> byVersion;
    // Keyed by version so that the comparison does not depend on the two lists coming in the same
    // order.
    for (const TallyRc& tally : tallies) byVersion[tally.version] = tally;
    for (const StandingRc& standing : standings) {
        SCOPED_TRACE(standing.teamName);
        // Checked before the lookup below, because operator[] on a map would insert an empty tally
        // for a missing version and hide that it was missing.
        ASSERT_EQ(byVersion.count(standing.version), 1u);
        const TallyRc& tally = byVersion[standing.version];
        EXPECT_EQ(standing.games, tally.games);
        EXPECT_EQ(standing.wins, tally.wins);
        EXPECT_DOUBLE_EQ(standing.mu, tally.mu);
        EXPECT_DOUBLE_EQ(standing.sigma, tally.sigma);
    }
}

// Runs body in a child process, its standard output collected; the child
// ends with _exit, never back in the test framework.
struct ChildRc {
    std::string output;
    // The raw value from waitpid, to be read with WIFEXITED or WIFSIGNALED and not as an exit
    // code. If no pipe could be made it stays 0 and output stays empty, so callers check the
    // output as well.
    int status = 0;
};
ChildRc RunChild(const std::function<void()>& body) {
    int out[2];
    ChildRc child;
    if (pipe(out) != 0) return child;
    // Text still waiting in the stdio buffers would be copied into the child by fork and written a
    // second time, there into the pipe. Flushing first leaves nothing to copy.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        // Sends the child's standard output into the pipe, so body can use plain printf.
        dup2(out[1], STDOUT_FILENO);
        body();
        // _exit does not flush stdio, so without this line what body printed could be lost. It
        // also runs no destructors or exit handlers, which belong to the parent's test run.
        std::fflush(nullptr);
        _exit(0);
    }
    // The parent must give up its own writing end, or the read loop below would never see the end
    // of the output and would wait for ever.
    close(out[1]);
    char bytes[4096];
    ssize_t n;
    while ((n = read(out[0], bytes, sizeof bytes)) > 0) child.output.append(bytes, size_t(n));
    close(out[0]);
    // Waits only after reading to the end. The other way round, a child with more output than the
    // pipe holds would block in its write while the parent waits for it to finish.
    waitpid(pid, &child.status, 0);
    return child;
}

// The password in a PostgreSQL database's URI, which no message shows.
std::string Password(const std::string& database) {
    const size_t colon = database.find(':', database.find("://") + 3);
    const size_t at = database.find('@');
    return colon == std::string::npos || at == std::string::npos ? std::string()
                                                                 : database.substr(colon + 1, at - colon - 1);
}

// ORDER BACKEND
enum BackendEn { SQLITE, POSTGRES };

// A test on each backend: `database` is a file in a folder of the test's
// own, or a new database on the tests' PostgreSQL server.
class Store : public ::testing::TestWithParam<BackendEn> {
  protected:
    // Sets only the name. No store is opened here, so each test chooses its mode and may prepare
    // or damage the database first.
    void SetUp() override {
        if (!OnPostgres()) {
            database = folder.File("ladder.db");
            return;
        }
        std::string why;
        database = PostgresServer::NewDatabase(why);
        // An empty name means that no database could be had, with the reason in why. The test body
        // is then not run, but TearDown still is, which is why it checks for an empty name.
        if (database.empty()) ZOLT_SKIP_WITHOUT(why);
    }
    // Called once the test body has returned, so stores held in its local variables are already
    // closed when the database is dropped.
    void TearDown() override {
        if (OnPostgres() && !database.empty()) PostgresServer::DropDatabase(database);
    }
    bool OnPostgres() const { return GetParam() == POSTGRES; }
    // SQL of the test that differs by backend.
    const char* Of(const char* sqlite, const char* postgres) const { return OnPostgres() ? postgres : sqlite; }

    // Made on both backends: on PostgreSQL it holds no database, but the kill test still names its
    // backup file in it. Each test has its own fixture object and so its own folder.
    FolderRc folder;
    // A file path on SQLite and a URI on PostgreSQL. Open and Sql accept both, so most test code
    // does not need to tell them apart.
    std::string database;
};

INSTANTIATE_TEST_SUITE_P(On, Store, ::testing::Values(SQLITE, POSTGRES),
                         [](const ::testing::TestParamInfo<BackendEn>& backend) {
                             // Becomes the last part of the test's name, where GoogleTest allows
                             // only letters, digits and underscores.
                             return std::string(backend.param == SQLITE ? "SQLite" : "PostgreSQL");
                         });

// Drops root in the child that calls it, so that file modes hold (root
// writes a read-only file all the same). FALSE: root that cannot be left.
bool DropRoot() {
    // The group ids go first, because a process that has given up root may no longer change them.
    // Real, effective and saved ids are all set, so there is no way back; hence this must run in a
    // child and not in the test process.
    if (geteuid() != 0) return true;
    return setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0;
}

// ---- Migrations ---------------------------------------------------------------------

TEST_P(Store, AFreshDatabaseIsMigratedAndAnExistingOneKeepsItsRows) {
    const std::string& path = database;
    {
        // The block closes this store before the next Open, which asks for SERVER mode again and
        // would be refused while the first one is still open.
        OpenedRc opened(path, SERVER);
        ASSERT_NE(opened.store, nullptr) << opened.error;
        EXPECT_EQ(SchemaVersion(opened.store), SCHEMA_VERSION);
        EXPECT_TRUE(RegistrationOpen(opened.store));
        EXPECT_TRUE(SetRegistrationOpen(opened.store, false));
        MakeLeague(opened.store, 2);
    }
    if (!OnPostgres()) {
        // WAL mode is recorded in the file itself, so a separate connection reports it too. The
        // other journal modes would not be seen this way.
        EXPECT_EQ(Sql(path, "PRAGMA journal_mode"), "wal\n");
    }
    OpenedRc again(path, SERVER);
    ASSERT_NE(again.store, nullptr) << again.error;
    EXPECT_EQ(SchemaVersion(again.store), SCHEMA_VERSION);
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM schema_version"), "1\n"); // one row, stepped on, never added to
    // Registration is open in a fresh database, so finding it closed shows that the setting was
    // read from the old rows and not made anew.
    EXPECT_FALSE(RegistrationOpen(again.store));
    EntrantRc entrant;
    // The lookup ignores case, while the name comes back as it was first written.
    EXPECT_TRUE(FindEntrantByName(again.store, "entrant1", entrant));
    EXPECT_EQ(entrant.name, "Entrant1");
}

TEST_P(Store, DatabasesOfOtherKindsAreMigratedOrRefusedWithTheReason) {
    // One row per kind of database: make prepares it, Open is tried in the given mode, and refusal
    // is a piece of the message expected.
    struct CaseRc {
        const char* name;
        std::function<void(const std::string&)> make; // the database before Open
        ModeEn mode;
        const char* refusal; // nullptr: opens, at SCHEMA_VERSION
        bool fileOnly; // a file's own fault: SQLite only
        bool missing; // no file, no database of that name
    };
    // Returns a function that holds its own copy of the text. A reference would point at a
    // parameter that is gone by the time the case calls make.
    const auto bytes = [](const std::string& text) {
        return [text](const std::string& path) { std::ofstream(path, std::ios::binary) << text; };
    };
    const auto sql = [](const std::string& text) { return [text](const std::string& path) { Sql(path, text); }; };
    const auto nothing = [](const std::string&) {};
    const std::string newer = "CREATE TABLE schema_version (version INTEGER); INSERT INTO schema_version VALUES (99)";
    const std::string older = "CREATE TABLE schema_version (version INTEGER); INSERT INTO schema_version VALUES (0)";
    // clang-format off
    const CaseRc cases[] = {
        {"an empty file",              bytes(""),                        SERVER, nullptr,                         true,  false},
        {"a database with no tables",  OnPostgres() ? std::function<void(const std::string&)>(nothing)
                                                    : sql("PRAGMA user_version = 0"), WORKER, nullptr,           false, false},
        {"not a database",             bytes(std::string(8192, 'x')),    SERVER, "not a database",                true,  false},
        {"not a database, to a reader",bytes(std::string(8192, 'x')),    READER, "not a database",                true,  false},
        {"another program's database", sql("CREATE TABLE notes (t TEXT)"), SERVER, "another program",             false, false},
        {"a newer schema",             sql(newer),                       SERVER, "newer than this program knows", false, false},
        {"a newer schema, to a reader",sql(newer),                       READER, "newer than this program knows", false, false},
        {"an older one, to a reader",  sql(older),                       READER, "the server brings it up to date", false, false},
        {"none there, to a reader",    nothing,                          READER, "cannot be opened",              false, true},
        {"none there, to a worker",    nothing,                          WORKER, OnPostgres() ? "cannot be opened" : nullptr, false, true},
    };
    // clang-format on
    for (const CaseRc& c : cases) {
        // These cases write raw bytes to a path, which has no meaning for a database named by a
        // URI.
        if (c.fileOnly && OnPostgres()) continue;
        SCOPED_TRACE(c.name);
        FolderRc own;
        std::string why, path = OnPostgres() ? PostgresServer::NewDatabase(why) : own.File("ladder.db");
        ASSERT_FALSE(path.empty()) << why;
        // Kept because path may get a suffix below: the database to drop at the end is the one
        // that was created, not the missing one that the case asks for.
        const std::string made = path;
        if (c.missing) path += "_none";
        c.make(path);
        {
            // The inner block closes the store before the database is dropped at the end of the
            // loop.
            OpenedRc opened(path, c.mode);
            if (c.refusal == nullptr) {
                ASSERT_NE(opened.store, nullptr) << opened.error;
                EXPECT_EQ(SchemaVersion(opened.store), SCHEMA_VERSION);
            } else {
                EXPECT_EQ(opened.store, nullptr);
                EXPECT_NE(opened.error.find(c.refusal), std::string::npos) << opened.error;
                // The message must name the database so that a user knows which one is meant, but
                // in its shown form, with the password left out.
                EXPECT_NE(opened.error.find(ShownName(path)), std::string::npos) << opened.error;
                if (OnPostgres()) {
                    EXPECT_EQ(opened.error.find(Password(path)), std::string::npos) << opened.error;
                }
            }
        }
        if (OnPostgres()) PostgresServer::DropDatabase(made);
    }
}

TEST_P(Store, AStepThatFailsLeavesNothingOfItself) {
    const std::string& path = database;
    {
        // Opened once just to have the full schema made, then closed so that the tables can be
        // changed and the database opened again as a server.
        OpenedRc fresh(path, SERVER);
        ASSERT_NE(fresh.store, nullptr) << fresh.error;
    }
    // Back to version 0 with its first table gone: the step makes that
    // table, then fails at the next, which is there.
    Sql(path, "DROP TABLE api_tokens; UPDATE schema_version SET version = 0");
    OpenedRc opened(path, SERVER);
    EXPECT_EQ(opened.store, nullptr);
    EXPECT_NE(opened.error.find("schema could not be brought up to date"), std::string::npos) << opened.error;
    // The failed step had already made api_tokens again. That the table is missing and the version
    // still 0 shows that the whole step was undone, so a later attempt starts from the same state.
    EXPECT_EQ(Sql(path, "SELECT version FROM schema_version"), "0\n");
    EXPECT_EQ(Sql(path, Of("SELECT count(*) FROM sqlite_master WHERE name = 'api_tokens'",
                           "SELECT count(*) FROM information_schema.tables WHERE table_name = 'api_tokens'")),
              "0\n");
}

// ---- The database's name in messages --------------------------------------------------

TEST(StoreName, APostgresqlUrisPasswordIsLeftOutWhereverItStands) {
    // clang-format off
    struct { const char* name; const char* shown; bool postgres; } cases[] = {
        {"ladder.db",                                      "ladder.db",                                      false},
        {"/srv/a:b@c/ladder.db",                           "/srv/a:b@c/ladder.db",                           false},
        {"postgresql://ladder@db/ladder",                  "postgresql://ladder@db/ladder",                  true},
        {"postgresql://ladder:s3cret@db:5433/ladder",      "postgresql://ladder:...@db:5433/ladder",         true},
        {"postgres://ladder:p@ss@db/ladder",               "postgres://ladder:...@db/ladder",                true},
        {"postgres://ladder:pa/ss@db/ladder",              "postgres://ladder:...@db/ladder",                true},
        {"postgresql://db/ladder?password=s3cret&sslmode=require",
                                                           "postgresql://db/ladder?password=...&sslmode=require", true},
        {"postgresql://db/ladder?sslmode=require&password=s3cret",
                                                           "postgresql://db/ladder?sslmode=require&password=...", true},
        {"postgresql://db/ladder?sslmode=verify-full&sslpassword=s3cret",
                                                           "postgresql://db/ladder?sslmode=verify-full&sslpassword=...", true},
        {"postgresql://db/ladder?application_name=old_password=x",
                                                           "postgresql://db/ladder?application_name=old_password=x", true},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The table fixes the limits of the rule. The password after the user name runs to the
        // last '@' before the host, so "p@ss" goes as a whole. As a parameter it is known by its
        // full name, so "old_password=x" inside another value stays, and a file path with ':' and
        // '@' is left alone.
        EXPECT_EQ(ShownName(c.name), c.shown) << c.name;
        EXPECT_EQ(IsPostgres(c.name), c.postgres) << c.name;
    }
}

// ---- One server -------------------------------------------------------------------

TEST_P(Store, ASecondServerIsRefusedWhileWorkersAndReadersShareTheDatabase) {
    const std::string& path = database;
    {
        OpenedRc server(path, SERVER);
        ASSERT_NE(server.store, nullptr) << server.error;
        OpenedRc second(path, SERVER);
        // Refused even within one process, so the lock tells two opens apart and not just two
        // programs.
        EXPECT_EQ(second.store, nullptr);
        EXPECT_NE(second.error.find("another zolt-ladder serves this database"), std::string::npos) << second.error;
        if (OnPostgres()) {
            EXPECT_EQ(second.error.find(Password(path)), std::string::npos) << "a password shown";
        }
        // From another process too: the lock is the system's, not this program's.
        const ChildRc child = RunChild([&] {
            // The parent still holds its server store while this runs. The child prints either the
            // reason or "opened", so a wrong success shows up in the failure text too.
            std::string error;
            StoreRc* store = Open(path, SERVER, error);
            std::printf("%s", store == nullptr ? error.c_str() : "opened");
            Close(store);
        });
        EXPECT_NE(child.output.find("another zolt-ladder serves this database"), std::string::npos) << child.output;
        OpenedRc worker(path, WORKER);
        ASSERT_NE(worker.store, nullptr) << worker.error;
        // A worker may write while the server is open; the rows it adds here are the two teams the
        // reader sees below.
        MakeLeague(worker.store, 2);
        OpenedRc reader(path, READER);
        ASSERT_NE(reader.store, nullptr) << reader.error;
        std::vector<StandingRc> standings;
        EXPECT_TRUE(Standings(reader.store, standings));
        EXPECT_EQ(standings.size(), 2u);
        EntrantRc entrant;
        entrant.name = "Reader's own";
        // The reader's handle itself refuses the write, with a message that says why, although the
        // worker has just written to the same database.
        EXPECT_FALSE(CreateEntrant(reader.store, entrant));
        EXPECT_NE(LastError(reader.store).find("read-only"), std::string::npos) << LastError(reader.store);
    }
    OpenedRc after(path, SERVER); // the first server is gone: its lock with it
    EXPECT_NE(after.store, nullptr) << after.error;
}

// ---- Text that looks like SQL -------------------------------------------------------

TEST_P(Store, TextThatLooksLikeSqlIsStoredAndReadBackAsText) {
    const std::string texts[] = {
        "'; DROP TABLE games; --",
        "Robert'); DROP TABLE entrants;--",
        "\" OR 1=1 --",
        "x' OR 'a'='a",
        "?1 ?2 :name @x $y $1 \\x00",
        std::string("nul\0byte", 8), // PostgreSQL keeps no NUL in a text: refused there, with the reason
        "\\' \\\" \\\\ %s %n\n\r\t",
        "Ünïcödé ✓ 名前",
    };
    const std::string& path = database;
    OpenedRc opened(path, SERVER);
    StoreRc* store = opened.store;
    ASSERT_NE(store, nullptr) << opened.error;
    // The version made from the text before. A game needs two versions, so the first text plays
    // none and each later one plays against its predecessor.
    int64_t previous = 0;
    int n = 0;
    size_t refused = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Names must be unique, so a number is added to each. The fields without that rule get the
        // bare text.
        const std::string unique = text + std::to_string(n++);
        EntrantRc entrant;
        entrant.name = unique;
        entrant.passwordHash = text;
        // The loop moves on before previous is set, so the next text plays against the last
        // version that was stored.
        if (OnPostgres() && text.find('\0') != std::string::npos) {
            EXPECT_FALSE(CreateEntrant(store, entrant));
            EXPECT_NE(LastError(store).find("holds a NUL byte"), std::string::npos) << LastError(store);
            refused++;
            continue;
        }
        ASSERT_TRUE(CreateEntrant(store, entrant)) << LastError(store);
        EntrantRc found;
        ASSERT_TRUE(FindEntrantByName(store, unique, found));
        EXPECT_EQ(found.name, unique);
        EXPECT_EQ(found.passwordHash, text);

        // The fields in order: the session's hash, its entrant, the csrf secret and the expiry. It
        // is looked up at time 1000, before its end at 5000.
        const SessionRc session{unique, entrant.id, text, 5000};
        ASSERT_TRUE(CreateSession(store, session)) << LastError(store);
        SessionRc readSession;
        ASSERT_TRUE(FindSession(store, unique, 1000, readSession));
        EXPECT_EQ(readSession.csrfSecret, text);

        TokenRc token;
        token.tokenHash = "t" + unique;
        token.entrant = entrant.id;
        token.label = text;
        ASSERT_TRUE(CreateToken(store, token)) << LastError(store);
        TokenRc readToken;
        ASSERT_TRUE(FindToken(store, "t" + unique, readToken));
        EXPECT_EQ(readToken.label, text);

        TeamRc team;
        team.entrant = entrant.id;
        team.name = unique;
        ASSERT_TRUE(CreateTeam(store, team)) << LastError(store);
        TeamRc readTeam;
        ASSERT_TRUE(FindTeamByName(store, unique, readTeam));
        EXPECT_EQ(readTeam.name, unique);

        VersionRc version;
        version.team = team.id;
        version.sha256 = text;
        version.command = text;
        ASSERT_TRUE(CreateVersion(store, version, text)) << LastError(store);
        // The two last arguments are the reason and the log, both read back separately below.
        ASSERT_TRUE(SetVersionStatus(store, version.id, QUALIFIED, text, text));
        VersionRc readVersion;
        std::string bytes;
        ASSERT_TRUE(FindVersion(store, version.id, readVersion));
        ASSERT_TRUE(VersionBytes(store, version.id, bytes));
        EXPECT_EQ(readVersion.sha256, text);
        EXPECT_EQ(readVersion.command, text);
        EXPECT_EQ(readVersion.reason, text);
        EXPECT_EQ(readVersion.log, text);
        EXPECT_EQ(bytes, text);

        if (previous != 0) {
            GameRc game;
            game.white = previous;
            game.black = version.id;
            game.arena = text;
            bool added = false;
            ASSERT_TRUE(QueueGame(store, game, added)) << LastError(store);
            GameRc claimed;
            ASSERT_TRUE(ClaimGame(store, text, 1000, 60, claimed)) << LastError(store);
            EXPECT_EQ(claimed.worker, text);
            ResultRc result;
            result.winner = 1;
            result.failure = text;
            result.replay = text;
            result.whiteLog = text;
            result.blackLog = text;
            // Empty braces give both sides a default rating; this test looks at the texts and not
            // at the numbers.
            ASSERT_EQ(FinishGame(store, claimed.id, claimed.attempt, result, {}, {}), FINISHED) << LastError(store);
            GameRc readGame;
            std::string replay, whiteLog, blackLog;
            ASSERT_TRUE(FindGame(store, claimed.id, readGame));
            ASSERT_TRUE(Replay(store, claimed.id, replay));
            ASSERT_TRUE(Logs(store, claimed.id, whiteLog, blackLog));
            EXPECT_EQ(readGame.arena, text);
            EXPECT_EQ(readGame.failure, text);
            EXPECT_EQ(replay, text);
            EXPECT_EQ(whiteLog, text);
            EXPECT_EQ(blackLog, text);
        }
        previous = version.id;
    }
    EntrantRc none;
    EXPECT_FALSE(FindEntrantByName(store, "' OR '1'='1", none));
    // A lookup returns false both when there is no such row and when something went wrong. An
    // empty LastError marks the first case, and several tests rely on this difference.
    EXPECT_TRUE(LastError(store).empty()) << LastError(store);
    // Eight texts give eight entrants and seven games on SQLite, since the first text has no
    // opponent. PostgreSQL refuses the one with a NUL, which leaves seven entrants and six games.
    const size_t count = sizeof texts / sizeof texts[0] - refused;
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM entrants"), std::to_string(count) + "\n");
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM games WHERE state = 'done'"), std::to_string(count - 1) + "\n");
    if (!OnPostgres()) {
        EXPECT_EQ(Sql(path, "PRAGMA integrity_check"), "ok\n");
    }
}

// ---- Accounts -----------------------------------------------------------------------

TEST_P(Store, NamesClashWithoutRegardToCaseAndSessionsEndAtTheirExpiry) {
    OpenedRc opened(database, SERVER);
    StoreRc* store = opened.store;
    ASSERT_NE(store, nullptr) << opened.error;
    const LeagueRc league = MakeLeague(store, 1);
    for (const char* name : {"ENTRANT0", "entrant0", "EnTrAnT0"}) {
        EntrantRc entrant;
        entrant.name = name;
        EXPECT_FALSE(CreateEntrant(store, entrant)) << name;
        EXPECT_NE(LastError(store).find("is taken"), std::string::npos) << LastError(store);
        TeamRc team;
        team.entrant = league.entrants[0];
        // Puts "TEAM" in place of the seven letters of "entrant", so each of the three names
        // becomes "TEAM0", which clashes with the "Team0" made by MakeLeague.
        team.name = std::string(name).replace(0, 7, "TEAM");
        EXPECT_FALSE(CreateTeam(store, team)) << team.name;
    }
    // clang-format off
    struct { const char* hash; int64_t expires; bool foundAt1000; bool leftAfterExpiry; } sessions[] = {
        {"past",     999,  false, false},
        {"now",      1000, false, false},
        {"later",    1001, true,  false},
        {"far off",  9000, true,  true},
    };
    // clang-format on
    for (const auto& s : sessions)
        ASSERT_TRUE(CreateSession(store, {s.hash, league.entrants[0], "csrf", s.expires})) << LastError(store);
    // A session whose expiry equals the given time has ended: 999, 1000 and 1001 go, 9000 stays,
    // and the call returns how many were removed.
    EXPECT_EQ(ExpireSessions(store, 1001), 3);
    for (const auto& s : sessions) {
        SessionRc session;
        // Asks as of 1000, when the session ending at 1001 would still be valid. That it is not
        // found shows its row was deleted and not just judged to be too old.
        EXPECT_EQ(FindSession(store, s.hash, 1000, session), s.leftAfterExpiry) << s.hash;
    }
    TokenRc token;
    token.tokenHash = Hash("api");
    token.entrant = league.entrants[0];
    token.label = "laptop";
    ASSERT_TRUE(CreateToken(store, token));
    // The id after the owner's stands for a different entrant. The deletion must fail and leave
    // the token, or the next line would find nothing to delete.
    EXPECT_FALSE(DeleteToken(store, league.entrants[0] + 1, token.id)); // not another entrant's
    EXPECT_TRUE(DeleteToken(store, league.entrants[0], token.id));
    EXPECT_FALSE(FindToken(store, Hash("api"), token));
}

// ---- A result counted once ----------------------------------------------------------

TEST_P(Store, AGameIsFinishedOnceByTheClaimThatHoldsIt) {
    const std::string& path = database;
    OpenedRc opened(path, SERVER);
    StoreRc* store = opened.store;
    ASSERT_NE(store, nullptr) << opened.error;
    const LeagueRc league = MakeLeague(store, 2);
    GameRc game;
    game.white = league.versions[0];
    game.black = league.versions[1];
    game.arena = "small";
    game.seed = 7;
    bool added = false;
    ASSERT_TRUE(QueueGame(store, game, added));
    EXPECT_TRUE(added);
    GameRc same = game;
    // Queueing the same pairing with the same arena and seed succeeds but adds nothing, so a
    // repeated request does not lead to a second game.
    ASSERT_TRUE(QueueGame(store, same, added));
    EXPECT_FALSE(added);
    EXPECT_EQ(same.id, game.id);

    ResultRc result;
    result.winner = 0;
    result.replay = "{}";
    EXPECT_EQ(FinishGame(store, game.id, 0, result, {}, {}), NOT_RUNNING); // never claimed
    GameRc first, second;
    ASSERT_TRUE(ClaimGame(store, "first", 1000, 60, first));
    EXPECT_FALSE(ClaimGame(store, "second", 1000, 60, second)); // one game, claimed
    EXPECT_TRUE(LastError(store).empty());
    // Claimed at 1000 for 60, the lease ends at 1060: at 1059 it still holds, and at 1060 itself
    // it is over.
    EXPECT_EQ(RequeueExpired(store, 1059), 0u);
    EXPECT_EQ(RequeueExpired(store, 1060), 1u); // the first worker's lease is over
    ASSERT_TRUE(ClaimGame(store, "second", 1060, 60, second));
    // Each claim raises the attempt number. It is how the store tells the present holder from a
    // worker that lost its lease and reports late.
    EXPECT_EQ(second.attempt, first.attempt + 1);
    EXPECT_FALSE(RenewLease(store, game.id, first.attempt, 2000));
    EXPECT_TRUE(RenewLease(store, game.id, second.attempt, 2000));

    // clang-format off
    struct { const char* name; int64_t game; uint32_t attempt; FinishEn expected; } finishes[] = {
        {"the first, late",     game.id,     first.attempt,  OTHER_CLAIM},
        {"no such game",        game.id + 9, second.attempt, NO_SUCH_GAME},
        {"the second",          game.id,     second.attempt, FINISHED},
        {"the second, again",   game.id,     second.attempt, ALREADY_FINISHED},
        {"the first, later on", game.id,     first.attempt,  ALREADY_FINISHED},
    };
    // clang-format on
    for (const auto& f : finishes) {
        // The rows run on one game and in this order. The late claim and the unknown id must
        // change nothing, or the third row could not finish it; after that the answer is that it
        // is finished, whichever attempt asks.
        const FinishEn finish = FinishGame(store, f.game, f.attempt, result, {30, 7}, {20, 7});
        EXPECT_EQ(finish, f.expected) << f.name << ": " << LastError(store);
        // Voiding follows the same rules as finishing and is tried straight after it with the same
        // claim. The two answers differ only in the row that has just finished the game, where the
        // void comes too late.
        EXPECT_EQ(VoidGame(store, f.game, f.attempt, "void", "", ""),
                  f.expected == FINISHED ? ALREADY_FINISHED : f.expected)
            << f.name;
    }
    // One row for each of the two versions, though FinishGame was called several times: the
    // refused calls left no rating behind.
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM ratings"), "2\n");
    VersionRc white;
    ASSERT_TRUE(FindVersion(store, league.versions[0], white));
    EXPECT_EQ(white.games, 1u);
    EXPECT_EQ(white.wins, 1u);
    EXPECT_DOUBLE_EQ(white.mu, 30);
    ExpectStandingsAgree(store);
}

// ---- Several workers at once ---------------------------------------------------------

TEST_P(Store, WorkersClaimingAtOnceEachPlayADifferentGameAndEveryGameIsCountedOnce) {
    constexpr int WORKERS = 4;
    constexpr int GAMES = 120;
    LeagueRc league;
    {
        OpenedRc server(database, SERVER);
        ASSERT_NE(server.store, nullptr) << server.error;
        league = MakeLeague(server.store, 3);
        for (int g = 0; g < GAMES; g++) {
            GameRc game;
            game.white = league.versions[size_t(g % 3)];
            // The offset is 1 for three games and 2 for the next three, so no version meets
            // itself. Games 0 to 5 are 0-1, 1-2, 2-0, 0-2, 1-0 and 2-1, and then the pairs repeat.
            // The seed differs each time, which keeps repeated pairs separate games.
            game.black = league.versions[size_t((g + 1 + g / 3 % 2) % 3)];
            game.seed = g;
            bool added = false;
            ASSERT_TRUE(QueueGame(server.store, game, added)) << LastError(server.store);
        }
    }
    // Each worker its own store, as on machines of their own: a claim and a
    // finish at a time, the games of the same versions finished side by side.
    std::vector<std::vector<int64_t>> claimed(WORKERS);
    // One slot per worker, written by that thread alone and read after the join, so no lock is
    // needed. The threads collect their failures as text and leave the checks to the main thread.
    std::vector<std::string> failures(WORKERS);
    std::vector<std::thread> workers;
    for (int w = 0; w < WORKERS; w++)
        workers.emplace_back([&, w] {
            std::string error;
            StoreRc* store = Open(database, WORKER, error);
            if (store == nullptr) {
                failures[size_t(w)] = error;
                return;
            }
            GameRc game;
            // Ends both on an empty queue and on an error; the check after the loop tells them
            // apart by LastError.
            while (ClaimGame(store, "worker" + std::to_string(w), 1000, 60, game)) {
                claimed[size_t(w)].push_back(game.id);
                ResultRc result;
                // Spreads the results by id: ids 3, 4 and 5 give -1, 0 and 1, so games without a
                // winner are among them.
                result.winner = int32_t(game.id % 3) - 1;
                result.replay = "{}";
                const RatingRc rating{25.0 + double(game.id % 5), 8.0};
                if (FinishGame(store, game.id, game.attempt, result, rating, rating) != FINISHED) {
                    failures[size_t(w)] = "finish: " + LastError(store);
                    break;
                }
            }
            if (failures[size_t(w)].empty() && !LastError(store).empty())
                failures[size_t(w)] = "claim: " + LastError(store);
            Close(store);
        });
    for (std::thread& worker : workers) worker.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    std::vector<int64_t> all;
    for (const auto& games : claimed) all.insert(all.end(), games.begin(), games.end());
    // Sorting brings equal ids next to each other, which is what adjacent_find needs to detect a
    // game that two workers were given.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.size(), size_t(GAMES));
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a game claimed twice";
    OpenedRc reader(database, READER);
    ASSERT_NE(reader.store, nullptr) << reader.error;
    // Attempt 1 on all 120 games means that none was claimed, lost and claimed again.
    EXPECT_EQ(Sql(database, "SELECT count(*) FROM games WHERE state = 'done' AND attempt = 1"),
              std::to_string(GAMES) + "\n");
    // Two rows per game, one for each side: 240 in all. Fewer would mean that a finish running
    // beside another was lost.
    EXPECT_EQ(Sql(database, "SELECT count(*) FROM ratings"), std::to_string(2 * GAMES) + "\n");
    ExpectStandingsAgree(reader.store);
    std::vector<TeamWinsRc> kept, counted;
    // The first list is what the store kept up to date as games finished, the second is counted
    // from the games. An update lost between two workers would make them differ.
    ASSERT_TRUE(TeamWins(reader.store, kept));
    ASSERT_TRUE(RecomputeTeamWins(reader.store, counted));
    EXPECT_EQ(kept, counted);
}

// ---- Standings and a team's page ----------------------------------------------------

TEST_P(Store, EachTeamsWinsOverAnotherAreKeptAsGamesFinishAndMadeForAnOlderDatabase) {
    const std::string& path = database;
    std::vector<TeamWinsRc> expected;
    {
        OpenedRc opened(path, SERVER);
        StoreRc* store = opened.store;
        ASSERT_NE(store, nullptr) << opened.error;
        const LeagueRc league = MakeLeague(store, 3);
        // Team 0 beats team 1 twice, once as BLACK; team 2 beats team 0; a
        // second version of team 1 beats team 2: it counts for its team.
        PlayGame(store, league.versions[0], league.versions[1], 1, 0);
        PlayGame(store, league.versions[1], league.versions[0], 2, 1);
        PlayGame(store, league.versions[0], league.versions[2], 3, 1);
        VersionRc second;
        second.team = league.teams[1];
        second.sha256 = std::string(64, 'f');
        second.command = "python3 team.py";
        ASSERT_TRUE(CreateVersion(store, second, "print('again')")) << LastError(store);
        // The second version has not been qualified, yet its game counts: wins are kept by team
        // and not by current version.
        PlayGame(store, league.versions[2], second.id, 4, 1);
        expected = {{league.teams[0], league.teams[1], 2},
                    {league.teams[1], league.teams[2], 1},
                    {league.teams[2], league.teams[0], 1}};
        // The lists are compared element by element, so the expected one is put in order of winner
        // and then loser, whatever ids the teams received.
        std::sort(expected.begin(), expected.end(), [](const TeamWinsRc& a, const TeamWinsRc& b) {
            return std::tie(a.winner, a.loser) < std::tie(b.winner, b.loser);
        });
        std::vector<TeamWinsRc> kept, counted;
        ASSERT_TRUE(TeamWins(store, kept)) << LastError(store);
        ASSERT_TRUE(RecomputeTeamWins(store, counted)) << LastError(store);
        EXPECT_EQ(kept, expected);
        EXPECT_EQ(counted, expected);
    }
    // A database of the first schema, with games: the step makes the table from them.
    Sql(path, "DROP TABLE team_wins; UPDATE schema_version SET version = 1");
    // The step from version 1 has to fill the new table from the finished games. An empty table
    // would pass the version check above but not the comparison below.
    OpenedRc again(path, SERVER);
    ASSERT_NE(again.store, nullptr) << again.error;
    EXPECT_EQ(SchemaVersion(again.store), SCHEMA_VERSION);
    std::vector<TeamWinsRc> made;
    ASSERT_TRUE(TeamWins(again.store, made)) << LastError(again.store);
    EXPECT_EQ(made, expected);
}

TEST_P(Store, StandingsAndATeamsPageComeFromTheCurrentVersionsAndTheGames) {
    OpenedRc opened(database, SERVER);
    StoreRc* store = opened.store;
    ASSERT_NE(store, nullptr) << opened.error;
    LeagueRc league = MakeLeague(store, 4);
    // Team0 uploads a second version, qualified, and a third that is still qualifying.
    for (int n = 2; n <= 3; n++) {
        VersionRc version;
        version.team = league.teams[0];
        version.sha256 = "second" + std::to_string(n);
        version.command = "node team.js";
        version.kind = NODE;
        ASSERT_TRUE(CreateVersion(store, version, "v" + std::to_string(n)));
        // Numbers run within a team: MakeLeague made number 1, so these are 2 and 3.
        EXPECT_EQ(version.number, n);
        if (n == 2) {
            ASSERT_TRUE(SetVersionStatus(store, version.id, QUALIFIED, "", ""));
            // The games below must be played by the version that is now current, or they would
            // count for the old one and be missing from the team's row.
            league.versions[0] = version.id;
        }
    }
    VersionRc again;
    again.team = league.teams[0];
    again.sha256 = "second2";
    EXPECT_FALSE(CreateVersion(store, again, "v2")); // the same bytes twice
    ASSERT_TRUE(SetTeamDisabled(store, league.teams[3], true));

    const int64_t v0 = league.versions[0], v1 = league.versions[1], v2 = league.versions[2];
    // Team0 plays the first five games and wins the first and the last of them. Team1 plays three
    // and wins two, against Team0 and Team2. Game 4 has no winner and counts as played for both
    // sides.
    PlayGame(store, v0, v1, 1, 0);
    PlayGame(store, v1, v0, 2, 0);
    PlayGame(store, v0, v2, 3, 1);
    PlayGame(store, v2, v0, 4, NO_WINNER);
    const int64_t last = PlayGame(store, v0, v2, 5, 0);
    PlayGame(store, v1, v2, 6, 0);

    std::vector<StandingRc> standings;
    ASSERT_TRUE(Standings(store, standings));
    ASSERT_EQ(standings.size(), 3u); // Team3 is disabled
    std::map<std::string, StandingRc> byName;
    for (const StandingRc& standing : standings) byName[standing.teamName] = standing;
    EXPECT_EQ(byName["Team0"].number, 2);
    // The newest upload has number 3 but is still qualifying, so the team stands with number 2 and
    // the row shows both.
    EXPECT_EQ(byName["Team0"].lastNumber, 3);
    EXPECT_EQ(byName["Team0"].lastStatus, QUALIFYING);
    EXPECT_EQ(byName["Team0"].games, 5u);
    EXPECT_EQ(byName["Team0"].wins, 2u);
    EXPECT_EQ(byName["Team1"].games, 3u);
    EXPECT_EQ(byName["Team1"].wins, 2u);
    // The order goes by mu less three sigma, highest first, and not by mu alone: a mu of 25 with a
    // sigma of 8 ranks as 1, so an uncertain rating stands low.
    for (size_t i = 1; i < standings.size(); i++)
        EXPECT_GE(standings[i - 1].mu - 3 * standings[i - 1].sigma, standings[i].mu - 3 * standings[i].sigma);
    ExpectStandingsAgree(store);

    std::vector<VersionRc> current;
    ASSERT_TRUE(CurrentVersions(store, current));
    ASSERT_EQ(current.size(), 3u);
    EXPECT_EQ(current[0].id, v0);

    TeamPageRc page;
    // The limit of 3 applies to the recent games only; the history below still has all five.
    ASSERT_TRUE(TeamPage(store, league.teams[0], 3, page)) << LastError(store);
    EXPECT_EQ(page.team.name, "Team0");
    EXPECT_EQ(page.entrantName, "Entrant0");
    ASSERT_EQ(page.versions.size(), 3u);
    EXPECT_EQ(page.versions[0].number, 3);
    EXPECT_EQ(page.versions[1].kind, NODE);
    EXPECT_EQ(page.history.size(), 5u);
    // The history runs from the oldest game to the newest, the recent list the other way, so the
    // same game is last in one and first in the other.
    EXPECT_EQ(page.history.back().game, last);
    EXPECT_EQ(page.history.back().games, 5u);
    ASSERT_EQ(page.recent.size(), 3u);
    EXPECT_EQ(page.recent[0].game.id, last);
    EXPECT_EQ(page.recent[0].whiteTeam, "Team0");
    EXPECT_EQ(page.recent[0].blackTeam, "Team2");
    EXPECT_EQ(page.recent[0].whiteNumber, 2);
    // clang-format off
    struct { const char* name; uint32_t games, wins, losses; } expected[] = {
        {"Team1", 2, 1, 1},
        {"Team2", 3, 1, 1}, // one without a winner
    };
    // clang-format on
    ASSERT_EQ(page.headToHead.size(), 2u);
    // Against Team1 there is one win and one loss. Against Team2, game 3 was lost, game 4 had no
    // winner and game 5 was won, so wins and losses need not add up to games.
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(page.headToHead[i].name, expected[i].name);
        EXPECT_EQ(page.headToHead[i].games, expected[i].games) << expected[i].name;
        EXPECT_EQ(page.headToHead[i].wins, expected[i].wins) << expected[i].name;
        EXPECT_EQ(page.headToHead[i].losses, expected[i].losses) << expected[i].name;
    }
}

// ---- Replays and logs ---------------------------------------------------------------

TEST_P(Store, ReplaysRoundTripThroughZstdAndLogsKeepTheirEnd) {
    const std::string& path = database;
    OpenedRc opened(path, SERVER);
    StoreRc* store = opened.store;
    ASSERT_NE(store, nullptr) << opened.error;
    const LeagueRc league = MakeLeague(store, 2);
    const std::string real = Slurp(std::string(ZOLT_SOURCE_DIR) + "/tests/replays/builtin_small.json");
    // Slurp gives an empty string for a missing file, and an empty replay would pass the round
    // trip; this stops the test instead.
    ASSERT_GT(real.size(), 10000u);
    // The length is given for the text with NUL bytes, since a string built from the bare literal
    // would end at the first of them. The last one is a mebibyte of a single letter.
    const std::string replays[] = {real, "", std::string("\0\1\2 bytes\0", 10), std::string(1 << 20, 'z')};
    int64_t seed = 0;
    // Each compressed by the store, and by the caller before it calls the store.
    for (const std::string& replay : {real, real, replays[1], replays[1], replays[2], replays[3]}) {
        SCOPED_TRACE(replay.size());
        // The seed also counts the rounds: even ones leave the compression to the store, odd ones
        // pass a compressed replay. The real and the empty replay are listed twice to go through
        // both.
        const bool before = seed % 2 == 1;
        const int64_t game = PlayGame(store, league.versions[0], league.versions[1], seed++, 0, replay, before);
        std::string back;
        ASSERT_TRUE(Replay(store, game, back)) << LastError(store);
        EXPECT_EQ(back, replay);
        // Kept as a zstd frame (its magic number first), smaller than the JSON.
        const std::string stored = Sql(
            path,
            std::string(Of("SELECT hex(substr(replay, 1, 4)), length(replay), replay_bytes FROM game_records ",
                           "SELECT upper(encode(substring(replay from 1 for 4), 'hex')), length(replay), replay_bytes "
                           "FROM game_records ")) +
                "WHERE game_id = " + std::to_string(game));
        // The row reads as eight hex digits, the stored length and the plain size, with bars
        // between them. Four bytes make the eight digits that start each zstd frame.
        EXPECT_EQ(stored.substr(0, 8), "28B52FFD") << stored;
        EXPECT_EQ(stored.substr(stored.rfind('|') + 1), std::to_string(replay.size()) + "\n") << "its size as JSON";
        // Short replays are left out, because a frame has a few bytes of its own and for an empty
        // text is longer than the text.
        if (replay.size() > 1000) {
            // Position 9 is just past the digits and the first bar, and stoul stops at the next
            // bar. The stored size must be less than a fifth of the plain one.
            EXPECT_LT(std::stoul(stored.substr(9)) * 5, replay.size()) << stored;
        }
    }
    // A damaged replay is said to be so.
    Sql(path, Of("UPDATE game_records SET replay = x'28b52ffd00ff' WHERE game_id = 1",
                 "UPDATE game_records SET replay = decode('28b52ffd00ff', 'hex') WHERE game_id = 1"));
    std::string back;
    // The magic number is still right in the damaged bytes but the rest is not a valid frame, so
    // the fault shows only on decompression. It must come back as an error and not as a missing
    // replay.
    EXPECT_FALSE(Replay(store, 1, back));
    EXPECT_NE(LastError(store).find("damaged"), std::string::npos) << LastError(store);

    // A camp's log longer than the cap keeps its end, where a failure shows.
    GameRc game;
    game.white = league.versions[1];
    game.black = league.versions[0];
    bool added = false;
    ASSERT_TRUE(QueueGame(store, game, added));
    ASSERT_TRUE(ClaimGame(store, "w", 1000, 60, game));
    // The last line is 14 bytes long, so the log is 14 bytes over the cap and as many are cut from
    // its start. The note put in front has 20 bytes, which fits the 40 allowed over the cap below.
    const std::string longLog = std::string(LOG_CAP, 'a') + "the last line\n";
    ASSERT_EQ(VoidGame(store, game.id, game.attempt, "the sandbox failed", longLog, "short"), FINISHED);
    std::string whiteLog, blackLog;
    ASSERT_TRUE(Logs(store, game.id, whiteLog, blackLog));
    EXPECT_EQ(blackLog, "short");
    EXPECT_LE(whiteLog.size(), LOG_CAP + 40);
    EXPECT_EQ(whiteLog.rfind("[14 bytes left out]\n", 0), 0u) << whiteLog.substr(0, 40);
    EXPECT_EQ(whiteLog.substr(whiteLog.size() - 14), "the last line\n");
    EXPECT_FALSE(Replay(store, game.id, back)); // a void game has none
    EXPECT_TRUE(LastError(store).empty());
    ExpectStandingsAgree(store);
}

// ---- A restart after kill -9 ----------------------------------------------------------

TEST_P(Store, AServerKilledMidGameLosesNothingDoneAndItsRunningGamesAreQueuedAgain) {
    const std::string& path = database;
    constexpr int GAMES = 400;
    constexpr int HELD = 3; // claimed and never finished
    LeagueRc league;
    {
        OpenedRc opened(path, SERVER);
        ASSERT_NE(opened.store, nullptr) << opened.error;
        league = MakeLeague(opened.store, 4);
        for (int g = 0; g < GAMES; g++) {
            GameRc game;
            game.white = league.versions[size_t(g % 4)];
            // The offset runs through 1, 2 and 3, changing after each four games, so no version
            // plays itself: game 5 is version 1 against (5 + 1 + 1) % 4 = 3.
            game.black = league.versions[size_t((g + 1 + g / 4 % 3) % 4)];
            game.seed = g;
            bool added = false;
            ASSERT_TRUE(QueueGame(opened.store, game, added)) << LastError(opened.store);
        }
    }
    // RunChild would not do here, since it reads until the child has ended, while this test has to
    // back up the database and kill the child in the middle of its work.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        std::string error;
        StoreRc* store = Open(path, SERVER, error);
        // Each way the child can end by itself has its own exit code, from 2 to 5, which shows in
        // the status if the test finds it was not killed.
        if (store == nullptr) _exit(2);
        GameRc game;
        // Each claim overwrites the last in game, so these three stay running with nobody to
        // finish them. They are the games the next server must queue again.
        for (int h = 0; h < HELD; h++) ClaimGame(store, "held", 1000, 60, game);
        // Finishes games until it is killed, saying each one once it is done.
        while (ClaimGame(store, "child", 1000, 60, game)) {
            ResultRc result;
            result.winner = int32_t(game.id % 3) - 1;
            result.replay = "{\"game\":" + std::to_string(game.id) + "}";
            const RatingRc rating{25.0 + double(game.id % 7), 8.0 - double(game.id) / 1000};
            if (FinishGame(store, game.id, game.attempt, result, rating, rating) != FINISHED) _exit(3);
            const std::string line = std::to_string(game.id) + "\n";
            // Written directly to the pipe, because text in a stdio buffer would die with the
            // process. It comes after FinishGame has returned, so an id the parent reads belongs
            // to a game that must survive the kill.
            if (write(out[1], line.data(), line.size()) < 0) _exit(4);
        }
        _exit(5); // the queue ran dry before the kill
    }
    close(out[1]);
    std::string said;
    std::vector<int64_t> done;
    const int64_t deadline = Deadlines::Milliseconds(60000);
    // Waits until 40 games are reported. Only the rounds in which nothing arrived count towards
    // the deadline, 100 ms each, so a slow child that keeps reporting is not given up.
    for (int waited = 0; done.size() < 40 && waited < deadline;) {
        pollfd in{out[0], POLLIN, 0};
        if (poll(&in, 1, 100) <= 0) {
            waited += 100;
            continue;
        }
        char bytes[512];
        const ssize_t n = read(out[0], bytes, sizeof bytes);
        if (n <= 0) break;
        said.append(bytes, size_t(n));
        done.clear();
        // A read may end in the middle of a number, so parsing stops at the last newline: from
        // "12" and a newline followed by "1" only 12 is taken. With no newline yet, rfind gives
        // npos, which plus one is 0, so nothing is taken.
        std::istringstream lines(said.substr(0, said.rfind('\n') + 1));
        for (int64_t id; lines >> id;) done.push_back(id);
    }
    // A backup taken while the server writes is a copy of one moment; on
    // PostgreSQL it is pg_dump's, and said so.
    const std::string copy = folder.File("copy.db");
    {
        OpenedRc reader(path, READER);
        ASSERT_NE(reader.store, nullptr) << reader.error;
        // The child is still finishing games during this call, so the copy is made under load. It
        // is checked for agreement at the end of the test.
        EXPECT_EQ(Backup(reader.store, copy), !OnPostgres()) << LastError(reader.store);
        if (OnPostgres()) {
            EXPECT_NE(LastError(reader.store).find("pg_dump"), std::string::npos) << LastError(reader.store);
        }
    }
    kill(pid, SIGKILL);
    int status = 0;
    // Waits for the process to be gone before the database is opened, as a living server would
    // still hold the lock that refuses a second one.
    waitpid(pid, &status, 0);
    // What it said after the first look, before it was killed.
    char bytes[4096];
    // Bytes written before the kill remain in the pipe after the writer's death. Without them the
    // count of reported games would be too low for the comparison with the database below.
    for (ssize_t n; (n = read(out[0], bytes, sizeof bytes)) > 0;) said.append(bytes, size_t(n));
    close(out[0]);
    done.clear();
    std::istringstream lines(said.substr(0, said.rfind('\n') + 1));
    for (int64_t id; lines >> id;) done.push_back(id);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
    ASSERT_GE(done.size(), 40u) << said;

    OpenedRc opened(path, SERVER);
    StoreRc* store = opened.store;
    ASSERT_NE(store, nullptr) << opened.error;
    // The three held games were certainly running at the kill. A fourth was too if the kill fell
    // between a claim and its finish.
    EXPECT_GE(RequeuedAtOpen(store), uint32_t(HELD));
    EXPECT_LE(RequeuedAtOpen(store), uint32_t(HELD + 1)); // the one it was playing, if any
    if (!OnPostgres()) {
        EXPECT_EQ(Sql(path, "PRAGMA integrity_check"), "ok\n");
    }
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM games WHERE state = 'running'"), "0\n");
    for (const int64_t id : done) {
        GameRc game;
        ASSERT_TRUE(FindGame(store, id, game));
        EXPECT_EQ(game.state, DONE) << id;
        std::string replay;
        EXPECT_TRUE(Replay(store, id, replay));
        EXPECT_EQ(replay, "{\"game\":" + std::to_string(id) + "}");
    }
    const std::string doneCount = Sql(path, "SELECT count(*) FROM games WHERE state = 'done'");
    // A game may be committed with the kill coming before its id was written, which gives one more
    // than was reported. It cannot be more, as the child finishes one game at a time.
    EXPECT_GE(std::stoul(doneCount), done.size()); // and at most the one it finished as it was killed
    EXPECT_LE(std::stoul(doneCount), done.size() + 1);
    // Two ratings for each finished game, even for the one cut off by the kill: the result and its
    // ratings were saved together or not at all.
    EXPECT_EQ(Sql(path, "SELECT count(*) FROM ratings"), std::to_string(2 * std::stoul(doneCount)) + "\n");
    ExpectStandingsAgree(store);
    // The requeued games are played on.
    GameRc game;
    ASSERT_TRUE(ClaimGame(store, "after", 2000, 60, game));
    EXPECT_GE(game.attempt, 1u);
    if (OnPostgres()) return;

    OpenedRc backup(copy, READER);
    ASSERT_NE(backup.store, nullptr) << backup.error;
    // The copy holds fewer games than the live database, so it is compared with itself: its
    // standings must match the games that are in it.
    ExpectStandingsAgree(backup.store);
    EXPECT_EQ(Sql(copy, "PRAGMA integrity_check"), "ok\n");
}

// ---- The backup ---------------------------------------------------------------------

TEST(StoreFile, TheBackupIsADatabaseWithTheSameRows) {
    FolderRc folder;
    const std::string path = folder.File("ladder.db");
    const std::string copy = folder.File("backups-ladder.db");
    OpenedRc server(path, SERVER);
    StoreRc* store = server.store;
    ASSERT_NE(store, nullptr) << server.error;
    const LeagueRc league = MakeLeague(store, 3);
    for (int g = 0; g < 12; g++)
        PlayGame(store, league.versions[size_t(g % 3)], league.versions[size_t((g + 1) % 3)], g, g % 2);
    // The temporary stream closes at the end of the statement, so the old bytes are in the file
    // before Backup meets them.
    std::ofstream(copy) << "an older backup, written over";
    ASSERT_TRUE(Backup(store, copy)) << LastError(store);
    const char* tables[] = {"entrants", "sessions",     "api_tokens", "teams",    "versions",
                            "games",    "game_records", "ratings",    "settings", "schema_version"};
    for (const char* table : tables) {
        SCOPED_TRACE(table);
        // Sorted by the first column, so that the comparison does not depend on the order in which
        // each file happens to store its rows.
        const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY 1";
        const std::string rows = Sql(path, sql);
        EXPECT_EQ(Sql(copy, sql), rows);
        // Sql returns errors as text, so a table missing from both files would give two equal
        // messages and pass the comparison; this catches that.
        EXPECT_EQ(rows.find("error"), std::string::npos) << rows;
    }
    OpenedRc reader(copy, READER);
    ASSERT_NE(reader.store, nullptr) << reader.error;
    std::string a, b;
    ASSERT_TRUE(Replay(store, 5, a));
    ASSERT_TRUE(Replay(reader.store, 5, b));
    EXPECT_EQ(a, b);
    // No place for it: said so, and nothing left half-written.
    EXPECT_FALSE(Backup(store, folder.File("no/such/folder/copy.db")));
    // The message must name the place that could not be written, so that a user sees which path
    // was wrong.
    EXPECT_NE(LastError(store).find("no/such/folder"), std::string::npos) << LastError(store);
}

// ---- A read-only or full disk ---------------------------------------------------------

TEST(StoreFile, AReadOnlyFileOrFolderIsRefusedForWritingAndReadForReading) {
    FolderRc folder;
    const std::string path = folder.File("ladder.db");
    {
        OpenedRc opened(path, SERVER);
        ASSERT_NE(opened.store, nullptr) << opened.error;
        MakeLeague(opened.store, 2);
    }
    const std::string sub = folder.File("locked");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    const std::string inLocked = sub + "/ladder.db";
    {
        OpenedRc opened(inLocked, SERVER);
        ASSERT_NE(opened.store, nullptr) << opened.error;
        MakeLeague(opened.store, 2);
    }
    // Without its lock file, a server has to create one in the folder that is about to be locked.
    // The other database keeps its lock file, so there it is the read-only database file that
    // stops the server.
    std::remove((inLocked + "-lock").c_str());
    // Root's files, given to the user the child runs as: only the modes say no.
    if (geteuid() == 0) {
        for (const std::string& owned : {folder.path, path, path + "-lock", inLocked})
            ASSERT_EQ(chown(owned.c_str(), 65534, 65534), 0) << owned;
    }
    // The modes change only now, after both databases are filled and closed and their owner is
    // set.
    chmod(path.c_str(), 0444);
    chmod(sub.c_str(), 0555);
    // Root is dropped in the child, so the parent keeps the rights it needs to restore the modes
    // and remove the folder. The child reports each case as a line ending in ": ok", or with the
    // message it got instead.
    const ChildRc child = RunChild([&] {
        if (!DropRoot()) {
            std::printf("skip: root cannot be left here\n");
            return;
        }
        // clang-format off
        struct { const char* name; std::string path; ModeEn mode; const char* refusal; } cases[] = {
            {"a read-only file, server",   path,                 SERVER, "read-only"},
            {"a read-only file, worker",   path,                 WORKER, "read-only"},
            {"a read-only file, reader",   path,                 READER, nullptr},
            {"a read-only folder, server", inLocked,             SERVER, "lock file"},
            {"a read-only folder, worker", inLocked,             WORKER, "read-only"},
            {"a new file there",           sub + "/new.db",      WORKER, "cannot be opened"},
        };
        // clang-format on
        for (const auto& c : cases) {
            std::string error;
            StoreRc* store = Open(c.path, c.mode, error);
            std::vector<StandingRc> standings;
            if (c.refusal == nullptr)
                std::printf("%s: %s\n", c.name,
                            store != nullptr && Standings(store, standings) && standings.size() == 2 ? "ok"
                                                                                                     : error.c_str());
            else
                std::printf("%s: %s\n", c.name,
                            store == nullptr && error.find(c.refusal) != std::string::npos ? "ok" : error.c_str());
            Close(store);
        }
    });
    // The destructor of FolderRc restores only the top folder's mode. Left at 0555, this one would
    // keep rm from deleting the files in it when the tests do not run as root.
    chmod(sub.c_str(), 0755);
    if (child.output.rfind("skip", 0) == 0) GTEST_SKIP() << child.output;
    ASSERT_TRUE(WIFEXITED(child.status)) << child.output;
    std::istringstream lines(child.output);
    int cases = 0;
    for (std::string line; std::getline(lines, line); cases++) EXPECT_EQ(line.substr(line.size() - 4), ": ok") << line;
    // Checking the lines alone would pass a child that stopped early, so their number must match
    // the six cases as well.
    EXPECT_EQ(cases, 6) << child.output;
}

TEST(StoreFile, AFullDiskFailsAWriteWithAMessageAndKeepsWhatWasDone) {
    FolderRc folder;
    const std::string path = folder.File("ladder.db");
    GameRc game;
    {
        OpenedRc opened(path, SERVER);
        ASSERT_NE(opened.store, nullptr) << opened.error;
        const LeagueRc league = MakeLeague(opened.store, 2);
        game.white = league.versions[0];
        game.black = league.versions[1];
        bool added = false;
        ASSERT_TRUE(QueueGame(opened.store, game, added));
    }
    // The child may write files of a few hundred KB at most: the disk is
    // full for it once the database or its journal reaches that.
    const ChildRc child = RunChild([&] {
        // Passing the size limit raises this signal, whose default ends the process. Once it is
        // ignored, the write itself fails with an error, which the store can report as it would a
        // full disk.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{400 * 1024, 400 * 1024};
        // Set in the child alone, so the parent can open and check the same database afterwards
        // without a limit.
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        StoreRc* store = Open(path, WORKER, error);
        if (store == nullptr) {
            std::printf("open: %s\n", error.c_str());
            return;
        }
        GameRc claimed;
        // Claimed while there is still room, so that the finish below has a running game to fail
        // on.
        if (!ClaimGame(store, "w", 1000, 60, claimed)) std::printf("claim: %s\n", LastError(store).c_str());
        int created = 0;
        // Each version takes 32 KB, so about a dozen at most fit under the 400 KB limit. The break
        // skips the increment, so created counts the saved versions and not the one that failed.
        for (;; created++) {
            VersionRc version;
            version.team = 1;
            version.sha256 = "fill" + std::to_string(created);
            if (!CreateVersion(store, version, std::string(32 * 1024, char('a' + created % 26)))) break;
        }
        // Printed before the next call on the store, which would put its own message in the place
        // of this one.
        std::printf("created %d\nversion: %s\n", created, LastError(store).c_str());
        ResultRc result;
        result.winner = 0;
        result.replay = std::string(600 * 1024, 'r');
        result.whiteLog = std::string(LOG_CAP, 'w');
        const FinishEn finish = FinishGame(store, claimed.id, claimed.attempt, result, {}, {});
        std::printf("finish %d: %s\n", int(finish), LastError(store).c_str());
        Close(store);
    });
    // A normal exit shows that the failed writes came back as errors and did not bring the process
    // down.
    ASSERT_TRUE(WIFEXITED(child.status)) << "the child crashed: " << child.status << "\n" << child.output;
    EXPECT_NE(child.output.find("version: the change could not be saved: the disk is full"), std::string::npos)
        << child.output;
    EXPECT_NE(child.output.find("finish " + std::to_string(int(FINISH_FAILED)) + ": "), std::string::npos)
        << child.output;
    const size_t at = child.output.find("created ");
    ASSERT_NE(at, std::string::npos) << child.output;
    // Eight characters skip the word and its space, and stoi stops at the newline after the
    // number.
    const int created = std::stoi(child.output.substr(at + 8));
    EXPECT_GT(created, 0) << child.output;

    OpenedRc opened(path, SERVER);
    ASSERT_NE(opened.store, nullptr) << opened.error;
    EXPECT_EQ(Sql(path, "PRAGMA integrity_check"), "ok\n");
    std::vector<VersionRc> versions;
    // Team 1 is the one the child filled, as the first team of a new database.
    ASSERT_TRUE(ListVersions(opened.store, 1, versions));
    EXPECT_EQ(versions.size(), size_t(created + 1)); // the league's and every one saved before the disk was full
    EXPECT_EQ(RequeuedAtOpen(opened.store), 1u); // the game whose finish failed is played again
    ExpectStandingsAgree(opened.store);
}

} // namespace
