// ZOLTGui: the game in a graphics window beside the console.
//
// The engine drives the display through seven operations (initInterface,
// setupInterface, updateInterface, PutComment, ShowWallChange, ShowViewOfPl,
// drawArena). With the window switched off (gMode.dontShowGUI) or not opened,
// they do what a game without a window needs and never fail: PutComment
// prints, ShowWallChange still waits, the drawing has no effect.
// The display reads the engine state and changes only the cells' redraw
// marks and events and the players' prevPos.
#pragma once

#include <cstdint>

#include "Graph.h"
#include "ZOLTEngine.h"

namespace ZOLTGui {

using namespace ZOLTEngine;

// ---- The engine's display operations (ZOLTGuiOps.cpp) --------------------------------

bool initInterface(const TeamNamesAr& teamNames); // FALSE: no window could be opened
void setupInterface(const TeamNamesAr& teamNames);
void updateInterface();
void PutComment(uint32_t line, const char* comment); // 0 WHITE, 1 BLACK, 2 the engine
void ShowWallChange(PosRc pos, DirEn dir, bool isNowWall);
void ShowViewOfPl();
void drawArena();

// ---- Set-up and drawing helpers (ZOLTGuiSetup.cpp) -------------------------------------

void intro();
void GetGraphicsCardInfo();
void DisplayCoordinates();
void DisplayText(uint32_t c, uint32_t r, const char* txt, uint32_t color, bool center);
void DrawGrid(uint32_t c, uint32_t r, DirEn d, uint32_t color);
void DisplayWalls();
void PlacePlEl(uint32_t c, uint32_t r, uint32_t item, int32_t step_row, int32_t step_col);
void PlacePlID(uint32_t c, uint32_t r, const PlRc* pl, int32_t step_row, int32_t step_col);
void alignBitmap(uint32_t col, uint32_t row, CampEn team);

// ---- Per-turn update (ZOLTGuiUpdate.cpp) ------------------------------------------------

void Move_pl_smoothly(int32_t c_s, int32_t r_s, int32_t c_d, int32_t r_d, uint32_t item,
                      const PlRc* pl);
void DoSomeBusyWaiting(uint32_t nbr);
uint32_t Calibrate(uint32_t count, float diff, float ri); // the new busy-wait count

// ---- Side panel (ZOLTGuiPanel.cpp) -------------------------------------------------------

void DisplayStats();
void PlotBorder(uint32_t row, uint32_t col, uint32_t color);
void PlotCenter(uint32_t row, uint32_t col);

// ---- Module state (ZOLTGuiOps.cpp) --------------------------------------------------------

constexpr uint32_t NBR_ITEMS = 9; // eater, ghost, hunter, explorer, empty, apple, bonus, mine, explosion
constexpr uint32_t EXPLOSION_ITEM = 8;
extern Graph::VideoConfig info; // the window's configuration as last reported
extern uint32_t items[NBR_ITEMS][NBR_CAMPS]; // baked 34 x 34 cell images
extern uint32_t height, width; // the arena area's size in pixels
extern uint32_t busyWaitingNbr; // the slide's delay count
extern uint32_t gDebugLevel;
extern uint32_t gTurnOnlyShowStatistics; // last turn covered in statistics-only mode
extern bool gWindowOpen; // initInterface succeeded in this run

// Settings of the credit screen.
extern const char* gCreditEngine;
extern const char* gCreditGraphics;

void ResetGui(); // back to the program-start state, for tests

} // namespace ZOLTGui
