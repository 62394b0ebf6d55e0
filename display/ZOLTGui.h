// ZOLTGui: the game in a graphics window beside the console.
//
// The window form of the display service that the engine calls (engine/ZOLTDisplay.h:
// initInterface, setupInterface, updateInterface, PutComment, ShowWallChange,
// ShowViewOfPl, drawArena); a program chooses it at start with
// ZOLTDisplay::Use(ZOLTGui::WindowForm()). With the window switched off
// (gMode.dontShowGUI) or not opened, the seven do what the console form does
// and never fail: PutComment prints, ShowWallChange still waits, the drawing
// has no effect.
// The display reads the engine state and changes only the cells' redraw
// marks and events and the players' prevPos.
//
// Window geometry (pixels, y downwards): cells of 35, the arena's top left at
// (0, 107); the band above it holds the side panel, the band below the column
// numbers and the three comment lines; the row numbers stand right of it.
#pragma once

#include <cstdint>

#include "Graph.h"
#include "ZOLTInterface.h"

// What these procedures name of the engine and of its display service, which
// a program that only chooses the window form need not see; the window's own
// files include the engine's headers.
namespace ZOLTEngine {
struct PlRc;
using TeamNamesAr = ZOLTInterface::StringAr[ZOLTInterface::NBR_CAMPS]; // as the engine declares it
} // namespace ZOLTEngine
namespace ZOLTDisplay {
struct ServiceRc;
}

namespace ZOLTGui {

constexpr uint32_t CELL_SIZE = 35;
constexpr uint32_t ARENA_TOP = 107; // the arena's top edge
constexpr uint32_t MIN_ARENA_AREA_WIDTH = 495; // 14 columns, the least the top band needs
constexpr uint32_t WINDOW_EXTRA_WIDTH = 21;
constexpr uint32_t WINDOW_EXTRA_HEIGHT = 189; // 107 above the arena, 82 below
constexpr uint32_t BUSY_WAITING_START = 10000;
constexpr uint32_t BACKGROUND = 2; // green, the arena's and the panel's
constexpr uint32_t WALL_COLOR = 15; // white
constexpr uint32_t PLAYER_BACKGROUND[ZOLTInterface::NBR_CAMPS] = {15, 0}; // a player's square; ORDER CampEn
constexpr uint32_t FULL_BAR_POINTS = 200; // the points that fill a score bar's frame
constexpr uint32_t ENGINE_LINE = 2; // the comment line of the engine's messages
constexpr uint32_t COMMENT_COLORS[ENGINE_LINE + 1] = {15, 0, 5}; // by line: WHITE's, BLACK's, the engine's

// ---- Opening the window and drawing a game's first picture (ZOLTGuiSetup.cpp) ------------

bool initInterface(const ZOLTEngine::TeamNamesAr& teamNames); // FALSE: no window could be opened
void setupInterface(const ZOLTEngine::TeamNamesAr& teamNames);
void drawArena(); // all cells and walls

void intro();
void GetGraphicsCardInfo();
void DisplayCoordinates();
void DisplayText(uint32_t c, uint32_t r, const char* txt, uint32_t color, bool center);
void DrawGrid(uint32_t c, uint32_t r, ZOLTInterface::DirEn d, uint32_t color);
void DisplayWalls();
void PlacePlEl(uint32_t c, uint32_t r, uint32_t item, int32_t step_row, int32_t step_col);
void PlacePlID(uint32_t c, uint32_t r, const ZOLTEngine::PlRc* pl, int32_t step_row, int32_t step_col);
void alignBitmap(uint32_t col, uint32_t row, ZOLTInterface::CampEn team);

// The legend: six pictures in a row (apple, eater, explorer, ghost, bonus, mine), the
// statistics columns centred under them. The pictures fill y 1 to 32, so that the
// statistics' glyphs of text row 3 (from y 33) leave them whole.
constexpr uint32_t NBR_LEGEND_PICTURES = 6;
constexpr int32_t LEGEND_TOP = 0; // drawBitmap's y
constexpr int32_t LEGEND_STEP = 40;
int32_t LegendLeft(uint32_t k); // drawBitmap's x of picture k (0..5); it fills x + 1 .. x + 32

// ---- Per-turn update (ZOLTGuiUpdate.cpp) ---------------------------------------------------

void updateInterface();
void ShowWallChange(ZOLTInterface::PosRc pos, ZOLTInterface::DirEn dir, bool isNowWall);
void Move_pl_smoothly(int32_t c_s, int32_t r_s, int32_t c_d, int32_t r_d, uint32_t item, const ZOLTEngine::PlRc* pl);
void DoSomeBusyWaiting(uint32_t nbr);
// The busy-wait count after a slide that took diff seconds, for a slide of ri
// seconds (a monotonic measure: a negative diff counts as 0); an increase stops
// at the largest 32-bit count.
uint32_t Calibrate(uint32_t count, float diff, float ri);

// ---- Side panel, comments and views (ZOLTGuiPanel.cpp) -------------------------------------

void DisplayStats();
void PutComment(uint32_t line, const char* comment); // 0 WHITE, 1 BLACK, 2 the engine
void ShowViewOfPl();
void PlotBorder(uint32_t row, uint32_t col, uint32_t color);
void PlotCenter(uint32_t row, uint32_t col);

const ZOLTDisplay::ServiceRc& WindowForm(); // the seven operations below

// ---- Module state (ZOLTGuiOps.cpp) ---------------------------------------------------------

constexpr uint32_t NBR_ITEMS = 9; // eater, ghost, hunter, explorer, empty, apple, bonus, mine, explosion
constexpr uint32_t EMPTY_ITEM = 4;
constexpr uint32_t EXPLOSION_ITEM = 8;
extern Graph::VideoConfig info; // the window's configuration as last reported
extern uint32_t items[NBR_ITEMS][ZOLTInterface::NBR_CAMPS]; // baked 34 x 34 cell images; ORDER CampEn columns
extern uint32_t height, width; // the arena area's size in pixels
extern uint32_t busyWaitingNbr; // the slide's delay count
extern uint32_t gDebugLevel; // console traces of the window above 0
extern uint32_t gTurnOnlyShowStatistics; // last turn covered in statistics-only mode

// Settings of the credit screen.
extern const char* gCreditEngine;
extern const char* gCreditGraphics;

bool IsDrawing(); // a picture is there to draw on; FALSE: every drawing call does nothing
bool ShowsGame(); // IsDrawing and the window not switched off (gMode.dontShowGUI)
bool ShowsArena(); // ShowsGame and the arena not hidden by statistics-only mode
uint32_t ItemOfPl(const ZOLTEngine::PlRc* pl); // the image kind of a player: EATER 0 .. EXPLORER 3
uint32_t ItemOfEl(ZOLTInterface::ObjectEn el); // the image kind of an element: NO_EL 4 .. MINE 7
uint32_t ItemImage(uint32_t kind, ZOLTInterface::CampEn camp); // items[kind][camp]; 0 (no image) out of range
void ResetGui(); // back to the program-start state (no window, no picture), for tests

} // namespace ZOLTGui
