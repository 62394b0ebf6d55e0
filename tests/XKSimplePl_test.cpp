// The simple team: targets within reach, aiming, fleeing with walls, the
// kinds' memory of the last direction, the explorer's mine sweep, comments
// and traces.
#include "EngineFixture.h"
#include "XKSimplePl.h"

using namespace TeamFixture;
using namespace XKSimplePl;

namespace {

// Drops the wall fields of each step, so a whole planned path can be compared with one list of
// directions.
std::vector<DirEn> Dirs(const std::vector<MoveRc>& steps) {
    std::vector<DirEn> dirs;
    for (const MoveRc& step : steps) dirs.push_back(step.dir);
    return dirs;
}

// Fetches the behaviour through the team record's table, so the tests depend on the entries that
// TeamRecord checks: with two kinds swapped there, Play would run the wrong one.
BehaviourProc ProcOf(ObjectEn kind) { return XKSimples.players[KindIndex(kind)]; }

// The behaviours keep state between calls (last direction per kind, next mine position), so a test
// that needs a known start must call XKInitSimples again; rebuilding the arena is a separate step.
class XKSimplePlTest : public TeamTest {
  protected:
    // The order matters: the base fixture comes first, then the team's memory is initialised, and
    // the library is reset last. Test bodies thus start from the same random state whatever the
    // init has drawn.
    void SetUp() override {
        TeamTest::SetUp();
        gDebugLevel = 0;
        XKInitSimples(WHITE, ToStringAr("Them"));
        StandardLib::ResetStandardLib();
    }
    // The debug level is a global, so it goes back to 0 even when a failed ASSERT leaves a test
    // early; otherwise traces would turn up in the captured text of later tests.
    void TearDown() override {
        gDebugLevel = 0;
        TeamTest::TearDown();
    }

    // Plays one behaviour call as the engine would, with prop as the player
    // whose turn it is; no mine request is left from an earlier call.
    std::vector<MoveRc> Play(PropRc prop, const std::vector<ViewRc>& view) {
        // Because the count restarts at 0 here, gNbrMinePos after Play is the number of mines
        // requested by this one call, and gMinePos holds them from index 1.
        ZOLTEngine::gNbrMinePos = 0;
        return TakeMoves(Call(ProcOf(prop.plType), prop, view));
    }
};

// ---- Targets within reach ------------------------------------------------------

TEST_F(XKSimplePlTest, EaterFleesOnlyAnOpposingGhostWithinReach) {
    // The apple stays at (5, 8) in all cases, so only the ghost decides the path. From column 10 a
    // ghost in column 4 is 10 - 4 = 6 away and is fled; in column 3 it is 7 away and the apple
    // wins.
    struct Case {
        const char* name;
        ViewRc ghost;
        std::vector<DirEn> expected;
    };
    const std::vector<DirEn> flee(6, RIGHT);
    // Going to the apple at (5, 8): two steps, then it keeps going past and back.
    const std::vector<DirEn> toApple = {LEFT, LEFT, LEFT, RIGHT, LEFT, RIGHT};
    // toApple runs through columns 9, 8, 7, 8, 7, 8: on the target's own cell the aim is LEFT, and
    // one cell past it the aim is RIGHT again.
    const Case cases[] = {
        {"ghost at distance 6", Seen(GHOST, {5, 4}), flee},
        {"ghost at distance 7", Seen(GHOST, {5, 3}), toApple},
        {"own ghost at distance 6", Seen(GHOST, {5, 4}, WHITE), toApple},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto steps = Play(Prop(WHITE, EATER, {5, 10}), {Seen(APPLE, {5, 8}), c.ghost});
        EXPECT_EQ(Dirs(steps), c.expected);
    }
}

// View order counts only between equals: apples at columns 8 and 12 are both 2 away from column
// 10, so the first entry wins, while column 7 (3 away) loses to column 12 although it is listed
// first.
TEST_F(XKSimplePlTest, EaterTargets) {
    struct Case {
        const char* name;
        CampEn camp;
        uint32_t nbrApples;
        uint32_t width;
        std::vector<ViewRc> view;
        DirEn firstDir;
    };
    // Homes lie in the corners of the camp's own row. With width 20 a white eater in column 10 is
    // 9 columns from the left home and 10 from the right one; with width 19 both are 9 away and
    // the right one is taken.
    const Case cases[] = {
        {"equal apples: the earlier entry (left)", WHITE, 0, 20, {Seen(APPLE, {5, 8}), Seen(APPLE, {5, 12})}, LEFT},
        {"equal apples: the earlier entry (right)", WHITE, 0, 20, {Seen(APPLE, {5, 12}), Seen(APPLE, {5, 8})}, RIGHT},
        {"the nearer apple wins over an earlier one", WHITE, 0, 20, {Seen(APPLE, {5, 7}), Seen(APPLE, {5, 12})}, RIGHT},
        {"carrying apples, a visible apple first", WHITE, 2, 20, {Seen(APPLE, {5, 12})}, RIGHT},
        {"carrying apples home to (1, 1)", WHITE, 2, 20, {}, LEFT},
        {"home at equal distance: the right one", WHITE, 2, 19, {}, RIGHT},
        {"black eater home to (10, 1)", BLACK, 1, 20, {Seen(BONUS, {5, 11})}, DOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshArena(10, c.width);
        PropRc prop = Prop(c.camp, EATER, {5, 10});
        // Home at (10, 1) is 5 rows and 2 columns away from here, so the first step is DOWN. From
        // column 10 the 9 columns would outweigh the rows and the step would be LEFT.
        if (c.camp == BLACK) prop.pos = {5, 3};
        prop.nbrApples = c.nbrApples;
        const auto steps = Play(prop, c.view);
        // Stops the test before steps[0] is read from an empty vector, which would be undefined
        // behaviour.
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps[0].dir, c.firstDir);
    }
}

// Seen without a camp gives an opponent of the white player. In the second case the eater is
// listed after the explorer at the same distance of 2, yet the ghost goes LEFT to it: the kind of
// target ranks before the view order.
TEST_F(XKSimplePlTest, OtherKindsTargets) {
    struct Case {
        const char* name;
        ObjectEn kind;
        std::vector<ViewRc> view;
        DirEn firstDir;
    };
    const Case cases[] = {
        {"ghost flees a hunter before chasing an eater", GHOST, {Seen(EATER, {5, 12}), Seen(HUNTER, {5, 8})}, RIGHT},
        {"ghost chases an eater before an explorer", GHOST, {Seen(EXPLORER, {5, 12}), Seen(EATER, {5, 8})}, LEFT},
        {"ghost chases an explorer", GHOST, {Seen(EXPLORER, {3, 10})}, UP},
        {"hunter chases a ghost", HUNTER, {Seen(GHOST, {7, 10})}, DOWN},
        {"explorer flees a ghost before a bonus", EXPLORER, {Seen(BONUS, {5, 8}), Seen(GHOST, {5, 12})}, LEFT},
        {"explorer goes to a bonus", EXPLORER, {Seen(BONUS, {5, 12})}, RIGHT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto steps = Play(Prop(WHITE, c.kind, {5, 10}), c.view);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps[0].dir, c.firstDir);
    }
}

// ---- Aiming --------------------------------------------------------------------------

// The first step shows the best direction, or the second best when a wall
// closes the best one.
TEST_F(XKSimplePlTest, AimsAtTheLargerDifferenceFirst) {
    // Going from (5, 2) to (1, 4) means 4 rows up and 2 columns right, so UP is best and RIGHT
    // second. Fleeing turns both round, to DOWN and LEFT. With (3, 7) seen from (5, 5) both
    // differences are 2 and the column goes first.
    struct Case {
        const char* name;
        PosRc from;
        ViewRc target; // an apple is gone to, an opposing ghost fled
        std::vector<DirEn> walls; // around `from`
        DirEn firstDir;
    };
    const Case cases[] = {
        {"same cell: left", {3, 3}, Seen(APPLE, {3, 3}), {}, LEFT},
        {"more rows than columns: up", {5, 2}, Seen(APPLE, {1, 4}), {}, UP},
        {"second choice: right", {5, 2}, Seen(APPLE, {1, 4}), {UP}, RIGHT},
        {"fleeing: down", {5, 2}, Seen(GHOST, {1, 4}), {}, DOWN},
        {"fleeing, second choice: left", {5, 2}, Seen(GHOST, {1, 4}), {DOWN}, LEFT},
        {"equal differences: the column", {5, 5}, Seen(APPLE, {3, 7}), {}, RIGHT},
        {"equal differences, second choice: up", {5, 5}, Seen(APPLE, {3, 7}), {RIGHT}, UP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new arena for each case, since a wall put up for one case would otherwise close a
        // direction in the next.
        FreshArena(10, 20);
        for (DirEn wall : c.walls) PutWall(c.from, wall);
        const auto steps = Play(Prop(WHITE, EATER, c.from), {c.target});
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps[0].dir, c.firstDir);
    }
}

// The explorer holds two walls and uses them on steps 0 and 1. Each goes on the LEFT side,
// opposite to the step and facing the ghost in column 5.
TEST_F(XKSimplePlTest, FleeingExplorerPutsWallsOnItsFirstTwoStepsOnly) {
    PropRc prop = Prop(WHITE, EXPLORER, {5, 10});
    prop.nbrWalls = 2;
    const auto steps = Play(prop, {Seen(GHOST, {5, 5})});
    ASSERT_EQ(steps.size(), 6u);
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].dir, RIGHT);
        EXPECT_EQ(steps[i].putWall, i < 2);
        // The wall's direction is checked only where putWall is set, because it has no meaning on
        // the other steps.
        if (i < 2) {
            EXPECT_EQ(steps[i].putWallDir, LEFT);
        }
    }
    EXPECT_EQ(Console::TakeCaptured(), "White  says I put a wall against enemy!\n"
                                       "White  says I put a wall against enemy!\n");
}

TEST_F(XKSimplePlTest, NoWallOnASecondChoiceStep) {
    PropRc prop = Prop(BLACK, EATER, {5, 10});
    // Walls are in hand, so a missing wall can only come from the step being a second choice. The
    // ghost is 2 columns and 1 row away: RIGHT is best but walled, which leaves DOWN.
    prop.nbrWalls = 3;
    PutWall({5, 10}, RIGHT);
    const auto steps = Play(prop, {Seen(GHOST, {4, 8}, WHITE)}); // flee right, else down
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps[0].dir, DOWN);
    EXPECT_FALSE(steps[0].putWall);
}

// The mover stands in a dead end and the other player fills the cell at its only exit. A blocking
// player therefore shows as an empty list, a harmless one or prey as a single step through the
// exit.
TEST_F(XKSimplePlTest, BlockingPlayers) {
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
        {"own ghost", EATER, {5, 10}, RIGHT, GHOST, WHITE, true},
        {"opposing hunter before an eater", EATER, {5, 10}, RIGHT, HUNTER, BLACK, true},
        {"opposing eater before an explorer", EXPLORER, {5, 10}, RIGHT, EATER, BLACK, true},
        {"opposing ghost before a ghost", GHOST, {5, 10}, RIGHT, GHOST, BLACK, true},
        {"prey: opposing eater before a ghost", GHOST, {5, 10}, RIGHT, EATER, BLACK, false},
        {"prey: opposing ghost before a hunter", HUNTER, {5, 10}, RIGHT, GHOST, BLACK, false},
        {"an explorer never blocks", EATER, {5, 10}, RIGHT, EXPLORER, WHITE, false},
        {"nothing blocks in a home cell", EATER, {1, 2}, LEFT, EATER, WHITE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshArena(10, 20);
        // The last direction must be forgotten between cases. The eater that leaves to the RIGHT
        // in the case before the home cell would otherwise refuse LEFT there as turning back.
        XKInitSimples(WHITE, ToStringAr("Them"));
        DeadEnd(c.pos, c.open);
        PosRc otherPos = c.pos;
        // Move changes the position in place, so otherPos starts as a copy of the mover's cell and
        // becomes its neighbour.
        Move(otherPos, c.open);
        PropRc prop = Prop(WHITE, c.mover, c.pos);
        // With one move the list is empty or holds exactly the step through the exit; more moves
        // would add steps that say nothing about blocking.
        prop.nbrMoves = 1;
        const auto steps = Play(prop, {Seen(c.other, otherPos, c.otherCamp)});
        if (c.blocks) {
            EXPECT_TRUE(steps.empty());
        } else {
            EXPECT_EQ(Dirs(steps), std::vector<DirEn>{c.open});
        }
    }
}

// ---- The kinds' memory ---------------------------------------------------------------

TEST_F(XKSimplePlTest, LastPlannedDirectionCarriesOverToTheNextTurn) {
    // Fresh memory (UP): the only way out of the dead end, LEFT, is taken.
    DeadEnd({5, 10}, LEFT);
    EXPECT_EQ(Play(Prop(WHITE, EATER, {5, 10}), {})[0].dir, LEFT);

    // A turn towards an apple ends with a step RIGHT; the next turn's random
    // walk may not start LEFT, so the dead end keeps the eater in place.
    XKInitSimples(WHITE, ToStringAr("Them"));
    const auto toApple = Play(Prop(WHITE, EATER, {3, 10}), {Seen(APPLE, {3, 12})});
    // Secures the premise of the next check. From column 10 the eater passes 11, 12, 11, 12, 11,
    // 12, so its sixth step is RIGHT, and LEFT then counts as turning back. The dead end still
    // stands, since the init leaves the arena alone.
    ASSERT_EQ(toApple.back().dir, RIGHT);
    EXPECT_TRUE(Play(Prop(WHITE, EATER, {5, 10}), {}).empty());

    // Another kind's memory is its own.
    EXPECT_FALSE(Play(Prop(WHITE, EXPLORER, {5, 10}), {}).empty());
}

TEST_F(XKSimplePlTest, FleeingFirstStepNeverFallsBackTowardsTheEnemy) {
    // Best and second best (both RIGHT) are walled; the random fallback must
    // not take LEFT, towards the ghost, although the memory said UP.
    DeadEnd({5, 10}, LEFT);
    // The ghost is in the same row, so there is no row difference to give another second choice.
    // Fleeing sets the memory to RIGHT before the fallback, which rules out LEFT, the one open
    // side.
    EXPECT_TRUE(Play(Prop(WHITE, EATER, {5, 10}), {Seen(GHOST, {5, 6})}).empty());
    // The turned memory stays for the next turn.
    EXPECT_TRUE(Play(Prop(WHITE, EATER, {5, 10}), {}).empty());
}

// ---- Mines ---------------------------------------------------------------------------

// An explorer at (x, y) with bonuses at (x, y - 1) and (x, y - 2) goes back
// and forth over them: every one of its six steps reaches a bonus.
std::vector<ViewRc> BonusesLeftOf(PosRc pos) {
    // Both cells must lie in the arena and columns count from 1, so pos.y has to be at least 3.
    // From column 5 the steps reach 4, 3, 4, 3, 4, 3, the second bonus being the cell just past
    // the first.
    return {Seen(BONUS, {pos.x, pos.y - 1}), Seen(BONUS, {pos.x, pos.y - 2})};
}

TEST_F(XKSimplePlTest, MineSweepRunsDownTheMiddleRowsColumnByColumn) {
    XKInitSimples(WHITE, ToStringAr("Them")); // seed 94: first mine at (6, 5)
    std::vector<PosRc> mines;
    // Sixteen turns of six mines give 96 positions, enough to pass index 92, where the sweep
    // wraps; fifteen turns would stop at 90. The sweep's position is kept between turns, which
    // makes the mines one continuous run.
    for (int turn = 0; turn < 16; turn++) {
        const auto steps = Play(Prop(WHITE, EXPLORER, {5, 5}), BonusesLeftOf({5, 5}));
        ASSERT_EQ(steps.size(), 6u);
        ASSERT_EQ(ZOLTEngine::gNbrMinePos, 6u);
        for (uint32_t i = 1; i <= 6; i++) mines.push_back(ZOLTEngine::gMinePos[i]);
    }
    // With 10 rows the sweep covers rows 2 to 7, from 10 / 4 to 3 * 10 / 4. It starts at (6, 5),
    // so column 5 gets two mines and each later column six.
    const PosRc start[] = {{6, 5}, {7, 5}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}, {7, 6}, {2, 7}};
    for (size_t i = 0; i < sizeof start / sizeof start[0]; i++) {
        EXPECT_EQ(mines[i].x, start[i].x) << i;
        EXPECT_EQ(mines[i].y, start[i].y) << i;
    }
    // Column 20 is left for column 1.
    EXPECT_EQ(mines[91].x, 7u);
    // Columns 6 to 20 take 15 * 6 = 90 mines after the first two, so index 91 is the last one in
    // column 20.
    EXPECT_EQ(mines[91].y, 20u);
    EXPECT_EQ(mines[92].x, 2u);
    EXPECT_EQ(mines[92].y, 1u);
    for (const PosRc& mine : mines) {
        EXPECT_GE(mine.x, 2u);
        EXPECT_LE(mine.x, 7u);
    }
    std::string expected;
    for (int i = 0; i < 16 * 6; i++) expected += "White  says I put a strategical mine!\n";
    EXPECT_EQ(Console::TakeCaptured(), expected);
}

// The view is the one that makes an explorer request six mines, so the zero here is due to the
// kind of player alone.
TEST_F(XKSimplePlTest, OnlyTheExplorerLaysMines) {
    const auto steps = Play(Prop(WHITE, HUNTER, {5, 5}), BonusesLeftOf({5, 5}));
    EXPECT_FALSE(steps.empty());
    EXPECT_EQ(ZOLTEngine::gNbrMinePos, 0u);
    EXPECT_EQ(Console::TakeCaptured(), "");
}

// Below 4 rows the quarter rows are row 0; the sweep stays on row 1 and up.
TEST_F(XKSimplePlTest, MineSweepOnArenasOfFewRows) {
    // lastRow is three quarters of the height, rounded down and at least 1: 3 * 3 / 4 = 2 for
    // three rows, and 0 raised to 1 for one row.
    struct Case {
        uint32_t height;
        uint32_t lastRow;
    };
    const Case cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        FreshArena(c.height, 8);
        XKInitSimples(BLACK, ToStringAr("Them"));
        // The bottom row exists at every height, and column 5 leaves room for the two bonuses on
        // its left.
        const PosRc from = {c.height, 5};
        std::vector<PosRc> mines;
        // Three turns give 18 mines. Where only row 1 is swept, the 8 columns are used up after 8
        // of them, so the wrap to column 1 is covered too.
        for (int turn = 0; turn < 3; turn++) {
            Play(Prop(BLACK, EXPLORER, from), BonusesLeftOf(from));
            ASSERT_EQ(ZOLTEngine::gNbrMinePos, 6u);
            for (uint32_t i = 1; i <= 6; i++) mines.push_back(ZOLTEngine::gMinePos[i]);
        }
        for (const PosRc& mine : mines) {
            EXPECT_GE(mine.x, 1u);
            EXPECT_LE(mine.x, c.lastRow);
        }
        EXPECT_EQ(Console::TakeCaptured().find("ERROR"), std::string::npos);
    }
}

// ---- Comments -------------------------------------------------------------------------

TEST_F(XKSimplePlTest, EaterCommentsOnTheScore) {
    // Neighbouring scores mark each limit: 50 points are too few for any remark, and at 51 the
    // opponents' 24 is below 51 / 2 = 25 while 25 is not. At 60 points the remark stops between 79
    // and 80.
    struct Case {
        uint32_t ours, theirs;
        const char* said;
    };
    const Case cases[] = {
        {50, 0, ""},
        {51, 24, "White  says This is incredible...\n"},
        {51, 25, "White  says Yeah, we are winning...\n"},
        {101, 69, "White  says Looser! Is this all you can do??\n"},
        {101, 70, "White  says Yeah, we are winning...\n"},
        {60, 79, "White  says Yeah, we are winning...\n"},
        {60, 80, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ours);
        SCOPED_TRACE(c.theirs);
        ZOLTEngine::gPoints[WHITE] = c.ours;
        ZOLTEngine::gPoints[BLACK] = c.theirs;
        Play(Prop(WHITE, EATER, {5, 10}), {});
        // Taking the text also empties the capture, so the hunter's check below sees only what the
        // hunter's own call printed.
        EXPECT_EQ(Console::TakeCaptured(), c.said);
        // Other kinds never comment on the score.
        Play(Prop(WHITE, HUNTER, {5, 10}), {});
        EXPECT_EQ(Console::TakeCaptured(), "");
    }
}

// Both kinds of comment fall in one call: the single wall is announced while the flight is
// planned, and the score remark follows once the steps are done.
TEST_F(XKSimplePlTest, ScoreCommentComesAfterTheWallComments) {
    ZOLTEngine::gPoints[BLACK] = 60;
    PropRc prop = Prop(BLACK, EATER, {5, 10});
    prop.nbrWalls = 1;
    Play(prop, {Seen(GHOST, {5, 7}, WHITE)});
    EXPECT_EQ(Console::TakeCaptured(), "Black  says I put a wall against enemy!\n"
                                       "Black  says This is incredible...\n");
}

TEST_F(XKSimplePlTest, EndOfGameGivesOneCommentByTheResult) {
    // No player is on turn when the game ends, and the expected lines accordingly lack the "White
    // says" prefix of comments made during a turn.
    ZOLTEngine::gPlNow = nullptr;
    XKEndSimples(true);
    EXPECT_EQ(Console::TakeCaptured(), "Joepie, we won...\n");
    XKEndSimples(false);
    EXPECT_EQ(Console::TakeCaptured(), "Merde, we lost...\n");
}

// ---- Traces -----------------------------------------------------------------------------

TEST_F(XKSimplePlTest, Traces) {
    // Levels 3 and 4 enclose the limit from which the choice of target is printed. Each expected
    // text is complete, so an extra line of step details at level 4 or 5 would fail as well.
    struct Case {
        const char* name;
        uint8_t level;
        uint32_t nbrApples;
        std::vector<ViewRc> view;
        const char* expected;
    };
    const Case cases[] = {
        {"silent at 0", 0, 0, {Seen(APPLE, {5, 8})}, ""},
        {"silent at 3", 3, 0, {Seen(APPLE, {5, 8})}, ""},
        {"go to", 4, 0, {Seen(APPLE, {5, 8})}, "5, 10 White Eater sees apple at 5, 8 : I go to it \n"},
        {"run away", 5, 0, {Seen(GHOST, {5, 8})}, "5, 10 White Eater sees Ghost at 5, 8 : I run away from it \n"},
        {"home", 4, 1, {}, "5, 10 White Eater sees nothing, carry apples home to 1, 1 : I go to it \n"},
        {"walk", 4, 0, {}, "5, 10 White Eater sees nothing: I just walk around...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDebugLevel = c.level;
        PropRc prop = Prop(WHITE, EATER, {5, 10});
        prop.nbrApples = c.nbrApples;
        Play(prop, c.view);
        EXPECT_EQ(Console::TakeCaptured(), c.expected);
    }
}

TEST_F(XKSimplePlTest, StepTracesAtLevelSixOnly) {
    // Towards (4, 11): best RIGHT is walled, second UP open; then from (4, 10)
    // both choices (RIGHT) are walled and the random walk finds LEFT, its
    // only way that does not turn back.
    PutWall({5, 10}, RIGHT);
    PutWall({4, 10}, RIGHT);
    PutWall({4, 10}, UP);
    // At (4, 10) the target is in the same row, so both choices are RIGHT. RIGHT and UP are walled
    // and DOWN would undo the step just made, which leaves LEFT as the random result whatever is
    // drawn.
    PropRc prop = Prop(WHITE, EATER, {5, 10});
    // Two moves end the trace right after the two steps of interest.
    prop.nbrMoves = 2;
    gDebugLevel = 6;
    const auto steps = Play(prop, {Seen(APPLE, {4, 11})});
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // two macro arguments.
    EXPECT_EQ(Dirs(steps), (std::vector<DirEn>{UP, LEFT}));
    EXPECT_EQ(Console::TakeCaptured(), "5, 10 White Eater sees apple at 4, 11 : I go to it \n"
                                       " 1: 1st=right  2nd=up  2nd ok\n"
                                       " 2: 1st=right  2nd=right  nok random=left \n");

    // Boxed in: no random direction either.
    DeadEnd({7, 7}, UP);
    // DeadEnd leaves UP open, so this wall closes the fourth side and the plan stops at its first
    // step.
    PutWall({7, 7}, UP);
    Play(Prop(WHITE, GHOST, {7, 7}), {Seen(EATER, {7, 9})});
    EXPECT_EQ(Console::TakeCaptured(), "7, 7 White Ghost 1 sees Eater at 7, 9 : I go to it \n"
                                       " 1: 1st=right  2nd=right  nok & no random => stop\n");

    gDebugLevel = 8; // above 6: the traces of 4, no step details
    Play(Prop(WHITE, EATER, {5, 5}), {Seen(APPLE, {5, 6})});
    EXPECT_EQ(Console::TakeCaptured(), "5, 5 White Eater sees apple at 5, 6 : I go to it \n");
}

// The behaviours are compared by address, so each kind must sit at its own KindIndex; the tests
// above reach them through the same table.
TEST_F(XKSimplePlTest, TeamRecord) {
    EXPECT_TRUE(SameString(XKSimples.name, ToStringAr("The XK Simples")));
    EXPECT_EQ(XKSimples.players[KindIndex(EATER)], &XKSimpleEater);
    EXPECT_EQ(XKSimples.players[KindIndex(GHOST)], &XKSimpleGhost);
    EXPECT_EQ(XKSimples.players[KindIndex(HUNTER)], &XKSimpleHunter);
    EXPECT_EQ(XKSimples.players[KindIndex(EXPLORER)], &XKSimpleExplorer);
    EXPECT_EQ(XKSimples.initTeam, &XKInitSimples);
    EXPECT_EQ(XKSimples.endTeam, &XKEndSimples);
}

} // namespace
