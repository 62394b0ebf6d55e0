// ZOLT: the main program. The whole configuration of a game is written here:
// the arena, the switches and the two teams. To play another arena or other
// teams, change the call at the end of main.
#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTInterface.h"

using namespace ZOLTInterface;

namespace {

GameConfRc smallArena; // 8 x 10, the built-in game
GameConfRc midArena; // 9 x 15
GameConfRc bigArena; // 10 x 20
GameModeRc mode; // every switch not set below stays clear

} // namespace

int main() {
    smallArena = ZOLTArenas::SmallArena();
    midArena = ZOLTArenas::MidArena();
    bigArena = ZOLTArenas::BigArena();

    mode.pushEnterToContinue = false;
    mode.showPlByPl = false;
    mode.showDetails = false;
    mode.dontShowGUI = false;
    mode.onlyShowStatistics = false;
    mode.GUI_RefreshInterval = 0.2f;
    mode.realRandom = false;
    mode.playInteractively[WHITE][KindIndex(EATER)] = false;
    mode.playInteractively[WHITE][KindIndex(GHOST)] = false;

    // A game refused for faults in its description or its teams ends with status 2.
    return PlayZOLT(smallArena, mode, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples) ? 0 : 2;
}
