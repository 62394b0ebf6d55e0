// ZOLTGui, the per-turn update: redraw the cells the engine marked, slide a
// moving player from the cell it was last drawn in, show explosions once,
// blink walls, and cover the arena in statistics-only mode.
//
// A slide is eight steps of 4 pixels paced by a busy wait, not by sleeping:
// the wait's count is corrected after every slide from the slide's measured
// time, so that a slide lasts about GUI_RefreshInterval seconds on any
// machine. The count carries over from slide to slide and game to game.
#include <cmath>
#include <cstdint>
#include <limits>

#include "ZOLTDisplay.h"
#include "ZOLTGui.h"

namespace ZOLTGui {

using namespace ZOLTEngine;
using namespace ZOLTInterface;

namespace {

constexpr int32_t SLIDE_PIXELS = 4; // per step and cell of distance
constexpr int32_t SLIDE_STEPS = 8;
constexpr uint32_t HATCH_COLOR = 1; // blue

// Draws the cell's own content in place: its player with the ghost number, or its element.
void RedrawCell(uint32_t r, uint32_t c) {
    const CellRc& cell = gArena[r][c];
    if (cell.pl != nullptr) {
        PlacePlEl(c, r, ItemImage(ItemOfPl(cell.pl), cell.pl->prop.camp), 0, 0);
        PlacePlID(c, r, cell.pl, 0, 0);
    } else {
        PlacePlEl(c, r, ItemImage(ItemOfEl(cell.el), BLACK), 0, 0);
    }
}

bool IsCell(int32_t r, int32_t c) {
    return r >= 1 && c >= 1 && uint32_t(r) <= MAX_ARENA_HEIGHT && uint32_t(c) <= MAX_ARENA_WIDTH;
}

// Once per turn: a blue cross-hatch over the arena and one refresh interval's wait.
void CoverArena() {
    if (gTurnOnlyShowStatistics >= gTurnCtr) return;
    Graph::SetBkMix(false);
    Graph::SetStdFillMask(Graph::PATSYM_DENSE1);
    Graph::Rectangle(0, int32_t(ARENA_TOP), int32_t(gConf.arenaWidth * CELL_SIZE),
                     int32_t(ARENA_TOP + gConf.arenaHeight * CELL_SIZE), HATCH_COLOR, true);
    Graph::SetStdFillMask(Graph::PATSYM_SOLID);
    StandardLib::Wait(gMode.GUI_RefreshInterval);
    gTurnOnlyShowStatistics = gTurnCtr;
}

} // namespace

void updateInterface() {
    if (gMode.dontShowGUI || !ShowsGame()) return; // without a window: at once, no call
    if (gMode.onlyShowStatistics) {
        CoverArena(); // the cells keep their marks for the first update after this mode
    } else {
        for (uint32_t i = 1; i <= gArenaHeight && i <= MAX_ARENA_HEIGHT; i++)
            for (uint32_t j = 1; j <= gArenaWidth && j <= MAX_ARENA_WIDTH; j++) {
                CellRc& cell = gArena[i][j];
                if (cell.hasChanged && cell.evenement == NO_EVENEMENT) {
                    PlRc* pl = cell.pl;
                    if (pl != nullptr) {
                        const uint32_t item = ItemImage(ItemOfPl(pl), pl->prop.camp);
                        if (pl->prevPos.x != i || pl->prevPos.y != j) {
                            Move_pl_smoothly(int32_t(pl->prevPos.y), int32_t(pl->prevPos.x), int32_t(j), int32_t(i),
                                             item, pl);
                            pl->prevPos = PosRc{i, j};
                        } else {
                            PlacePlEl(j, i, item, 0, 0);
                        }
                        PlacePlID(j, i, pl, 0, 0);
                    } else {
                        PlacePlEl(j, i, ItemImage(ItemOfEl(cell.el), BLACK), 0, 0);
                    }
                    cell.hasChanged = false;
                } else if (cell.evenement == EXPLOSION) {
                    // Shown once; the mark stays so the next update draws the real content.
                    PlacePlEl(j, i, ItemImage(EXPLOSION_ITEM, BLACK), 0, 0);
                    cell.evenement = NO_EVENEMENT;
                }
            }
        DisplayWalls();
    }
    DisplayStats();
}

void Move_pl_smoothly(int32_t c_s, int32_t r_s, int32_t c_d, int32_t r_d, uint32_t item, const PlRc* pl) {
    if (!IsDrawing()) return;
    const float ri = gMode.GUI_RefreshInterval;
    const int32_t step_row = (r_d - r_s) * SLIDE_PIXELS;
    const int32_t step_col = (c_d - c_s) * SLIDE_PIXELS;
    StandardLib::StartChrono();
    for (int32_t i = 0; i < SLIDE_STEPS; i++) {
        PlacePlEl(uint32_t(c_s), uint32_t(r_s), item, i * step_row, i * step_col);
        PlacePlID(uint32_t(c_s), uint32_t(r_s), pl, i * step_row, i * step_col);
        DoSomeBusyWaiting(busyWaitingNbr);
        PlacePlEl(uint32_t(c_s), uint32_t(r_s), ItemImage(EMPTY_ITEM, WHITE), i * step_row, i * step_col);
    }
    const float diff = StandardLib::StopChrono();
    busyWaitingNbr = Calibrate(busyWaitingNbr, diff, ri);
    if (gDebugLevel >= 4) {
        Console::WrStr("Time after drawing: ");
        Console::WrReal(diff, 3, 0);
        Console::WrStr(" refresh interval = ");
        Console::WrReal(ri, 3, 0);
        Console::WrStr(" new nbr = ");
        Console::WrCard(busyWaitingNbr, 0);
        Console::WrLn();
    }
    PlacePlEl(uint32_t(c_d), uint32_t(r_d), item, 0, 0);
    // The source cell gets its own content back (a ghost standing there with its
    // number: the slide's erasing went over it).
    if (IsCell(r_s, c_s)) {
        RedrawCell(uint32_t(r_s), uint32_t(c_s));
        gArena[r_s][c_s].hasChanged = false;
    }
}

uint32_t Calibrate(uint32_t count, float diff, float ri) {
    if (diff < 0.0f) diff = 0.0f; // no chronometer reading goes below 0; a caller's might
    if (diff < ri) {
        const double increase = std::trunc(double((ri - diff) / ri) * double(count));
        const double raised = double(count) + increase;
        constexpr double LARGEST = double(std::numeric_limits<uint32_t>::max());
        return raised >= LARGEST ? std::numeric_limits<uint32_t>::max() : uint32_t(raised);
    }
    if (diff < 1.3f * ri) return count - count / 20;
    return count - count / 10;
}

void DoSomeBusyWaiting(uint32_t nbr) {
    // volatile: every step is a real load and store, so the loop cannot be dropped
    volatile float f = 1000.0f;
    for (uint32_t k = 0; k < nbr; k++) {
        if (f > 10000.0f)
            f = f * 178.9837f / 218.883f;
        else
            f = f * 178.9837f / 128.883f;
    }
}

// Its waits take place with the window off too: a wall change always holds the
// game up for four refresh intervals. While the arena is hidden (statistics
// only) nothing is drawn on its cover: the redraw that ends that mode draws
// the walls as they then are.
void ShowWallChange(PosRc pos, DirEn dir, bool isNowWall) {
    if (!ShowsArena()) return ZOLTDisplay::WaitForWallChange();
    const float half = gMode.GUI_RefreshInterval / 2;
    for (uint32_t blink = 0; blink < ZOLTDisplay::WALL_CHANGE_BLINKS; blink++) {
        DrawGrid(pos.y, pos.x, dir, WALL_COLOR);
        StandardLib::Wait(half);
        DrawGrid(pos.y, pos.x, dir, BACKGROUND);
        StandardLib::Wait(half);
    }
    if (isNowWall) DrawGrid(pos.y, pos.x, dir, WALL_COLOR);
}

} // namespace ZOLTGui
