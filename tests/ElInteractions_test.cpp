// Players and elements: the element table for every kind, bonuses and the
// mine requests, mines crossed and mines ending a move, apples delivered.

#include "EngineFixture.h"

using namespace EngineFixture;

namespace {

class ElInteractionsTest : public EngineTest {
  protected:
    uint32_t WallFlags() {
        uint32_t n = 0;
        for (uint32_t x = 1; x <= gArenaHeight; x++)
            for (uint32_t y = 1; y <= gArenaWidth; y++)
                for (bool wall : gArena[x][y].walls) n += wall;
        return n;
    }
};

TEST_F(ElInteractionsTest, ElementTableForEveryKind) {
    const ObjectEn kinds[] = {EATER, GHOST, HUNTER, EXPLORER};
    for (ObjectEn kind : kinds) {
        for (ObjectEn el : {NO_EL, APPLE, BONUS, MINE}) {
            SCOPED_TRACE(std::to_string(kind) + " on " + std::to_string(el));
            Restart();
            Build(OpenRows(6, 6));
            PlRc* pl = AddPl(WHITE, kind, 3, 3);
            if (el != NO_EL) PutElInArena(el, {3, 3});
            gPlNow = pl;
            EXPECT_FALSE(ElInteraction(pl, {3, 3}, RIGHT));
            const std::string out = Out();
            if (kind == EATER && el == APPLE) {
                EXPECT_EQ(gArena[3][3].el, NO_EL);
                EXPECT_EQ(pl->prop.nbrApples, 1u);
                EXPECT_EQ(gNbrEl[APPLE], 0u);
            } else if (kind == EXPLORER && el == BONUS) {
                EXPECT_EQ(gArena[3][3].el, NO_EL);
                EXPECT_EQ(gPoints[WHITE], 1u);
                EXPECT_EQ(gStatistics.pointsScored[WHITE][BONUS], 1u);
                EXPECT_EQ(gNbrEl[MINE], 1u);
                EXPECT_TRUE(Has(out, "takes bonus, put mine at ")) << out;
            } else {
                EXPECT_EQ(gArena[3][3].el, el); // stays under the player
                EXPECT_EQ(out, "");
                EXPECT_EQ(gPoints[WHITE], 0u);
                EXPECT_EQ(pl->prop.nbrApples, 0u);
            }
            gPlNow = nullptr;
        }
    }
}

TEST_F(ElInteractionsTest, EatAppleDetail) {
    gMode.showDetails = true;
    Build(OpenRows(6, 6));
    PlRc* eater = AddPl(BLACK, EATER, 2, 4);
    eater->prop.nbrApples = 2;
    PutElInArena(APPLE, {2, 4});
    EatApple(eater, {2, 4});
    EXPECT_EQ(Out(), "2, 4 Black Eater eats apple, got 3 apples.\n");
}

// Three bonuses in one turn, with two requests: the first request is used, the
// second holds an element (or is a home cell) and is used up for a random
// cell, the third bonus has no request left.
TEST_F(ElInteractionsTest, ThreeBonusesWithTwoMineRequests) {
    const PosRc unusable[] = {{2, 5}, {1, 1}}; // an apple lies at (2, 5); (1, 1) is a home
    for (PosRc refused : unusable) {
        Restart();
        Build(OpenRows(6, 6));
        PlRc* explorer = AddPl(WHITE, EXPLORER, 5, 2);
        for (uint32_t y : {3u, 4u, 5u}) PutElInArena(BONUS, {5, y});
        PutElInArena(APPLE, {2, 5});
        gMinePos[1] = {3, 4};
        gMinePos[2] = refused;
        gNbrMinePos = 2;
        gPlNow = explorer;
        DoPlMoves(explorer, Moves({RIGHT, RIGHT, RIGHT}));
        const std::string out = Out();
        const std::string wrong = std::to_string(refused.x) + ", " + std::to_string(refused.y);
        const std::string expected("5, 3 White Explorer takes bonus, put mine at 3, 4 \n"
                                   "5, 4 White Explorer takes bonus, put mine at [0-9]+, [0-9]+ "
                                   "\\(random position because wrong putMine position " +
                                   wrong +
                                   " \\)\n"
                                   "5, 5 White Explorer takes bonus, put mine at [0-9]+, [0-9]+ "
                                   "\\(random position because no putMine position\\)\n");
        EXPECT_TRUE(MatchesWhole(out, expected)) << out;
        EXPECT_EQ(gArena[3][4].el, MINE);
        EXPECT_EQ(gArena[2][5].el, APPLE);
        EXPECT_EQ(gNbrEl[MINE], 3u);
        EXPECT_EQ(gNbrMinePosPut, 2u);
        EXPECT_EQ(gPoints[WHITE], 3u);
        EXPECT_EQ(gStatistics.pointsScored[WHITE][BONUS], 3u);
        EXPECT_EQ(explorer->prop.pos.y, 5u);
    }
}

TEST_F(ElInteractionsTest, NoEmptyCellForTheMine) {
    Build(OpenRows(2, 3)); // four home cells and two inner cells
    PlRc* explorer = AddPl(WHITE, EXPLORER, 1, 1);
    PutElInArena(BONUS, {1, 2});
    PutElInArena(APPLE, {2, 2});
    gPlNow = explorer;
    DoPlMoves(explorer, Moves({RIGHT}));
    EXPECT_EQ(Out(), "White Explorer takes bonus, could not put mine: no empty pos found \n");
    EXPECT_EQ(gNbrEl[MINE], 0u);
    EXPECT_EQ(gPoints[WHITE], 1u);
}

// Crossing a mine is harmless for an explorer; it is noted once and comes
// last in the explorer's next view.
TEST_F(ElInteractionsTest, ExplorerCrossingMineDetectsItAndSurvives) {
    gMode.showDetails = true;
    Build(OpenRows(6, 6));
    PlRc* explorer = AddPl(WHITE, EXPLORER, 4, 2);
    PutElInArena(MINE, {4, 3});
    PutElInArena(APPLE, {4, 6});
    gPlNow = explorer;
    DoPlMoves(explorer, Moves({RIGHT, RIGHT, LEFT, RIGHT}));
    EXPECT_EQ(Out(), "4, 3 White Explorer detects mine during its path\n");
    EXPECT_EQ(explorer->prop.pos.y, 4u);
    EXPECT_FALSE(explorer->prop.wasKilled);
    EXPECT_EQ(gNbrEl[MINE], 1u);

    ViewLL view = CalculateView(explorer->prop.pos, EXPLORER, explorer->view);
    EXPECT_EQ(explorer->view, nullptr);
    ViewLL last = view;
    uint32_t mines = 0;
    for (ViewLL entry = view; entry != nullptr; entry = entry->next) {
        mines += entry->what == MINE;
        last = entry;
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(mines, 1u);
    EXPECT_EQ(last->what, MINE);
    EXPECT_EQ(last->pos.x, 4u);
    EXPECT_EQ(last->pos.y, 3u);
    FreeView(view);
}

// A WHITE hunter ends its moves on a mine in a cell walled UP and LEFT, LEFT
// being the border: one wall goes, to the first BLACK hunter.
TEST_F(ElInteractionsTest, MineBlowsInnerWallsAndGivesThemAway) {
    gMode.showDetails = true;
    std::vector<std::string> rows = OpenRows(8, 8);
    WallCell(rows, 3, 1, {UP});
    Build(rows);
    PlRc* hunter = AddPl(WHITE, HUNTER, 3, 2);
    PlRc* blackHunter = AddPl(BLACK, HUNTER, 6, 6);
    PutElInArena(MINE, {3, 1});
    gPlNow = hunter;
    DoPlMoves(hunter, Moves({LEFT}));
    EXPECT_EQ(Out(), "3, 1 White Hunter is killed by a mine, and 1 walls destroyed!\n"
                     "Gave the 1 walls to Black Hunter  => has now 1 walls\n");
    EXPECT_FALSE(gArena[3][1].walls[UP]);
    EXPECT_FALSE(gArena[2][1].walls[DOWN]);
    EXPECT_TRUE(gArena[3][1].walls[LEFT]); // the border stays
    EXPECT_EQ(gArena[3][1].el, NO_EL);
    EXPECT_EQ(gArena[3][1].evenement, EXPLOSION);
    EXPECT_EQ(gNbrEl[MINE], 0u);
    EXPECT_EQ(gPoints[BLACK], 2u);
    EXPECT_EQ(gStatistics.pointsScored[BLACK][MINE], 2u);
    EXPECT_EQ(blackHunter->prop.nbrWalls, 1u);
    EXPECT_TRUE(hunter->prop.wasKilled);
    EXPECT_EQ(hunter->prop.pos.x, 1u);
    EXPECT_EQ(gPlNow, hunter);
}

// A ghost on a mine is removed; the other camp has no ghost, so the two walls
// blown away become random walls.
TEST_F(ElInteractionsTest, MineKillsGhostAndWallsGoRandom) {
    gMode.showDetails = true;
    std::vector<std::string> rows = OpenRows(8, 8);
    WallCell(rows, 4, 4, {UP, RIGHT});
    Build(rows);
    PlRc* ghost = AddPl(WHITE, GHOST, 4, 3);
    AddPl(BLACK, HUNTER, 8, 8);
    PutElInArena(MINE, {4, 4});
    const uint32_t flags = WallFlags();
    gPlNow = ghost;
    DoPlMoves(ghost, Moves({RIGHT}));
    const std::string out = Out();
    const std::string expected("4, 4 White Ghost 1 is killed by a mine, and 2 walls destroyed!\n"
                               "No Black Ghost  => put 2 walls randomly...\n"
                               " random walls at ([0-9]+, [0-9]+ (up|right|down|left) ){2}");
    EXPECT_TRUE(MatchesWhole(out, expected)) << out;
    EXPECT_EQ(gPlNow, nullptr);
    EXPECT_EQ(gNbrPl[WHITE][KindIndex(GHOST)], 0u);
    EXPECT_EQ(gArena[4][4].pl, nullptr);
    EXPECT_EQ(WallFlags(), flags); // two walls gone, two put elsewhere
    EXPECT_EQ(gPoints[BLACK], 2u);
}

TEST_F(ElInteractionsTest, ApplesCountOnlyAtOwnHome) {
    struct Case {
        CampEn camp;
        PosRc pos;
        uint32_t apples;
        uint32_t points;
    };
    // clang-format off
    const Case cases[] = {
        {WHITE, {1, 1}, 4, 12}, {WHITE, {1, 6}, 1, 3}, {BLACK, {6, 6}, 2, 6}, {BLACK, {6, 1}, 4, 12},
        {WHITE, {6, 1}, 4, 0}, // a home, but BLACK's
        {WHITE, {2, 1}, 4, 0}, // next to a home
        {BLACK, {6, 6}, 0, 0}, // nothing to drop
    };
    // clang-format on
    for (const Case& c : cases) {
        Restart();
        Build(OpenRows(6, 6));
        PlRc* eater = AddPl(c.camp, EATER, c.pos.x, c.pos.y);
        eater->prop.nbrApples = c.apples;
        DropApplesAtHome(eater, c.pos);
        const std::string out = Out();
        EXPECT_EQ(gPoints[c.camp], c.points);
        EXPECT_EQ(gStatistics.pointsScored[c.camp][APPLE], c.points);
        if (c.points > 0) {
            EXPECT_EQ(eater->prop.nbrApples, 0u);
            EXPECT_EQ(out, std::to_string(c.pos.x) + ", " + std::to_string(c.pos.y) + " " +
                               (c.camp == WHITE ? "White" : "Black") + " Eater drops " + std::to_string(c.apples) +
                               " apples at home\n");
        } else {
            EXPECT_EQ(eater->prop.nbrApples, c.apples);
            EXPECT_EQ(out, "");
        }
    }
}

TEST_F(ElInteractionsTest, EaterDeliversAfterAStepNotWhileStanding) {
    Build(OpenRows(6, 6));
    PlRc* eater = AddPl(WHITE, EATER, 1, 1);
    eater->prop.nbrApples = 2;
    gPlNow = eater;
    DoPlMoves(eater, nullptr);
    EXPECT_EQ(eater->prop.nbrApples, 2u);
    DoPlMoves(eater, Moves({RIGHT, LEFT}));
    EXPECT_EQ(Out(), "1, 1 White Eater drops 2 apples at home\n");
    EXPECT_EQ(gPoints[WHITE], 6u);
}

} // namespace
