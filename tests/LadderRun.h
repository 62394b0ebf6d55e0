// zolt-ladder run from a test: a folder of the test's own, the program in a
// child process with its output in files, its database's games read back,
// and the check that every game was counted once. Shared by the ladder's
// tests of a server alone and of a server with its workers.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Deadlines.h"
#include "ProgramRun.h"
#include "ZOLTStore.h"

namespace LadderRun {

using namespace std::chrono_literals;

inline std::string Program() { return std::string(ZOLT_BINARY_DIR) + "/zolt-ladder"; }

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

// Starts zolt-ladder with `words` after the program's name.
inline void StartProgram(LadderRc& ladder, const FolderRc& folder, std::vector<std::string> words,
                         const char* bwrap = nullptr, const char* clockOffset = nullptr) {
    ladder.out = folder / ("out-" + std::to_string(std::rand()) + ".txt");
    ladder.err = ladder.out + ".err";
    words.insert(words.begin(), Program());
    ladder.pid = fork();
    ASSERT_GE(ladder.pid, 0);
    if (ladder.pid == 0) {
        if (bwrap != nullptr) setenv("ZOLT_BWRAP", bwrap, 1);
        if (clockOffset != nullptr) setenv("ZOLT_TEST_CLOCK_OFFSET", clockOffset, 1);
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

// zolt-ladder serve on a free port with the arguments.
inline void Start(LadderRc& ladder, const FolderRc& folder, const std::vector<std::string>& args,
                  const char* bwrap = nullptr) {
    std::vector<std::string> words = {"serve", "--port", "0"};
    words.insert(words.end(), args.begin(), args.end());
    StartProgram(ladder, folder, words, bwrap);
}

// Waits for the serving line; FALSE when the ladder ended first or not in time.
inline bool WaitServing(LadderRc& ladder) {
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

inline int Stop(LadderRc& ladder, int signal = SIGTERM) {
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

// Every game of the database, by id. The ids may have gaps (PostgreSQL
// spends an id on an insert that did nothing or was rolled back): the games
// are read until as many were found as the database counts.
inline std::vector<ZOLTStore::GameRc> EveryGame(ZOLTStore::StoreRc* store) {
    uint64_t total = 0;
    for (int state = 0; state < ZOLTStore::GAME_STATE_COUNT; state++) {
        uint64_t count = 0;
        if (ZOLTStore::CountGames(store, ZOLTStore::GameStateEn(state), count)) total += count;
    }
    std::vector<ZOLTStore::GameRc> games;
    for (int64_t id = 1; games.size() < total && id <= int64_t(total) + 100000; id++) {
        ZOLTStore::GameRc game;
        if (ZOLTStore::FindGame(store, id, game)) games.push_back(game);
    }
    return games;
}

inline std::vector<ZOLTStore::GameRc> AllGames(const std::string& database) {
    std::string error;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
    if (store == nullptr) return {};
    std::vector<ZOLTStore::GameRc> games = EveryGame(store);
    ZOLTStore::Close(store);
    return games;
}

inline GamesRc ReadGames(const std::string& database) {
    GamesRc games;
    std::string error;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
    if (store == nullptr) return games;
    for (const ZOLTStore::GameRc& game : EveryGame(store)) {
        if (game.state == ZOLTStore::DONE) games.done[game.id] = game;
        if (game.state == ZOLTStore::RUNNING) games.running.push_back(game.id);
    }
    ZOLTStore::Close(store);
    return games;
}

inline bool WaitGames(const std::string& database, size_t done, uint32_t seconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Deadlines::Seconds(seconds));
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadGames(database).done.size() >= done) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Every done game has one winner; every version's counts and rating are
// what its games and ratings alone give.
inline void ExpectCountedOnce(const std::string& database) {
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
    for (const auto& standing : standings) {
        const ZOLTStore::TallyRc& tally = byVersion[standing.version];
        EXPECT_EQ(standing.games, tally.games) << standing.teamName;
        EXPECT_EQ(standing.wins, tally.wins) << standing.teamName;
        if (tally.games > 0) {
            EXPECT_DOUBLE_EQ(standing.mu, tally.mu) << standing.teamName;
            EXPECT_DOUBLE_EQ(standing.sigma, tally.sigma) << standing.teamName;
        }
    }
    // The versions a newer one has replaced in the standings count too.
    uint32_t games = 0;
    for (const auto& [id, tally] : byVersion) {
        ZOLTStore::VersionRc version;
        ASSERT_TRUE(ZOLTStore::FindVersion(store, id, version));
        EXPECT_EQ(version.games, tally.games) << "version " << id;
        EXPECT_EQ(version.wins, tally.wins) << "version " << id;
        games += version.games;
    }
    EXPECT_EQ(games, 2 * ReadGames(database).done.size()) << "each game counts for both its versions, once";
    ZOLTStore::Close(store);
}

inline std::string SandboxMissing(const LadderRc& ladder) {
    const std::string err = ProgramRun::Slurp(ladder.err);
    return err.find("isolated play cannot be set up") != std::string::npos ? err : std::string();
}

} // namespace LadderRun

#define START_SERVING(ladder)                                                                                          \
    do {                                                                                                               \
        if (!LadderRun::WaitServing(ladder)) {                                                                         \
            if (!LadderRun::SandboxMissing(ladder).empty())                                                            \
                GTEST_SKIP() << "no sandbox here: " << LadderRun::SandboxMissing(ladder);                              \
            FAIL() << "the ladder did not serve: " << ProgramRun::Slurp((ladder).err);                                 \
        }                                                                                                              \
    } while (0)

// Waits for a zolt-ladder work started with StartProgram to say it works.
#define START_WORKING(worker)                                                                                          \
    do {                                                                                                               \
        const auto until = std::chrono::steady_clock::now() + Deadlines::Of(std::chrono::milliseconds(20000));         \
        while (ProgramRun::Slurp((worker).out).find("working as") == std::string::npos &&                              \
               std::chrono::steady_clock::now() < until)                                                               \
            std::this_thread::sleep_for(std::chrono::milliseconds(20));                                                \
        ASSERT_NE(ProgramRun::Slurp((worker).out).find("working as"), std::string::npos)                               \
            << ProgramRun::Slurp((worker).err);                                                                        \
    } while (0)
