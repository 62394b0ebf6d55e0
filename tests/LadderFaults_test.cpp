// A ladder on PostgreSQL whose database goes away: the store's lost
// connection made again (and a server's lock, or its stop when another took
// it), PostgreSQL itself killed with kill -9 and started again while a
// server and two workers play, the server killed while its workers play on,
// and a worker's network to the database cut for a while. After each, every
// game has one result and the standings are what the games give.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "Deadlines.h"
#include "LadderRun.h"
#include "PostgresServer.h"
#include "ProgramRun.h"
#include "RequiredEnvironment.h"
#include "ZOLTStore.h"
#include "ZOLTWebSecrets.h"

namespace {

using namespace LadderRun;
using namespace std::chrono_literals;
using ZOLTStore::GameRc;
using ZOLTStore::StoreRc;

// Kept as text because two tests splice it into a `SELECT pg_advisory_lock(...)` statement. It
// must be the very key the store locks with: under another key the outside session's lock would
// conflict with nothing, and both lock-taken tests would run to their deadlines and fail.
constexpr const char* SERVER_LOCK_KEY = "8822268034469945700"; // the store's, as the store takes it

// A database of its own on the tests' shared server, dropped at the end.
struct DatabaseRc {
    // Declared before `uri`, since members are initialised in order and NewDatabase writes the
    // reason for a failure into this string.
    std::string why;
    std::string uri = PostgresServer::NewDatabase(why);
    ~DatabaseRc() {
        // An empty uri means no database was made, so there is nothing to drop. Tests declare this
        // object first, so it is destroyed after the folder and programs declared later.
        if (!uri.empty()) PostgresServer::DropDatabase(uri);
    }
};

// Runs a program without a shell, in the network namespace `netns` when
// named; its exit status.
int Run(const std::vector<std::string>& args, const std::string& netns = std::string()) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    // A failed fork gives -1, the same value as a program ended by a signal, so callers need only
    // compare with 0.
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!netns.empty()) {
            // `ip netns add` leaves a handle for each namespace under this directory. Only the
            // child enters it, so the test process itself stays in the host's network, and
            // O_CLOEXEC keeps the handle out of the program that is run. Status 126 tells a
            // failure here from 127, a program that could not be started.
            const int fd = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(126);
        }
        // Input and ordinary output go nowhere, but stderr is left alone, so a message from a
        // failing `ip` or `nft` still shows in the test's output.
        const int quiet = open("/dev/null", O_RDWR);
        if (quiet >= 0) {
            dup2(quiet, STDIN_FILENO);
            dup2(quiet, STDOUT_FILENO);
        }
        // exec wants a null-terminated array of mutable pointers. They point into `args`, which
        // stays alive in the child until the program replaces it; execvp searches PATH, so bare
        // names such as `ip` work.
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit, not exit: the child is a copy of the test process and must not run its exit
        // handlers or static destructors.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait. Without the retry the child would be left unreaped and the
    // initial status 0 would read as success.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Registers the worker with `zolt-ladder worker`, whose standard output is the token, and saves
// that for `--token-file`. A failed run is recorded as a test failure, yet the path is still
// returned.
std::string MakeToken(const FolderRc& folder, const std::string& database, const std::string& name) {
    const ProgramRun::RunRc made = ProgramRun::RunProgram("zolt-ladder", "worker " + name + " --db " + database);
    EXPECT_EQ(made.status, 0) << made.err;
    const std::string file = folder / (name + ".token");
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // worker is started on it.
    std::ofstream(file) << made.out;
    return file;
}

// Gives the hash under which FinishGameAs knows a worker. Trailing line ends are stripped first,
// because they belong to the file and not to the token: "abc\n" is hashed as "abc".
std::string TokenHashOf(const std::string& tokenFile) {
    std::string token = ProgramRun::Slurp(tokenFile);
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    return ZOLTWebSecrets::TokenHash(token);
}

// zolt-ladder work, in the network namespace `netns` when named.
void StartWorker(LadderRc& worker, const FolderRc& folder, const std::string& database, const std::string& name,
                 const std::string& tokenFile, const std::string& netns = std::string()) {
    // The first word is the program's path, used both as argv[0] and for execv, which does not
    // search PATH. The short lease of 3 seconds lets the games of a worker that went silent be
    // claimed by another well within the cut, which lasts at least 15.
    std::vector<std::string> words = {Program(),         "work",    "--db", database,  "--token-file",
                                      tokenFile,         "--cores", "1",    "--cache", folder / ("cache-" + name),
                                      "--lease-seconds", "3"};
    // The random number keeps the output of two starts of one worker in a folder apart. The error
    // file's name is built on it: out-east-5.txt goes with out-east-5.txt.err.
    worker.out = folder / ("out-" + name + "-" + std::to_string(std::rand()) + ".txt");
    worker.err = worker.out + ".err";
    // Must come before the fork: the child's freopen flushes the old stdout, so text still
    // buffered here would be written twice.
    std::fflush(nullptr);
    worker.pid = fork();
    // ASSERT returns from this function only, so a caller carries on after a failed fork and fails
    // at its next check of the worker.
    ASSERT_GE(worker.pid, 0);
    if (worker.pid == 0) {
        if (!netns.empty()) {
            const int fd = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) _exit(126);
        }
        // Done after the namespace is entered, so a failure to enter leaves these files unmade.
        // The worker inherits the redirected streams, and the tests read its messages back from
        // `worker.err`.
        freopen(worker.out.c_str(), "w", stdout);
        freopen(worker.err.c_str(), "w", stderr);
        freopen("/dev/null", "r", stdin);
        std::vector<char*> argv;
        // `words` is a local, non-const vector, so its characters can be handed to execv without a
        // cast.
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

// waitpid with WNOHANG gives 0 while the child lives. If it has ended, this call reaps it and
// drops its status, so no later wait can learn it. The test on pid matters because waitpid(-1)
// would ask about any child.
bool IsRunning(LadderRc& program) { return program.pid > 0 && waitpid(program.pid, nullptr, WNOHANG) == 0; }

// Counts finished games alone; one the worker is still playing adds nothing. Each comparison adds
// 0 or 1.
size_t DoneBy(const GamesRc& games, const std::string& worker) {
    size_t done = 0;
    for (const auto& [id, game] : games.done) done += game.worker == worker;
    return done;
}

// Waits until `enough` says yes of the games, or the deadline.
template <typename EnoughFn> bool WaitFor(const std::string& database, uint32_t seconds, EnoughFn enough) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Deadlines::Seconds(seconds));
    while (std::chrono::steady_clock::now() < deadline) {
        // Each pass reads the games afresh, so `enough` judges one snapshot. Counts of finished
        // games suit this well, as they do not fall back; a state that comes and goes between two
        // reads can be missed.
        if (enough(ReadGames(database))) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// What was done before stays done, as it was.
void ExpectKept(const GamesRc& before, const GamesRc& after) {
    // Only the games in `before` are looked up, so `after` may hold more. The attempt is compared
    // as well as the winner: a game finished on attempt 1 that shows attempt 2 later was played
    // again, even if the same side won.
    for (const auto& [id, game] : before.done) {
        // An ASSERT, because `at` below would throw for a game that is not there.
        ASSERT_EQ(after.done.count(id), 1u) << "game " << id << " was lost";
        EXPECT_EQ(after.done.at(id).winner, game.winner) << "game " << id;
        EXPECT_EQ(after.done.at(id).attempt, game.attempt) << "game " << id;
    }
}

// The server's session ended at the database server, as a cut or a restart
// would end it: every session of the database but the one asking.
std::string EndSessions(const std::string& database) {
    // Wrapping the call in count() gives one row with the number of sessions ended, so "1\n" means
    // exactly one. The asking session is left out, as it has to live to send the answer.
    return PostgresServer::Sql(database, "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                         "WHERE datname = current_database() AND pid <> pg_backend_pid()");
}

// ---- The store

TEST(LadderFaults, AStoreWhoseConnectionWasLostFailsThatCallAndComesBackAtALaterOne) {
    DatabaseRc database;
    if (database.uri.empty()) ZOLT_SKIP_WITHOUT(database.why);
    // Both modes run on the same database, one after the other. The server also has a lock to win
    // back, the worker only its connection.
    for (const ZOLTStore::ModeEn mode : {ZOLTStore::SERVER, ZOLTStore::WORKER}) {
        SCOPED_TRACE(mode == ZOLTStore::SERVER ? "a server" : "a worker");
        std::string error;
        StoreRc* store = ZOLTStore::Open(database.uri, mode, error);
        ASSERT_NE(store, nullptr) << error;
        ZOLTStore::EntrantRc entrant;
        // A name for each mode, as the first pass's entrants are still in the database during the
        // second.
        entrant.name = mode == ZOLTStore::SERVER ? "before" : "worker's";
        ASSERT_TRUE(ZOLTStore::CreateEntrant(store, entrant)) << ZOLTStore::LastError(store);
        // Exactly one session: the store's own, and nothing else connected that could blur the
        // result.
        ASSERT_EQ(EndSessions(database.uri), "1\n");

        ZOLTStore::EntrantRc found;
        // The first call after the loss has to fail and say why, and not connect again unseen: the
        // caller must learn that its work did not go through.
        EXPECT_FALSE(ZOLTStore::FindEntrantByName(store, entrant.name, found));
        EXPECT_NE(ZOLTStore::LastError(store).find("the connection to the database server was lost"), std::string::npos)
            << ZOLTStore::LastError(store);
        // Later calls connect again, a second after the last try at the soonest.
        bool back = false;
        const auto deadline = std::chrono::steady_clock::now() + Deadlines::Of(10000ms);
        // Polling every 100 ms is quicker than the store's one try a second, so several calls may
        // fail before one succeeds. Only never coming back within the deadline is a failure.
        while (!back && std::chrono::steady_clock::now() < deadline) {
            back = ZOLTStore::FindEntrantByName(store, entrant.name, found);
            if (!back) std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(back) << ZOLTStore::LastError(store);
        // The same id shows that the store came back to the same database and its data.
        EXPECT_EQ(found.id, entrant.id);
        // Its statements prepared again on the new connection, used again and again.
        ZOLTStore::EntrantRc again;
        // A write and two reads follow, so more than one statement runs on the new connection, and
        // the lookup runs twice.
        again.name = entrant.name + " again";
        EXPECT_TRUE(ZOLTStore::CreateEntrant(store, again)) << ZOLTStore::LastError(store);
        EXPECT_TRUE(ZOLTStore::FindEntrantByName(store, entrant.name, found));
        EXPECT_TRUE(ZOLTStore::FindEntrantByName(store, again.name, found));
        EXPECT_TRUE(ZOLTStore::LockLost(store).empty());
        if (mode == ZOLTStore::SERVER) {
            // PostgreSQL's advisory locks belong to a session, so the lock went with the old
            // connection. A second server being refused proves that the new session holds it
            // again.
            StoreRc* second = ZOLTStore::Open(database.uri, ZOLTStore::SERVER, error);
            EXPECT_EQ(second, nullptr) << "the server's lock was taken again with its connection";
            EXPECT_NE(error.find("another zolt-ladder serves this database"), std::string::npos) << error;
            ZOLTStore::Close(second);
        }
        ZOLTStore::Close(store);
    }
}

TEST(LadderFaults, AServersStoreThatFindsItsLockTakenOnComingBackDoesNoMore) {
    DatabaseRc database;
    if (database.uri.empty()) ZOLT_SKIP_WITHOUT(database.why);
    std::string error;
    StoreRc* store = ZOLTStore::Open(database.uri, ZOLTStore::SERVER, error);
    ASSERT_NE(store, nullptr) << error;
    // Another program takes the lock while the server's connection is away.
    PGconn* other = PQconnectdb(database.uri.c_str());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
    // The store's session ends, and its advisory lock with it. This connection leaves itself out,
    // since it takes the lock next.
    PQclear(PQexec(other, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                          "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    const std::string take = std::string("SELECT pg_advisory_lock(") + SERVER_LOCK_KEY + ")";
    // pg_advisory_lock waits until the lock is free, so a return means the old session has let go.
    // The test calls the store at no point between the cut and here, so the store has had no
    // occasion to connect first.
    PGresult* taken = PQexec(other, take.c_str());
    ASSERT_EQ(PQresultStatus(taken), PGRES_TUPLES_OK) << PQerrorMessage(other);
    PQclear(taken);

    ZOLTStore::EntrantRc found;
    const auto deadline = std::chrono::steady_clock::now() + Deadlines::Of(10000ms);
    // Each lookup gives the store a chance to connect and find the lock held. The lookups are
    // expected to fail throughout; the loop ends once LockLost gives a reason.
    while (ZOLTStore::LockLost(store).empty() && std::chrono::steady_clock::now() < deadline) {
        EXPECT_FALSE(ZOLTStore::FindEntrantByName(store, "anyone", found));
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(ZOLTStore::LockLost(store).find("another zolt-ladder serves it now"), std::string::npos)
        << ZOLTStore::LastError(store);
    // Not even once the other lets go: one server on a database, and this one gave way.
    PQfinish(other);
    // Longer than the second between two tries, so a store that still meant to come back would
    // have had its chance by now.
    std::this_thread::sleep_for(1500ms);
    ZOLTStore::EntrantRc entrant;
    entrant.name = "after";
    EXPECT_FALSE(ZOLTStore::CreateEntrant(store, entrant));
    EXPECT_NE(ZOLTStore::LastError(store).find("another zolt-ladder serves it now"), std::string::npos)
        << ZOLTStore::LastError(store);
    ZOLTStore::Close(store);
    // A reader looks from a fresh connection, so the answer comes from the database and not from
    // the store that gave way.
    StoreRc* reader = ZOLTStore::Open(database.uri, ZOLTStore::READER, error);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_FALSE(ZOLTStore::FindEntrantByName(reader, "after", found)) << "nothing was written";
    ZOLTStore::Close(reader);
}

// ---- A server and its workers

std::vector<std::string> ServeArgs(const FolderRc& folder, const std::string& database) {
    // With `--cores 0` the server has no cores to play on, so the finished games these tests wait
    // for come from the workers. Games queued ahead leave the workers something to claim while the
    // server is dead. The same arguments serve a restart, which then finds the same database and
    // files.
    return {"--db",  database,        "--files", folder / "files",       "--demo", "--cores", "0", "--arenas",
            "small", "--queue-ahead", "40",      "--queued-per-version", "20"};
}

TEST(LadderFaults, APostgresqlKilledAndStartedAgainLosesNothingAndItsLadderCarriesOn) {
    // A PostgreSQL of this test's own, because killing the shared one would break the databases of
    // other tests.
    PostgresServer::PrivateRc pg;
    if (!PostgresServer::StartPrivate(pg)) ZOLT_SKIP_WITHOUT(pg.why);
    std::string why;
    const std::string database = PostgresServer::NewDatabase(pg, why);
    ASSERT_FALSE(database.empty()) << why;
    const FolderRc folder("faults_pg_killed");
    LadderRc server, east, west;
    Start(server, folder, ServeArgs(folder, database));
    START_SERVING(server);
    StartWorker(east, folder, database, "east", MakeToken(folder, database, "east"));
    StartWorker(west, folder, database, "west", MakeToken(folder, database, "west"));
    START_WORKING(east);
    START_WORKING(west);
    // Ten finished games first, so that the snapshot below has something to lose.
    ASSERT_TRUE(WaitGames(database, 10)) << ProgramRun::Slurp(server.err);

    // Taken before the kill. Games may still finish between the two, which is why the count after
    // the restart is only asked to be no smaller.
    const GamesRc before = ReadGames(database);
    ASSERT_TRUE(PostgresServer::Kill(pg)) << "PostgreSQL was killed";
    std::this_thread::sleep_for(3s); // every one of them finds it gone
    ASSERT_TRUE(PostgresServer::Restart(pg)) << pg.why;
    const size_t done = ReadGames(database).done.size();
    EXPECT_GE(done, before.done.size());
    // Ten games beyond the restart show that the ladder moves again. The counts by worker may
    // still stem from before the kill: if east had 4 games then, its condition holds at once.
    ASSERT_TRUE(WaitFor(database, 60,
                        [done](const GamesRc& games) {
                            return games.done.size() >= done + 10 && DoneBy(games, "east") > 0 &&
                                   DoneBy(games, "west") > 0;
                        }))
        << ProgramRun::Slurp(server.err) << ProgramRun::Slurp(east.err);
    const GamesRc after = ReadGames(database);
    const size_t eastAfter = DoneBy(after, "east"), westAfter = DoneBy(after, "west");
    // Hence this second wait from a new snapshot: each worker has to finish at least one more
    // game, which it can only do over a new connection.
    ASSERT_TRUE(WaitFor(database, 60, [eastAfter, westAfter](const GamesRc& games) {
        return DoneBy(games, "east") > eastAfter && DoneBy(games, "west") > westAfter;
    })) << "both workers play on";

    // Being alive is not enough: each program must be the process first started and must also have
    // reported the loss, or it might never have noticed the kill.
    for (LadderRc* program : {&server, &east, &west}) {
        EXPECT_TRUE(IsRunning(*program)) << "it waited and carried on: " << ProgramRun::Slurp(program->err);
        EXPECT_NE(ProgramRun::Slurp(program->err).find("the connection to the database server was lost"),
                  std::string::npos)
            << "it said the database went: " << ProgramRun::Slurp(program->err);
    }
    EXPECT_EQ(Stop(east), 0) << ProgramRun::Slurp(east.err);
    EXPECT_EQ(Stop(west), 0) << ProgramRun::Slurp(west.err);
    EXPECT_EQ(Stop(server), 0) << ProgramRun::Slurp(server.err);
    // Read once all three have stopped, so no result can arrive between this comparison and the
    // count that follows.
    ExpectKept(before, ReadGames(database));
    ExpectCountedOnce(database);
}

TEST(LadderFaults, AServerKilledWhileItsWorkersPlayIsStartedAgainAndNothingIsLostOrCountedTwice) {
    DatabaseRc database;
    if (database.uri.empty()) ZOLT_SKIP_WITHOUT(database.why);
    const FolderRc folder("faults_server_killed");
    LadderRc server, east, west;
    Start(server, folder, ServeArgs(folder, database.uri));
    START_SERVING(server);
    StartWorker(east, folder, database.uri, "east", MakeToken(folder, database.uri, "east"));
    StartWorker(west, folder, database.uri, "west", MakeToken(folder, database.uri, "west"));
    START_WORKING(east);
    START_WORKING(west);
    ASSERT_TRUE(WaitGames(database.uri, 10)) << ProgramRun::Slurp(server.err);
    // At least two games under way, so that the kill falls in the middle of play.
    ASSERT_TRUE(WaitFor(database.uri, 30, [](const GamesRc& games) { return games.running.size() >= 2; }));

    // Stop gives a signal's number negated when the signal ended the program, here -9.
    EXPECT_EQ(Stop(server, SIGKILL), -SIGKILL);
    const GamesRc before = ReadGames(database.uri);
    // The games the workers hold and have queued go on without the server.
    const size_t done = before.done.size();
    // One more finished game than just after the kill is enough, since no server is running that
    // could have helped it along.
    EXPECT_TRUE(WaitFor(database.uri, 30, [done](const GamesRc& games) { return games.done.size() > done; }))
        << "the workers' games finish while the server is away";

    // The kernel closed the killed server's sockets, so PostgreSQL ends its session and frees the
    // lock, and a new server can take the database.
    Start(server, folder, ServeArgs(folder, database.uri));
    START_SERVING(server);
    // Counted once the new server serves, so games finished while none was running are not
    // credited to it.
    const size_t restarted = ReadGames(database.uri).done.size();
    ASSERT_TRUE(WaitFor(database.uri, 60, [restarted](const GamesRc& games) {
        return games.done.size() >= restarted + 10;
    })) << ProgramRun::Slurp(server.err);
    EXPECT_TRUE(IsRunning(east) && IsRunning(west));
    EXPECT_EQ(Stop(east), 0) << ProgramRun::Slurp(east.err);
    EXPECT_EQ(Stop(west), 0) << ProgramRun::Slurp(west.err);
    EXPECT_EQ(Stop(server), 0) << ProgramRun::Slurp(server.err);
    ExpectKept(before, ReadGames(database.uri));
    ExpectCountedOnce(database.uri);
}

TEST(LadderFaults, AServerThatComesBackToFindItsLockTakenStopsSayingSo) {
    DatabaseRc database;
    if (database.uri.empty()) ZOLT_SKIP_WITHOUT(database.why);
    const FolderRc folder("faults_lock_taken");
    LadderRc server;
    Start(server, folder, ServeArgs(folder, database.uri));
    START_SERVING(server);
    // Another program takes the database while the server's connection is
    // away; none connects until it holds the lock.
    PGconn* other = PQconnectdb(database.uri.c_str());
    // Has to be connected before new connections are refused below; sessions already open are not
    // touched by that setting.
    ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
    // The name is what follows the last slash, and the same uri with `postgres` in that place
    // reaches the maintenance database: ".../abc" gives "abc" and ".../postgres".
    const std::string name = database.uri.substr(database.uri.rfind('/') + 1);
    const std::string postgres = database.uri.substr(0, database.uri.rfind('/') + 1) + "postgres";
    // Sent through `postgres` because PostgreSQL will not bar connections to the database one is
    // connected to. Without the bar the server, which connects again by itself, could take the
    // lock back before `other` has it.
    EXPECT_EQ(PostgresServer::Sql(postgres, "ALTER DATABASE \"" + name + "\" WITH ALLOW_CONNECTIONS false"), "");
    for (const std::string& sql : {std::string("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                               "WHERE datname = current_database() AND pid <> pg_backend_pid()"),
                                   std::string("SELECT pg_advisory_lock(") + SERVER_LOCK_KEY + ")"}) {
        PGresult* result = PQexec(other, sql.c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(other);
        PQclear(result);
    }
    // Opened again only with the lock held, so the server gets in and finds it taken, and does not
    // merely fail to connect.
    EXPECT_EQ(PostgresServer::Sql(postgres, "ALTER DATABASE \"" + name + "\" WITH ALLOW_CONNECTIONS true"), "");
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + Deadlines::Of(30000ms);
    pid_t ended = 0;
    // Polled and not waited for, so a server that never stops fails the test at the deadline and
    // does not hang it; `ended` is then still 0.
    while ((ended = waitpid(server.pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    // The lock is held until the server has ended or the deadline is past: released sooner, the
    // server might have won it back. It comes before the ASSERT so that the connection is closed
    // on a failure too.
    PQfinish(other);
    ASSERT_EQ(ended, server.pid) << "the server stopped: " << ProgramRun::Slurp(server.err);
    // The child is reaped, and the system may give its number to another process, so the number is
    // cleared.
    server.pid = -1;
    // Status 1 by its own exit: a crash or a signal would not count as stopping.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(ProgramRun::Slurp(server.err).find("stopping: the connection to the database"), std::string::npos)
        << ProgramRun::Slurp(server.err);
    EXPECT_NE(ProgramRun::Slurp(server.err).find("another zolt-ladder serves it now"), std::string::npos);
}

// ---- A worker's network cut

// A network namespace with a veth pair to the host: the host's end and the
// namespace's each with an address of their own, seen from nowhere else.
struct NetnsRc {
    // The pid in the names lets two runs on one machine work side by side. Linux allows an
    // interface name 15 characters: three letters and a pid of seven digits make 10.
    std::string name = "zoltcut" + std::to_string(getpid());
    std::string hostLink = "zch" + std::to_string(getpid());
    std::string innerLink = "zcw" + std::to_string(getpid());
    // The pid picks the third number of the address: 1234 % 250 gives 234. Must be declared before
    // the two addresses, which are built from it.
    std::string net = "10.213." + std::to_string(getpid() % 250) + ".";
    std::string hostAddress = net + "1";
    std::string innerAddress = net + "2";
    std::string why;
    bool made = false;

    bool Make() {
        if (geteuid() != 0) {
            why = "a network namespace needs root";
            return false;
        }
        // The order matters: the namespace must exist before a link can be moved into it, and the
        // pair must exist before either end is moved or given an address.
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "netns", "add", name},
            {"ip", "link", "add", hostLink, "type", "veth", "peer", "name", innerLink},
            {"ip", "link", "set", innerLink, "netns", name},
            {"ip", "addr", "add", hostAddress + "/30", "dev", hostLink},
            {"ip", "link", "set", hostLink, "up"},
        };
        for (const auto& step : steps) {
            if (Run(step) != 0) {
                why = "the network namespace could not be made (" + step[0] + " " + step[1] + " " + step[2] + ")";
                return false;
            }
            // Set from the first step that succeeds, so that the destructor also clears away a
            // setup that stopped halfway.
            made = true;
        }
        // Run inside the namespace, since the host no longer sees this end once it has moved. The
        // /30 puts both ends on one small network, so no route is needed. A new namespace's
        // loopback starts out down.
        if (Run({"ip", "addr", "add", innerAddress + "/30", "dev", innerLink}, name) != 0 ||
            Run({"ip", "link", "set", innerLink, "up"}, name) != 0 ||
            Run({"ip", "link", "set", "lo", "up"}, name) != 0) {
            why = "the namespace's link could not be set up";
            return false;
        }
        // Asked now so that a machine without nft skips the test at the start and does not fail at
        // the cut.
        if (Run({"nft", "list", "tables"}, name) != 0) {
            why = "nftables (nft) is not there to cut the link";
            return false;
        }
        return true;
    }
    // Everything in or out of the namespace's link dropped, or let through again.
    bool Cut() {
        // Table, chains, then rules, each needing the one before; the first failure ends the
        // chain. Only packets on this link are dropped, the rest keep the accept policy. A drop
        // sends no reset, so both ends see silence and not a closed connection.
        return Run({"nft", "add", "table", "inet", "zoltcut"}, name) == 0 &&
               Run({"nft", "add", "chain", "inet", "zoltcut", "in",
                    "{ type filter hook input priority 0 ; policy accept ; }"},
                   name) == 0 &&
               Run({"nft", "add", "chain", "inet", "zoltcut", "out",
                    "{ type filter hook output priority 0 ; policy accept ; }"},
                   name) == 0 &&
               Run({"nft", "add", "rule", "inet", "zoltcut", "in", "iifname", innerLink, "drop"}, name) == 0 &&
               Run({"nft", "add", "rule", "inet", "zoltcut", "out", "oifname", innerLink, "drop"}, name) == 0;
    }
    // Deleting the table takes its chains and rules with it, so the link opens both ways in one
    // step.
    bool Restore() { return Run({"nft", "delete", "table", "inet", "zoltcut"}, name) == 0; }
    ~NetnsRc() {
        if (!made) return;
        // Deleting one end of a veth pair removes the other too. The statuses are ignored, because
        // after a partial setup the link may not exist.
        Run({"ip", "link", "del", hostLink});
        Run({"ip", "netns", "del", name});
    }
};

// How long the link stays cut: ZOLT_TEST_CUT_SECONDS, a minute unless told;
// never shorter than the workers' leases need to run out and be played again.
uint32_t CutSeconds() {
    const char* setting = std::getenv("ZOLT_TEST_CUT_SECONDS");
    // Text that is no number reads as 0 and so gives the minimum of 15, as "5" does; "90" gives
    // 90. The larger is taken before the cast, so a negative setting cannot turn into a huge wait.
    const int seconds = setting != nullptr ? std::atoi(setting) : 60;
    return uint32_t(std::max(seconds, 15));
}

TEST(LadderFaults, AWorkerCutOffFromTheDatabaseLosesItsGamesToAnotherAndPlaysOnWhenItIsBack) {
    // Made before PostgreSQL, which is given the host end's address and needs it to exist.
    // Declared first, it is also the last to be destroyed.
    NetnsRc netns;
    if (!netns.Make()) ZOLT_SKIP_WITHOUT(netns.why);
    PostgresServer::PrivateRc pg;
    if (!PostgresServer::StartPrivate(pg, {netns.hostAddress}, {netns.innerAddress + "/32"})) ZOLT_SKIP_WITHOUT(pg.why);
    std::string why;
    const std::string database = PostgresServer::NewDatabase(pg, why);
    ASSERT_FALSE(database.empty()) << why;
    // The same database by way of the veth link, since loopback inside the namespace is the
    // namespace's own. Only the worker `cut` uses it; the server, `near` and the test's own reads
    // go over loopback and go on working during the cut.
    std::string faraway = database;
    faraway.replace(faraway.find("@127.0.0.1:"), std::strlen("@127.0.0.1:"), "@" + netns.hostAddress + ":");

    const FolderRc folder("faults_cut");
    LadderRc server, near, cut;
    Start(server, folder, ServeArgs(folder, database));
    START_SERVING(server);
    const std::string cutToken = MakeToken(folder, database, "cut");
    StartWorker(near, folder, database, "near", MakeToken(folder, database, "near"));
    StartWorker(cut, folder, faraway, "cut", cutToken, netns.name);
    START_WORKING(near);
    START_WORKING(cut);
    // Three games finished over the link first, so that a later silence is due to the cut and not
    // to a worker that never got through.
    ASSERT_TRUE(WaitFor(database, 60, [](const GamesRc& games) { return DoneBy(games, "cut") >= 3; }))
        << ProgramRun::Slurp(cut.err);

    // Cut while it holds games: the ones it holds once what it sent before
    // the cut has reached the database.
    std::vector<GameRc> held;
    const auto holds = [](const GameRc& game) { return game.state == ZOLTStore::RUNNING && game.worker == "cut"; };
    const auto until = std::chrono::steady_clock::now() + Deadlines::Of(20000ms);
    bool holding = false;
    while (!holding && std::chrono::steady_clock::now() < until) {
        const std::vector<GameRc> games = AllGames(database);
        holding = std::any_of(games.begin(), games.end(), holds);
    }
    ASSERT_TRUE(netns.Cut()) << "the link was cut";
    // A result sent just before the cut may still be on its way into the database. Listing the
    // held games after this pause leaves out those that finished in time.
    std::this_thread::sleep_for(500ms);
    for (const GameRc& game : AllGames(database))
        if (holds(game)) held.push_back(game);
    // With no game held, `replayed` and the loops below would pass without checking anything.
    ASSERT_FALSE(held.empty()) << "the worker held a game at the cut";
    const auto restore = std::chrono::steady_clock::now() + std::chrono::seconds(CutSeconds());
    bool replayed = false;
    while (std::chrono::steady_clock::now() < restore) {
        const GamesRc games = ReadGames(database);
        // Worked out anew on each pass, so the last pass decides. The loop does not end early when
        // it turns true: the link stays cut for the whole time.
        replayed = true;
        for (const GameRc& game : held) replayed = replayed && games.done.count(game.id) == 1;
        std::this_thread::sleep_for(200ms);
    }
    // Read before the link opens, so nothing the cut worker sends late can be in it.
    const GamesRc atRestore = ReadGames(database);
    ASSERT_TRUE(netns.Restore()) << "the link was let through again";
    EXPECT_TRUE(replayed) << "the cut worker's games were played again while it was away";
    for (const GameRc& game : held) {
        ASSERT_EQ(atRestore.done.count(game.id), 1u) << "game " << game.id;
        EXPECT_EQ(atRestore.done.at(game.id).worker, "near") << "game " << game.id;
        // A claim that ran out is given out again with a higher attempt: held at attempt 1, the
        // game must be finished at 2 or above.
        EXPECT_GT(atRestore.done.at(game.id).attempt, game.attempt) << "game " << game.id;
    }

    // Back: it says what happened, and plays on.
    const size_t cutDone = DoneBy(atRestore, "cut");
    // A new game finished by this worker after the cut needs a new connection and a new claim, so
    // this proves more than that it still runs.
    EXPECT_TRUE(WaitFor(database, 90, [cutDone](const GamesRc& games) { return DoneBy(games, "cut") > cutDone; }))
        << ProgramRun::Slurp(cut.err);
    EXPECT_TRUE(IsRunning(cut)) << ProgramRun::Slurp(cut.err);
    EXPECT_NE(ProgramRun::Slurp(cut.err).find("the connection to the database server was lost"), std::string::npos)
        << ProgramRun::Slurp(cut.err);
    // Its results for the claims it lost, come late: refused.
    std::string error;
    StoreRc* store = ZOLTStore::Open(database, ZOLTStore::WORKER, error);
    ASSERT_NE(store, nullptr) << error;
    // A rating function that changes nothing; the results are expected to be refused, so no
    // standings hang on it.
    const ZOLTStore::RateFn keep = [](ZOLTStore::RatingRc&, ZOLTStore::RatingRc&, int32_t) {};
    for (const GameRc& game : held) {
        ZOLTStore::ResultRc result;
        result.winner = 0;
        result.replay = "{}";
        // Sent with the cut worker's own token and the attempt it held, just as its late result
        // would be. The game is already done under a later attempt, so the answer is a refusal and
        // not an error.
        EXPECT_EQ(ZOLTStore::FinishGameAs(store, TokenHashOf(cutToken), game.id, game.attempt, result, keep),
                  ZOLTStore::ALREADY_FINISHED)
            << "game " << game.id;
    }
    ZOLTStore::Close(store);
    EXPECT_EQ(Stop(cut), 0) << ProgramRun::Slurp(cut.err);
    EXPECT_EQ(Stop(near), 0) << ProgramRun::Slurp(near.err);
    EXPECT_EQ(Stop(server), 0) << ProgramRun::Slurp(server.err);
    // Compared with the snapshot from before the link opened: neither the real late results nor
    // those sent above may have changed a winner or an attempt.
    ExpectKept(atRestore, ReadGames(database));
    ExpectCountedOnce(database);
}

} // namespace
