// The weighted-direction team: the scores of the four directions, the danger
// line, ties, the eater's pull home, caught targets, blocking and traces.
#include "EngineFixture.h"
#include "XKMoveInDir.h"

using namespace TeamFixture;
using namespace XKMoveInDir;

namespace {

// The directions of a move list, which puts no wall; the list is freed.
std::vector<DirEn> TakeDirs(MoveLL moves) {
    std::vector<DirEn> dirs;
    for (const MoveRc& step : TakeMoves(moves)) {
        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning a vector does not allow.
        EXPECT_FALSE(step.putWall);
        dirs.push_back(step.dir);
    }
    return dirs;
}

// Resets the global gDebugLevel around each test, since many tests raise it and a leftover level
// would add trace text to a later test's capture.
class XKMoveInDirTest : public TeamTest {
  protected:
    void SetUp() override {
        TeamTest::SetUp();
        gDebugLevel = 0;
    }
    void TearDown() override {
        gDebugLevel = 0;
        TeamTest::TearDown();
    }

    // Plays one behaviour call as the engine would, with prop as the player
    // whose turn it is.
    std::vector<DirEn> Play(PropRc prop, const std::vector<ViewRc>& view) {
        // KindIndex maps the player type to its slot in the team record, so plType must be one of
        // the four player kinds.
        return TakeDirs(Call(XKMoveInDirs.players[KindIndex(prop.plType)], prop, view));
    }
};

// The eater at (5, 5) with an apple at (5, 8) and an opposing ghost at (5, 3).
const std::vector<ViewRc> WORKED_EXAMPLE = {Seen(APPLE, {5, 8}), Seen(GHOST, {5, 3})};

TEST_F(XKMoveInDirTest, WorkedExampleGoesRightAwayFromTheGhost) {
    const auto dirs = Play(Prop(WHITE, EATER, {5, 5}), WORKED_EXAMPLE);
    // Stops the test before the indexing below if the plan is too short. The apple is three cells
    // to the right, so three steps reach it.
    ASSERT_GE(dirs.size(), 3u);
    EXPECT_EQ(dirs[0], RIGHT);
    EXPECT_EQ(dirs[1], RIGHT);
    EXPECT_EQ(dirs[2], RIGHT);
    EXPECT_EQ(Console::TakeCaptured(), ""); // silent at level 0
}

TEST_F(XKMoveInDirTest, WorkedExampleTraceOfTheFirstStep) {
    gDebugLevel = 8;
    Play(Prop(WHITE, EATER, {5, 5}), WORKED_EXAMPLE);
    const auto lines = Lines(Console::TakeCaptured());
    ASSERT_GE(lines.size(), 2u);
    // The first line lists the targets once for the whole call; a line for each planned step
    // follows, numbered from 1.
    EXPECT_EQ(lines[0], "White Eater : Targets in view: Catch apple  @ 5, 8 ; Run from Ghost  @ 5, 3 ; ");
    // RIGHT 20 (10 x 6 / 3), LEFT -300 (-100 x 6 / 2) is too dangerous.
    EXPECT_EQ(lines[1], " 1: apple  @ 5, 8 : right 20, Ghost  @ 5, 3 : left -300, "
                        "=> up 0,right 20,down 0,left -300, => right ");
}

TEST_F(XKMoveInDirTest, TargetTraces) {
    struct Case {
        const char* name;
        uint8_t level;
        // Sets both display flags together. With them on, the expected text lacks the leading
        // player name.
        bool detailsAndPlByPl;
        PropRc prop;
        std::vector<ViewRc> view;
        const char* expected;
    };
    // A score is weight x moves / distance, and the main target is the one with the largest size,
    // whatever its sign: the ghost's -300 beats the apple's 20. Two apples at distance 2 both
    // score 10 x 6 / 2 = 30, and the first in the view wins. Bonuses and own ghosts are no targets
    // for an eater.
    const PropRc eater = Prop(WHITE, EATER, {5, 5});
    PropRc ghost = Prop(BLACK, GHOST, {5, 5});
    // The id shows up in the expected text as "Black Ghost 3". Its own eater is in the view but is
    // not listed as a target.
    ghost.id = 3;
    const PropRc hunter = Prop(WHITE, HUNTER, {5, 5});
    // clang-format off
    const Case cases[] = {
        {"silent at 1", 1, false, eater, WORKED_EXAMPLE, ""},
        {"main target", 2, false, eater, WORKED_EXAMPLE,
         "White Eater : Main target in view: Run from Ghost  @ 5, 3 (-300 points)\n"},
        {"main target, player shown elsewhere", 3, true, eater, WORKED_EXAMPLE,
         "Main target in view: Run from Ghost  @ 5, 3 (-300 points)\n"},
        {"main target: the first of equal size", 2, false, eater,
         {Seen(BONUS, {5, 6}), Seen(APPLE, {5, 7}), Seen(APPLE, {5, 3})},
         "White Eater : Main target in view: Catch apple  @ 5, 7 (30 points)\n"},
        {"no targets", 2, false, eater, {Seen(BONUS, {5, 7}), Seen(GHOST, {5, 3}, WHITE)},
         "White Eater : No targets in view: player will move randomly...\n"},
        {"ghost's targets by camp", 4, false, ghost,
         {Seen(GHOST, {5, 7}, BLACK), Seen(GHOST, {5, 8}, WHITE), Seen(HUNTER, {2, 5}, WHITE),
          Seen(EXPLORER, {7, 7}, WHITE), Seen(EATER, {1, 1}, BLACK)},
         "Black Ghost 3 : Targets in view: Spread from Ghost  @ 5, 7 ; Run from Hunter  @ 2, 5 ; "
         "Catch Explorer  @ 7, 7 ; \n"},
        {"hunter protects its eater", 5, false, hunter, {Seen(EATER, {5, 7}, WHITE), Seen(GHOST, {8, 8})},
         "White Hunter : Targets in view: Protect Eater  @ 5, 7 ; Catch Ghost  @ 8, 8 ; \n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZOLTEngine::gMode.showDetails = c.detailsAndPlByPl;
        ZOLTEngine::gMode.showPlByPl = c.detailsAndPlByPl;
        // The level picks the amount of text: 1 is silent here, 2 and 3 give the main target, 4
        // and 5 the list of all targets. Other tests use 6 for the totals of each step and 8 for
        // the score of each target as well.
        gDebugLevel = c.level;
        Play(c.prop, c.view);
        EXPECT_EQ(Console::TakeCaptured(), c.expected);
    }
}

// An exact tie costs one draw of RandomCard(0, 1), which decides it; the
// step's draw for the random bonus comes first.
TEST_F(XKMoveInDirTest, HunterTieIsDecidedByACoin) {
    PropRc hunter = Prop(WHITE, HUNTER, {5, 5});
    // The ghost is one row down and one column right, so at distance 2 its full score goes to both
    // directions and they tie.
    const std::vector<ViewRc> view = {Seen(GHOST, {6, 6})}; // 125 on DOWN and on RIGHT
    gDebugLevel = 6;
    Play(hunter, view);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The chosen direction is left out because the coin decides it.
    EXPECT_EQ(Lines(Console::TakeCaptured()).at(1).rfind(" 1: up 0,right 125,down 125,left 0, => ", 0), 0u);
    gDebugLevel = 0;

    hunter.nbrMoves = 1; // one step: 25 on DOWN and on RIGHT
    bool seen[2] = {false, false};
    for (uint32_t seed = 1; seed < 60; seed++) {
        // Replays the draws the step should make, in the same order, bonus first and coin second.
        // The seed is then set back so that Play meets the same numbers.
        StandardLib::SetSeed(seed);
        const uint32_t bonusDraw = StandardLib::RandomCard(1, 10);
        // A draw of 1 is left out, as the random bonus could then upset the tie.
        if (bonusDraw == 1) continue;
        const uint32_t coin = StandardLib::RandomCard(0, 1);
        const uint32_t seedAfter = StandardLib::GetSeed();
        StandardLib::SetSeed(seed);
        EXPECT_EQ(Play(hunter, view), std::vector<DirEn>{coin == 1 ? DOWN : RIGHT}) << seed;
        // Equal end seeds show that the step used just these two draws.
        EXPECT_EQ(StandardLib::GetSeed(), seedAfter) << seed;
        seen[coin] = true;
    }
    // Without this the loop would pass even if the coin had fallen on one side only.
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST_F(XKMoveInDirTest, NoDrawWithoutATie) {
    PropRc prop = Prop(WHITE, EATER, {5, 5});
    // One move means one step and so one bonus draw. RIGHT scores 10 x 1 / 3 = 3 and is the single
    // best, so no coin is needed.
    prop.nbrMoves = 1;
    StandardLib::SetSeed(94); // first bonus draw: 8
    Play(prop, WORKED_EXAMPLE);
    StandardLib::SetSeed(94);
    // Advances the generator by one draw, which gives the seed expected after the step.
    StandardLib::PseudoRandomCardGenerator();
    const uint32_t afterOneDraw = StandardLib::GetSeed();
    StandardLib::SetSeed(94);
    Play(prop, WORKED_EXAMPLE);
    EXPECT_EQ(StandardLib::GetSeed(), afterOneDraw);
}

TEST_F(XKMoveInDirTest, EaterIsDrawnHomeByTwoApplesOrMore) {
    struct Case {
        uint32_t nbrApples;
        const char* homeTrace; // empty: no pull
    };
    // From (5, 5) the homes are 8 and 19 steps away: weight x 6 / 8 and weight x 6 / 19.
    const Case cases[] = {
        {0, ""},
        {1, ""},
        {2, " HOME : left 30, up 30, right 12, up 12, "},
        {3, " HOME : left 67, up 67, right 28, up 28, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nbrApples);
        // Gives each case the same random draws, so only the number of apples differs.
        StandardLib::ResetStandardLib();
        gDebugLevel = 8;
        PropRc prop = Prop(WHITE, EATER, {5, 5});
        prop.nbrApples = c.nbrApples;
        // With an empty view, no target adds to the scores beside the pull home.
        const auto dirs = Play(prop, {});
        const std::string trace = Lines(Console::TakeCaptured()).at(1); // the first step
        if (*c.homeTrace == '\0') {
            EXPECT_EQ(trace.find("HOME"), std::string::npos);
        } else {
            EXPECT_NE(trace.find(c.homeTrace), std::string::npos) << trace;
            // Both homes lie above, so UP collects both pulls. With two apples the figures fit a
            // weight of 40: 240 / 8 = 30 and 240 / 19 = 12, cut to whole numbers, so UP gets 42
            // against 30 for LEFT.
            EXPECT_EQ(dirs.at(0), UP);
        }
    }
    // A black eater is drawn to the bottom row.
    StandardLib::ResetStandardLib();
    PropRc black = Prop(BLACK, EATER, {5, 5});
    black.nbrApples = 3;
    EXPECT_EQ(Play(black, {}).at(0), DOWN);
}

TEST_F(XKMoveInDirTest, TurningBackCostsFiftyFromTheSecondStep) {
    gDebugLevel = 8;
    PropRc prop = Prop(WHITE, EATER, {5, 5});
    prop.nbrMoves = 2;
    const auto dirs = Play(prop, {Seen(APPLE, {5, 6})});
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0], RIGHT);
    EXPECT_NE(dirs[1], LEFT);
    const auto lines = Lines(Console::TakeCaptured());
    ASSERT_EQ(lines.size(), 3u);
    // The first step has no earlier direction to turn back from, so no penalty may appear.
    EXPECT_EQ(lines[1].find("opp dir"), std::string::npos);
    // The player now stands on the apple's cell, so the apple is named without a score and only
    // the -50 for LEFT remains.
    EXPECT_EQ(lines[2].rfind(" 2: apple  @ 5, 6 : opp dir: left -50, => ", 0), 0u) << lines[2];
}

// A random bonus of 100 on the way back (-50) still makes it the best.
TEST_F(XKMoveInDirTest, RandomBonusCanWinOnTheWayBack) {
    PropRc prop = Prop(WHITE, EATER, {5, 5});
    prop.nbrMoves = 2;
    gDebugLevel = 8;
    int found = 0;
    // Tries many seeds, because the bonus has to land on LEFT in the second step by chance.
    for (uint32_t seed = 1; seed < 1012; seed++) {
        StandardLib::SetSeed(seed);
        const auto dirs = Play(prop, {Seen(APPLE, {5, 6})});
        const auto lines = Lines(Console::TakeCaptured());
        ASSERT_EQ(lines.size(), 3u);
        // Keeps only the runs where LEFT really is the way back and gets the bonus. It then totals
        // 100 - 50 = 50.
        if (dirs[0] != RIGHT || lines[2].find("random: left 100, ") == std::string::npos) continue;
        found++;
        EXPECT_EQ(dirs[1], LEFT) << seed;
    }
    // Guards against a loop in which no seed met the condition and nothing was checked.
    EXPECT_GT(found, 0);
}

TEST_F(XKMoveInDirTest, CaughtAppleStopsCounting) {
    gDebugLevel = 8;
    const auto dirs = Play(Prop(WHITE, EATER, {5, 5}), {Seen(APPLE, {5, 6})});
    // The plan still uses all six moves, although nothing is left to catch after the second step.
    ASSERT_EQ(dirs.size(), 6u);
    ASSERT_EQ(dirs[0], RIGHT);
    // Scored on the first step, caught on the second, then gone.
    EXPECT_EQ(Count(Console::TakeCaptured(), "apple  @ 5, 6 : "), 2u);
}

TEST_F(XKMoveInDirTest, DirectionsAtOrBelowMinusHundredAreTooDangerous) {
    struct Case {
        const char* name;
        std::vector<ViewRc> view;
        bool deadEnd; // only LEFT open
        bool steps; // a first step LEFT, else none at all
    };
    // Each diagonal ghost is 2 steps away and puts -100 x 6 / 2 = -300 on two directions, so
    // together they spoil all four. In the dead end, a ghost 6 cells to the left gives -600 / 6 =
    // -100, which is refused, while one 7 cells away gives about -85, which is accepted.
    const Case cases[] = {
        {"ghosts on both diagonals", {Seen(GHOST, {4, 9}), Seen(GHOST, {6, 11})}, false, false},
        {"exactly -100", {Seen(GHOST, {5, 4})}, true, false},
        {"just above -100", {Seen(GHOST, {5, 3})}, true, true},
        {"own ghost", {Seen(GHOST, {5, 9}, WHITE)}, true, false}, // blocks the way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new arena removes the walls of the case before.
        FreshArena(10, 20);
        StandardLib::ResetStandardLib(); // first bonus draw: 8
        // With only LEFT open, the score of LEFT alone decides whether there is a step.
        if (c.deadEnd) DeadEnd({5, 10}, LEFT);
        const auto dirs = Play(Prop(WHITE, EATER, {5, 10}), c.view);
        if (c.steps) {
            ASSERT_FALSE(dirs.empty());
            EXPECT_EQ(dirs[0], LEFT);
        } else {
            EXPECT_TRUE(dirs.empty());
        }
    }
    // Raised only now, so the capture holds the trace of this one run.
    gDebugLevel = 6;
    FreshArena(10, 20);
    StandardLib::ResetStandardLib();
    Play(Prop(WHITE, EATER, {5, 10}), cases[0].view);
    EXPECT_EQ(Console::TakeCaptured(),
              "White Eater : Targets in view: Run from Ghost  @ 4, 9 ; Run from Ghost  @ 6, 11 ; \n"
              " 1: up -300,right -300,down -300,left -300, => no dir found or too dangerous\n");
}

TEST_F(XKMoveInDirTest, BlockingPlayers) {
    struct Case {
        const char* name;
        ObjectEn mover;
        PosRc pos;
        DirEn open;
        ObjectEn other;
        CampEn otherCamp;
        bool blocks;
    };
    const Case cases[] = {
        {"own eater", EATER, {5, 10}, RIGHT, EATER, WHITE, true},
        {"opposing hunter before an eater", EATER, {5, 10}, RIGHT, HUNTER, BLACK, true},
        {"opposing eater before an explorer", EXPLORER, {5, 10}, RIGHT, EATER, BLACK, true},
        {"opposing ghost before a ghost", GHOST, {5, 10}, RIGHT, GHOST, BLACK, true},
        {"own hunter before a hunter", HUNTER, {5, 10}, RIGHT, HUNTER, WHITE, true},
        {"prey: opposing eater before a ghost", GHOST, {5, 10}, RIGHT, EATER, BLACK, false},
        {"prey: opposing ghost before a hunter", HUNTER, {5, 10}, RIGHT, GHOST, BLACK, false},
        {"an explorer never blocks", EATER, {5, 10}, RIGHT, EXPLORER, WHITE, false},
        {"nothing blocks in a home cell", EATER, {1, 2}, LEFT, EATER, WHITE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshArena(10, 20);
        StandardLib::ResetStandardLib();
        // Leaves a single way out, so the player placed there decides the result.
        DeadEnd(c.pos, c.open);
        PosRc otherPos = c.pos;
        // Shifts otherPos itself by one cell, which puts the other player right in the opening. In
        // the home cell case that is from (1, 2) to (1, 1).
        Move(otherPos, c.open);
        PropRc prop = Prop(WHITE, c.mover, c.pos);
        // One move limits the plan to the contested step: it is either empty or just the open
        // direction.
        prop.nbrMoves = 1;
        const auto dirs = Play(prop, {Seen(c.other, otherPos, c.otherCamp)});
        if (c.blocks) {
            EXPECT_TRUE(dirs.empty());
        } else {
            EXPECT_EQ(dirs, std::vector<DirEn>{c.open});
        }
    }
}

TEST_F(XKMoveInDirTest, NeverEntersTheOtherCampsHome) {
    // (10, 1) is Black's home: a white eater next to it with an apple inside.
    DeadEnd({9, 1}, DOWN);
    PropRc prop = Prop(WHITE, EATER, {9, 1});
    prop.nbrMoves = 1;
    // The apple pulls DOWN and no other way is open, yet the plan stays empty: the ban on the home
    // outweighs the score.
    EXPECT_TRUE(Play(prop, {Seen(APPLE, {10, 1})}).empty());
    // Its own home is open to it.
    FreshArena(10, 20);
    // The walls from the first half are gone with the new arena, so UP is now the only way.
    DeadEnd({2, 1}, UP);
    prop.pos = {2, 1};
    EXPECT_EQ(Play(prop, {Seen(APPLE, {1, 1})}), std::vector<DirEn>{UP});
    EXPECT_EQ(Console::TakeCaptured(), "");
}

TEST_F(XKMoveInDirTest, PlansAtMostItsMovesAndAlwaysTriesOneStep) {
    struct Case {
        uint32_t nbrMoves;
        size_t steps;
    };
    // With 0 moves left a single step is still planned; otherwise the plan has as many steps as
    // moves.
    const Case cases[] = {{0, 1}, {1, 1}, {5, 5}, {6, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nbrMoves);
        PropRc prop = Prop(BLACK, GHOST, {5, 10});
        prop.nbrMoves = c.nbrMoves;
        // Only the length is checked, since with nothing in view chance settles the directions.
        EXPECT_EQ(Play(prop, {}).size(), c.steps);
    }
}

TEST_F(XKMoveInDirTest, TeamRecord) {
    EXPECT_TRUE(SameString(XKMoveInDirs.name, ToStringAr("XKMoveInDirs")));
    // Play reaches the behaviours through these slots, so a swapped entry would make the tests
    // above run the wrong player's function.
    EXPECT_EQ(XKMoveInDirs.players[KindIndex(EATER)], &XKEaterMoveInDir);
    EXPECT_EQ(XKMoveInDirs.players[KindIndex(GHOST)], &XKGhostMoveInDir);
    EXPECT_EQ(XKMoveInDirs.players[KindIndex(HUNTER)], &XKHunterMoveInDir);
    EXPECT_EQ(XKMoveInDirs.players[KindIndex(EXPLORER)], &XKExplorerMoveInDir);
    EXPECT_EQ(XKMoveInDirs.initTeam, &XKInitMoveInDirs);
    EXPECT_EQ(XKMoveInDirs.endTeam, &XKEndMoveInDirs);
}

} // namespace
