// Plays whole games as zolt_bench's headline benchmarks do (no window, no
// wait, output discarded, gameNbr 1, 2, 3, ...) and prints nothing:
// tools/compare-speed.sh builds this against two versions of the library and
// sets them side by side.
//
//     speed-games ARENA PAIRING GAMES      ARENA: small, mid or big;
//                                          PAIRING: builtin or randoms
//
// The games run inside PlayGames, which callgrind counts alone.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Failure.h"
#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTEngine.h"

using namespace ZOLTInterface;

namespace {

__attribute__((noinline)) void PlayGames(GameConfRc conf, const TeamRc& white, const TeamRc& black, uint32_t nbrGames) {
    GameModeRc mode{};
    mode.dontShowGUI = true;
    mode.dontPushEnterToFinish = true;
    mode.GUI_RefreshInterval = 0;
    for (uint32_t gameNbr = 1; gameNbr <= nbrGames; gameNbr++) {
        conf.gameNbr = gameNbr;
        ZOLTInterface::PlayZOLT(conf, mode, white, black);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: speed-games small|mid|big builtin|randoms GAMES\n");
        return 2;
    }
    const GameConfRc conf = std::strcmp(argv[1], "small") == 0 ? ZOLTArenas::SmallArena()
                            : std::strcmp(argv[1], "mid") == 0 ? ZOLTArenas::MidArena()
                                                               : ZOLTArenas::BigArena();
    const bool builtin = std::strcmp(argv[2], "builtin") == 0;
    const TeamRc& white = builtin ? XKMoveInDir::XKMoveInDirs : XKRandomPl::XKRandoms;
    const TeamRc& black = builtin ? XKSimplePl::XKSimples : XKRandomPl::XKRandoms;
    Console::SetOutput(Console::TO_NOWHERE);
    Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    Failure::InstallHandlers(); // for the whole run, as the main program does
    PlayGames(conf, white, black, uint32_t(std::strtoul(argv[3], nullptr, 10)));
    return 0;
}
