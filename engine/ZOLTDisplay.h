// ZOLTDisplay: the display service that the engine calls, and its console form.
//
// The engine shows a game through seven operations and nothing else. A program
// chooses at start which form answers them (Use): the console form below, the
// engine's own, which prints the comments and draws nothing, or the window
// form of ZOLTGui, which draws and, whenever no window is shown, does exactly
// what the console form does. The engine never includes the window's headers:
// the dependency runs from the display to the engine only.
#pragma once

#include <cstdint>

#include "ZOLTEngine.h"

namespace ZOLTDisplay {

// The three comment lines at the window's foot.
constexpr uint32_t WHITE_COMMENT_LINE = 0; // ORDER CampEn: a team comments on its camp's line
constexpr uint32_t BLACK_COMMENT_LINE = 1;
constexpr uint32_t MESSAGE_LINE = 2; // the engine's messages and prompts
constexpr uint32_t WALL_CHANGE_BLINKS = 4; // a changed wall blinks, half a refresh interval on and off

struct ServiceRc {
    bool (*initInterface)(const ZOLTEngine::TeamNamesAr& teamNames); // FALSE: no window
    void (*setupInterface)(const ZOLTEngine::TeamNamesAr& teamNames); // a game's first picture
    void (*updateInterface)(); // the cells marked as changed
    void (*PutComment)(uint32_t line, const char* comment); // a line above; nullptr: empty
    void (*ShowWallChange)(ZOLTInterface::PosRc pos, ZOLTInterface::DirEn dir, bool isNowWall);
    void (*ShowViewOfPl)(); // the cells in the present player's view
    void (*drawArena)(); // all cells and walls anew
};

const ServiceRc& ConsoleForm();
void Use(const ServiceRc& service); // the form the engine calls from now on
const ServiceRc& InUse(); // the console form until a program chooses another

// The console form's operations, which the window form also performs while no
// window is shown: the comment printed as a line, the wall change's waiting,
// the view's cells marked for the next picture.
void PrintComment(uint32_t line, const char* comment);
void WaitForWallChange();
void MarkViewCells();

// The engine's calls.
extern const ServiceRc* gService;
inline bool initInterface(const ZOLTEngine::TeamNamesAr& teamNames) { return gService->initInterface(teamNames); }
inline void setupInterface(const ZOLTEngine::TeamNamesAr& teamNames) { gService->setupInterface(teamNames); }
inline void updateInterface() { gService->updateInterface(); }
inline void PutComment(uint32_t line, const char* comment) { gService->PutComment(line, comment); }
inline void ShowWallChange(ZOLTInterface::PosRc pos, ZOLTInterface::DirEn dir, bool isNowWall) {
    gService->ShowWallChange(pos, dir, isNowWall);
}
inline void ShowViewOfPl() {
    ZOLTEngine::PutViewMarks();
    gService->ShowViewOfPl();
}
inline void drawArena() { gService->drawArena(); }

} // namespace ZOLTDisplay
