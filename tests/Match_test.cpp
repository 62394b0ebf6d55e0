// The match runner: its command line, arena files, batches in child
// processes, and agreement with a game played directly.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "Console.h"
#include "StandardLib.h"
#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTEngine.h"
#include "ZOLTMatch.h"

using namespace ZOLTMatch;

namespace {

struct RunRc {
    int status;
    std::string out, err;
};

// A file name of this test process's own: ctest runs tests in parallel.
std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "zolt_match_" + std::to_string(getpid()) + "_" + name;
}

// Runs the zolt-match program with arguments; its exit status and output.
RunRc RunMatch(const std::string& args) {
    const std::string out = TempPath("out.txt"), err = TempPath("err.txt");
    const std::string command = std::string(ZOLT_BINARY_DIR) + "/zolt-match " + args + " >" + out +
                                " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

std::string WriteFile(const std::string& name, const std::string& contents) {
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

const char* const TINY_ARENA = "# a tiny arena\n"
                               "gameNbr = 7\n"
                               "+-+-+-+\n"
                               "|     |\n"
                               "+ + + +\n"
                               "|     |\n"
                               "+-+-+-+\n";

TEST(MatchCommandLine, Errors) {
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"--bogus", "unknown option '--bogus'"},
        {"-n 0", "at least 1"},
        {"-n ten", "needs a whole number"},
        {"--first 0", "at least 1"},
        {"-w nobody", "unknown team 'nobody'"},
        {"-b", "needs a value"},
        {"extra", "unexpected argument 'extra'"},
        {"--arena /nonexistent/arena.txt", "/nonexistent/arena.txt: cannot open"},
    };
    for (const Case& c : cases) {
        const RunRc run = RunMatch(c.args);
        EXPECT_EQ(run.status, EXIT_MISUSE) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << " gave " << run.err;
        EXPECT_EQ(run.out, "") << c.args;
    }
    const RunRc help = RunMatch("--help");
    EXPECT_EQ(help.status, EXIT_RAN);
    EXPECT_NE(help.out.find("Usage: zolt-match"), std::string::npos);
}

TEST(MatchArenaFile, FaultsNameFileLineAndColumn) {
    const std::string longRow = "+" + std::string(41, '-');
    std::string manyRows;
    for (int i = 0; i < 22; i++) manyRows += (i % 2 ? "| |\n" : "+-+\n");
    struct Case {
        const char* name;
        std::string contents;
        const char* where; // file:line:col
    } cases[] = {
        {"long.txt", "gameNbr = 3\n" + longRow + "\n", ":2:42: "},
        {"many.txt", manyRows, ":22:1: "},
        {"byte.txt", "+-+\n|\x01|\n+-+\n", ":2:2: "},
        {"header.txt", "speed = 3\n+-+\n| |\n+-+\n", ":1:1: "},
        {"even.txt", "+-+\n| |\n", ":2:1: "},
    };
    for (const Case& c : cases) {
        const std::string path = WriteFile(c.name, c.contents);
        GameConfRc conf{};
        std::string error;
        EXPECT_FALSE(ReadArenaFile(path, conf, error)) << c.name;
        EXPECT_EQ(error.rfind(path + c.where, 0), 0u) << c.name << " gave " << error;
        const RunRc run = RunMatch("--arena " + path);
        EXPECT_EQ(run.status, EXIT_MISUSE) << c.name;
    }
}

TEST(MatchArenaFile, ReadsHeaderAndRows) {
    GameConfRc conf{};
    std::string error;
    ASSERT_TRUE(ReadArenaFile(WriteFile("tiny.txt", TINY_ARENA), conf, error)) << error;
    EXPECT_EQ(conf.arenaHeight, 2u);
    EXPECT_EQ(conf.arenaWidth, 3u);
    EXPECT_EQ(conf.gameNbr, 7u);
    EXPECT_FALSE(conf.plElFromInput);
    EXPECT_STREQ(conf.arena[0], "+-+-+-+");
    EXPECT_EQ(conf.arena[5][0], '\0');
}

TEST(MatchArenaFile, RefusedDescriptionIsMisuse) {
    // Well-formed as a file, but the frame has a gap: the game's own reader refuses it.
    const std::string path = WriteFile("gap.txt", "+-+ +\n|   |\n+-+-+\n");
    const RunRc run = RunMatch("-n 2 -j 1 --arena " + path);
    EXPECT_EQ(run.status, EXIT_MISUSE);
    EXPECT_NE(run.err.find("Error reading arena at row 0, col 3: expected a '-'"), std::string::npos)
        << run.err;
}

// A team whose eater follows an empty pointer in its third turn (a real
// memory fault, also under the undefined-behaviour checks).
__attribute__((no_sanitize("undefined"))) MoveLL FaultyEater(PropRc prop, ViewLL view) {
    while (view != nullptr) {
        ViewLL next = view->next;
        delete view;
        view = next;
    }
    if (ZOLTEngine::gTurnCtr == 3) {
        volatile int* volatile nowhere = nullptr;
        *nowhere = prop.id;
    }
    return nullptr;
}
void NoInit(CampEn, StringAr) {}
void NoEnd(bool) {}
const TeamRc FAULTY = {ToStringAr("The Faulty"), {FaultyEater, nullptr, nullptr, nullptr}, NoInit, NoEnd};

TEST(MatchBatch, FaultyTeamLosesAndBatchCompletes) {
    OptionsRc options;
    options.games = 3;
    options.swap = true;
    options.jobs = 2;
    std::vector<GameResultRc> results;
    std::string error;
    ASSERT_TRUE(RunBatch(options, ZOLTArenas::SmallArena(), FAULTY, XKRandomPl::XKRandoms,
                         results, error))
        << error;
    ASSERT_EQ(results.size(), 6u);
    for (const GameResultRc& r : results) {
        EXPECT_TRUE(r.failed) << r.game;
        EXPECT_EQ(r.failedTeam, 1) << r.game << ": " << r.description;
        EXPECT_EQ(r.winnerCamp, r.swapped ? WHITE : BLACK) << r.game;
        EXPECT_NE(r.description.find("SIGSEGV"), std::string::npos) << r.description;
    }
    const std::string table = ReportTable(options, FAULTY, XKRandomPl::XKRandoms, results);
    EXPECT_NE(table.find("Failed games: 6"), std::string::npos) << table;
    EXPECT_NE(table.find("game 1 (gameNbr 1): The Faulty: "), std::string::npos) << table;
}

TEST(MatchBatch, SameTableWhateverTheJobsAndCsvAgrees) {
    OptionsRc options;
    options.arena = "mid";
    options.games = 12;
    options.first = 40;
    options.swap = true;
    const GameConfRc conf = ZOLTArenas::MidArena();
    std::vector<GameResultRc> one, two;
    std::string error;
    options.jobs = 1;
    ASSERT_TRUE(RunBatch(options, conf, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples, one, error));
    options.jobs = 2;
    ASSERT_TRUE(RunBatch(options, conf, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples, two, error));
    const std::string table = ReportTable(options, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples, one);
    EXPECT_EQ(table, ReportTable(options, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples, two));

    // The CSV's winners add up to the table's wins.
    std::istringstream csv(CsvRows(XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples, one));
    std::string line;
    std::getline(csv, line);
    uint32_t weightedWins = 0, rows = 0;
    while (std::getline(csv, line)) {
        rows++;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
        ASSERT_GE(fields.size(), 7u);
        weightedWins += fields[4] == "XKMoveInDirs";
        const GameResultRc& r = one[rows - 1];
        EXPECT_EQ(fields[5], std::to_string(r.points[WHITE]));
        EXPECT_EQ(fields[6], std::to_string(r.points[BLACK]));
    }
    EXPECT_EQ(rows, 24u);
    const size_t row = table.find("\nXKMoveInDirs");
    ASSERT_NE(row, std::string::npos);
    std::istringstream fields(table.substr(row + 1));
    std::string name;
    uint32_t games = 0, tableWins = 0;
    fields >> name >> games >> tableWins;
    EXPECT_EQ(tableWins, weightedWins);
}

TEST(MatchBatch, GameEqualsTheSameGamePlayedDirectly) {
    OptionsRc options;
    options.arena = "big";
    options.games = 3;
    options.first = 27;
    options.jobs = 2;
    const GameConfRc conf = ZOLTArenas::BigArena();
    std::vector<GameResultRc> results;
    std::string error;
    ASSERT_TRUE(RunBatch(options, conf, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples, results, error));

    // Game 1 of the batch is gameNbr 27: play it here, in this process.
    StandardLib::ResetStandardLib();
    ZOLTEngine::ResetEngine();
    Console::SetOutput(Console::TO_NOWHERE);
    Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    GameModeRc mode{};
    mode.dontShowGUI = true;
    mode.dontPushEnterToFinish = true;
    PlayZOLT(conf, mode, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
    Console::SetOutput(Console::TO_STDOUT);
    EXPECT_EQ(results[0].gameNbr, 27u);
    EXPECT_EQ(results[0].points[WHITE], ZOLTEngine::gPoints[WHITE]);
    EXPECT_EQ(results[0].points[BLACK], ZOLTEngine::gPoints[BLACK]);
    EXPECT_EQ(results[0].winnerCamp, ZOLTEngine::gStatistics.winnerCamp);
    ZOLTEngine::ResetEngine();
}

} // namespace
