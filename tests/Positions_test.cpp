// Position and direction services: walls outside the arena, steps and their
// range failures, the border rules of MoveIfInArena and ToOppositeHome with
// their error lines, homes and safe areas.
#include <functional>

#include "EngineFixture.h"
#include "XKMoveInDir.h"
#include "XKSimplePl.h"

using namespace EngineFixture;

namespace {

class PositionsTest : public EngineTest {};

TEST_F(PositionsTest, IsWallOutsideArenaOnEverySide) {
    std::vector<std::string> rows = OpenRows(8, 10);
    // In the text rows, cell (x, y) sits at row 2x-1 and column 2y-1, with the walls between. The
    // side right of (2, 2) is therefore row 3, column 4.
    rows[3][4] = '|'; // between (2, 2) and (2, 3)
    Build(rows);
    // (10, 20) would fit the largest arena but lies outside this one of 8 by 10, so the current
    // size must decide.
    const PosRc outside[] = {{9, 5}, {10, 20}, {0, 3}, {3, 0}, {3, 11}, {0, 0}, {500, 500}};
    for (PosRc pos : outside)
        for (DirEn dir : {UP, RIGHT, DOWN, LEFT})
            EXPECT_TRUE(IsWall(pos, dir)) << pos.x << "," << pos.y << " dir " << int(dir);
    EXPECT_TRUE(IsWall({2, 2}, RIGHT));
    // One character in the text walls both cells that share the side.
    EXPECT_TRUE(IsWall({2, 3}, LEFT));
    EXPECT_FALSE(IsWall({2, 2}, LEFT));
    EXPECT_FALSE(IsWall({2, 2}, DOWN));
    EXPECT_TRUE(IsWall({1, 1}, UP)); // the frame
    EXPECT_TRUE(IsWall({8, 10}, DOWN));
}

// The teams' view keeps a copy of the walls: at every behaviour call of a
// whole game it must be the cells' walls, and its count of wall changes must
// have moved whenever the walls are not those of the call before. The
// built-in pairing puts walls, blows them away with mines and has random
// ones put.
struct WallWatchRc {
    uint32_t calls = 0; // behaviour calls checked
    uint32_t stale = 0; // calls where the view's walls were not the cells'
    uint32_t uncounted = 0; // calls where the walls changed but the count stood
    uint32_t changed = 0; // calls that found the walls changed
    bool seen[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1][NBR_DIRS] = {};
    uint64_t count = 0;
} gWallWatch;
TeamRc gWatchedTeam;

void CheckTheView() {
    WallWatchRc& w = gWallWatch;
    bool differ = false;
    for (uint32_t x = 1; x <= MAX_ARENA_HEIGHT; x++)
        for (uint32_t y = 1; y <= MAX_ARENA_WIDTH; y++)
            for (uint32_t d = 0; d < NBR_DIRS; d++) {
                const bool wall = ZOLTEngine::gArena[x][y].walls[d];
                if (x <= ZOLTEngine::gArenaHeight && y <= ZOLTEngine::gArenaWidth && IsWall({x, y}, DirEn(d)) != wall)
                    w.stale++;
                differ = differ || w.seen[x][y][d] != wall;
                w.seen[x][y][d] = wall;
            }
    if (differ && w.calls != 0) {
        w.changed++;
        if (ZOLTEngine::gWallChanges == w.count) w.uncounted++;
    }
    w.count = ZOLTEngine::gWallChanges;
    w.calls++;
}

template <uint32_t KIND> MoveLL Watched(PropRc prop, ViewLL view) {
    CheckTheView();
    return gWatchedTeam.players[KIND](prop, view);
}

TEST_F(PositionsTest, TheTeamsViewFollowsEveryWallChange) {
    for (const TeamRc& team : {XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples}) {
        gWatchedTeam = team;
        TeamRc watched = team;
        const BehaviourProc procs[NBR_PL_KINDS] = {Watched<0>, Watched<1>, Watched<2>, Watched<3>};
        for (uint32_t k = 0; k < NBR_PL_KINDS; k++)
            if (team.players[k] != nullptr) watched.players[k] = procs[k];
        for (const GameConfRc& arena : {ZOLTArenas::BigArena(), ZOLTArenas::SmallArena(), ZOLTArenas::MidArena()}) {
            ZOLTInterface::PlayZOLT(arena, QuietMode(), watched, XKSimplePl::XKSimples);
            SCOPED_TRACE(std::to_string(arena.arenaHeight) + " x " + std::to_string(arena.arenaWidth));
            EXPECT_EQ(gWallWatch.stale, 0u);
            EXPECT_EQ(gWallWatch.uncounted, 0u);
        }
    }
    EXPECT_GT(gWallWatch.calls, 0u);
    EXPECT_GT(gWallWatch.changed, 0u) << "no game changed a wall: nothing was checked";
}

TEST_F(PositionsTest, BadDirectionRaisesBeforeAnythingElse) {
    Build(OpenRows(8, 10));
    PosRc pos{1, 1}; // UP from here would be a range failure too
    try {
        // Valid directions run from 0 to 3, so 4 is the first bad one. The message must speak of
        // the direction, which shows that it is checked before the range.
        Move(pos, DirEn(4));
        FAIL() << "no failure";
    } catch (const Failure::Error& error) {
        EXPECT_NE(std::string(error.what()).find("direction"), std::string::npos) << error.what();
    }
    // For a position outside, a valid direction would simply give true; a bad one must still
    // raise.
    EXPECT_THROW(IsWall({0, 0}, DirEn(7)), Failure::Error); // even outside the arena
    EXPECT_EQ(pos.x, 1u);
    // Inside the arena, the stepping services raise Move's failure.
    for (PosRc from : {PosRc{1, 1}, PosRc{4, 5}}) {
        // Two lambdas have different types, so both are wrapped in std::function to share one
        // list. MoveIfInArena changes its argument and therefore works on a copy.
        for (const auto& call :
             {std::function<void()>([from] { ToOppositeHome(WHITE, from, DirEn(4)); }), std::function<void()>([from] {
                  PosRc moved = from;
                  MoveIfInArena(moved, DirEn(4));
              })}) {
            try {
                call();
                FAIL() << "no failure";
            } catch (const Failure::Error& error) {
                EXPECT_NE(std::string(error.what()).find("direction"), std::string::npos) << error.what();
            }
        }
    }
    // A bad direction is reported by the exception alone, without an error line in the output.
    EXPECT_EQ(Out(), "");
}

TEST_F(PositionsTest, DirectionTurns) {
    struct Case {
        DirEn dir, inc, dec, opposite;
    };
    // INCDirEn turns clockwise and wraps from LEFT to UP; DECDirEn turns back and wraps from UP to
    // LEFT.
    const Case cases[] = {
        {UP, RIGHT, LEFT, DOWN},
        {RIGHT, DOWN, UP, LEFT},
        {DOWN, LEFT, RIGHT, UP},
        {LEFT, UP, DOWN, RIGHT},
    };
    for (const Case& c : cases) {
        // Both turns change their argument in place, so each gets its own copy.
        DirEn inc = c.dir, dec = c.dir;
        INCDirEn(inc);
        DECDirEn(dec);
        EXPECT_EQ(inc, c.inc);
        EXPECT_EQ(dec, c.dec);
        EXPECT_EQ(OppositeDir(c.dir), c.opposite);
    }
    EXPECT_EQ(OppositeCamp(WHITE), BLACK);
    EXPECT_EQ(OppositeCamp(BLACK), WHITE);
}

TEST_F(PositionsTest, CalculateDistance) {
    // The distance is the sum of both coordinate differences: 9 rows plus 19 columns make 28, in
    // either order.
    EXPECT_EQ(CalculateDistance({1, 1}, {10, 20}), 28u);
    EXPECT_EQ(CalculateDistance({10, 20}, {1, 1}), 28u);
    EXPECT_EQ(CalculateDistance({4, 7}, {4, 7}), 0u);
    // The differences are 3 and -3. Without taking absolute values they would cancel to 0 instead
    // of adding up to 6.
    EXPECT_EQ(CalculateDistance({6, 2}, {3, 5}), 6u); // one coordinate up, the other down
}

// Move knows only the bounds of the largest arena, 10 by 20, and not those of the arena built
// here. Callers that must stay inside the current one need MoveIfInArena.
TEST_F(PositionsTest, MoveStepsAndRangeFailures) {
    Build(OpenRows(8, 10));
    struct Case {
        PosRc from;
        DirEn dir;
        PosRc to;
    };
    // clang-format off
    const Case steps[] = {
        {{5, 5}, UP, {4, 5}},    {{5, 5}, RIGHT, {5, 6}}, {{5, 5}, DOWN, {6, 5}},
        {{5, 5}, LEFT, {5, 4}},  {{8, 5}, DOWN, {9, 5}}, // leaves this arena, within 1..10
        {{2, 10}, RIGHT, {2, 11}}, {{9, 20}, DOWN, {10, 20}},
    };
    // clang-format on
    for (const Case& c : steps) {
        PosRc pos = c.from;
        Move(pos, c.dir);
        EXPECT_EQ(pos.x, c.to.x);
        EXPECT_EQ(pos.y, c.to.y);
    }
    struct Bad {
        PosRc from;
        DirEn dir;
        const char* message;
    };
    const Bad bad[] = {
        {{1, 5}, UP, "range failure: Move UP from row 1 leaves rows 1..10"},
        {{10, 5}, DOWN, "range failure: Move DOWN from row 10 leaves rows 1..10"},
        {{4, 1}, LEFT, "range failure: Move LEFT from column 1 leaves columns 1..20"},
        {{4, 20}, RIGHT, "range failure: Move RIGHT from column 20 leaves columns 1..20"},
    };
    for (const Bad& b : bad) {
        PosRc pos = b.from;
        try {
            Move(pos, b.dir);
            // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test.
            ADD_FAILURE() << b.message;
        } catch (const Failure::Error& error) {
            EXPECT_STREQ(error.what(), b.message);
        }
        // A failed Move must leave the position as it was.
        EXPECT_EQ(pos.x, b.from.x);
        EXPECT_EQ(pos.y, b.from.y);
    }
}

// MoveIfInArena refuses in two ways. A step over the border from inside is an ordinary false
// without output; a start outside the arena is an error of the caller and prints a line. The
// position stays unchanged in both.
TEST_F(PositionsTest, MoveIfInArenaBorderAndOutside) {
    Build(OpenRows(8, 10));
    struct Case {
        PosRc from;
        DirEn dir;
        bool moved;
        PosRc to;
    };
    // clang-format off
    const Case cases[] = {
        {{1, 5}, UP, false, {1, 5}},   {{8, 5}, DOWN, false, {8, 5}},
        {{3, 1}, LEFT, false, {3, 1}}, {{3, 10}, RIGHT, false, {3, 10}},
        {{1, 5}, DOWN, true, {2, 5}},  {{3, 10}, LEFT, true, {3, 9}},
    };
    // clang-format on
    for (const Case& c : cases) {
        PosRc pos = c.from;
        EXPECT_EQ(MoveIfInArena(pos, c.dir), c.moved);
        EXPECT_EQ(pos.x, c.to.x);
        EXPECT_EQ(pos.y, c.to.y);
    }
    EXPECT_EQ(Out(), ""); // the border is silent

    PosRc pos{9, 5};
    // UP from (9, 5) would land on (8, 5), inside the arena, but the start alone decides.
    EXPECT_FALSE(MoveIfInArena(pos, UP));
    EXPECT_EQ(pos.x, 9u);
    EXPECT_EQ(Out(),
              "ERROR for team code outside a player's turn calling MoveIfInArena(): pos (9, 5 ) not in arena!\n");

    // With gPlNow set, the error line names that player by camp and kind, for a ghost also by its
    // id; with nullptr it speaks of team code outside a turn.
    PlRc* ghost = CreatePl(nullptr, BLACK, GHOST, 0, 0);
    ghost->prop.id = 3;
    gPlNow = ghost;
    pos = PosRc{0, 4};
    EXPECT_FALSE(MoveIfInArena(pos, DOWN));
    EXPECT_EQ(Out(), "ERROR for Black Ghost 3 calling MoveIfInArena(): pos (0, 4 ) not in arena!\n");
}

TEST_F(PositionsTest, IsInArenaNeedsBothCoordinatesFromOne) {
    Build(OpenRows(8, 10));
    EXPECT_TRUE(IsInArena({1, 1}));
    EXPECT_TRUE(IsInArena({8, 10}));
    // Coordinates count from 1, so a 0 in either one is outside even when the other is valid.
    EXPECT_FALSE(IsInArena({0, 1}));
    EXPECT_FALSE(IsInArena({1, 0}));
    EXPECT_FALSE(IsInArena({9, 1}));
    EXPECT_FALSE(IsInArena({1, 11}));
}

TEST_F(PositionsTest, HomesAndOppositeHomes) {
    Build(OpenRows(8, 10));
    // IsHome accepts the homes of both camps. IsOppositeHome takes the camp that asks: WHITE looks
    // for the last row, BLACK for row 1.
    struct Case {
        PosRc pos;
        bool home, oppositeForWhite, oppositeForBlack;
    };
    // clang-format off
    const Case cases[] = {
        {{1, 1}, true, false, true},   {{1, 10}, true, false, true},
        {{8, 1}, true, true, false},   {{8, 10}, true, true, false},
        {{1, 2}, false, false, false}, {{2, 1}, false, false, false},
        {{10, 20}, false, false, false}, // a corner of the largest arena, not of this one
        {{0, 0}, false, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(IsHome(c.pos), c.home) << c.pos.x << "," << c.pos.y;
        EXPECT_EQ(IsOppositeHome(WHITE, c.pos), c.oppositeForWhite) << c.pos.x << "," << c.pos.y;
        EXPECT_EQ(IsOppositeHome(BLACK, c.pos), c.oppositeForBlack) << c.pos.x << "," << c.pos.y;
    }
}

// ToOppositeHome tells whether one step would land on a home cell of the other camp: BLACK going
// UP from (2, 1) would reach (1, 1), so the answer is true.
TEST_F(PositionsTest, ToOppositeHome) {
    Build(OpenRows(8, 10));
    struct Case {
        CampEn camp;
        PosRc from;
        DirEn dir;
        bool home;
    };
    // clang-format off
    const Case cases[] = {
        {BLACK, {2, 1}, UP, true},     {BLACK, {1, 9}, RIGHT, true}, {BLACK, {1, 2}, LEFT, true},
        {WHITE, {8, 9}, RIGHT, true},  {WHITE, {7, 10}, DOWN, true}, {WHITE, {8, 2}, LEFT, true},
        {WHITE, {2, 1}, UP, false},    {BLACK, {7, 1}, DOWN, false}, // their own homes
        {BLACK, {3, 3}, DOWN, false},  {WHITE, {8, 3}, LEFT, false}, {BLACK, {1, 3}, RIGHT, false},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(ToOppositeHome(c.camp, c.from, c.dir), c.home) << c.from.x << "," << c.from.y;
    // A plain no inside the arena prints nothing; only steps that leave it or start outside do.
    EXPECT_EQ(Out(), "");

    // Each border: the step would leave the arena.
    for (const auto& [from, dir] :
         {std::pair{PosRc{8, 4}, DOWN}, std::pair{PosRc{3, 1}, LEFT}, std::pair{PosRc{3, 10}, RIGHT}}) {
        EXPECT_FALSE(ToOppositeHome(BLACK, from, dir));
        // Out() empties the text, so each border has to produce its own error line.
        EXPECT_NE(Out().find("goes out of arena!"), std::string::npos);
    }

    EXPECT_FALSE(ToOppositeHome(BLACK, {1, 2}, UP));
    EXPECT_EQ(
        Out(),
        "ERROR for team code outside a player's turn calling ToOppositeHome(): pos (1, 2 ) + up goes out of arena!\n");

    gPlNow = CreatePl(nullptr, WHITE, HUNTER, 0, 0);
    // The step would end on (8, 1), a home WHITE is looking for, yet a start outside the arena
    // gives false and an error.
    EXPECT_FALSE(ToOppositeHome(WHITE, {9, 1}, UP));
    EXPECT_EQ(Out(), "ERROR for White Hunter calling ToOppositeHome(): pos (9, 1 ) not in arena!\n");
}

// The services look steps up in a table that the engine works out for each
// size of arena; every step of every cell must answer as the rule says, also
// after the size has changed, and with the smallest arenas, whose home cells
// coincide.
TEST_F(PositionsTest, ToOppositeHomeFollowsEveryArenaSize) {
    // 8 by 10 comes first and last, so that a table left over from another size would show. In 1
    // by 1 all four homes are the same cell, and with one row both camps share their homes.
    const PosRc sizes[] = {{8, 10}, {1, 1}, {1, 5}, {4, 1}, {2, 2}, {10, 20}, {3, 7}, {8, 10}};
    for (PosRc size : sizes) {
        Build(OpenRows(size.x, size.y));
        for (CampEn camp : {WHITE, BLACK, CampEn(2)}) { // any camp but WHITE counts as BLACK
            // In an arena of one row this is 1 for both camps, so a camp's own home is also its
            // opposite home.
            const uint32_t oppositeRow = camp == WHITE ? size.x : 1;
            for (uint32_t x = 1; x <= size.x; x++)
                for (uint32_t y = 1; y <= size.y; y++)
                    for (DirEn dir : {UP, RIGHT, DOWN, LEFT}) {
                        // The coordinates are unsigned but start at 1, so a step up or left gives
                        // 0 at the lowest and does not wrap round.
                        const PosRc to{x + (dir == DOWN) - (dir == UP), y + (dir == RIGHT) - (dir == LEFT)};
                        const bool leaves = to.x < 1 || to.x > size.x || to.y < 1 || to.y > size.y;
                        const bool home = !leaves && to.x == oppositeRow && (to.y == 1 || to.y == size.y);
                        EXPECT_EQ(ToOppositeHome(camp, {x, y}, dir), home)
                            << size.x << "x" << size.y << " camp " << int(camp) << ": " << x << "," << y << " dir "
                            << int(dir);
                        // The error line must appear exactly when the step leaves the arena.
                        // Reading Out() at every step also clears it for the next one.
                        EXPECT_EQ(Out().find("goes out of arena!") != std::string::npos, leaves);
                    }
        }
    }
}

// A cell is safe for a camp when its distance to one of that camp's two homes is at most 3. For
// BLACK, (9, 3) is 1 + 2 = 3 from (10, 1) and safe, while (7, 19) is 3 + 1 = 4 from (10, 20) and
// is not.
TEST_F(PositionsTest, SafeAreas) {
    Build(OpenRows(10, 20));
    struct Case {
        CampEn camp;
        PosRc pos;
        bool safe;
    };
    // clang-format off
    const Case cases[] = {
        {WHITE, {4, 1}, true},   // distance 3
        {WHITE, {4, 2}, false},  // distance 4
        {WHITE, {2, 19}, true},  // near the second home
        {WHITE, {1, 4}, true},   {WHITE, {1, 5}, false},
        {WHITE, {10, 1}, false}, {BLACK, {10, 1}, true},
        {BLACK, {7, 20}, true},  {BLACK, {7, 19}, false},
        {BLACK, {9, 3}, true},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeArea(c.camp, c.pos), c.safe) << int(c.camp) << ": " << c.pos.x << "," << c.pos.y;
}

} // namespace
