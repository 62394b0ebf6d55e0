// The team author's guide (docs/TeamAuthorsGuide.md) states the rules' numbers;
// here every one of them is built from the engine's own constants and must
// stand in the guide word for word, in its table and in its prose.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Failure.h"
#include "ZOLTEngine.h"

using namespace ZOLTEngine;
using namespace ZOLTInterface;

namespace {

std::string Guide() {
    std::ifstream in(std::string(ZOLT_SOURCE_DIR) + "/docs/TeamAuthorsGuide.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string N(uint32_t value) { return std::to_string(value); }

TEST(TeamAuthorsGuide, StatesTheEnginesNumbers) {
    const std::string guide = Guide();
    ASSERT_FALSE(guide.empty());
    const std::string timeLimit = N(uint32_t(Failure::gTeamCallTimeLimit));
    ASSERT_EQ(float(uint32_t(Failure::gTeamCallTimeLimit)), Failure::gTeamCallTimeLimit);

    const std::string table[][2] = {
        // row of "The numbers", value
        {"Turns in a game", N(NBR_TURNS)},
        {"Arena rows, at most", N(MAX_ARENA_HEIGHT)},
        {"Arena columns, at most", N(MAX_ARENA_WIDTH)},
        {"Steps per turn of an eater", N(NBR_MOVES_EATER)},
        {"Steps per turn of a ghost", N(NBR_MOVES_GHOST)},
        {"Steps per turn of a hunter", N(NBR_MOVES_HUNTER)},
        {"Steps per turn of an explorer", N(NBR_MOVES_EXPLORER)},
        {"Points for each apple delivered at home", N(POINTS_PER_APPLE)},
        {"Points for each bonus taken", N(POINTS_PER_BONUS)},
        {"Points for each death, to the victim's other camp", N(POINTS_PER_KILL)},
        {"Turns between ghost births", N(GHOST_BIRTH_TIMER)},
        {"Ghosts of a camp, at most", N(MAX_GHOSTS)},
        {"Apples lying in the arena, at most", N(MAX_ELS)},
        {"Bonuses lying in the arena, at most", N(MAX_ELS)},
        {"Reach of a safe area (steps from a home cell)", N(SAFE_AREA_REACH)},
        {"Mine requests per turn, at most", N(MAX_MINE_REQUESTS)},
        {"Links of a move list before it is reported", N(MAX_MOVE_LINKS)},
        {"Seconds a team procedure may run", timeLimit},
        {"Characters of a team name", N(STRING_LENGTH)},
    };
    for (const auto& row : table) {
        const std::string line = "| " + row[0] + " | " + row[1] + " |\n";
        EXPECT_NE(guide.find(line), std::string::npos) << "the guide's table needs: " << line;
    }

    EXPECT_EQ(POINTS_PER_MINE_KILL, POINTS_PER_KILL); // the guide gives one number for every death
    // clang-format off
    const std::string prose[] = {
        "at most " + N(MAX_ARENA_HEIGHT) + " rows and " + N(MAX_ARENA_WIDTH) + " columns",
        "A game lasts exactly " + N(NBR_TURNS) + " turns",
        "| eater | " + N(NBR_MOVES_EATER) + " | eats apples, scores " + N(POINTS_PER_APPLE) +
            " points for each apple",
        "| ghost | " + N(NBR_MOVES_GHOST) + " |",
        "| hunter | " + N(NBR_MOVES_HUNTER) + " |",
        "| explorer | " + N(NBR_MOVES_EXPLORER) + " | takes bonuses (" + N(POINTS_PER_BONUS) +
            " point each)",
        "(" + N(NBR_MOVES_EATER) + " for an eater or an explorer, " + N(NBR_MOVES_GHOST) +
            " for a\nghost or a hunter)",
        "**Each death gives " + N(POINTS_PER_KILL) + " points to the victim's other camp**",
        "at most 2 steps away (" + N(SCATTER_TRIES) + " tries;",
        N(POINTS_PER_APPLE) + " points each. Apples are counted only when delivered.",
        "a random turn from 1 to " + N(2 * GHOST_BIRTH_TIMER + 1) + ", then every " +
            N(GHOST_BIRTH_TIMER) + "\n  turns",
        "A\n  camp has at most " + N(MAX_GHOSTS) + " ghosts.",
        "in turn 1, then 1 to " + N(2 * EL_BIRTH_TIMER) + " turns after the last\n  birth",
        "At\n  most " + N(MAX_ELS) + " apples and " + N(MAX_ELS) + " bonuses lie in the arena.",
        "**The " + N(MAX_MINE_REQUESTS) + " mine requests.**",
        "`PutMine(pos)` up to " + N(MAX_MINE_REQUESTS) + " times a turn",
        "The victim's other camp scores " + N(POINTS_PER_MINE_KILL) + " points.",
        "the cells at most " + N(SAFE_AREA_REACH) + " steps (city-block distance",
        "A list\n  of more than " + N(MAX_MOVE_LINKS) + " links is reported",
        "runs longer than " + timeLimit + " seconds",
        "`GetTurnNbr()` (the turn being\nplayed: 0 in the start procedure, 1 to " + N(NBR_TURNS) +
            " during the turns, " + N(NBR_TURNS) + " in the end\nprocedure)",
        "| `#APPLES` | apples its eater delivered at home, " + N(POINTS_PER_APPLE) + " each |",
        "| `#EATERS` | the other camp's eaters its ghosts killed, " + N(POINTS_PER_KILL) +
            " each |",
        "| `#EXPL` | the other camp's explorers its ghosts killed, " + N(POINTS_PER_KILL) +
            " each |",
        "ran into its hunter), " + N(POINTS_PER_KILL) + " each |",
        "| `#BONUS` | bonuses its explorer took, " + N(POINTS_PER_BONUS) + " each |",
        "| `#BY MINE` | players of the other camp that died on a mine, " + N(POINTS_PER_MINE_KILL) +
            " each |",
    };
    // clang-format on
    for (const std::string& phrase : prose)
        EXPECT_NE(guide.find(phrase), std::string::npos) << "the guide needs: " << phrase;
}

// Every service of the team interface is listed, the new turn service too.
TEST(TeamAuthorsGuide, ListsTheServices) {
    const std::string guide = Guide();
    for (const char* service : {"IsWall",         "Move",           "MoveIfInArena", "IsInArena",         "IsHome",
                                "IsOppositeHome", "ToOppositeHome", "IsSafeArea",    "CalculateDistance", "OppositeDir",
                                "INCDirEn",       "DECDirEn",       "OppositeCamp",  "GetGameConf",       "GetGameMode",
                                "GetTurnNbr",     "GetPoints",      "GiveComment",   "PutMine",           "RandomCard",
                                "WrPl",           "WrStr"})
        EXPECT_NE(guide.find(std::string("`") + service), std::string::npos) << service;
}

} // namespace
