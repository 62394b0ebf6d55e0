// ZOLTGui, set-up and arena drawing: opening the window, baking the cell
// images, the credit screen, a game's first picture, and the drawing helpers
// that the per-turn update and the side panel share.
//
// Cell (row r, column c), both from 1, spans x (c - 1) * 35 .. c * 35 and
// y 107 + (r - 1) * 35 .. 107 + r * 35; the grid lines lie on these borders
// and a cell's 34 x 34 image goes one pixel inside them.
#include <cstring>

#include "ZOLTDisplay.h"
#include "ZOLTGui.h"
#include "ZOLTbitmap.h"

namespace ZOLTGui {

using namespace ZOLTEngine;
using namespace ZOLTInterface;

namespace {

using namespace ZOLTbitmap;

constexpr uint32_t VIDEO_MODE = 2;
constexpr uint32_t IMAGE_SIZE = 34;
constexpr float CREDITS_SHOWN = 0.5f; // seconds

// The pictures baked by alignBitmap, in their order along the row.
struct BakeRc {
    uint32_t kind; // the first index of items
    const Bitmap* picture;
    const myColorMap* colorMap;
};
const BakeRc BAKE_ORDER[] = {
    // kind  picture     colour map
    {2, &hunter, &hunterMap}, //        hunter
    {0, &eater, &eaterMap}, //          eater
    {1, &ghost, &ghostMap}, //          ghost
    {5, &food, &foodMap}, //            apple
    {7, &mine, &mineMap}, //            mine
    {3, &explorer, &explorerMap}, //    explorer
    {6, &bonus, &bonusMap}, //          bonus
    {8, &explosion, &explosionMap}, //  explosion
};
static_assert(sizeof BAKE_ORDER / sizeof BAKE_ORDER[0] == NBR_ITEMS - 1,
              "every image kind but the empty cell is baked");

// The legend above the statistics columns, left to right; the hunter has none.
struct LegendRc {
    const Bitmap* picture;
    const myColorMap* colorMap;
};
const LegendRc LEGEND[] = {
    // picture     colour map
    {&food, &foodMap}, //          apple
    {&eater, &eaterMap}, //        eater
    {&explorer, &explorerMap}, //  explorer
    {&ghost, &ghostMap}, //        ghost
    {&bonus, &bonusMap}, //        bonus
    {&mine, &mineMap}, //          mine
};
static_assert(sizeof LEGEND / sizeof LEGEND[0] == NBR_LEGEND_PICTURES, "six legend pictures");

// The first colour of the four players' maps: their background.
void SetPlayersBackground(uint32_t color) {
    hunterMap[0] = color;
    eaterMap[0] = color;
    ghostMap[0] = color;
    explorerMap[0] = color;
}

// A team name as a NUL-ended text; a full 50-character name has no NUL of its own.
void WriteTeamName(uint32_t row, const StringAr& name, uint32_t color) {
    char text[STRING_LENGTH + 1];
    std::memcpy(text, name.s, STRING_LENGTH);
    text[STRING_LENGTH] = '\0';
    DisplayText(1, row, text, color, false);
}

void WrDiagnostic(const char* label, uint32_t value, const char* unit) {
    Console::WrStr(label);
    Console::WrCard(value, 3);
    Console::WrStr(unit);
    Console::WrLn();
}

} // namespace

bool initInterface(const TeamNamesAr& teamNames) {
    if (gDebugLevel >= 1) {
        Console::WrStr("Initialising internal timer.");
        Console::WrLn();
    }
    busyWaitingNbr = BUSY_WAITING_START;
    height = gConf.arenaHeight * CELL_SIZE + 5;
    width = gConf.arenaWidth < 14 ? MIN_ARENA_AREA_WIDTH : gConf.arenaWidth * CELL_SIZE + 5;
    initBitmap();
    if (!Graph::Init(0, 0, width + WINDOW_EXTRA_WIDTH, height + WINDOW_EXTRA_HEIGHT)) return false;
    if (gDebugLevel >= 1) {
        Console::WrStr("Dimension on screen ");
        Console::WrCard(width, 0);
        Console::WrStr("  by ");
        Console::WrCard(height, 0);
        Console::WrLn();
        Console::WrStr("Setting new video mode = _COLOR");
        Console::WrLn();
    }
    Console::WrStr(Graph::SetVideoMode(VIDEO_MODE) ? "video mode set.." : "video mode NOT set!");
    Console::WrLn();
    GetGraphicsCardInfo();
    Graph::SetBkColor(BACKGROUND);
    Graph::ClearScreen(0);
    Graph::SetGraphWindowTitle(ZOLT_VERSION);
    Graph::ClearScreen(0);
    if (gDebugLevel >= 1) {
        Console::WrStr("New background color = ");
        Console::WrCard(Graph::GetBkColor(), 2);
        Console::WrLn();
    }
    items[EMPTY_ITEM][WHITE] = Graph::GetImage(1, 1, IMAGE_SIZE, IMAGE_SIZE);
    items[EMPTY_ITEM][BLACK] = Graph::GetImage(1, 1, IMAGE_SIZE, IMAGE_SIZE);
    SetPlayersBackground(PLAYER_BACKGROUND[WHITE]);
    alignBitmap(10, 10, WHITE);
    SetPlayersBackground(PLAYER_BACKGROUND[BLACK]); // BLACK's players stand on black squares
    alignBitmap(10, 54, BLACK);
    intro();
    StandardLib::Wait(CREDITS_SHOWN);
    setupInterface(teamNames);
    return true;
}

void GetGraphicsCardInfo() {
    Console::WrStr("Getting video info... ");
    Console::WrCard(Graph::Rows(), 3);
    Console::WrStr(" <->");
    Console::WrCard(Graph::Columns(), 3);
    Console::WrLn();
    Graph::GetVideoConfig(info);
    if (gDebugLevel < 1) return;
    Console::WrStr("done");
    Console::WrLn();
    Console::WrLn();
    Console::WrStr(" Information summary");
    Console::WrLn();
    Console::WrStr("---------------------");
    Console::WrLn();
    WrDiagnostic("X-axis = ", info.numxpixels, " pixels");
    WrDiagnostic("Y-axis = ", info.numypixels, " pixels");
    WrDiagnostic("Text columns = ", info.numtextcols, " cols");
    WrDiagnostic("Text rows = ", info.numtextrows, " rows");
    WrDiagnostic("Number of colors = ", info.numcolors, " colors");
    WrDiagnostic("Bits per pixel = ", info.bitsperpixel, " bits");
    WrDiagnostic("Number of video pages = ", info.numvideopages, " pages");
    WrDiagnostic("Current video mode = ", info.mode, "");
    WrDiagnostic("Name adapter = ", info.adapter, "");
    WrDiagnostic("Name monitor = ", info.monitor, "");
    WrDiagnostic("Video memory = ", info.memory, " Kbytes");
    Console::WrStr("---------------------");
    Console::WrLn();
}

void intro() {
    if (!IsDrawing()) return;
    DisplayText(1, 10, ZOLT_VERSION, 15, true);
    DisplayText(1, 14, "Engine and Concept", 15, true);
    DisplayText(1, 15, "------------------", 15, true);
    DisplayText(1, 16, gCreditEngine, 15, true);
    DisplayText(1, 19, "Graphics and Sound", 15, true);
    DisplayText(1, 20, "------------------", 15, true);
    DisplayText(1, 21, gCreditGraphics, 15, true);
}

// A later game of the run starts again from turn 0, so the statistics-only
// cover must not wait for the turn numbers of the game before.
void setupInterface(const TeamNamesAr& teamNames) {
    gTurnOnlyShowStatistics = 0;
    if (!IsDrawing()) return;
    Graph::ClearScreen(0);
    Graph::SetGraphWindowTitle(ZOLT_VERSION);
    SetPlayersBackground(BACKGROUND); // the legend's players stand on the background
    for (uint32_t k = 0; k < NBR_LEGEND_PICTURES; k++)
        drawBitmap(LegendLeft(k), LEGEND_TOP, *LEGEND[k].picture, *LEGEND[k].colorMap);
    WriteTeamName(5, teamNames[WHITE], 15);
    WriteTeamName(6, teamNames[BLACK], 0);
    drawArena();
    DisplayCoordinates();
}

// From about the window's middle.
int32_t LegendLeft(uint32_t k) { return int32_t(Graph::Columns() * Graph::CHAR_WIDTH / 2) + int32_t(k) * LEGEND_STEP; }

void drawArena() {
    if (!ShowsGame()) return;
    Graph::SetStdFillMask(Graph::PATSYM_SOLID);
    Graph::Rectangle(0, int32_t(ARENA_TOP), int32_t(gConf.arenaWidth * CELL_SIZE),
                     int32_t(ARENA_TOP + gConf.arenaHeight * CELL_SIZE), BACKGROUND, true);
    for (uint32_t r = 1; r <= gArenaHeight && r <= MAX_ARENA_HEIGHT; r++)
        for (uint32_t c = 1; c <= gArenaWidth && c <= MAX_ARENA_WIDTH; c++) {
            const CellRc& cell = gArena[r][c];
            if (cell.pl != nullptr)
                PlacePlEl(c, r, ItemImage(ItemOfPl(cell.pl), cell.pl->prop.camp), 0, 0);
            else
                PlacePlEl(c, r, ItemImage(ItemOfEl(cell.el), BLACK), 0, 0);
            PlacePlID(c, r, cell.pl, 0, 0);
        }
    DisplayWalls();
    // Every player now shows where it stands, also after moves made while the arena was
    // hidden: the next update must not replay those moves as slides into the cells
    // just drawn.
    for (PlRc* pl = gPls; pl != nullptr; pl = pl->next) pl->prevPos = pl->prop.pos;
}

void DisplayCoordinates() {
    if (!IsDrawing()) return;
    for (uint32_t i = 1; i <= gConf.arenaWidth; i++)
        drawNumber(int32_t((i - 1) * CELL_SIZE + 19), int32_t(gConf.arenaHeight * CELL_SIZE + 112), i, 15, 16);
    for (uint32_t i = 1; i <= gConf.arenaHeight; i++)
        drawNumber(int32_t(gConf.arenaWidth * CELL_SIZE + 9), int32_t((i - 1) * CELL_SIZE + 126), i, 15, 16);
}

void DisplayText(uint32_t c, uint32_t r, const char* txt, uint32_t color, bool center) {
    if (!IsDrawing() || txt == nullptr) return;
    const uint32_t oldColor = Graph::SetTextColor(color);
    const uint32_t length = uint32_t(std::strlen(txt));
    const uint32_t columns = Graph::Columns();
    if (center && length < columns) c = (columns - length) / 2;
    Graph::SetTextPosition(c == 0 ? 1 : c, r);
    Graph::OutText(txt);
    Graph::SetTextColor(oldColor);
}

void DrawGrid(uint32_t c, uint32_t r, DirEn d, uint32_t color) {
    const int32_t x0 = int32_t((c - 1) * CELL_SIZE), y0 = int32_t(ARENA_TOP + (r - 1) * CELL_SIZE);
    const int32_t s = int32_t(CELL_SIZE);
    switch (d) {
    case UP:
        Graph::Line(x0, y0, x0 + s, y0, color);
        break;
    case RIGHT:
        Graph::Line(x0 + s, y0, x0 + s, y0 + s, color);
        break;
    case DOWN:
        Graph::Line(x0, y0 + s, x0 + s, y0 + s, color);
        break;
    case LEFT:
        Graph::Line(x0, y0, x0, y0 + s, color);
        break;
    default:
        Console::WrStr("Impossible direction in DrawGrid()");
        Console::WrLn();
        break;
    }
}

void DisplayWalls() {
    if (!IsDrawing() || gArenaHeight == 0 || gArenaWidth == 0) return;
    constexpr DirEn SIDES[NBR_DIRS] = {UP, RIGHT, DOWN, LEFT}; // ORDER DirEn
    for (uint32_t r = 1; r <= gArenaHeight && r <= MAX_ARENA_HEIGHT; r++)
        for (uint32_t c = 1; c <= gArenaWidth && c <= MAX_ARENA_WIDTH; c++)
            for (DirEn d : SIDES)
                if (gArena[r][c].walls[d]) DrawGrid(c, r, d, WALL_COLOR);
    // The homes' inner sides: WHITE's top corners in white, BLACK's bottom corners in black.
    DrawGrid(1, 1, RIGHT, 15);
    DrawGrid(1, 1, DOWN, 15);
    DrawGrid(gArenaWidth, 1, LEFT, 15);
    DrawGrid(gArenaWidth, 1, DOWN, 15);
    DrawGrid(1, gArenaHeight, RIGHT, 0);
    DrawGrid(1, gArenaHeight, UP, 0);
    DrawGrid(gArenaWidth, gArenaHeight, LEFT, 0);
    DrawGrid(gArenaWidth, gArenaHeight, UP, 0);
}

void PlacePlEl(uint32_t c, uint32_t r, uint32_t item, int32_t step_row, int32_t step_col) {
    if (!IsDrawing()) return;
    Graph::PutImage(int32_t((c - 1) * CELL_SIZE + 1) + step_col,
                    int32_t((r - 1) * CELL_SIZE + ARENA_TOP + 1) + step_row, item, Graph::PUT_COPY);
}

void PlacePlID(uint32_t c, uint32_t r, const PlRc* pl, int32_t step_row, int32_t step_col) {
    if (!IsDrawing() || pl == nullptr || pl->prop.plType != GHOST) return;
    drawNumber(int32_t((c - 1) * CELL_SIZE + 15) + step_col, int32_t((r - 1) * CELL_SIZE + 131) + step_row, pl->prop.id,
               0, 16);
}

void alignBitmap(uint32_t col, uint32_t row, CampEn team) {
    if (!IsDrawing()) return;
    const uint32_t w = Graph::Width();
    const uint32_t step = w > 8 * IMAGE_SIZE ? (w - 8 * IMAGE_SIZE) / 9 : 0;
    int32_t x = int32_t(col);
    const int32_t y = int32_t(row);
    for (const BakeRc& bake : BAKE_ORDER) {
        drawBitmap(x, y, *bake.picture, *bake.colorMap);
        items[bake.kind][team] = Graph::GetImage(x, y, x + int32_t(IMAGE_SIZE) - 1, y + int32_t(IMAGE_SIZE) - 1);
        x += int32_t(step + IMAGE_SIZE);
    }
}

} // namespace ZOLTGui
