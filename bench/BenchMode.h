// The switches of a benchmark's games: no window, no key waits, and no wait
// for a wall put by a player.
#pragma once

#include "ZOLTInterface.h"

inline ZOLTInterface::GameModeRc BenchMode() {
    ZOLTInterface::GameModeRc mode{};
    mode.dontShowGUI = true;
    mode.dontPushEnterToFinish = true;
    mode.GUI_RefreshInterval = 0;
    return mode;
}
