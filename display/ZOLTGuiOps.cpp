// The engine's seven display operations. Provisional form: the window-off
// behaviour only, until the window is drawn.
#include "ZOLTGui.h"

namespace ZOLTGui {

bool initInterface(const TeamNamesAr&) { return false; }
void setupInterface(const TeamNamesAr&) {}
void updateInterface() {}
void PutComment(uint32_t, const char* comment) {
    Console::WrStr(comment);
    Console::WrLn();
}
void ShowWallChange(PosRc, DirEn, bool) {
    StandardLib::Wait(gMode.GUI_RefreshInterval / 2);
    StandardLib::Wait(gMode.GUI_RefreshInterval / 2);
    StandardLib::Wait(gMode.GUI_RefreshInterval / 2);
    StandardLib::Wait(gMode.GUI_RefreshInterval / 2);
    StandardLib::Wait(gMode.GUI_RefreshInterval / 2);
    StandardLib::Wait(gMode.GUI_RefreshInterval / 2);
    StandardLib::Wait(gMode.GUI_RefreshInterval / 2);
    StandardLib::Wait(gMode.GUI_RefreshInterval / 2);
}
void ShowViewOfPl() {
    for (uint32_t x = 1; x <= gArenaHeight; x++)
        for (uint32_t y = 1; y <= gArenaWidth; y++)
            if (gArena[x][y].inView) gArena[x][y].hasChanged = true;
}
void drawArena() {}

} // namespace ZOLTGui
