// Placement: empty cells and the 1000-draw search, random walls outside the
// safe areas and the bounded search when no side can take one, steps and
// jumps of players with shared home cells, and the cyclic home search.
#include <sstream>

#include "EngineFixture.h"

using namespace EngineFixture;

namespace {

class PlacementTest : public EngineTest {
  protected:
    static uint32_t SeedAfterSteps(uint32_t seed, uint32_t steps) {
        const uint32_t saved = StandardLib::GetSeed();
        StandardLib::SetSeed(seed);
        for (uint32_t i = 0; i < steps; i++) StandardLib::PseudoRandomCardGenerator();
        const uint32_t result = StandardLib::GetSeed();
        StandardLib::SetSeed(saved);
        return result;
    }
};

TEST_F(PlacementTest, IsEmptyPos) {
    Build(OpenRows(8, 10));
    CreatePl(nullptr, WHITE, EATER, 3, 3);
    PutElInArena(MINE, {4, 4});
    struct Case {
        PosRc pos;
        bool empty;
    };
    // clang-format off
    const Case cases[] = {
        {{2, 2}, true},  {{1, 1}, false}, {{8, 10}, false}, // empty home cells
        {{3, 3}, false}, {{4, 4}, false},                    // a player, a mine
        {{9, 2}, false}, {{0, 2}, false}, {{2, 11}, false},  // outside
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(IsEmptyPos(c.pos), c.empty) << c.pos.x << "," << c.pos.y;
}

TEST_F(PlacementTest, EmptyRandomPosGivesUpAfter1000Draws) {
    Build(OpenRows(3, 3));
    for (uint32_t x = 1; x <= 3; x++)
        for (uint32_t y = 1; y <= 3; y++)
            if (!IsHome({x, y})) PutElInArena(BONUS, {x, y});
    StandardLib::SetSeed(300);
    PosRc pos{2, 2};
    EXPECT_FALSE(EmptyRandomPos(pos));
    EXPECT_EQ(StandardLib::GetSeed(), SeedAfterSteps(300, 2000)); // 1000 draws of x and y
    EXPECT_EQ(Out(), "");
}

TEST_F(PlacementTest, EmptyRandomPosStopsAtTheFirstEmptyCell) {
    Build(OpenRows(3, 3));
    PutElInArena(APPLE, {2, 2});
    StandardLib::SetSeed(41);
    uint32_t draws = 0;
    PosRc expected;
    do { // replay: x then y, until a cell that is neither home nor (2, 2)
        expected.x = StandardLib::RandomCard(1, 3);
        expected.y = StandardLib::RandomCard(1, 3);
        draws++;
    } while (IsHome(expected) || (expected.x == 2 && expected.y == 2));
    StandardLib::SetSeed(41);
    PosRc pos{1, 1};
    EXPECT_TRUE(EmptyRandomPos(pos));
    EXPECT_EQ(pos.x, expected.x);
    EXPECT_EQ(pos.y, expected.y);
    EXPECT_EQ(StandardLib::GetSeed(), SeedAfterSteps(41, 2 * draws));
}

TEST_F(PlacementTest, RandomWallsStayOutOfSafeAreas) {
    Build(OpenRows(10, 20));
    gMode.showDetails = true;
    const uint32_t nbr = 40;
    PutRandomWalls(BLACK, nbr);
    const std::string out = Out();
    const std::string lead = " random walls at ";
    ASSERT_EQ(out.compare(0, lead.size(), lead), 0) << out;
    EXPECT_EQ(out.find('\n'), std::string::npos); // left open for the caller

    // Parse "x, y dir " per wall and check each against a model of the walls.
    std::istringstream in(out.substr(lead.size()));
    bool model[11][21][4] = {};
    for (uint32_t i = 0; i < nbr; i++) {
        uint32_t x, y;
        char comma;
        std::string word;
        ASSERT_TRUE(in >> x >> comma >> y >> word) << out;
        const std::string names[] = {"up", "right", "down", "left"};
        uint32_t d = 0;
        while (d < 4 && names[d] != word) d++;
        ASSERT_LT(d, 4u) << word;
        const PosRc pos{x, y};
        EXPECT_FALSE(IsSafeArea(WHITE, pos)) << x << "," << y;
        EXPECT_FALSE(IsSafeArea(BLACK, pos)) << x << "," << y;
        PosRc neighbour = pos;
        ASSERT_TRUE(MoveIfInArena(neighbour, DirEn(d))) << "faces out at " << x << "," << y;
        EXPECT_FALSE(model[x][y][d]) << "side already walled";
        model[x][y][d] = true;
        model[neighbour.x][neighbour.y][OppositeDir(DirEn(d))] = true;
    }
    for (uint32_t x = 1; x <= 10; x++)
        for (uint32_t y = 1; y <= 20; y++)
            for (uint32_t d = 0; d < 4; d++) {
                const bool frame =
                    (d == UP && x == 1) || (d == DOWN && x == 10) || (d == LEFT && y == 1) || (d == RIGHT && y == 20);
                EXPECT_EQ(gArena[x][y].walls[d], frame || model[x][y][d]) << x << "," << y << " " << d;
            }
}

TEST_F(PlacementTest, NoPlaceForARandomWall) {
    Build(OpenRows(2, 2)); // every cell lies in a safe area
    gMode.showDetails = true;
    DirEn dir = UP;
    PosRc pos{1, 1};
    EXPECT_FALSE(EmptyRandomPosDir(WHITE, dir, pos));
    PutRandomWalls(BLACK, 3);
    EXPECT_EQ(Out(), " random walls at No place for a random wall: every open side lies in a safe area\n");
    EXPECT_EQ(StandardLib::GetSeed(), 94u); // nothing drawn

    gMode.showDetails = false;
    PutRandomWalls(WHITE, 1);
    EXPECT_EQ(Out(), "No place for a random wall: every open side lies in a safe area\n");
}

TEST_F(PlacementTest, TheOnlyOpenSideIsFound) {
    std::vector<std::string> rows = WalledRows(10, 20);
    SideChar(rows, 5, 10, RIGHT) = ' '; // between (5, 10) and (5, 11)
    SideChar(rows, 1, 2, RIGHT) = ' '; // between (1, 2) and (1, 3), in WHITE's safe area
    Build(rows);
    PutRandomWalls(WHITE, 1);
    EXPECT_EQ(Out(), "");
    EXPECT_TRUE(gArena[5][10].walls[RIGHT]);
    EXPECT_TRUE(gArena[5][11].walls[LEFT]);
    EXPECT_FALSE(gArena[1][2].walls[RIGHT]);
    PutRandomWalls(WHITE, 1); // now nothing is left outside the safe areas
    EXPECT_EQ(Out(), "No place for a random wall: every open side lies in a safe area\n");
}

TEST_F(PlacementTest, StepsAndSharedHomeCells) {
    Build(OpenRows(8, 10));
    PlRc* a = CreatePl(nullptr, WHITE, EATER, 1, 1);
    PlRc* b = CreatePl(nullptr, WHITE, HUNTER, 1, 1);
    ASSERT_EQ(CellAt({1, 1}).pl, a);
    gPlNow = a;
    CellAt({1, 1}).hasChanged = false;
    MovePlInArena(a, RIGHT);
    EXPECT_EQ(CellAt({1, 1}).pl, b); // the one still standing there
    EXPECT_TRUE(CellAt({1, 1}).hasChanged);
    EXPECT_EQ(CellAt({1, 2}).pl, a);
    EXPECT_TRUE(CellAt({1, 2}).hasChanged);
    EXPECT_EQ(a->prevPos.y, 1u);
    EXPECT_EQ(a->currentPos, 1u);
    EXPECT_EQ(a->path[1].y, 2u);

    MovePlInArena(a, LEFT); // back home: the newcomer is registered
    EXPECT_EQ(CellAt({1, 1}).pl, a);
    MovePlInArena(a, DOWN); // leaving a cell that is not a home clears it
    gPlNow = b;
    MovePlInArena(b, DOWN); // onto a's cell outside a home: the caller checks collisions
    MovePlInArena(b, UP);
    EXPECT_EQ(CellAt({1, 1}).pl, b);
    EXPECT_EQ(CellAt({2, 1}).pl, nullptr);
    EXPECT_EQ(a->prop.pos.x, 2u);
}

TEST_F(PlacementTest, PathRingWraps) {
    Build(OpenRows(8, 10));
    PlRc* pl = CreatePl(nullptr, BLACK, GHOST, 4, 2);
    gPlNow = pl;
    for (uint32_t i = 1; i <= 9; i++) MovePlInArena(pl, i % 2 == 1 ? RIGHT : LEFT);
    EXPECT_EQ(pl->currentPos, 1u); // nine steps: slot 9 mod 8
    EXPECT_EQ(pl->path[1].y, 3u);
    EXPECT_EQ(pl->path[0].y, 2u); // the start was overwritten by the eighth step
    EXPECT_EQ(pl->path[7].y, 3u);
}

TEST_F(PlacementTest, JumpsLeaveNoRegisteredPlayerBehind) {
    Build(OpenRows(8, 10));
    PlRc* a = CreatePl(nullptr, BLACK, EATER, 8, 1);
    CreatePl(nullptr, BLACK, HUNTER, 8, 1); // b, in the same home
    CellAt({8, 10}).hasChanged = false;
    JumpPlInArena(a, {8, 10});
    EXPECT_EQ(CellAt({8, 1}).pl, nullptr); // as written: no search for b
    EXPECT_EQ(CellAt({8, 10}).pl, a);
    EXPECT_TRUE(CellAt({8, 10}).hasChanged);
    EXPECT_EQ(a->prop.pos.y, 10u);
    EXPECT_EQ(a->prevPos.y, 10u); // drawn there without a slide
    EXPECT_EQ(a->currentPos, 1u);
    EXPECT_EQ(a->path[1].y, 10u);
}

TEST_F(PlacementTest, HomeSearchGoesRoundFromThePlayerNow) {
    Build(OpenRows(8, 10));
    PlRc* eater = CreatePl(nullptr, WHITE, EATER, 1, 1);
    PlRc* ghost = CreatePl(nullptr, WHITE, GHOST, 1, 10);
    PlRc* hunter = CreatePl(nullptr, WHITE, HUNTER, 1, 1);
    PlRc* explorer = CreatePl(nullptr, WHITE, EXPLORER, 1, 1);
    struct Case {
        PlRc* now;
        PlRc* found;
    };
    // clang-format off
    const Case cases[] = {
        {hunter, explorer}, // the next one
        {explorer, eater},  // round past the end
        {ghost, hunter},    // the search starts after gPlNow, not at the head
        {eater, hunter},
    };
    // clang-format on
    for (const Case& c : cases) {
        gPlNow = c.now;
        EXPECT_EQ(CheckForOtherPlInHome({1, 1}), c.found);
    }
    gPlNow = ghost;
    EXPECT_EQ(CheckForOtherPlInHome({1, 10}), nullptr); // gPlNow itself is never returned
    gPlNow = nullptr;
    EXPECT_EQ(CheckForOtherPlInHome({1, 1}), eater);
}

} // namespace
