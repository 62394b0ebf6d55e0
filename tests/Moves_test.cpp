// Carrying out moves: the number of steps, walls, the other camp's homes,
// shared homes, walls put by players, a ghost dying in its own move, and
// keyboard play with the arrow keys.

#include "EngineFixture.h"

using namespace EngineFixture;

namespace {

// Arrow keys as the console delivers them: 0, then the scan code.
const std::string KEY_UP = std::string(1, '\0') + char(72);
const std::string KEY_RIGHT = std::string(1, '\0') + char(77);
const std::string KEY_DOWN = std::string(1, '\0') + char(80);
const std::string KEY_LEFT = std::string(1, '\0') + char(75);

class MovesTest : public EngineTest {
  protected:
    MoveLL Straight(DirEn dir, uint32_t nbr) {
        MoveLL first = nullptr;
        for (uint32_t i = 0; i < nbr; i++) first = new MoveRc{dir, false, UP, first};
        return first;
    }
};

// At most nbrMoves steps, fewer when the list is shorter; every link is freed
// (the sanitizer build checks that).
TEST_F(MovesTest, StepsAreCappedByTheKindsMoves) {
    struct Case {
        ObjectEn kind;
        uint32_t links, steps;
    };
    const Case cases[] = {{EATER, 3, 3}, {HUNTER, 8, 5}, {EXPLORER, 7, 6}, {GHOST, 5, 5}, {EATER, 0, 0}};
    for (const Case& c : cases) {
        Restart();
        Build(OpenRows(4, 10));
        PlRc* pl = AddPl(WHITE, c.kind, 2, 1);
        gPlNow = pl;
        DoPlMoves(pl, Straight(RIGHT, c.links));
        EXPECT_EQ(pl->prop.pos.y, 1 + c.steps) << int(c.kind) << " with " << c.links << " links";
        EXPECT_EQ(pl->currentPos, c.steps % 8);
        EXPECT_EQ(gArena[2][1 + c.steps].pl, pl);
    }
}

TEST_F(MovesTest, WallsAndTheOtherCampsHomesStopTheMoves) {
    gMode.showDetails = true;
    std::vector<std::string> rows = OpenRows(6, 6);
    WallCell(rows, 3, 3, {RIGHT});
    Build(rows);
    PlRc* hunter = AddPl(WHITE, HUNTER, 3, 3);
    gPlNow = hunter;
    DoPlMoves(hunter, Moves({RIGHT, DOWN, DOWN}));
    EXPECT_EQ(Out(), "3, 3 White Hunter bumps into wall!\n");
    EXPECT_EQ(hunter->prop.pos.x, 3u);
    EXPECT_EQ(hunter->prop.pos.y, 3u);

    PlRc* eater = AddPl(BLACK, EATER, 2, 1);
    gPlNow = eater;
    DoPlMoves(eater, Moves({UP, RIGHT, RIGHT}));
    EXPECT_EQ(Out(), "2, 1 Black Eater wants to go in opposite home cell!\n");
    EXPECT_EQ(eater->prop.pos.x, 2u);
    EXPECT_EQ(eater->prop.pos.y, 1u);
    EXPECT_EQ(eater->currentPos, 0u);
}

TEST_F(MovesTest, TeamMatesShareAHomeCell) {
    Build(OpenRows(6, 6));
    PlRc* eater = AddPl(WHITE, EATER, 1, 1);
    PlRc* hunter = AddPl(WHITE, HUNTER, 1, 2);
    gPlNow = hunter;
    DoPlMoves(hunter, Moves({LEFT}));
    EXPECT_EQ(gArena[1][1].pl, hunter); // the newcomer is registered
    gPlNow = hunter;
    DoPlMoves(hunter, Moves({DOWN}));
    EXPECT_EQ(gArena[1][1].pl, eater);
    EXPECT_EQ(Out(), "");
}

// A ghost that runs into a hunter dies during its own move: it is freed at
// once, gPlNow becomes none and nothing touches it afterwards.
TEST_F(MovesTest, GhostKilledDuringItsOwnMove) {
    gMode.showDetails = true;
    Build(OpenRows(6, 6));
    PlRc* ghost = AddPl(WHITE, GHOST, 3, 2);
    PlRc* hunter = AddPl(BLACK, HUNTER, 3, 4);
    PutElInArena(MINE, {3, 3}); // where the ghost stands when it dies: no mine death
    gPlNow = ghost;
    DoPlMoves(ghost, Moves({RIGHT, RIGHT, RIGHT}));
    EXPECT_EQ(Out(), "3, 4 White Ghost 1 is killed by Black Hunter \n");
    EXPECT_EQ(gPlNow, nullptr);
    EXPECT_EQ(gPls, hunter);
    EXPECT_EQ(hunter->prev, nullptr);
    EXPECT_EQ(gNbrPl[WHITE][KindIndex(GHOST)], 0u);
    EXPECT_EQ(gArena[3][3].pl, nullptr);
    EXPECT_EQ(gArena[3][3].el, MINE);
    EXPECT_EQ(gPoints[BLACK], 2u);
    EXPECT_EQ(gStatistics.pointsScored[BLACK][GHOST], 2u);
}

TEST_F(MovesTest, KilledAttackerGoesHomeAndItsPathShowsWhere) {
    gMode.showDetails = true;
    Build(OpenRows(6, 6));
    PlRc* eater = AddPl(WHITE, EATER, 3, 2);
    AddPl(BLACK, GHOST, 3, 4);
    gPlNow = eater;
    eater->previousPos = eater->currentPos;
    DoPlMoves(eater, Moves({RIGHT, RIGHT, RIGHT, DOWN}));
    WrPath(eater);
    const std::string out = Out();
    const std::string expected("3, 4 White Eater is killed by Black Ghost 1 \n"
                               "White Eater moves: 3, 2 => 3, 3 => 3, 4 => 1, (1|6) \n");
    EXPECT_TRUE(MatchesWhole(out, expected)) << out;
    EXPECT_EQ(gPlNow, eater);
    EXPECT_EQ(eater->prop.pos.x, 1u);
}

TEST_F(MovesTest, EndingOnAMineKills) {
    Build(OpenRows(6, 6));
    PlRc* explorer = AddPl(BLACK, EXPLORER, 4, 4);
    PutElInArena(MINE, {4, 2});
    gPlNow = explorer;
    DoPlMoves(explorer, Moves({LEFT, LEFT}));
    EXPECT_EQ(Out(), "4, 2 Black Explorer is killed by a mine, and 0 walls destroyed!\n");
    EXPECT_EQ(explorer->prop.pos.x, 6u);
    EXPECT_EQ(gPoints[WHITE], 2u);
    EXPECT_EQ(gStatistics.pointsScored[WHITE][MINE], 2u);
}

TEST_F(MovesTest, PutWallInDirCases) {
    struct Case {
        const char* what;
        uint32_t walls; // the player's walls before
        PosRc pos;
        DirEn dir;
        const char* out; // a regular expression
        bool wallThere; // the side asked for has a wall afterwards
    };
    // clang-format off
    const Case cases[] = {
        {"no wall left", 0, {5, 4}, RIGHT, "", false},
        {"a good wall", 2, {5, 4}, RIGHT, "5, 4 player put wall at right ", true},
        {"a side with a wall", 2, {5, 4}, DOWN,
         "Put wall down  not correct => random walls at [0-9]+, [0-9]+ (up|right|down|left) ", true},
        {"in the other camp's safe area", 1, {9, 3}, UP,
         "Put wall up  not correct => random walls at [0-9]+, [0-9]+ (up|right|down|left) ", false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        gMode.showDetails = true;
        std::vector<std::string> rows = OpenRows(10, 10);
        WallCell(rows, 5, 4, {DOWN});
        Build(rows);
        PropRc prop{WHITE, EXPLORER, 1, c.pos, 6, 0, c.walls, false};
        PutWallInDir(prop, c.dir);
        const std::string out = Out();
        EXPECT_TRUE(MatchesWhole(out, c.out)) << out;
        EXPECT_EQ(prop.nbrWalls, c.walls == 0 ? 0 : c.walls - 1);
        EXPECT_EQ(gArena[c.pos.x][c.pos.y].walls[c.dir], c.wallThere);
        PosRc neighbour = c.pos;
        Move(neighbour, c.dir);
        EXPECT_EQ(gArena[neighbour.x][neighbour.y].walls[OppositeDir(c.dir)], c.wallThere);
    }
}

TEST_F(MovesTest, WallAskedForInAMoveLink) {
    Build(OpenRows(10, 10));
    PlRc* hunter = AddPl(BLACK, HUNTER, 5, 5);
    hunter->prop.nbrWalls = 1;
    gPlNow = hunter;
    DoPlMoves(hunter, new MoveRc{UP, true, LEFT, new MoveRc{UP, true, LEFT, nullptr}});
    EXPECT_TRUE(gArena[4][5].walls[LEFT]);
    EXPECT_TRUE(gArena[4][4].walls[RIGHT]);
    EXPECT_FALSE(gArena[3][5].walls[LEFT]); // no wall left for the second link
    EXPECT_EQ(hunter->prop.nbrWalls, 0u);
}

TEST_F(MovesTest, KeyboardPlayWithArrowsAndEnter) {
    Build(OpenRows(6, 6));
    PlRc* eater = AddPl(WHITE, EATER, 3, 3);
    gMode.playInteractively[WHITE][KindIndex(EATER)] = true;
    gPlNow = eater;
    Console::PushKeys(KEY_RIGHT + "x" + KEY_DOWN + KEY_UP + KEY_LEFT + "\r" + "zz");
    DoPlMoves(eater, Moves({LEFT, LEFT})); // a list that came back anyway is freed
    EXPECT_EQ(Out(), "Use arrow keys to play \n"
                     "Use arrow keys to play \n"
                     "Use arrow keys or ENTER to stop!\n"
                     "Use arrow keys to play \n"
                     "Use arrow keys to play \n"
                     "Use arrow keys to play \n"
                     " \n");
    EXPECT_EQ(eater->prop.pos.x, 3u);
    EXPECT_EQ(eater->prop.pos.y, 3u);
    EXPECT_EQ(eater->currentPos, 4u);
    EXPECT_EQ(eater->path[2].x, 4u); // right, down, up, left
    EXPECT_FALSE(Console::KeyPressed()); // the keys left over are dropped
}

TEST_F(MovesTest, KeyboardPlayEndsOnEnterBeforeAnyStepOrAnotherKey) {
    struct Case {
        std::string keys;
        uint32_t steps;
    };
    const Case cases[] = {
        {"\r", 0}, {KEY_DOWN + std::string(1, '\0') + "A", 1}, // a key without a character that is no arrow
    };
    for (const Case& c : cases) {
        Restart();
        Build(OpenRows(6, 6));
        PlRc* ghost = AddPl(BLACK, GHOST, 2, 3);
        gMode.playInteractively[BLACK][KindIndex(GHOST)] = true;
        gPlNow = ghost;
        Console::PushKeys(c.keys);
        DoPlMoves(ghost, nullptr);
        EXPECT_EQ(ghost->prop.pos.x, 2 + c.steps);
        EXPECT_EQ(ghost->currentPos, c.steps);
    }
}

// "i" pressed while a team's list is carried out: the present link is kept
// and the arrow keys write their directions into it.
TEST_F(MovesTest, SwitchToKeyboardAndBackDuringAMove) {
    Build(OpenRows(6, 6));
    PlRc* hunter = AddPl(WHITE, HUNTER, 2, 2);
    gPlNow = hunter;
    Console::PushKeys("i" + KEY_DOWN + "\r");
    DoPlMoves(hunter, Moves({RIGHT, RIGHT, RIGHT}));
    EXPECT_EQ(Out(), "Set current player interactive\n"
                     "Use arrow keys to play \n"
                     "Use arrow keys to play \n"
                     " \n");
    EXPECT_EQ(hunter->prop.pos.x, 3u);
    EXPECT_EQ(hunter->prop.pos.y, 3u);

    Console::PushKeys(KEY_LEFT + "i" + "zz");
    DoPlMoves(hunter, nullptr);
    EXPECT_EQ(Out(), "Use arrow keys to play \n"
                     "Use arrow keys to play \n"
                     "Reset current player interactive\n");
    EXPECT_EQ(hunter->prop.pos.y, 2u);
    EXPECT_FALSE(gMode.playInteractively[WHITE][KindIndex(HUNTER)]);
    EXPECT_TRUE(Console::KeyPressed()); // back in behaviour play: the keys wait
}

TEST_F(MovesTest, KeyDuringBehaviourPlayIsHandled) {
    Build(OpenRows(6, 6));
    PlRc* eater = AddPl(WHITE, EATER, 2, 2);
    gPlNow = eater;
    Console::PushKeys("dx");
    DoPlMoves(eater, Moves({RIGHT, RIGHT, RIGHT}));
    EXPECT_EQ(Out(), "Set showDetails\n(p)ause, (q)uit or e,L,d,s,+,-,i\n");
    EXPECT_TRUE(gMode.showDetails);
    EXPECT_EQ(eater->prop.pos.y, 5u);
}

} // namespace
