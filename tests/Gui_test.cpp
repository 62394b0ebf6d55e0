// The window display on the off-screen picture: geometry, the first picture
// of a game, the per-turn update with its slide and its calibration, the
// side panel, the comment lines, views, wall blinks, and every operation
// without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Graph.h"
#include "PictureFixture.h"
#include "ZOLTDisplay.h"
#include "ZOLTGui.h"
#include "ZOLTbitmap.h"

namespace {

using namespace ZOLTEngine;
using namespace ZOLTGui;
using namespace ZOLTInterface;
using PictureFixture::Count;

constexpr uint32_t GREEN = 2;

const TeamNamesAr NAMES = {ToStringAr("Whites"), ToStringAr("Blacks")};

void SetArena(uint32_t h, uint32_t w) {
    gConf.arenaHeight = h;
    gConf.arenaWidth = w;
    SetArenaSize(h, w);
}

std::vector<uint32_t> Pixels(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    std::vector<uint32_t> pixels;
    for (int32_t y = y1; y <= y2; y++)
        for (int32_t x = x1; x <= x2; x++) pixels.push_back(Graph::GetPixel(x, y));
    return pixels;
}

// TRUE when the 34 x 34 square at (x, y) shows the image: putting it there again changes nothing.
bool ShowsImage(uint32_t handle, int32_t x, int32_t y) {
    const std::vector<uint32_t> before = Pixels(x, y, x + 33, y + 33);
    Graph::PutImage(x, y, handle, Graph::PUT_COPY);
    const std::vector<uint32_t> after = Pixels(x, y, x + 33, y + 33);
    for (size_t i = 0; i < before.size(); i++) Graph::Plot(x + int32_t(i % 34), y + int32_t(i / 34), before[i]);
    return before == after;
}

// TRUE when cell (r, c) shows the player pl's image with its ghost number:
// drawing it there again changes nothing.
bool ShowsPlayer(const PlRc* pl, uint32_t r, uint32_t c) {
    const int32_t x = int32_t((c - 1) * 35 + 1), y = int32_t((r - 1) * 35 + 108);
    const std::vector<uint32_t> before = Pixels(x, y, x + 33, y + 33);
    PlacePlEl(c, r, ItemImage(ItemOfPl(pl), pl->prop.camp), 0, 0);
    PlacePlID(c, r, pl, 0, 0);
    const std::vector<uint32_t> after = Pixels(x, y, x + 33, y + 33);
    for (size_t i = 0; i < before.size(); i++) Graph::Plot(x + int32_t(i % 34), y + int32_t(i / 34), before[i]);
    return before == after;
}

// The top left of the image of cell (r, c).
int32_t CellX(uint32_t c) { return int32_t((c - 1) * 35 + 1); }
int32_t CellY(uint32_t r) { return int32_t((r - 1) * 35 + 108); }

PlRc MakePl(CampEn camp, ObjectEn kind, uint32_t id, PosRc pos) {
    PlRc pl{};
    pl.prop.camp = camp;
    pl.prop.plType = kind;
    pl.prop.id = id;
    pl.prop.pos = pos;
    pl.prevPos = pos;
    return pl;
}

// "" when the six legend pictures stand whole in the picture, their pixels from
// (LegendLeft(k) + 1, 1) to (LegendLeft(k) + 32, 32); else the first pixel that differs.
std::string LegendMismatch() {
    using namespace ZOLTbitmap;
    const Bitmap* legend[] = {&food, &eater, &explorer, &ghost, &bonus, &mine};
    const myColorMap* maps[] = {&foodMap, &eaterMap, &explorerMap, &ghostMap, &bonusMap, &mineMap};
    for (uint32_t k = 0; k < 6; k++)
        for (int32_t i = 0; i < 32; i++)
            for (int32_t j = 0; j < 32; j++) {
                const int32_t x = LegendLeft(k) + 1 + j, y = LEGEND_TOP + 1 + i;
                if (Graph::GetPixel(x, y) != (*maps[k])[(*legend[k])[i][j] - 'a'])
                    return "legend " + std::to_string(k) + " at " + std::to_string(x) + "," + std::to_string(y);
            }
    return "";
}

// The text columns of row r that hold pixels of colour c.
std::vector<uint32_t> ColumnsWithColor(uint32_t r, uint32_t c) {
    std::vector<uint32_t> columns;
    for (uint32_t col = 1; col <= Graph::Columns(); col++) {
        const int32_t x = int32_t((col - 1) * 13), y = int32_t((r - 1) * 16);
        if (Count(x, y, x + 12, y + 15, c) > 0) columns.push_back(col);
    }
    return columns;
}

class CaptureFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        Console::SetOutput(Console::TO_CAPTURE);
        Console::TakeCaptured();
    }
    void TearDown() override {
        Console::TakeCaptured();
        Console::SetOutput(Console::TO_STDOUT);
        ZOLTEngine::ResetEngine();
    }
};

// ---- Opening the window ---------------------------------------------------------------------

class GuiOpenTest : public CaptureFixture {
  protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        ZOLTEngine::ResetEngine();
        ResetGui();
        Graph::gWindowless = true;
    }
    void TearDown() override {
        Graph::gWindowless = false;
        ResetGui();
        CaptureFixture::TearDown();
    }
};

TEST_F(GuiOpenTest, WindowSizeFollowsTheArena) {
    struct Case {
        uint32_t h, w, windowW, windowH;
        const char* report;
    };
    const Case cases[] = {
        {10, 20, 726, 544, "video mode set..\nGetting video info...  34 <-> 55\n"},
        {5, 8, 516, 369, "video mode set..\nGetting video info...  23 <-> 39\n"},
        {5, 14, 516, 369, "video mode set..\nGetting video info...  23 <-> 39\n"},
    };
    for (const Case& c : cases) {
        ResetGui();
        ZOLTEngine::ResetEngine();
        SetArena(c.h, c.w);
        ASSERT_TRUE(initInterface(NAMES));
        EXPECT_TRUE(Graph::IsOpen());
        EXPECT_EQ(Graph::Width(), c.windowW) << c.h << " x " << c.w;
        EXPECT_EQ(Graph::Height(), c.windowH) << c.h << " x " << c.w;
        EXPECT_EQ(busyWaitingNbr, 10000u);
        EXPECT_EQ(info.numtextcols, Graph::Columns());
        EXPECT_EQ(Console::TakeCaptured(), c.report);
        for (uint32_t kind = 0; kind < NBR_ITEMS; kind++)
            for (CampEn camp : {WHITE, BLACK}) EXPECT_NE(items[kind][camp], 0u);
        // The row numbers stand right of the arena: for 20 columns, centred on x 709.
        const int32_t rowNumberX = int32_t(c.w * 35 + 9);
        EXPECT_GT(Count(rowNumberX - 3, 123, rowNumberX + 4, 130, 15), 0u);
    }
    // The images stand on their camp's colour: white for WHITE, black for BLACK.
    Graph::PutImage(0, 0, items[0][WHITE], Graph::PUT_COPY);
    EXPECT_EQ(Graph::GetPixel(1, 1), 15u);
    Graph::PutImage(0, 0, items[0][BLACK], Graph::PUT_COPY);
    EXPECT_EQ(Graph::GetPixel(1, 1), 0u);
    Graph::PutImage(0, 0, items[5][BLACK], Graph::PUT_COPY);
    EXPECT_EQ(Graph::GetPixel(1, 1), GREEN);
}

TEST_F(GuiOpenTest, DiagnosticsAtLevelOne) {
    SetArena(5, 8);
    ZOLTGui::gDebugLevel = 1;
    ASSERT_TRUE(initInterface(NAMES));
    EXPECT_EQ(Console::TakeCaptured(), "Initialising internal timer.\n"
                                       "Dimension on screen 495  by 180\n"
                                       "Setting new video mode = _COLOR\n"
                                       "video mode set..\n"
                                       "Getting video info...  23 <-> 39\n"
                                       "done\n"
                                       "\n"
                                       " Information summary\n"
                                       "---------------------\n"
                                       "X-axis = 516 pixels\n"
                                       "Y-axis = 369 pixels\n"
                                       "Text columns =  39 cols\n"
                                       "Text rows =  23 rows\n"
                                       "Number of colors =  16 colors\n"
                                       "Bits per pixel =   4 bits\n"
                                       "Number of video pages =   1 pages\n"
                                       "Current video mode =   2\n"
                                       "Name adapter =   0\n"
                                       "Name monitor =   0\n"
                                       "Video memory =  93 Kbytes\n"
                                       "---------------------\n"
                                       "New background color =  2\n");
}

// Each count stands centred under its own legend picture, WHITE's in white in text
// row 3 and BLACK's in black in row 4, and the pictures stay whole above them.
TEST_F(GuiOpenTest, CountsStandCentredUnderTheirPictures) {
    const ObjectEn order[] = {APPLE, EATER, EXPLORER, GHOST, BONUS, MINE}; // the legend's order
    // No "1" at either end: its glyph is narrower than the others, which fill 10 pixels.
    const uint32_t counts[NBR_CAMPS][6] = {{0, 7, 42, 5, 213, 40}, {3, 20, 9, 300, 6, 22}};
    struct Case {
        uint32_t h, w;
        int32_t firstLegend; // Columns * 13 DIV 2
    };
    const Case cases[] = {{5, 8, 253}, {10, 20, 357}}; // windows 516 and 726 pixels wide
    for (const Case& c : cases) {
        ResetGui();
        ZOLTEngine::ResetEngine();
        SetArena(c.h, c.w);
        ASSERT_TRUE(initInterface(NAMES));
        for (CampEn camp : {WHITE, BLACK})
            for (uint32_t k = 0; k < 6; k++) gStatistics.pointsScored[camp][order[k]] = counts[camp][k];
        DisplayStats();
        EXPECT_EQ(LegendMismatch(), "") << Graph::Width();
        for (CampEn camp : {WHITE, BLACK}) {
            const uint32_t color = camp == WHITE ? 15 : 0;
            const int32_t rowTop = camp == WHITE ? 32 : 48; // text rows 3 and 4
            for (uint32_t k = 0; k < 6; k++) {
                const int32_t left = c.firstLegend + 40 * int32_t(k); // fills left + 1 .. left + 32
                ASSERT_EQ(LegendLeft(k), left);
                // The count's pixels, between the middles of the gaps to the next pictures.
                int32_t inkLeft = 10000, inkRight = -1, inkTop = 10000, inkBottom = -1;
                for (int32_t y = rowTop - 16; y < rowTop + 32; y++)
                    for (int32_t x = left - 3; x <= left + 36; x++)
                        if (y > LEGEND_TOP + 32 && Graph::GetPixel(x, y) == color) {
                            inkLeft = std::min(inkLeft, x);
                            inkRight = std::max(inkRight, x);
                            inkTop = std::min(inkTop, y);
                            inkBottom = std::max(inkBottom, y);
                        }
                const std::string what = std::to_string(Graph::Width()) + " px, camp " + std::to_string(camp) +
                                         ", picture " + std::to_string(k);
                ASSERT_GE(inkRight, 0) << what;
                // Centres in half pixels: the picture's is 2 * left + 33; half a pixel off at most.
                EXPECT_LE(std::abs(inkLeft + inkRight - (2 * left + 33)), 1) << what;
                EXPECT_GE(inkTop, rowTop + 1) << what; // the glyphs of their own text row
                EXPECT_LE(inkBottom, rowTop + 15) << what;
                const uint32_t digits = std::to_string(counts[camp][k]).size();
                EXPECT_EQ(uint32_t(inkRight - inkLeft + 1), 13 * (digits - 1) + 10) << what;
            }
        }
    }
}

// No window, no picture: the game goes on, drawing does nothing, comments are console lines.
TEST_F(GuiOpenTest, WithoutAWindowEveryOperationIsHarmless) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    Graph::gWindowless = false;
    SetArena(5, 8);
    const bool opened = initInterface(NAMES);
    if (display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(Graph::IsOpen());
    EXPECT_EQ(Console::TakeCaptured(), "");

    PlRc ghost = MakePl(WHITE, GHOST, 3, PosRc{2, 2});
    ghost.prevPos = PosRc{2, 3};
    gArena[2][2].pl = &ghost;
    gArena[2][2].hasChanged = true;
    gArena[3][3].inView = true;
    gPlNow = &ghost;
    gMode.GUI_RefreshInterval = 0;
    setupInterface(NAMES);
    updateInterface();
    drawArena();
    ShowViewOfPl();
    ShowWallChange(PosRc{2, 2}, UP, true);
    DisplayStats();
    intro();
    DisplayCoordinates();
    DisplayWalls();
    DisplayText(1, 1, "text", 15, true);
    PlacePlEl(1, 1, 1, 0, 0);
    PlacePlID(2, 2, &ghost, 0, 0);
    alignBitmap(10, 10, WHITE);
    Move_pl_smoothly(3, 2, 2, 2, 1, &ghost);
    PlotBorder(1, 1, 0);
    PlotCenter(1, 1);
    EXPECT_TRUE(gArena[2][2].hasChanged); // nothing was drawn, so nothing was cleared
    EXPECT_TRUE(gArena[3][3].hasChanged); // the view's cells are marked all the same
    EXPECT_EQ(ghost.prevPos.y, 3u);
    PutComment(2, "Any key to finish game");
    EXPECT_EQ(Console::TakeCaptured(), "Any key to finish game\n");
    gPlNow = nullptr;
}

// ---- One window for the rest: 5 rows by 8 columns, 516 x 369 ------------------------------------

class GuiTest : public CaptureFixture {
  protected:
    static void SetUpTestSuite() {
        ZOLTEngine::ResetEngine();
        ResetGui();
        Graph::gWindowless = true;
        SetArena(5, 8);
        Console::SetOutput(Console::TO_NOWHERE);
        initInterface(NAMES);
        Console::SetOutput(Console::TO_STDOUT);
        Graph::gWindowless = false;
        ZOLTDisplay::Use(WindowForm()); // the keys' redraws reach the window
    }
    static void TearDownTestSuite() {
        ZOLTDisplay::Use(ZOLTDisplay::ConsoleForm());
        ResetGui();
        ZOLTEngine::ResetEngine();
    }
    void SetUp() override {
        ASSERT_TRUE(Graph::IsOpen());
        CaptureFixture::SetUp();
        ZOLTEngine::ResetEngine();
        SetArena(5, 8);
        gMode.GUI_RefreshInterval = 0; // no waits
        busyWaitingNbr = 10000;
        setupInterface(NAMES);
    }
};

TEST_F(GuiTest, FirstPictureOfAGame) {
    PlRc eater = MakePl(WHITE, EATER, 1, PosRc{1, 1});
    PlRc ghost = MakePl(BLACK, GHOST, 12, PosRc{2, 3});
    gArena[1][1].pl = &eater;
    gArena[2][3].pl = &ghost;
    gArena[3][3].el = APPLE;
    gArena[5][8].el = MINE;
    gArena[2][2].walls[RIGHT] = true;
    gArena[2][3].walls[LEFT] = true;
    drawArena();

    EXPECT_TRUE(ShowsImage(items[0][WHITE], CellX(1), CellY(1))); // an eater shows no number
    EXPECT_TRUE(ShowsImage(items[5][BLACK], CellX(3), CellY(3)));
    EXPECT_TRUE(ShowsImage(items[7][BLACK], CellX(8), CellY(5)));
    EXPECT_TRUE(ShowsImage(items[4][BLACK], CellX(4), CellY(4)));
    // Ghost 12: the digits 1 and 2 in black centred at (85, 166), over its image.
    EXPECT_FALSE(ShowsImage(items[1][BLACK], CellX(3), CellY(2)));
    for (uint32_t k = 0; k < 2; k++)
        for (int32_t i = 0; i < 8; i++)
            for (int32_t j = 0; j < 8; j++)
                if (ZOLTbitmap::digitIcons[k + 1][i][j] == 'b') {
                    ASSERT_EQ(Graph::GetPixel(78 + int32_t(k) * 8 + j, 163 + i), 0u);
                }

    // The wall between (2, 2) and (2, 3), and the home marks.
    EXPECT_EQ(Count(70, 142, 70, 177, 15), 36u);
    EXPECT_EQ(Count(35, 107, 35, 142, 15), 36u); // (1, 1) RIGHT, WHITE's home
    EXPECT_EQ(Count(0, 142, 35, 142, 15), 36u); // (1, 1) DOWN
    EXPECT_EQ(Count(245, 107, 245, 142, 15), 36u); // (1, 8) LEFT
    EXPECT_EQ(Count(0, 247, 35, 247, 0), 36u); // (5, 1) UP, BLACK's home
    EXPECT_EQ(Count(245, 247, 245, 282, 0), 36u); // (5, 8) LEFT

    // The arena stands at the left; right of it and of the row numbers stays background.
    EXPECT_EQ(Count(300, 107, 494, 282, GREEN), 195u * 176u);
}

TEST_F(GuiTest, SetupDrawsLegendNamesAndCoordinates) {
    // Legend from x = 39 * 13 DIV 2 = 253, 40 apart: apple, eater, explorer, ghost, bonus, mine.
    EXPECT_EQ(LegendLeft(0), 253);
    EXPECT_EQ(LegendLeft(5), 453);
    EXPECT_EQ(LegendMismatch(), "");
    EXPECT_EQ(ZOLTbitmap::eaterMap[0], GREEN); // the legend's players stand on the background

    // Team names from column 1, not centred: WHITE's in white on row 5, BLACK's in black on row 6.
    EXPECT_EQ(ColumnsWithColor(5, 15), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ColumnsWithColor(6, 0), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));

    // Column number 1 centred at (19, 287), row number 5 at (289, 266), in white.
    EXPECT_GT(Count(16, 284, 23, 291, 15), 0u);
    EXPECT_GT(Count(286, 263, 293, 270, 15), 0u);
}

TEST_F(GuiTest, DisplayTextStartsOrCentres) {
    struct Case {
        uint32_t c;
        std::string text;
        bool center;
        uint32_t first, last; // the columns written
    };
    const Case cases[] = {
        {0, "abc", false, 1, 3}, // column 0 counts as 1
        {5, "abc", false, 5, 7},
        {9, "abcd", true, 17, 20}, // (39 - 4) DIV 2
        {9, std::string(38, 'x'), true, 1, 38}, // one shorter than the row: column 1
        {9, std::string(39, 'x'), true, 9, 39}, // as long as the row: not centred, cut
        {1, std::string(50, 'x'), true, 1, 39}, // longer: cut at the right edge
    };
    for (const Case& c : cases) {
        Graph::Rectangle(0, 16 * 19, 515, 16 * 20 - 1, GREEN, true);
        DisplayText(c.c, 20, c.text.c_str(), 4, c.center);
        const std::vector<uint32_t> columns = ColumnsWithColor(20, 4);
        ASSERT_FALSE(columns.empty());
        EXPECT_EQ(columns.front(), c.first) << c.text;
        EXPECT_EQ(columns.back(), c.last) << c.text;
        EXPECT_EQ(columns.size(), c.last - c.first + 1) << c.text;
    }
}

TEST_F(GuiTest, DrawGridRefusesAnImpossibleDirection) {
    const std::vector<uint32_t> before = Pixels(0, 0, 515, 368);
    DrawGrid(2, 2, DirEn(7), 4);
    EXPECT_EQ(Console::TakeCaptured(), "Impossible direction in DrawGrid()\n");
    EXPECT_EQ(Pixels(0, 0, 515, 368), before);
}

TEST_F(GuiTest, UpdateSlidesAMovedPlayerAndRedrawsMarkedCells) {
    // The eater stepped LEFT from (2, 3), where an apple lies, to (2, 2).
    PlRc eater = MakePl(WHITE, EATER, 1, PosRc{2, 2});
    eater.prevPos = PosRc{2, 3};
    gArena[2][2].pl = &eater;
    gArena[2][3].el = APPLE;
    gArena[2][2].hasChanged = true;
    gArena[2][3].hasChanged = true;
    // A player drawn where it stands: no slide, no calibration.
    PlRc hunter = MakePl(BLACK, HUNTER, 1, PosRc{4, 4});
    gArena[4][4].pl = &hunter;
    gArena[4][4].hasChanged = true;
    gArena[1][1].walls[UP] = true;

    updateInterface();
    EXPECT_TRUE(ShowsImage(items[0][WHITE], CellX(2), CellY(2)));
    EXPECT_TRUE(ShowsImage(items[5][BLACK], CellX(3), CellY(2)));
    EXPECT_TRUE(ShowsImage(items[2][BLACK], CellX(4), CellY(4)));
    EXPECT_EQ(eater.prevPos.x, 2u);
    EXPECT_EQ(eater.prevPos.y, 2u);
    EXPECT_FALSE(gArena[2][2].hasChanged);
    EXPECT_FALSE(gArena[2][3].hasChanged);
    EXPECT_FALSE(gArena[4][4].hasChanged);
    EXPECT_EQ(busyWaitingNbr, 9000u); // one slide, with a refresh interval of 0: a tenth less
    EXPECT_EQ(Count(0, 107, 35, 107, 15), 36u); // the walls are drawn again after the slide

    // Nothing marked: nothing slides, nothing changes in the arena.
    const std::vector<uint32_t> arena = Pixels(0, 107, 280, 282);
    updateInterface();
    EXPECT_EQ(busyWaitingNbr, 9000u);
    EXPECT_EQ(Pixels(0, 107, 280, 282), arena);
}

TEST_F(GuiTest, SlideRedrawsAGhostLeftAtTheSource) {
    // Two BLACK ghosts shared the home (5, 1); ghost 2 left it for (4, 1).
    PlRc stays = MakePl(BLACK, GHOST, 1, PosRc{5, 1});
    PlRc moves = MakePl(BLACK, GHOST, 2, PosRc{4, 1});
    moves.prevPos = PosRc{5, 1};
    gArena[5][1].pl = &stays;
    gArena[4][1].pl = &moves;
    gArena[4][1].hasChanged = true;
    updateInterface();
    // Ghost 1 keeps its number: digit 1 centred at (15, 271).
    for (int32_t i = 0; i < 8; i++)
        for (int32_t j = 0; j < 8; j++)
            if (ZOLTbitmap::digitIcons[1][i][j] == 'b') {
                ASSERT_EQ(Graph::GetPixel(12 + j, 268 + i), 0u);
            }
}

TEST_F(GuiTest, ExplosionIsShownOnceThenTheCellsContent) {
    gArena[3][5].evenement = EXPLOSION;
    gArena[3][5].hasChanged = true;
    updateInterface();
    EXPECT_TRUE(ShowsImage(items[EXPLOSION_ITEM][BLACK], CellX(5), CellY(3)));
    EXPECT_EQ(gArena[3][5].evenement, NO_EVENEMENT);
    EXPECT_TRUE(gArena[3][5].hasChanged);
    updateInterface();
    EXPECT_TRUE(ShowsImage(items[4][BLACK], CellX(5), CellY(3)));
    EXPECT_FALSE(gArena[3][5].hasChanged);
}

TEST_F(GuiTest, StatisticsOnlyModeCoversTheArenaOncePerTurn) {
    gMode.onlyShowStatistics = true;
    gTurnCtr = 3;
    gArena[2][2].el = BONUS;
    gArena[2][2].hasChanged = true;
    const std::vector<uint32_t> arena = Pixels(1, 108, 279, 281);
    updateInterface();
    EXPECT_EQ(gTurnOnlyShowStatistics, 3u);
    EXPECT_TRUE(gArena[2][2].hasChanged); // cells are not drawn and keep their marks
    // A blue cross-hatch over the arena; the gaps keep what was there.
    size_t k = 0;
    for (int32_t y = 108; y <= 281; y++)
        for (int32_t x = 1; x <= 279; x++, k++) {
            const bool hatch = (x + y) % 4 == 0 || (x - y + 400) % 4 == 0;
            ASSERT_EQ(Graph::GetPixel(x, y), hatch ? 1u : arena[k]) << x << "," << y;
        }

    // Later updates of the same turn leave the arena alone, but draw the panel.
    Graph::Plot(100, 200, GREEN);
    gPoints[WHITE] = 200;
    updateInterface();
    EXPECT_EQ(Graph::GetPixel(100, 200), GREEN);
    EXPECT_EQ(Graph::GetPixel(200, 35), 15u); // the full score bar

    // A new game starts again from turn 0.
    setupInterface(NAMES);
    EXPECT_EQ(gTurnOnlyShowStatistics, 0u);
    gTurnCtr = 1;
    updateInterface();
    EXPECT_EQ(gTurnOnlyShowStatistics, 1u);
}

// Moves made while the arena was hidden are not replayed after the redraw that
// ends statistics-only mode: such a slide would show a player in the cell it
// left while the redraw already shows it in its own.
TEST_F(GuiTest, LeavingStatisticsOnlyModeShowsEachPlayerOnce) {
    PlRc* eater = CreatePl(nullptr, WHITE, EATER, 2, 2);
    PlRc* ghost = CreatePl(nullptr, BLACK, GHOST, 4, 6);
    PlRc* hunter = CreatePl(nullptr, BLACK, HUNTER, 3, 4);
    updateInterface();
    CheckKey('s', false, false);
    ASSERT_TRUE(gMode.onlyShowStatistics);
    // Three turns hidden: the eater walks right twice, the ghost up and left; the hunter stays.
    const std::vector<std::pair<PlRc*, DirEn>> turns[] = {
        {{eater, RIGHT}, {ghost, UP}}, {{eater, RIGHT}}, {{ghost, LEFT}}};
    for (const auto& turn : turns) {
        gTurnCtr++;
        updateInterface();
        for (const auto& step : turn) {
            MovePlInArena(step.first, step.second);
            updateInterface();
        }
    }
    ASSERT_EQ(eater->prevPos.y, 3u); // where its last step began, not where it was last drawn

    CheckKey('s', false, false); // the arena is drawn again
    ASSERT_FALSE(gMode.onlyShowStatistics);
    for (const PlRc* pl : {eater, ghost, hunter}) {
        EXPECT_EQ(pl->prevPos.x, pl->prop.pos.x) << int(pl->prop.plType);
        EXPECT_EQ(pl->prevPos.y, pl->prop.pos.y) << int(pl->prop.plType);
    }
    busyWaitingNbr = 10000;
    updateInterface();
    EXPECT_EQ(busyWaitingNbr, 10000u); // no slide: every slide corrects the count

    // Each player's picture stands in its own cell and in no other.
    for (const PlRc* pl : {eater, ghost, hunter}) {
        std::vector<std::pair<uint32_t, uint32_t>> shown;
        for (uint32_t r = 1; r <= 5; r++)
            for (uint32_t c = 1; c <= 8; c++)
                if (ShowsPlayer(pl, r, c)) shown.emplace_back(r, c);
        const std::vector<std::pair<uint32_t, uint32_t>> own = {{pl->prop.pos.x, pl->prop.pos.y}};
        EXPECT_EQ(shown, own) << int(pl->prop.plType);
    }
    EXPECT_TRUE(ShowsImage(items[4][BLACK], CellX(2), CellY(2)));
    EXPECT_TRUE(ShowsImage(items[4][BLACK], CellX(3), CellY(2)));
    EXPECT_TRUE(ShowsImage(items[4][BLACK], CellX(6), CellY(4)));
    EXPECT_TRUE(ShowsImage(items[4][BLACK], CellX(6), CellY(3)));
}

// While the arena is hidden, wall changes and view marks draw nothing on its
// cover (the waits remain); the redraw that ends the mode shows the walls as they are.
TEST_F(GuiTest, HiddenArenaWaitsForTheRedraw) {
    gArena[3][3].walls[DOWN] = true; // to be blown away
    gArena[4][3].walls[UP] = true;
    drawArena();
    ASSERT_EQ(Count(70, 212, 105, 212, 15), 36u);
    gMode.onlyShowStatistics = true;
    gTurnCtr = 1;
    updateInterface();
    const std::vector<uint32_t> covered = Pixels(0, 107, 280, 282);

    gArena[2][2].walls[RIGHT] = true; // a wall put
    gArena[2][3].walls[LEFT] = true;
    ShowWallChange(PosRc{2, 2}, RIGHT, true);
    gArena[3][3].walls[DOWN] = false;
    gArena[4][3].walls[UP] = false;
    ShowWallChange(PosRc{3, 3}, DOWN, false);
    PlRc pl = MakePl(WHITE, EXPLORER, 1, PosRc{2, 2});
    gArena[2][2].pl = &pl;
    gPlNow = &pl;
    gArena[2][4].inView = true;
    ShowViewOfPl();
    EXPECT_TRUE(gArena[2][4].hasChanged);
    gPlNow = nullptr;
    EXPECT_TRUE(Pixels(0, 107, 280, 282) == covered) << "something was drawn on the cover";

    CheckKey('s', false, false);
    EXPECT_EQ(Count(70, 142, 70, 177, 15), 36u); // the wall put
    EXPECT_EQ(Count(71, 212, 104, 212, GREEN), 34u); // the wall gone: the grid's green
    gArena[2][2].pl = nullptr;
}

TEST_F(GuiTest, PanelBarsAndNumbers) {
    gTurnCtr = 15;
    gPoints[WHITE] = 100;
    gPoints[BLACK] = 300;
    gStatistics.pointsScored[WHITE][APPLE] = 3;
    DisplayStats();
    // Turn 15 of 30: red over the left half (x 0..258), light grey over the right.
    EXPECT_EQ(Count(0, 99, 258, 103, 4), 259u * 5u);
    EXPECT_EQ(Count(259, 99, 515, 103, 7), 257u * 5u);
    // 100 points: half the frame (bar_w 172): the bar ends at x 41 + 86.
    EXPECT_EQ(Count(40, 34, 214, 34, 15), 175u); // the frame's top
    EXPECT_EQ(Count(214, 34, 214, 46, 15), 13u); // its right side
    EXPECT_EQ(Count(127, 35, 127, 44, 15), 10u); // the bar's right end
    EXPECT_EQ(Count(128, 35, 213, 44, GREEN), 86u * 10u); // the rest of the frame is empty
    for (int32_t y = 36; y <= 43; y++) // falling hatch, gaps in the background colour
        for (int32_t x = 42; x <= 126; x++)
            ASSERT_EQ(Graph::GetPixel(x, y), (x - y + 400) % 4 == 0 ? 15u : GREEN) << x << "," << y;
    // 300 points: BLACK's bar runs past its frame, to x 41 + 258.
    EXPECT_EQ(Count(299, 50, 299, 59, 0), 10u);
    EXPECT_EQ(Count(300, 50, 300, 59, 0), 0u);

    // Texts: "Turn " and 15 in red at column 6; the points.
    std::vector<uint32_t> red = ColumnsWithColor(1, 4);
    red.erase(std::remove_if(red.begin(), red.end(), [](uint32_t c) { return c >= 19; }), red.end());
    EXPECT_EQ(red, (std::vector<uint32_t>{6, 7})); // the legend's red pictures stand from column 20
    EXPECT_EQ(ColumnsWithColor(3, 15).front(), 1u);
    EXPECT_EQ(ColumnsWithColor(4, 0).front(), 1u);

    // A number that gets shorter leaves its old last digits behind.
    gPoints[WHITE] = 5;
    DisplayStats();
    const std::vector<uint32_t> points = ColumnsWithColor(3, 15);
    EXPECT_EQ(std::vector<uint32_t>(points.begin(), points.begin() + 3), (std::vector<uint32_t>{1, 2, 3}));
}

TEST_F(GuiTest, CommentLinesAtTheBottom) {
    // Rows 21, 22 and 23 of 23: WHITE's in white, BLACK's in black, the engine's in magenta.
    PutComment(0, "WhiteTalks");
    PutComment(1, "BlackTalks");
    PutComment(2, "Press (p)ause, (q)uit or e,L,d,s,+,-,i");
    EXPECT_EQ(ColumnsWithColor(21, 15).size(), 10u);
    EXPECT_EQ(ColumnsWithColor(22, 0).size(), 10u);
    EXPECT_EQ(ColumnsWithColor(23, 5).front(), 1u); // 38 long: (39 - 38) DIV 2 = 0, column 1
    EXPECT_EQ(ColumnsWithColor(21, 15).front(), 14u); // centred: (39 - 10) DIV 2
    EXPECT_EQ(Console::TakeCaptured(), "");

    // A new line-0 comment replaces the old one and leaves the other lines alone.
    const std::vector<uint32_t> others = Pixels(0, 16 * 21, 515, 368);
    PutComment(0, " ");
    EXPECT_EQ(Count(1, 16 * 20, 515, 16 * 21 - 1, 15), 0u);
    EXPECT_EQ(Pixels(0, 16 * 21, 515, 368), others);

    // With the window switched off, the comment is a console line and nothing is drawn.
    gMode.dontShowGUI = true;
    const std::vector<uint32_t> before = Pixels(0, 0, 515, 368);
    PutComment(2, "Any key to continue or (q)uit");
    EXPECT_EQ(Console::TakeCaptured(), "Any key to continue or (q)uit\n");
    EXPECT_EQ(Pixels(0, 0, 515, 368), before);
}

TEST_F(GuiTest, ViewOfThePlayerUntilTheNextUpdate) {
    PlRc pl = MakePl(WHITE, EXPLORER, 1, PosRc{2, 2});
    gArena[2][2].pl = &pl;
    gPlNow = &pl;
    gArena[2][3].inView = true;
    gArena[3][3].inView = true;
    ShowViewOfPl();
    // A black frame two pixels thick inside (2, 2), a 2 x 2 dot in the middle of each cell seen.
    EXPECT_EQ(Count(36, 143, 68, 143, 0), 33u);
    EXPECT_EQ(Count(37, 144, 67, 144, 0), 31u);
    EXPECT_EQ(Count(88, 160, 89, 161, 0), 4u);
    EXPECT_EQ(Count(88, 195, 89, 196, 0), 4u);
    EXPECT_TRUE(gArena[2][3].hasChanged);
    EXPECT_TRUE(gArena[3][3].hasChanged);
    EXPECT_FALSE(gArena[2][2].hasChanged); // the frame stays until its cell is redrawn

    updateInterface();
    EXPECT_TRUE(ShowsImage(items[4][BLACK], CellX(3), CellY(2)));
    EXPECT_TRUE(ShowsImage(items[4][BLACK], CellX(3), CellY(3)));
    EXPECT_EQ(Count(36, 143, 68, 143, 0), 33u);
    gPlNow = nullptr;
}

TEST_F(GuiTest, WallChangeBlinksAndEndsDrawnOrErased) {
    ShowWallChange(PosRc{2, 2}, RIGHT, true);
    EXPECT_EQ(Count(70, 142, 70, 177, 15), 36u);
    ShowWallChange(PosRc{2, 2}, RIGHT, false);
    EXPECT_EQ(Count(70, 142, 70, 177, GREEN), 36u);
    EXPECT_EQ(Console::TakeCaptured(), "");
}

TEST_F(GuiTest, BakedImagesAlongTheRow) {
    // A 516-pixel window: step 27, the pictures at x 10, 71, 132, ... 437.
    uint32_t saved[NBR_ITEMS][NBR_CAMPS];
    std::memcpy(saved, items, sizeof items);
    ZOLTbitmap::initBitmap();
    Graph::ClearScreen(0);
    alignBitmap(10, 10, WHITE);
    struct Case {
        uint32_t kind;
        const ZOLTbitmap::Bitmap& picture;
        const ZOLTbitmap::myColorMap& map;
    };
    // clang-format off
    const Case cases[] = {
        {2, ZOLTbitmap::hunter, ZOLTbitmap::hunterMap}, {0, ZOLTbitmap::eater, ZOLTbitmap::eaterMap},
        {1, ZOLTbitmap::ghost, ZOLTbitmap::ghostMap}, {5, ZOLTbitmap::food, ZOLTbitmap::foodMap},
        {7, ZOLTbitmap::mine, ZOLTbitmap::mineMap}, {3, ZOLTbitmap::explorer, ZOLTbitmap::explorerMap},
        {6, ZOLTbitmap::bonus, ZOLTbitmap::bonusMap},
        {8, ZOLTbitmap::explosion, ZOLTbitmap::explosionMap},
    };
    // clang-format on
    int32_t x = 10;
    for (const Case& c : cases) {
        EXPECT_TRUE(ShowsImage(items[c.kind][WHITE], x, 10)) << "kind " << c.kind;
        EXPECT_EQ(Count(x, 10, x + 33, 10, GREEN), 34u); // the frame of what lay around
        for (int32_t i = 0; i < 32; i++)
            for (int32_t j = 0; j < 32; j++)
                ASSERT_EQ(Graph::GetPixel(x + 1 + j, 11 + i), c.map[c.picture[i][j] - 'a']) << "kind " << c.kind;
        x += 61;
    }
    EXPECT_EQ(x, 10 + 8 * 61);
    std::memcpy(items, saved, sizeof items);
}

// ---- Calibration of the busy wait ---------------------------------------------------------------

TEST(GuiCalibrate, CorrectsTheCountFromTheSlidesTime) {
    constexpr uint32_t LARGEST = std::numeric_limits<uint32_t>::max();
    struct Case {
        uint32_t count;
        float diff, ri;
        uint32_t expected;
    };
    const Case cases[] = {
        {10000, 0.1f, 0.2f, 15000}, // too fast: raised by the missing share
        {10000, 0.0f, 0.2f, 20000}, // too fast to measure: doubled
        {10000, 0.25f, 0.2f, 9500}, // a little slow: a twentieth less
        {10000, 0.3f, 0.2f, 9000}, // slow: a tenth less
        {10000, 0.2f, 0.2f, 9500}, // on time counts as a little slow
        {10000, 0.0f, 0.0f, 9000}, // no refresh interval: a tenth less each slide
        {9, 0.0f, 0.0f, 9}, // ... down to 9, where it stays
        {10000, 0.0f, -0.05f, 9000}, // an interval below 0 acts as 0
        {10000, -0.125f, 0.2f, 20000}, // below 0 (no chronometer gives it): as if no time passed
        {3000000000u, 0.0f, 0.2f, LARGEST}, // the increase stops at the largest count
        {LARGEST, 0.1f, 0.2f, LARGEST},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Calibrate(c.count, c.diff, c.ri), c.expected) << c.count << " " << c.diff << " " << c.ri;
}

} // namespace
