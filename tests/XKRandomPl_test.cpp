// The random team: 19 attempts per step, never a wall, never the other
// camp's homes, never straight back; its comments on the score; its view
// freed in every call.
#include "EngineFixture.h"
#include "XKRandomPl.h"

using namespace EngineFixture;
using XKRandomPl::XKMoveRandom;

namespace {

class XKRandomPlTest : public EngineTest {
  protected:
    void TearDown() override {
        XKRandomPl::gDebugLevel = 0;
        EngineTest::TearDown();
    }
    static ViewLL SomeView() {
        return new ViewRc{APPLE, WHITE, 0, {2, 2}, new ViewRc{EATER, BLACK, 1, {3, 3}, nullptr}};
    }
    static uint32_t Length(MoveLL moves) {
        uint32_t n = 0;
        for (; moves != nullptr; moves = moves->next) n++;
        return n;
    }
};

// Each attempt is one draw; a player walled in on four sides gives up after
// exactly 19.
TEST_F(XKRandomPlTest, BoxedInGivesUpAfterNineteenDraws) {
    std::vector<std::string> rows = OpenRows(6, 6);
    WallCell(rows, 3, 3, {UP, RIGHT, DOWN, LEFT});
    Build(rows);
    PropRc prop{WHITE, HUNTER, 1, {3, 3}, 5, 0, 0, false};
    const uint32_t seed = StandardLib::GetSeed();
    for (int i = 0; i < 19; i++) StandardLib::PseudoRandomCardGenerator();
    const uint32_t after19 = StandardLib::GetSeed();
    StandardLib::SetSeed(seed);
    EXPECT_EQ(XKMoveRandom(prop, SomeView()), nullptr);
    EXPECT_EQ(StandardLib::GetSeed(), after19);
    EXPECT_EQ(Out(), "");

    XKRandomPl::gDebugLevel = 1; // the trace: the position, 19 directions, the give-up line, the comment
    EXPECT_EQ(XKMoveRandom(prop, nullptr), nullptr);
    const std::string out = Out();
    EXPECT_EQ(out.rfind("3, 3 \n", 0), 0u) << out;
    EXPECT_EQ(Count(out, "up ") + Count(out, "right ") + Count(out, "down ") + Count(out, "left "), 19u);
    EXPECT_TRUE(Has(out, "3, 3 XKMoveRandom: no way to go for player White Hunter ...\nNo way to go for me...\n"))
        << out;
}

// Walls decide where the list ends: a dead end after one step (its only way
// out is back), a cell whose only way leads into the other camp's home, the
// same way for the home's owner.
TEST_F(XKRandomPlTest, DeadEndsAndHomes) {
    struct Case {
        const char* what;
        CampEn camp;
        PosRc start;
        uint32_t links;
        DirEn first;
    };
    const Case cases[] = {
        {"a dead end after one step", WHITE, {3, 2}, 1, RIGHT},
        {"only the other camp's home is open", BLACK, {2, 1}, 0, UP},
        {"the own home is allowed, then back is refused", WHITE, {2, 1}, 1, UP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        std::vector<std::string> rows = OpenRows(6, 6);
        // (3, 2) opens only to the right, into (3, 3), which opens only to the left.
        WallCell(rows, 3, 2, {UP, DOWN, LEFT});
        WallCell(rows, 3, 3, {UP, DOWN, RIGHT});
        // (2, 1) opens only upwards, into the home (1, 1), which opens only downwards.
        WallCell(rows, 2, 1, {RIGHT, DOWN});
        WallCell(rows, 1, 1, {RIGHT});
        Build(rows);
        PropRc prop{c.camp, EATER, 1, c.start, 6, 0, 0, false};
        MoveLL moves = XKMoveRandom(prop, SomeView());
        EXPECT_EQ(Length(moves), c.links);
        if (moves != nullptr) {
            EXPECT_EQ(moves->dir, c.first);
            EXPECT_FALSE(moves->putWall);
        }
        FreeMoves(moves);
    }
}

// Many turns from many cells of an open arena: every step is legal, never
// straight back after the first, and the list is as long as the player's moves.
TEST_F(XKRandomPlTest, StepsAreAlwaysLegal) {
    std::vector<std::string> rows = OpenRows(5, 7);
    WallCell(rows, 3, 4, {LEFT});
    WallCell(rows, 2, 2, {DOWN});
    Build(rows);
    for (uint32_t x = 1; x <= 5; x++) {
        for (uint32_t y = 1; y <= 7; y++) {
            for (CampEn camp : {WHITE, BLACK}) {
                PropRc prop{camp, GHOST, 1, {x, y}, 5, 0, 0, false};
                MoveLL moves = XKMoveRandom(prop, nullptr);
                PosRc pos = prop.pos;
                uint32_t n = 0;
                for (MoveLL m = moves; m != nullptr; m = m->next, n++) {
                    ASSERT_FALSE(IsWall(pos, m->dir));
                    ASSERT_FALSE(ToOppositeHome(camp, pos, m->dir));
                    Move(pos, m->dir);
                }
                for (MoveLL m = moves; m != nullptr && m->next != nullptr; m = m->next)
                    ASSERT_NE(m->next->dir, OppositeDir(m->dir));
                EXPECT_LE(n, 5u);
                FreeMoves(moves);
            }
        }
    }
    EXPECT_EQ(Out(), "");
}

TEST_F(XKRandomPlTest, NoMovesStillGivesOneStep) {
    Build(OpenRows(4, 4));
    PropRc prop{BLACK, HUNTER, 1, {2, 2}, 0, 0, 0, false};
    MoveLL moves = XKMoveRandom(prop, SomeView());
    EXPECT_EQ(Length(moves), 1u);
    FreeMoves(moves);
}

TEST_F(XKRandomPlTest, CommentsOnTheScore) {
    struct Case {
        uint32_t theirs, ours;
        const char* comment;
    };
    const Case cases[] = {
        {51, 12, "Milliaar... what do we do wrong??"},
        {51, 13, "This is going bad.. VERY BAD"},
        {51, 17, "This is going bad.."},
        {51, 26, ""},
        {50, 0, ""},
        {0, 0, ""},
    };
    Build(OpenRows(4, 4));
    for (const Case& c : cases) {
        gPoints[BLACK] = c.theirs;
        gPoints[WHITE] = c.ours;
        PropRc prop{WHITE, EXPLORER, 1, {2, 2}, 6, 0, 0, false};
        FreeMoves(XKMoveRandom(prop, nullptr));
        EXPECT_EQ(Out(), *c.comment ? std::string(c.comment) + "\n" : "") << c.theirs << " : " << c.ours;
    }
}

TEST_F(XKRandomPlTest, TeamRecord) {
    const TeamRc& team = XKRandomPl::XKRandoms;
    EXPECT_STREQ(team.name.s, "The XK Randoms");
    for (BehaviourProc proc : team.players) EXPECT_EQ(proc, XKMoveRandom);
    EXPECT_EQ(team.initTeam, XKRandomPl::XKInitRandoms);
    EXPECT_EQ(team.endTeam, XKRandomPl::XKEndRandoms);
}

} // namespace
