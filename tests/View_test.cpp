// View computation: the rays and their branches cell by cell, the order of
// the entries, the viewer left out of its own view, shared home cells,
// pending mines, walls and the unlimited range.
#include <algorithm>

#include "EngineFixture.h"

using namespace EngineFixture;

namespace {

struct Entry {
    ObjectEn what;
    CampEn camp;
    uint32_t id, x, y;
    bool operator==(const Entry& o) const {
        return what == o.what && camp == o.camp && id == o.id && x == o.x && y == o.y;
    }
};
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << int(e.what) << "," << int(e.camp) << "," << e.id << " @" << e.x << "," << e.y << "}";
}

class ViewTest : public EngineTest {
  protected:
    // Computes pl's view, frees it, and returns its entries in list order.
    static std::vector<Entry> ViewOf(PlRc* pl) {
        ViewLL view = CalculateView(pl->prop.pos, pl->prop.plType, pl->view);
        EXPECT_EQ(pl->view, nullptr);
        std::vector<Entry> entries;
        while (view != nullptr) {
            entries.push_back({view->what, view->camp, view->id, view->pos.x, view->pos.y});
            ViewLL next = view->next;
            delete view;
            view = next;
        }
        return entries;
    }
    static std::vector<std::pair<uint32_t, uint32_t>> MarkedCells() {
        PutViewMarks();
        std::vector<std::pair<uint32_t, uint32_t>> cells;
        for (uint32_t x = 1; x <= gArenaHeight; x++)
            for (uint32_t y = 1; y <= gArenaWidth; y++)
                if (gArena[x][y].inView) cells.push_back({x, y});
        return cells;
    }
};

Entry Apple(uint32_t x, uint32_t y) { return {APPLE, WHITE, 0, x, y}; }
Entry Mine(uint32_t x, uint32_t y) { return {MINE, WHITE, 0, x, y}; }

TEST_F(ViewTest, UpRayAndItsBranchesCellByCell) {
    std::vector<std::string> rows = OpenRows(10, 20);
    WallCell(rows, 5, 5, {RIGHT, DOWN, LEFT}); // only the UP pass sees anything
    Build(rows);
    for (uint32_t x = 1; x <= 5; x++)
        for (uint32_t y = 1; y <= 20; y++) PutElInArena(APPLE, {x, y});
    PlRc* viewer = CreatePl(nullptr, WHITE, HUNTER, 5, 5);
    viewer->view = new ViewRc{MINE, WHITE, 0, {7, 7}, new ViewRc{MINE, WHITE, 0, {8, 8}, nullptr}};

    // The order in which the cells are reached.
    // clang-format off
    const std::pair<uint32_t, uint32_t> found[] = {
        {5, 5},                                                  // the viewer's own cell
        {4, 5},                                                  // straight, N = 1
        {4, 6}, {3, 6}, {3, 7}, {2, 7}, {2, 8}, {1, 8}, {1, 9},  // its right branch
        {4, 4}, {3, 4}, {3, 3}, {2, 3}, {2, 2}, {1, 2}, {1, 1},  // its left branch
        {3, 5},                                                  // straight, N = 2
        {2, 6}, {1, 6}, {1, 7},                                  // right, after (3, 6) again
        {2, 4}, {1, 4}, {1, 3},                                  // left
        {2, 5},                                                  // N = 3: branches add nothing
        {1, 5},                                                  // N = 4
    };
    // clang-format on
    std::vector<Entry> expected;
    for (const auto& cell : found) expected.insert(expected.begin(), Apple(cell.first, cell.second));
    expected.push_back(Mine(7, 7)); // the pending mines, as they were
    expected.push_back(Mine(8, 8));
    EXPECT_EQ(ViewOf(viewer), expected);

    std::vector<std::pair<uint32_t, uint32_t>> marked(std::begin(found), std::end(found));
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(MarkedCells(), marked);
}

TEST_F(ViewTest, EntriesInACellAndTheViewerLeftOut) {
    Build(OpenRows(8, 10));
    PlRc* viewer = CreatePl(nullptr, WHITE, GHOST, 1, 1);
    CreatePl(nullptr, WHITE, GHOST, 1, 1); // a mate of the same kind, not registered
    PutElInArena(APPLE, {1, 1});
    CreatePl(nullptr, BLACK, GHOST, 1, 4);
    CreatePl(nullptr, BLACK, GHOST, 6, 1);
    PutElInArena(BONUS, {1, 4});
    PutElInArena(MINE, {1, 6}); // rays never report mines
    const std::vector<Entry> expected = {
        {GHOST, BLACK, 2, 6, 1}, // the DOWN pass, found after the RIGHT pass
        {BONUS, WHITE, 0, 1, 4}, // element before player in one cell
        {GHOST, BLACK, 1, 1, 4},
        Apple(1, 1), // own cell: the apple, not the viewer nor its mate of the same kind
    };
    EXPECT_EQ(ViewOf(viewer), expected);

    // A mate of another kind registered in the shared home is seen.
    PlRc* eater = CreatePl(nullptr, WHITE, EATER, 1, 1);
    SetCellPl(CellAt({1, 1}), eater);
    const std::vector<Entry> view = ViewOf(viewer);
    ASSERT_FALSE(view.empty());
    EXPECT_EQ(view.back(), (Entry{EATER, WHITE, 1, 1, 1}));
    EXPECT_EQ(view[view.size() - 2], Apple(1, 1));
}

TEST_F(ViewTest, BoxedInViewerSeesItsOwnCell) {
    std::vector<std::string> rows = OpenRows(8, 10);
    WallCell(rows, 4, 4, {UP, RIGHT, DOWN, LEFT});
    Build(rows);
    PlRc* viewer = CreatePl(nullptr, BLACK, HUNTER, 4, 4);
    PutElInArena(APPLE, {4, 4}); // a hunter does not take apples: it sees this one
    PutElInArena(BONUS, {4, 5}); // behind a wall
    CreatePl(nullptr, WHITE, EATER, 3, 4);
    viewer->view = new ViewRc{MINE, WHITE, 0, {2, 2}, nullptr};
    EXPECT_EQ(ViewOf(viewer), (std::vector<Entry>{Apple(4, 4), Mine(2, 2)}));
    EXPECT_EQ(MarkedCells(), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 4}}));
}

TEST_F(ViewTest, NoRangeLimitAndMarksStartAfresh) {
    Build(OpenRows(1, 10)); // a corridor
    PlRc* viewer = CreatePl(nullptr, WHITE, EXPLORER, 1, 1);
    PutElInArena(MINE, {1, 3});
    PutElInArena(APPLE, {1, 8});
    EXPECT_EQ(ViewOf(viewer), (std::vector<Entry>{Apple(1, 8)}));
    EXPECT_EQ(MarkedCells().size(), 10u);

    std::vector<std::string> rows = OpenRows(1, 10);
    WallCell(rows, 1, 5, {RIGHT});
    Build(rows);
    viewer = CreatePl(nullptr, WHITE, EXPLORER, 1, 1);
    PutElInArena(APPLE, {1, 8});
    EXPECT_TRUE(ViewOf(viewer).empty());
    EXPECT_EQ(MarkedCells().size(), 5u);
}

TEST_F(ViewTest, MarksAreThoseOfTheLastViewAlone) {
    // Views from a cached reach list leave their marks unput until the window
    // asks; whichever way, no mark of an earlier view survives.
    std::vector<std::string> rows = OpenRows(1, 10);
    WallCell(rows, 1, 5, {RIGHT});
    Build(rows);
    PlRc* left = CreatePl(nullptr, WHITE, EXPLORER, 1, 1);
    PlRc* right = CreatePl(nullptr, BLACK, EXPLORER, 1, 8);
    using Cells = std::vector<std::pair<uint32_t, uint32_t>>;
    const Cells leftCells = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}};
    const Cells rightCells = {{1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}};
    const auto marksNow = [] {
        Cells cells;
        for (uint32_t y = 1; y <= gArenaWidth; y++)
            if (gArena[1][y].inView) cells.push_back({1, y});
        return cells;
    };
    for (int round = 1; round <= 2; round++) { // rays followed, then the cached lists
        SCOPED_TRACE(round);
        ViewOf(left);
        EXPECT_EQ(MarkedCells(), leftCells);
        ViewOf(right);
        if (round == 2) {
            EXPECT_EQ(marksNow(), Cells{});
        }
        EXPECT_EQ(MarkedCells(), rightCells);
        ViewOf(left);
        ViewOf(right);
        EXPECT_EQ(MarkedCells(), rightCells);
    }
}

TEST_F(ViewTest, WallsThatTheGameChangesReachTheNextView) {
    // A view from the same cell is worked out again only when walls have
    // changed since; each writer of walls must say so.
    Build(OpenRows(8, 10));
    PlRc* viewer = CreatePl(nullptr, BLACK, HUNTER, 4, 4);
    PlRc* builder = CreatePl(nullptr, WHITE, EATER, 4, 5);
    PutElInArena(APPLE, {4, 8});
    const auto seesApple = [viewer] {
        const std::vector<Entry> view = ViewOf(viewer);
        return std::find(view.begin(), view.end(), Apple(4, 8)) != view.end();
    };
    EXPECT_TRUE(seesApple());
    EXPECT_TRUE(seesApple()); // the same walls: the same view
    builder->prop.nbrWalls = 1;
    PutWallInDir(builder->prop, RIGHT); // between (4, 5) and (4, 6)
    EXPECT_FALSE(seesApple());
    PutViewMarks();
    EXPECT_FALSE(gArena[4][6].inView);
    DestroyWallsAndGiveToOpp({4, 5}, BLACK, HUNTER); // the wall goes to the viewer
    EXPECT_TRUE(seesApple());
    PutViewMarks();
    EXPECT_TRUE(gArena[4][6].inView);
    EXPECT_EQ(viewer->prop.nbrWalls, 1u);
    Console::TakeCaptured();
}

} // namespace
