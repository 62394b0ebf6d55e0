// ZOLTGui, the module's state: what the window was opened with, the baked
// cell images, the animation's delay count, and the credit settings.
//
// Every drawing operation asks IsDrawing() first: without a picture (the
// window switched off, or it could not be opened) it leaves the drawing out
// and keeps only the effects a game without a window needs.
#include "ZOLTDisplay.h"
#include "ZOLTGui.h"

namespace ZOLTGui {

using namespace ZOLTEngine;
using namespace ZOLTInterface;

Graph::VideoConfig info; // the window's configuration as last reported
uint32_t items[NBR_ITEMS][NBR_CAMPS]; // baked cell images by image kind and camp; 0: none
uint32_t height = 0, width = 0; // the arena area in pixels
uint32_t busyWaitingNbr = 0; // the slide's delay count; 10000 when the window opens
uint32_t gDebugLevel = 0; // console traces of the window above 0
uint32_t gTurnOnlyShowStatistics = 0; // last turn covered in statistics-only mode

const char* gCreditEngine = "The ZOLT engine team";
const char* gCreditGraphics = "The ZOLT display team";

namespace {

// clang-format off
const ZOLTDisplay::ServiceRc WINDOW_FORM = {
    initInterface,
    setupInterface,
    updateInterface,
    PutComment,
    ShowWallChange,
    ShowViewOfPl,
    drawArena,
};
// clang-format on

} // namespace

const ZOLTDisplay::ServiceRc& WindowForm() { return WINDOW_FORM; }

bool IsDrawing() { return Graph::IsOpen(); }

bool ShowsGame() { return !gMode.dontShowGUI && IsDrawing(); }

bool ShowsArena() { return ShowsGame() && !gMode.onlyShowStatistics; }

uint32_t ItemOfPl(const PlRc* pl) { return uint32_t(pl->prop.plType) - uint32_t(EATER); }

uint32_t ItemOfEl(ObjectEn el) { return uint32_t(el) + EMPTY_ITEM; }

uint32_t ItemImage(uint32_t kind, CampEn camp) { return kind < NBR_ITEMS && camp < NBR_CAMPS ? items[kind][camp] : 0; }

void ResetGui() {
    Graph::Close();
    info = Graph::VideoConfig{};
    for (auto& kind : items)
        for (uint32_t& handle : kind) handle = 0;
    height = width = 0;
    busyWaitingNbr = 0;
    gDebugLevel = 0;
    gTurnOnlyShowStatistics = 0;
}

} // namespace ZOLTGui
