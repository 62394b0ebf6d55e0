// zolt-ladder as its operator runs it: serve refused without the sandbox and
// beside another server; a demo ladder that plays, counts every game once and
// survives a kill -9; a hostile team that only loses; an administrator made
// from standard input whose password is nowhere in the database; a backup
// taken while serving. Each test starts its own ladder on a free loopback
// port with a database of its own.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "Deadlines.h"
#include "PostgresServer.h"
#include "ProgramRun.h"
#include "RequiredEnvironment.h"
#include "WebClient.h"
#include "ZOLTStore.h"
#include "ZOLTWebSecrets.h"

namespace {

using namespace std::chrono_literals;

std::string Program() { return std::string(ZOLT_BINARY_DIR) + "/zolt-ladder"; }

// A folder of the test's own, removed at its end.
struct FolderRc {
    std::string path;
    explicit FolderRc(const std::string& name) : path(ProgramRun::TempPath("ladder_" + name)) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms(0755)); // the teams' user goes through
    }
    ~FolderRc() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A zolt-ladder serve in a child process, its output in files.
struct LadderRc {
    pid_t pid = -1;
    std::string out, err;
    uint16_t port = 0;
    ~LadderRc() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

void Start(LadderRc& ladder, const FolderRc& folder, const std::vector<std::string>& args,
           const char* bwrap = nullptr) {
    ladder.out = folder / ("out-" + std::to_string(std::rand()) + ".txt");
    ladder.err = ladder.out + ".err";
    std::vector<std::string> words = {Program(), "serve", "--port", "0"};
    words.insert(words.end(), args.begin(), args.end());
    ladder.pid = fork();
    ASSERT_GE(ladder.pid, 0);
    if (ladder.pid == 0) {
        if (bwrap != nullptr) setenv("ZOLT_BWRAP", bwrap, 1);
        freopen(ladder.out.c_str(), "w", stdout);
        freopen(ladder.err.c_str(), "w", stderr);
        freopen("/dev/null", "r", stdin);
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

// Waits for the serving line; FALSE when the ladder ended first or not in time.
bool WaitServing(LadderRc& ladder) {
    const auto deadline = std::chrono::steady_clock::now() + Deadlines::Of(30000ms);
    const std::regex serving("serving http://127\\.0\\.0\\.1:([0-9]+)/");
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch match;
        const std::string out = ProgramRun::Slurp(ladder.out);
        if (std::regex_search(out, match, serving)) {
            ladder.port = uint16_t(std::stoi(match[1]));
            return true;
        }
        int status;
        if (waitpid(ladder.pid, &status, WNOHANG) == ladder.pid) {
            ladder.pid = -1;
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

int Stop(LadderRc& ladder, int signal = SIGTERM) {
    kill(ladder.pid, signal);
    int status = 0;
    waitpid(ladder.pid, &status, 0);
    ladder.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

struct GamesRc {
    std::map<int64_t, ZOLTStore::GameRc> done;
    std::vector<int64_t> running;
};

GamesRc ReadGames(const std::string& database) {
    GamesRc games;
    std::string error;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
    if (store == nullptr) return games;
    for (int64_t id = 1;; id++) {
        ZOLTStore::GameRc game;
        if (!ZOLTStore::FindGame(store, id, game)) break;
        if (game.state == ZOLTStore::DONE) games.done[id] = game;
        if (game.state == ZOLTStore::RUNNING) games.running.push_back(id);
    }
    ZOLTStore::Close(store);
    return games;
}

bool WaitGames(const std::string& database, size_t done, uint32_t seconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Deadlines::Seconds(seconds));
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadGames(database).done.size() >= done) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Every done game has one winner; every version's counts and rating are
// what its games and ratings alone give.
void ExpectCountedOnce(const std::string& database) {
    std::string error;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
    ASSERT_NE(store, nullptr) << error;
    for (const auto& [id, game] : ReadGames(database).done) {
        EXPECT_TRUE(game.winner == 0 || game.winner == 1) << "game " << id;
        std::string replay;
        EXPECT_TRUE(ZOLTStore::Replay(store, id, replay) && !replay.empty()) << "game " << id << " has its replay";
    }
    std::vector<ZOLTStore::TeamWinsRc> kept, counted;
    ASSERT_TRUE(ZOLTStore::TeamWins(store, kept));
    ASSERT_TRUE(ZOLTStore::RecomputeTeamWins(store, counted));
    EXPECT_EQ(kept, counted) << "each team's wins over another, as kept, are those of the games";
    std::vector<ZOLTStore::TallyRc> tallies;
    ASSERT_TRUE(ZOLTStore::Recompute(store, tallies));
    std::map<int64_t, ZOLTStore::TallyRc> byVersion;
    for (const auto& tally : tallies) byVersion[tally.version] = tally;
    std::vector<ZOLTStore::StandingRc> standings;
    ASSERT_TRUE(ZOLTStore::Standings(store, standings));
    ASSERT_FALSE(standings.empty());
    uint32_t games = 0;
    for (const auto& standing : standings) {
        const ZOLTStore::TallyRc& tally = byVersion[standing.version];
        EXPECT_EQ(standing.games, tally.games) << standing.teamName;
        EXPECT_EQ(standing.wins, tally.wins) << standing.teamName;
        if (tally.games > 0) {
            EXPECT_DOUBLE_EQ(standing.mu, tally.mu) << standing.teamName;
            EXPECT_DOUBLE_EQ(standing.sigma, tally.sigma) << standing.teamName;
        }
        games += standing.games;
    }
    EXPECT_EQ(games, 2 * ReadGames(database).done.size()) << "each game counts for both its versions, once";
    ZOLTStore::Close(store);
}

std::string SandboxMissing(const LadderRc& ladder) {
    const std::string err = ProgramRun::Slurp(ladder.err);
    return err.find("isolated play cannot be set up") != std::string::npos ? err : std::string();
}

#define START_SERVING(ladder)                                                                                          \
    do {                                                                                                               \
        if (!WaitServing(ladder)) {                                                                                    \
            if (!SandboxMissing(ladder).empty()) GTEST_SKIP() << "no sandbox here: " << SandboxMissing(ladder);        \
            FAIL() << "the ladder did not serve: " << ProgramRun::Slurp((ladder).err);                                 \
        }                                                                                                              \
    } while (0)

TEST(Ladder, ServeIsRefusedWithoutTheSandboxAndBesideAnotherServer) {
    const FolderRc folder("refused");
    LadderRc unsandboxed;
    Start(unsandboxed, folder, {"--db", folder / "a.db"}, "/no/such/bwrap");
    int status = 0;
    waitpid(unsandboxed.pid, &status, 0);
    unsandboxed.pid = -1;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ProgramRun::Slurp(unsandboxed.err).find("isolated play cannot be set up"), std::string::npos)
        << ProgramRun::Slurp(unsandboxed.err);
    EXPECT_FALSE(std::filesystem::exists(folder / "a.db")) << "nothing is opened without the sandbox";

    LadderRc first, second;
    Start(first, folder, {"--db", folder / "b.db"});
    START_SERVING(first);
    Start(second, folder, {"--db", folder / "b.db"});
    status = 0;
    waitpid(second.pid, &status, 0);
    second.pid = -1;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ProgramRun::Slurp(second.err).find("another zolt-ladder serves this database"), std::string::npos)
        << ProgramRun::Slurp(second.err);
    const WebClient::AnswerRc page = WebClient::Ask(first.port, WebClient::Get("/"));
    EXPECT_EQ(page.status, 200) << "the first one serves on";
    EXPECT_EQ(Stop(first), 0);
}

// The same ladder on a PostgreSQL database: it serves and plays, its
// password never shown, one server at a time, and no folder beside a URI.
TEST(Ladder, ServesAndPlaysOnPostgresqlWithThePasswordShownNowhere) {
    std::string why;
    const std::string database = PostgresServer::NewDatabase(why);
    if (database.empty()) ZOLT_SKIP_WITHOUT(why);
    const std::string password = database.substr(database.find(':', 14) + 1, 32);
    const FolderRc folder("postgres");
    LadderRc misused;
    Start(misused, folder, {"--db", database});
    int status = 0;
    waitpid(misused.pid, &status, 0);
    misused.pid = -1;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ProgramRun::Slurp(misused.err).find("--files: needed with a PostgreSQL database"), std::string::npos)
        << ProgramRun::Slurp(misused.err);

    LadderRc first, second;
    Start(first, folder,
          {"--db", database, "--files", folder / "files", "--demo", "--cores", "2", "--arenas", "small"});
    START_SERVING(first);
    Start(second, folder, {"--db", database, "--files", folder / "files2"});
    status = 0;
    waitpid(second.pid, &status, 0);
    second.pid = -1;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ProgramRun::Slurp(second.err).find("another zolt-ladder serves this database"), std::string::npos)
        << ProgramRun::Slurp(second.err);
    const auto deadline = std::chrono::steady_clock::now() + Deadlines::Of(60000ms);
    std::string done;
    while (std::chrono::steady_clock::now() < deadline &&
           (done = PostgresServer::Sql(database, "SELECT count(*) FROM games WHERE state = 'done'")) == "0\n")
        std::this_thread::sleep_for(100ms);
    EXPECT_NE(done, "0\n") << "no game was played";
    const WebClient::AnswerRc page = WebClient::Ask(first.port, WebClient::Get("/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("weighted"), std::string::npos) << "the demo's teams in the standings";
    EXPECT_EQ(Stop(first), 0);
    for (const std::string& said : {ProgramRun::Slurp(first.out), ProgramRun::Slurp(first.err),
                                    ProgramRun::Slurp(second.err), ProgramRun::Slurp(misused.err)})
        EXPECT_EQ(said.find(password), std::string::npos) << said;
    EXPECT_NE(ProgramRun::Slurp(first.out).find("(database postgresql://zolt:...@"), std::string::npos)
        << ProgramRun::Slurp(first.out);
    PostgresServer::DropDatabase(database);
}

TEST(Ladder, ADemoPlaysGamesThatEachCountOnceAndSurvivesAKill) {
    const FolderRc folder("demo");
    const std::string database = folder / "ladder.db";
    LadderRc ladder;
    Start(ladder, folder, {"--db", database, "--demo", "--cores", "2", "--arenas", "small,mid"});
    START_SERVING(ladder);
    ASSERT_TRUE(WaitGames(database, 30)) << ProgramRun::Slurp(ladder.err);
    // Killed while games run: what was done stays done, the rest is played again.
    GamesRc before;
    const auto deadline = std::chrono::steady_clock::now() + Deadlines::Of(20000ms);
    do before = ReadGames(database);
    while (before.running.empty() && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(Stop(ladder, SIGKILL), -SIGKILL);
    ASSERT_FALSE(before.running.empty()) << "games were under way at the kill";
    ExpectCountedOnce(database);
    const GamesRc killed = ReadGames(database);

    LadderRc again;
    Start(again, folder, {"--db", database, "--demo", "--cores", "2", "--arenas", "small,mid"});
    START_SERVING(again);
    EXPECT_NE(ProgramRun::Slurp(again.err).find("games left running are queued again"), std::string::npos)
        << ProgramRun::Slurp(again.err);
    ASSERT_TRUE(WaitGames(database, killed.done.size() + 20)) << ProgramRun::Slurp(again.err);
    EXPECT_EQ(Stop(again), 0) << "SIGTERM stops it cleanly";
    const GamesRc after = ReadGames(database);
    for (const auto& [id, game] : killed.done) {
        ASSERT_EQ(after.done.count(id), 1u) << "game " << id << " was lost";
        EXPECT_EQ(after.done.at(id).winner, game.winner) << "game " << id;
        EXPECT_EQ(after.done.at(id).attempt, game.attempt) << "game " << id << " was played again";
    }
    size_t replayed = 0;
    for (int64_t id : killed.running) replayed += after.done.count(id) && after.done.at(id).attempt >= 2;
    EXPECT_GT(replayed, 0u) << "the games left running were played again";
    ExpectCountedOnce(database);
}

// ---- A hostile team entered by hand, as if it had qualified

std::string Zip(const std::map<std::string, std::string>& files) {
    std::string zip;
    struct archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open(
        writer, &zip, nullptr,
        [](struct archive*, void* out, const void* bytes, size_t size) {
            static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
            return la_ssize_t(size);
        },
        nullptr);
    for (const auto& [name, bytes] : files) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, la_int64_t(bytes.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, bytes.data(), bytes.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return zip;
}

// The hostile program of the protocol's tests in MODE, as an upload.
std::string HostileUpload(const std::string& mode) {
    return Zip({{"zolt-team.json", "{\"command\": [\"python3\", \"bot.py\", \"hostile.py\"]}"},
                {"hostile.py", ProgramRun::Slurp(std::string(ZOLT_SOURCE_DIR) + "/tests/protocol/hostile.py")},
                {"bot.py", "import os, runpy, sys\n"
                           "sys.argv = [sys.argv[1], '" +
                               mode +
                               "']\n"
                               "runpy.run_path(os.path.join(os.path.dirname(__file__), 'hostile.py'), "
                               "run_name='__main__')\n"}});
}

int64_t EnterVersion(ZOLTStore::StoreRc* store, const std::string& team, const std::string& bytes,
                     ZOLTStore::StatusEn status) {
    ZOLTStore::EntrantRc entrant;
    if (!ZOLTStore::FindEntrantByName(store, "mallory", entrant)) {
        entrant.name = "mallory";
        entrant.passwordHash = "";
        EXPECT_TRUE(ZOLTStore::CreateEntrant(store, entrant));
    }
    ZOLTStore::TeamRc teamRc;
    teamRc.entrant = entrant.id;
    teamRc.name = team;
    EXPECT_TRUE(ZOLTStore::CreateTeam(store, teamRc));
    ZOLTStore::VersionRc version;
    version.team = teamRc.id;
    version.sha256 = ZOLTWebSecrets::TokenHash(bytes); // any digest unique to the bytes
    version.kind = ZOLTStore::PYTHON;
    version.command = "python3 bot.py hostile.py";
    version.status = status;
    EXPECT_TRUE(ZOLTStore::CreateVersion(store, version, bytes)) << ZOLTStore::LastError(store);
    return version.id;
}

TEST(Ladder, AHostileTeamLosesItsGamesAndFailsToQualify) {
    const FolderRc folder("hostile");
    const std::string database = folder / "ladder.db";
    int64_t attacker = 0, newcomer = 0;
    {
        std::string error;
        ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::WORKER, error);
        ASSERT_NE(store, nullptr) << error;
        attacker = EnterVersion(store, "breaker", HostileUpload("children"), ZOLTStore::QUALIFIED);
        newcomer = EnterVersion(store, "babbler", HostileUpload("bad-json"), ZOLTStore::QUALIFYING);
        ZOLTStore::Close(store);
    }
    LadderRc ladder;
    Start(ladder, folder, {"--db", database, "--demo", "--cores", "2", "--arenas", "small"});
    START_SERVING(ladder);
    ASSERT_TRUE(WaitGames(database, 30)) << ProgramRun::Slurp(ladder.err);
    EXPECT_EQ(Stop(ladder), 0);

    size_t attacked = 0;
    for (const auto& [id, game] : ReadGames(database).done) {
        if (game.white != attacker && game.black != attacker) continue;
        attacked++;
        EXPECT_EQ(game.winner, game.white == attacker ? 1 : 0) << "game " << id << ": the attacker loses";
        EXPECT_FALSE(game.failure.empty()) << "game " << id;
    }
    EXPECT_GT(attacked, 0u);
    ExpectCountedOnce(database);

    std::string error;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
    ASSERT_NE(store, nullptr) << error;
    ZOLTStore::VersionRc refused;
    ASSERT_TRUE(ZOLTStore::FindVersion(store, newcomer, refused));
    EXPECT_EQ(refused.status, ZOLTStore::REFUSED);
    EXPECT_FALSE(refused.reason.empty());
    EXPECT_EQ(refused.games, 0u) << "qualifying is not rated";
    ZOLTStore::Close(store);
}

// ---- The operator's commands

ProgramRun::RunRc RunWithInput(const std::string& args, const std::string& input, const FolderRc& folder) {
    const std::string in = folder / "stdin.txt";
    {
        std::ofstream file(in, std::ios::binary);
        file << input;
    }
    const std::string out = folder / "cmd-out.txt", err = folder / "cmd-err.txt";
    const int status = std::system((Program() + " " + args + " <" + in + " >" + out + " 2>" + err).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ProgramRun::Slurp(out), ProgramRun::Slurp(err)};
}

TEST(Ladder, AnAdministratorIsMadeFromStandardInputAndOnlyItsHashIsKept) {
    const FolderRc folder("admin");
    const std::string database = folder / "ladder.db";
    const std::string password = "correct horse battery staple 4417";
    const ProgramRun::RunRc made = RunWithInput("admin boss --db " + database, password + "\n", folder);
    ASSERT_EQ(made.status, 0) << made.err;
    const ProgramRun::RunRc promoted = RunWithInput("admin Boss --db " + database, password + "-2\n", folder);
    ASSERT_EQ(promoted.status, 0) << promoted.err;
    EXPECT_EQ(RunWithInput("admin boss --db " + database, "short\n", folder).status, 2);
    EXPECT_EQ(RunWithInput("admin boss --db " + database, "", folder).status, 1);
    EXPECT_EQ(RunWithInput("admin --db " + database, "", folder).status, 2);

    std::string error;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
    ASSERT_NE(store, nullptr) << error;
    ZOLTStore::EntrantRc boss;
    ASSERT_TRUE(ZOLTStore::FindEntrantByName(store, "boss", boss));
    EXPECT_TRUE(boss.admin);
    EXPECT_EQ(boss.name, "boss") << "promoted, not made twice";
    EXPECT_TRUE(ZOLTWebSecrets::IsPassword(password + "-2", boss.passwordHash)) << "the last password given";
    EXPECT_FALSE(ZOLTWebSecrets::IsPassword(password, boss.passwordHash));
    ZOLTStore::Close(store);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string bytes = ProgramRun::Slurp(database + suffix);
        EXPECT_EQ(bytes.find("correct horse"), std::string::npos) << "the password is in " << database << suffix;
    }
}

TEST(Ladder, ABackupIsTakenWhileServing) {
    const FolderRc folder("backup");
    const std::string database = folder / "ladder.db";
    LadderRc ladder;
    Start(ladder, folder, {"--db", database, "--demo", "--cores", "2", "--arenas", "small"});
    START_SERVING(ladder);
    ASSERT_TRUE(WaitGames(database, 10)) << ProgramRun::Slurp(ladder.err);
    const ProgramRun::RunRc backup = RunWithInput("backup " + (folder / "copy.db") + " --db " + database, "", folder);
    EXPECT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(Stop(ladder), 0);
    EXPECT_GE(ReadGames(folder / "copy.db").done.size(), 10u);
    ExpectCountedOnce(folder / "copy.db");
    EXPECT_EQ(RunWithInput("backup --db " + database, "", folder).status, 2) << "no file named";
}

} // namespace
