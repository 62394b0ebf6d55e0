// ZOLTDisplay: the service pointer and the console form.
#include "ZOLTDisplay.h"

#include "Console.h"
#include "StandardLib.h"

namespace ZOLTDisplay {

namespace {

bool NoWindow(const ZOLTEngine::TeamNamesAr&) { return false; }
void NoPicture(const ZOLTEngine::TeamNamesAr&) {}
void NoDrawing() {}
void WallChange(ZOLTInterface::PosRc, ZOLTInterface::DirEn, bool) { WaitForWallChange(); }

// clang-format off
const ServiceRc CONSOLE_FORM = {
    NoWindow,   // initInterface
    NoPicture,  // setupInterface
    NoDrawing,  // updateInterface
    PrintComment,
    WallChange, // ShowWallChange
    MarkViewCells,
    NoDrawing,  // drawArena
};
// clang-format on

} // namespace

const ServiceRc* gService = &CONSOLE_FORM;

const ServiceRc& ConsoleForm() { return CONSOLE_FORM; }
void Use(const ServiceRc& service) { gService = &service; }
const ServiceRc& InUse() { return *gService; }

void PrintComment(uint32_t, const char* comment) {
    Console::WrStr(comment == nullptr ? "" : comment);
    Console::WrLn();
}

void WaitForWallChange() {
    const float half = ZOLTEngine::gMode.GUI_RefreshInterval / 2;
    for (uint32_t blink = 0; blink < WALL_CHANGE_BLINKS; blink++) {
        StandardLib::Wait(half);
        StandardLib::Wait(half);
    }
}

void MarkViewCells() {
    using namespace ZOLTEngine;
    for (uint32_t r = 1; r <= gArenaHeight && r <= MAX_ARENA_HEIGHT; r++)
        for (uint32_t c = 1; c <= gArenaWidth && c <= MAX_ARENA_WIDTH; c++)
            if (gArena[r][c].inView) gArena[r][c].hasChanged = true; // the next picture removes the mark
}

} // namespace ZOLTDisplay
