// A ladder whose games are played by workers: the store's checks of who
// claims, renews and finishes a game, and zolt-ladder serve --cores 0 with
// zolt-ladder work beside it: two workers with clocks far off playing the
// demo's games once each, a worker killed in a game whose game another
// plays again, an unknown token refused at start, and a team's bytes whose
// digest does not match, in the cache or in the database. Each on an SQLite
// file and on a database of the tests' PostgreSQL server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "Deadlines.h"
#include "LadderRun.h"
#include "PostgresServer.h"
#include "ProgramRun.h"
#include "RequiredEnvironment.h"
#include "ZOLTModules.h"
#include "ZOLTStore.h"
#include "ZOLTWebSecrets.h"

namespace {

using namespace LadderRun;
using namespace std::chrono_literals;
using ZOLTStore::GameRc;
using ZOLTStore::StoreRc;

// ---- The store's checks

// ORDER BACKEND
enum BackendEn { SQLITE, POSTGRES };

// A test on each backend: `database` is a file in the test's folder, or a
// new database on the tests' PostgreSQL server, dropped at the test's end.
class LadderWork : public ::testing::TestWithParam<BackendEn> {
  protected:
    void SetUp() override {
        // The folder is a member and so exists before SetUp runs. The SQLite file needs no
        // clean-up of its own, as it goes with the folder.
        if (!OnPostgres()) {
            database = folder / "ladder.db";
            return;
        }
        std::string why;
        database = PostgresServer::NewDatabase(why);
        // An empty name means that no database could be made, with the reason in why.
        if (database.empty()) ZOLT_SKIP_WITHOUT(why);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a skip in SetUp, so an empty name has to be passed
        // over here.
        if (OnPostgres() && !database.empty()) PostgresServer::DropDatabase(database);
    }
    bool OnPostgres() const { return GetParam() == POSTGRES; }
    // serve's arguments on this backend: a URI has no folder beside it for the teams.
    std::vector<std::string> Served(std::vector<std::string> args) const {
        const std::vector<std::string> where =
            OnPostgres() ? std::vector<std::string>{"--db", database, "--files", folder / "files"}
                         : std::vector<std::string>{"--db", database};
        // The store's place goes before the test's own arguments, and Start puts "serve --port 0"
        // before both.
        args.insert(args.begin(), where.begin(), where.end());
        return args;
    }

    // Removed only when the fixture is destroyed. The LadderRc objects are locals of the test
    // bodies and have ended their processes by then, so none of those still writes here.
    FolderRc folder{"work"};
    std::string database;
};

INSTANTIATE_TEST_SUITE_P(On, LadderWork, ::testing::Values(SQLITE, POSTGRES),
                         [](const ::testing::TestParamInfo<BackendEn>& backend) {
                             // The name becomes part of the test's name, where GoogleTest takes
                             // letters, digits and underscores.
                             return std::string(backend.param == SQLITE ? "SQLite" : "PostgreSQL");
                         });

// A shell word of its own, whatever the text (a URI's password, say).
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A store opened as a WORKER opens it, with the two versions the queued games are played between.
// A test may close the store and put another in its place; the destructor closes the one held at
// the end.
struct StoreFixtureRc {
    const std::string database;
    std::string error;
    // Open uses database and error, so both must stay declared above store: members are
    // initialized in the order of their declaration.
    StoreRc* store = ZOLTStore::Open(database, ZOLTStore::WORKER, error);
    // Index 0 plays WHITE and index 1 BLACK in the games that Queue makes. Both are 0 until
    // EnterLeague has run.
    int64_t versions[2] = {0, 0};
    explicit StoreFixtureRc(const std::string& path) : database(path) {}
    ~StoreFixtureRc() { ZOLTStore::Close(store); }
};

// Only the hash is returned, since the store's calls identify a worker by it and the token itself
// is not needed again. Calling this twice for one name gives the worker a new token and ends the
// old one.
std::string Worker(StoreRc* store, const std::string& name) {
    ZOLTStore::WorkerRc worker;
    worker.name = name;
    worker.tokenHash = ZOLTWebSecrets::TokenHash(ZOLTWebSecrets::NewToken());
    EXPECT_TRUE(ZOLTStore::SetWorker(store, worker)) << ZOLTStore::LastError(store);
    return worker.tokenHash;
}

// The order is fixed by the ids: a team needs its entrant's and a version its team's, each filled
// in by the call that creates it. A failed ASSERT leaves this function only, not the test that
// called it, and the versions not yet created stay 0.
void EnterLeague(StoreFixtureRc& fixture) {
    ZOLTStore::EntrantRc entrant;
    entrant.name = "owner";
    ASSERT_TRUE(ZOLTStore::CreateEntrant(fixture.store, entrant));
    for (int v = 0; v < 2; v++) {
        ZOLTStore::TeamRc team;
        team.entrant = entrant.id;
        team.name = "team" + std::to_string(v);
        ASSERT_TRUE(ZOLTStore::CreateTeam(fixture.store, team));
        ZOLTStore::VersionRc version;
        version.team = team.id;
        // Sixty-four times one letter, "a" or "b": two different values of a digest's length, not
        // the digests of the bytes stored. The store takes them as given; the worker is the one to
        // compare them, as the last test shows.
        version.sha256 = std::string(64, char('a' + v));
        version.command = "simple";
        version.kind = ZOLTStore::MODULE;
        version.status = ZOLTStore::QUALIFIED;
        ASSERT_TRUE(ZOLTStore::CreateVersion(fixture.store, version, "bytes " + std::to_string(v)));
        fixture.versions[v] = version.id;
    }
}

// The games of one test differ in their seed alone. The game comes back as QueueGame left it,
// still waiting for a claim.
GameRc Queue(StoreFixtureRc& fixture, int64_t seed) {
    GameRc game;
    game.white = fixture.versions[0];
    game.black = fixture.versions[1];
    game.arena = "small";
    game.seed = seed;
    bool added = false;
    EXPECT_TRUE(ZOLTStore::QueueGame(fixture.store, game, added));
    return game;
}

ZOLTStore::ResultRc WhiteWins() {
    ZOLTStore::ResultRc result;
    result.winner = 0;
    result.replay = "{\"replay\": true}";
    return result;
}

// For tests about claims, where the ratings do not matter: a finish needs a rating function, and
// this one leaves both ratings as they were.
const ZOLTStore::RateFn KEEP = [](ZOLTStore::RatingRc&, ZOLTStore::RatingRc&, int32_t) {};

TEST_P(LadderWork, TheStoreWritesForTheWorkerThatHoldsTheClaimAlone) {
    StoreFixtureRc fixture(database);
    ASSERT_NE(fixture.store, nullptr) << fixture.error;
    StoreRc* store = fixture.store;
    EnterLeague(fixture);
    const std::string east = Worker(store, "east"), west = Worker(store, "west"), gone = Worker(store, "gone");
    ASSERT_TRUE(ZOLTStore::SetWorkerDisabled(store, "gone", true));
    // A well-formed hash that belongs to no worker, so the refusal comes from the lookup and not
    // from the shape of the value.
    const std::string unknown = ZOLTWebSecrets::TokenHash("no worker's token");
    Queue(fixture, 1);

    GameRc game;
    for (const std::string* hash : {&unknown, &gone}) {
        EXPECT_EQ(ZOLTStore::ClaimGameAs(store, *hash, 30, game), ZOLTStore::CLAIM_REFUSED);
        EXPECT_NE(ZOLTStore::LastError(store).find("unknown or disabled"), std::string::npos);
    }
    // A refusal must leave no trace: the one game is still QUEUED for the next worker.
    uint64_t queued = 0;
    ASSERT_TRUE(ZOLTStore::CountGames(store, ZOLTStore::QUEUED, queued));
    EXPECT_EQ(queued, 1u) << "a refused worker claims nothing";

    ASSERT_EQ(ZOLTStore::ClaimGameAs(store, east, 30, game), ZOLTStore::CLAIMED) << ZOLTStore::LastError(store);
    EXPECT_EQ(game.worker, "east");
    // The time is asked of the database, as this process's clock may differ from a PostgreSQL
    // server's. It is read just after the claim, hence the two seconds of tolerance.
    int64_t now = 0;
    ASSERT_TRUE(ZOLTStore::DatabaseNow(store, now));
    EXPECT_NEAR(double(game.leaseUntil), double(now + 30), 2.0) << "the lease runs by the database's clock";

    // Every write for a claim the worker does not hold is refused, and the game runs on as it was.
    struct RefusedRc {
        const char* who;
        const std::string* hash;
        uint32_t attempt;
        ZOLTStore::FinishEn refusal;
    };
    // A claim is the worker together with the attempt. The last row has the right worker and the
    // wrong attempt, which is what a worker would send that had lost a game and later got it back.
    const RefusedRc refused[] = {
        {"an unknown worker", &unknown, game.attempt, ZOLTStore::NOT_A_WORKER},
        {"a disabled worker", &gone, game.attempt, ZOLTStore::NOT_A_WORKER},
        {"another worker", &west, game.attempt, ZOLTStore::OTHER_CLAIM},
        {"the worker, for another claim", &east, game.attempt + 1, ZOLTStore::OTHER_CLAIM},
    };
    for (const RefusedRc& c : refused) {
        SCOPED_TRACE(c.who);
        // Had this renewal gone through, the lease would end some 300 seconds from now and not 30,
        // and the comparison of leaseUntil below would show it.
        EXPECT_EQ(ZOLTStore::RenewLeaseAs(store, *c.hash, game.id, c.attempt, 300), c.refusal);
        EXPECT_EQ(ZOLTStore::FinishGameAs(store, *c.hash, game.id, c.attempt, WhiteWins(), KEEP), c.refusal);
        EXPECT_EQ(ZOLTStore::VoidGameAs(store, *c.hash, game.id, c.attempt, "why", "", ""), c.refusal);
        GameRc running;
        ASSERT_TRUE(ZOLTStore::FindGame(store, game.id, running));
        EXPECT_EQ(running.state, ZOLTStore::RUNNING);
        EXPECT_EQ(running.leaseUntil, game.leaseUntil);
    }
    // FINISHED is the answer for success here too, although the game runs on: renewing, finishing
    // and voiding share one set of answers.
    EXPECT_EQ(ZOLTStore::RenewLeaseAs(store, east, game.id, game.attempt, 90), ZOLTStore::FINISHED);
    GameRc renewed;
    ASSERT_TRUE(ZOLTStore::FindGame(store, game.id, renewed));
    EXPECT_NEAR(double(renewed.leaseUntil), double(now + 90), 2.0);

    // The lease runs out: another worker plays it, and the first one's late result is refused.
    ASSERT_EQ(ZOLTStore::RequeueExpired(store, now + 1000), 1u);
    // The expiry above is asked for with a time 1000 seconds ahead, well past the 90 of the
    // renewed lease, so the test need not wait for it.
    GameRc again;
    ASSERT_EQ(ZOLTStore::ClaimGameAs(store, west, 30, again), ZOLTStore::CLAIMED);
    EXPECT_EQ(again.id, game.id);
    // East still holds its old attempt number while the game runs for west. The order matters: the
    // same call gives OTHER_CLAIM now and ALREADY_FINISHED once west has finished.
    EXPECT_EQ(ZOLTStore::FinishGameAs(store, east, game.id, game.attempt, WhiteWins(), KEEP), ZOLTStore::OTHER_CLAIM);
    EXPECT_EQ(ZOLTStore::RenewLeaseAs(store, east, game.id, game.attempt, 30), ZOLTStore::OTHER_CLAIM);
    EXPECT_EQ(ZOLTStore::FinishGameAs(store, west, again.id, again.attempt, WhiteWins(), KEEP), ZOLTStore::FINISHED);
    EXPECT_EQ(ZOLTStore::FinishGameAs(store, east, game.id, game.attempt, WhiteWins(), KEEP),
              ZOLTStore::ALREADY_FINISHED);
    EXPECT_EQ(ZOLTStore::RenewLeaseAs(store, west, again.id, again.attempt, 30), ZOLTStore::ALREADY_FINISHED)
        << "a renewal of a finished game is refused: its child would be ended";

    // A new token for a worker: the old one no longer claims.
    Queue(fixture, 2);
    // Setting a worker that exists replaces its token hash, so east is the old hash from here on
    // and eastAgain the valid one.
    const std::string eastAgain = Worker(store, "east");
    EXPECT_EQ(ZOLTStore::ClaimGameAs(store, east, 30, game), ZOLTStore::CLAIM_REFUSED);
    EXPECT_EQ(ZOLTStore::ClaimGameAs(store, eastAgain, 30, game), ZOLTStore::CLAIMED);
}

TEST_P(LadderWork, TwoGamesOfAVersionEndingAtOnceEachRateFromTheOthersResult) {
    StoreFixtureRc fixture(database);
    ASSERT_NE(fixture.store, nullptr) << fixture.error;
    StoreRc* store = fixture.store;
    EnterLeague(fixture);
    const std::string east = Worker(store, "east"), west = Worker(store, "west");
    Queue(fixture, 1);
    Queue(fixture, 2);
    GameRc first, second;
    ASSERT_EQ(ZOLTStore::ClaimGameAs(store, east, 30, first), ZOLTStore::CLAIMED);
    ASSERT_EQ(ZOLTStore::ClaimGameAs(store, west, 30, second), ZOLTStore::CLAIMED);
    // Both played at once; each finish is given the ratings as they are when it is written.
    std::vector<std::pair<double, double>> given;
    // Notes the ratings it is given and moves each by one, so that the order of the finishes can
    // be read from the numbers.
    const ZOLTStore::RateFn rate = [&given](ZOLTStore::RatingRc& white, ZOLTStore::RatingRc& black, int32_t winner) {
        EXPECT_EQ(winner, 0);
        given.push_back({white.mu, black.mu});
        white.mu += 1;
        black.mu -= 1;
    };
    // The game claimed second ends first: what counts is the order of the finishes, not that of
    // the claims.
    ASSERT_EQ(ZOLTStore::FinishGameAs(store, west, second.id, second.attempt, WhiteWins(), rate), ZOLTStore::FINISHED);
    ASSERT_EQ(ZOLTStore::FinishGameAs(store, east, first.id, first.attempt, WhiteWins(), rate), ZOLTStore::FINISHED);
    ASSERT_EQ(given.size(), 2u);
    EXPECT_DOUBLE_EQ(given[0].first, ZOLTStore::START_MU);
    EXPECT_DOUBLE_EQ(given[1].first, ZOLTStore::START_MU + 1) << "the second finish rates from the first's rating";
    EXPECT_DOUBLE_EQ(given[1].second, ZOLTStore::START_MU - 1);
    ZOLTStore::VersionRc white;
    ASSERT_TRUE(ZOLTStore::FindVersion(store, fixture.versions[0], white));
    // Two steps of one from START_MU. Ratings taken at the time of the claim would give START_MU +
    // 1 here, with the first finish overwritten by the second.
    EXPECT_DOUBLE_EQ(white.mu, ZOLTStore::START_MU + 2);
    EXPECT_EQ(white.games, 2u);
}

TEST_P(LadderWork, AServerStartingAgainLeavesAWorkersGameToItsLease) {
    StoreFixtureRc fixture(database);
    ASSERT_NE(fixture.store, nullptr) << fixture.error;
    EnterLeague(fixture);
    // Two claims under different names: east is a worker by itself, and SERVER_WORKER is the name
    // under which the server plays its own games.
    const std::string east = Worker(fixture.store, "east"), server = Worker(fixture.store, ZOLTStore::SERVER_WORKER);
    Queue(fixture, 1);
    Queue(fixture, 2);
    GameRc worker, served;
    ASSERT_EQ(ZOLTStore::ClaimGameAs(fixture.store, east, 30, worker), ZOLTStore::CLAIMED);
    ASSERT_EQ(ZOLTStore::ClaimGameAs(fixture.store, server, 30, served), ZOLTStore::CLAIMED);
    // The store is closed and opened again as SERVER to stand for a restart. Opening in that role
    // is what requeues games; the fixture's first store was opened as a WORKER.
    ZOLTStore::Close(fixture.store);
    fixture.store = ZOLTStore::Open(database, ZOLTStore::SERVER, fixture.error);
    ASSERT_NE(fixture.store, nullptr) << fixture.error;
    EXPECT_EQ(ZOLTStore::RequeuedAtOpen(fixture.store), 1u) << "the server's own game, which died with it";
    GameRc now;
    ASSERT_TRUE(ZOLTStore::FindGame(fixture.store, worker.id, now));
    EXPECT_EQ(now.state, ZOLTStore::RUNNING) << "the worker plays on";
    // The claim outlives the restart: the same hash and attempt still finish the game.
    EXPECT_EQ(ZOLTStore::FinishGameAs(fixture.store, east, worker.id, worker.attempt, WhiteWins(), KEEP),
              ZOLTStore::FINISHED);
}

// ---- A server and its workers

std::string MakeToken(const FolderRc& folder, const std::string& database, const std::string& name) {
    // The command prints the worker's token on its standard output, which goes into the file as it
    // is. The database is quoted because the arguments are given as one string.
    const ProgramRun::RunRc made =
        ProgramRun::RunProgram("zolt-ladder", "worker " + name + " --db " + Quoted(database));
    EXPECT_EQ(made.status, 0) << made.err;
    const std::string file = folder / (name + ".token");
    std::ofstream(file) << made.out;
    return file;
}

void StartWorker(LadderRc& worker, const FolderRc& folder, const std::string& database, const std::string& name,
                 const std::string& tokenFile, const char* clockOffset = nullptr) {
    // Each worker has one core and a cache folder of its own. The lease of 3 seconds is short so
    // that a killed worker's games are soon free again, and it is the figure ExpectLeasesRight is
    // called with. The nullptr leaves ZOLT_BWRAP as it is.
    StartProgram(worker, folder,
                 {"work", "--db", database, "--token-file", tokenFile, "--cores", "1", "--cache",
                  folder / ("cache-" + name), "--lease-seconds", "3"},
                 nullptr, clockOffset);
}

std::string TokenHashOf(const std::string& tokenFile) {
    // The newline after the token is not part of it: hashed along with it, the value would match
    // no worker.
    std::string token = ProgramRun::Slurp(tokenFile);
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    return ZOLTWebSecrets::TokenHash(token);
}

// The leases of the running games, by the database's clock: none past the
// lease the workers ask for, none long over.
void ExpectLeasesRight(const std::string& database, int64_t leaseSeconds) {
    std::string error;
    StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
    ASSERT_NE(store, nullptr) << error;
    int64_t now = 0;
    ASSERT_TRUE(ZOLTStore::DatabaseNow(store, now));
    // Closed before the games are read, as AllGames opens a store of its own.
    ZOLTStore::Close(store);
    for (const GameRc& game : AllGames(database)) {
        if (game.state != ZOLTStore::RUNNING) continue;
        // The time was read before the games, so a lease given in between may end slightly later
        // than now + leaseSeconds: one second is allowed for that. Below, two seconds are allowed
        // for a lease that has just run out and is not requeued yet.
        EXPECT_LE(game.leaseUntil, now + leaseSeconds + 1) << "game " << game.id << " of " << game.worker;
        EXPECT_GE(game.leaseUntil, now - 2) << "game " << game.id << " of " << game.worker;
    }
}

TEST_P(LadderWork, TwoWorkersWithClocksFarOffPlayTheDemosGamesEachOnce) {
    LadderRc server;
    // With no cores the server only queues games and plays none, so each finished game must come
    // from one of the workers.
    Start(server, folder, Served({"--demo", "--cores", "0", "--arenas", "small", "--queue-ahead", "6"}));
    START_SERVING(server);
    LadderRc ahead, behind;
    // A day ahead, and the other a day behind: 24 * 3600 = 86400 seconds. A lease reckoned by the
    // worker's clock would end a day too late for the one and be long over for the other.
    StartWorker(ahead, folder, database, "ahead", MakeToken(folder, database, "ahead"), "86400");
    StartWorker(behind, folder, database, "behind", MakeToken(folder, database, "behind"), "-86400");
    START_WORKING(ahead);
    START_WORKING(behind);
    const auto deadline = std::chrono::steady_clock::now() + Deadlines::Of(std::chrono::milliseconds(120000));
    while (ReadGames(database).done.size() < 40 && std::chrono::steady_clock::now() < deadline) {
        // Checked on every round while games are running, since a wrong lease is visible only as
        // long as its game runs.
        ExpectLeasesRight(database, 3);
        std::this_thread::sleep_for(100ms);
    }
    // Everything is stopped before the games are read, so the counts below cannot change between
    // one read and the next.
    EXPECT_EQ(Stop(ahead), 0) << ProgramRun::Slurp(ahead.err);
    EXPECT_EQ(Stop(behind), 0) << ProgramRun::Slurp(behind.err);
    EXPECT_EQ(Stop(server), 0) << ProgramRun::Slurp(server.err);
    const GamesRc games = ReadGames(database);
    ASSERT_GE(games.done.size(), 40u) << ProgramRun::Slurp(server.err);
    std::map<std::string, size_t> byWorker;
    for (const auto& [id, game] : games.done) byWorker[game.worker]++;
    // The [] adds a missing name with 0, so a worker without games fails here and not at the size.
    // The size of 2 then shows that no third name has played.
    EXPECT_GT(byWorker["ahead"], 0u);
    EXPECT_GT(byWorker["behind"], 0u);
    EXPECT_EQ(byWorker.size(), 2u) << "the server played none";
    ExpectCountedOnce(database);
}

TEST_P(LadderWork, AKilledWorkersGameIsPlayedAgainByAnotherAndItsLateResultRefused) {
    LadderRc server;
    // The usual workerless server, here with two arenas in place of one.
    Start(server, folder, Served({"--demo", "--cores", "0", "--arenas", "small,mid"}));
    START_SERVING(server);
    const std::string killedToken = MakeToken(folder, database, "killed");
    LadderRc killed, other;
    StartWorker(killed, folder, database, "killed", killedToken);
    START_WORKING(killed);
    // Some finished games first, so that the worker is well under way when it is killed.
    ASSERT_TRUE(WaitGames(database, 5)) << ProgramRun::Slurp(killed.err);
    // Killed while it holds claims: games under way, and one claimed ahead.
    std::vector<GameRc> held;
    const auto deadline = std::chrono::steady_clock::now() + Deadlines::Of(20000ms);
    // Polled without a pause, as a game may be RUNNING for a short time only. All games held in
    // the round that finds one are taken.
    while (held.empty() && std::chrono::steady_clock::now() < deadline)
        for (const GameRc& game : AllGames(database))
            if (game.state == ZOLTStore::RUNNING && game.worker == "killed") held.push_back(game);
    // Stop gives the negative signal number for a process that a signal ended, so -SIGKILL shows
    // that the worker had no chance to give its claims back.
    EXPECT_EQ(Stop(killed, SIGKILL), -SIGKILL);
    ASSERT_FALSE(held.empty()) << "the worker held a game at the kill";

    StartWorker(other, folder, database, "other", MakeToken(folder, database, "other"));
    START_WORKING(other);
    bool replayed = false;
    // The other worker cannot take the held games at once: their leases of 3 seconds have to run
    // out first, and then they must be queued and played.
    const auto until = std::chrono::steady_clock::now() + Deadlines::Of(std::chrono::milliseconds(60000));
    while (!replayed && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(100ms);
        const GamesRc games = ReadGames(database);
        // Starts as true in each round and stays so only if every held game is done; one still
        // missing sends the loop round again.
        replayed = true;
        for (const GameRc& game : held) replayed = replayed && games.done.count(game.id) == 1;
    }
    ASSERT_TRUE(replayed) << ProgramRun::Slurp(other.err);
    const GamesRc games = ReadGames(database);
    for (const GameRc& game : held) {
        const GameRc& done = games.done.at(game.id);
        EXPECT_EQ(done.worker, "other") << "game " << game.id;
        // A new claim raises the attempt, which is what makes the killed worker's old claim
        // recognizable as old.
        EXPECT_GT(done.attempt, game.attempt) << "game " << game.id;
    }
    // The killed worker's result, come late for its old claim: refused, counted for no one.
    std::string error;
    StoreRc* store = ZOLTStore::Open(database, ZOLTStore::WORKER, error);
    ASSERT_NE(store, nullptr) << error;
    for (const GameRc& game : held) {
        // Tried with the killed worker's real token and its old attempt. Which refusal comes back
        // is left open; what matters is that neither a result nor a void is accepted.
        EXPECT_NE(ZOLTStore::FinishGameAs(store, TokenHashOf(killedToken), game.id, game.attempt, WhiteWins(), KEEP),
                  ZOLTStore::FINISHED)
            << "game " << game.id;
        EXPECT_NE(ZOLTStore::VoidGameAs(store, TokenHashOf(killedToken), game.id, game.attempt, "late", "", ""),
                  ZOLTStore::FINISHED);
    }
    ZOLTStore::Close(store);
    EXPECT_EQ(Stop(other), 0);
    EXPECT_EQ(Stop(server), 0);
    ExpectCountedOnce(database);
}

TEST_P(LadderWork, AWorkerNotKnownToTheLadderIsRefusedAtStartAndClaimsNothing) {
    LadderRc server;
    Start(server, folder, Served({"--demo", "--cores", "0", "--arenas", "small"}));
    START_SERVING(server);
    const std::string disabledToken = MakeToken(folder, database, "retired");
    // The token was written to its file while the worker was still enabled, so the case below uses
    // a genuine token whose worker has been disabled since.
    const ProgramRun::RunRc disabled =
        ProgramRun::RunProgram("zolt-ladder", "worker retired --disable --db " + Quoted(database));
    ASSERT_EQ(disabled.status, 0) << disabled.err;
    EXPECT_TRUE(disabled.out.empty()) << "no token is shown for a disabled worker";
    const std::string unknown = folder / "unknown.token";
    // Of the right form but never given to the store, unlike the junk below, which is no token at
    // all: the two are refused with different words.
    std::ofstream(unknown) << ZOLTWebSecrets::NewToken() << "\n";
    const std::string junk = folder / "junk.token";
    std::ofstream(junk) << "not a token\n";
    struct CaseRc {
        const char* what;
        std::string tokenFile;
        const char* said;
    };
    const CaseRc cases[] = {
        {"an unknown token", unknown, "knows no enabled worker"},
        {"a disabled worker's token", disabledToken, "knows no enabled worker"},
        {"no token at all", junk, "no worker's token"},
        {"no token file", folder / "missing.token", "no worker's token"},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.what);
        LadderRc worker;
        StartWorker(worker, folder, database, "refused", c.tokenFile);
        int status = 0;
        // Waits for the program to end by itself, as a refused worker must not stay and try again.
        // The pid is then set to -1, because the destructor would otherwise signal a process that
        // has already been reaped.
        waitpid(worker.pid, &status, 0);
        worker.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
        EXPECT_NE(ProgramRun::Slurp(worker.err).find(c.said), std::string::npos) << ProgramRun::Slurp(worker.err);
    }
    // The server has no cores, so only one of the refused workers could have moved a game out of
    // QUEUED.
    for (const GameRc& game : AllGames(database)) EXPECT_EQ(game.state, ZOLTStore::QUEUED) << "game " << game.id;
    const ProgramRun::RunRc serverName = ProgramRun::RunProgram("zolt-ladder", "worker serve --db " + Quoted(database));
    EXPECT_EQ(serverName.status, 2) << "the server's own name is not a worker's";
    EXPECT_EQ(Stop(server), 0);
}

std::string DigestOf(const std::string& bytes) {
    // The digest comes with a prefix and a colon, while a version's sha256 is the part after it.
    // Without a colon find gives npos, and npos + 1 is 0, so the whole string would be returned.
    const std::string digest = ZOLTModules::BytesDigest(bytes);
    return digest.substr(digest.find(':') + 1);
}

TEST_P(LadderWork, TeamBytesWhoseDigestDoesNotMatchAreNotPlayed) {
    int64_t forged = 0;
    // Sixty-four characters like a real digest, but not that of the bytes stored with it below.
    const std::string forgedDigest(64, 'f');
    {
        std::string error;
        StoreRc* store = ZOLTStore::Open(database, ZOLTStore::WORKER, error);
        ASSERT_NE(store, nullptr) << error;
        ZOLTStore::EntrantRc entrant;
        entrant.name = "mallory";
        ASSERT_TRUE(ZOLTStore::CreateEntrant(store, entrant));
        ZOLTStore::TeamRc team;
        team.entrant = entrant.id;
        team.name = "forged";
        ASSERT_TRUE(ZOLTStore::CreateTeam(store, team));
        ZOLTStore::VersionRc version;
        version.team = team.id;
        version.sha256 = forgedDigest; // not the bytes' own
        version.kind = ZOLTStore::PYTHON;
        version.command = "python3 team.py";
        // Entered as QUALIFIED, so the server pairs it like any other version and the mismatch is
        // left for the worker to find.
        version.status = ZOLTStore::QUALIFIED;
        ASSERT_TRUE(ZOLTStore::CreateVersion(store, version, "print('not what was qualified')\n"));
        forged = version.id;
        // The version is stored before the server starts, so that it is in the field from the
        // first pairing on.
        ZOLTStore::Close(store);
    }
    LadderRc server;
    // Queued well ahead: the forged version, whose games never count, takes no more than its share.
    Start(server, folder, Served({"--demo", "--cores", "0", "--arenas", "small", "--queue-ahead", "8"}));
    START_SERVING(server);
    // A cached file of the Python starter kit, damaged: it is not used, but fetched again.
    const std::string cache = folder / "cache-digest";
    std::string kitDigest;
    int64_t kit = 0;
    {
        std::string error;
        StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
        ASSERT_NE(store, nullptr) << error;
        ZOLTStore::TeamRc team;
        ASSERT_TRUE(ZOLTStore::FindTeamByName(store, "python-starter", team));
        std::vector<ZOLTStore::VersionRc> versions;
        ASSERT_TRUE(ZOLTStore::ListVersions(store, team.id, versions));
        ASSERT_FALSE(versions.empty());
        // The id finds the kit's games later, and the digest is the name of its file in the cache.
        kit = versions[0].id;
        kitDigest = versions[0].sha256;
        ZOLTStore::Close(store);
    }
    std::filesystem::create_directories(cache);
    // Put there before the worker starts, under the name by which the worker will look for the
    // kit. The folder must be the one StartWorker makes from the name "digest", or the worker
    // would never see the file.
    std::ofstream(cache + "/" + kitDigest) << "print('a team put in the cache by someone else')\n";
    LadderRc worker;
    StartWorker(worker, folder, database, "digest", MakeToken(folder, database, "digest"));
    START_WORKING(worker);
    size_t kitGames = 0, forgedVoid = 0;
    const auto deadline = std::chrono::steady_clock::now() + Deadlines::Of(std::chrono::milliseconds(120000));
    while ((kitGames < 2 || forgedVoid < 2) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        // Each round counts over all games again, so both counts have to start from 0.
        kitGames = forgedVoid = 0;
        for (const GameRc& game : AllGames(database)) {
            const bool hasKit = game.white == kit || game.black == kit;
            const bool hasForged = game.white == forged || game.black == forged;
            // A game between the kit and the forged version is left out, as it cannot be DONE and
            // says nothing about the kit's bytes.
            kitGames += hasKit && !hasForged && game.state == ZOLTStore::DONE;
            if (hasForged) {
                EXPECT_NE(game.state, ZOLTStore::DONE) << "game " << game.id << " played forged bytes";
                if (game.state == ZOLTStore::VOID) {
                    forgedVoid++;
                    // The reason is checked too: a game void for some other cause must not pass
                    // for one refused because of its bytes.
                    EXPECT_NE(game.failure.find("do not match its digest"), std::string::npos) << game.failure;
                }
            }
        }
    }
    EXPECT_EQ(Stop(worker), 0) << ProgramRun::Slurp(worker.err);
    EXPECT_EQ(Stop(server), 0);
    EXPECT_GE(kitGames, 2u) << "the kit played, from its bytes fetched again";
    EXPECT_GE(forgedVoid, 2u) << "the forged version's games are void";
    // The damaged file is gone: what now lies under the digest's name has that digest, so the
    // worker has replaced it.
    EXPECT_EQ(DigestOf(ProgramRun::Slurp(cache + "/" + kitDigest)), kitDigest);
    EXPECT_FALSE(std::filesystem::exists(cache + "/" + forgedDigest)) << "forged bytes are not kept";
    // The void games must not show in the counts either: games, wins and ratings still have to
    // agree with the DONE games alone.
    ExpectCountedOnce(database);
}

} // namespace
