// Plays N varied games in one process and prints their console transcripts,
// each after a line naming the game: tools/same-transcripts.sh builds this
// against two versions of the library and compares what they print.
//
// The games vary everything a transcript shows: the three built-in arenas in
// turn (one process, so what the engine keeps from a game meets an arena of
// another size or other walls), successive and repeated gameNbrs, the arena's
// own players or random ones, all nine pairings of the three example teams,
// fullChaos, details, the text arena and player-by-player output.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTEngine.h"

using namespace ZOLTInterface;

int main(int argc, char** argv) {
    const uint32_t nbrGames = argc > 1 ? uint32_t(std::atoi(argv[1])) : 1100;
    Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    Console::SetOutput(Console::TO_CAPTURE);
    const TeamRc* const teams[] = {&XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, &XKRandomPl::XKRandoms};
    GameConfRc (*const arenas[])() = {ZOLTArenas::SmallArena, ZOLTArenas::MidArena, ZOLTArenas::BigArena};
    for (uint32_t g = 0; g < nbrGames; g++) {
        GameConfRc conf = arenas[(g / 3 + g) % 3]();
        if (g % 7 != 0) conf.gameNbr = 1 + g * 37 % 5000; // every 7th game goes on from the last seed
        if (g % 11 == 5) conf.plElFromInput = !conf.plElFromInput;
        GameModeRc mode{};
        mode.dontShowGUI = true;
        mode.dontPushEnterToFinish = true;
        mode.showDetails = g % 2 == 0;
        mode.fullChaos = g % 5 == 1 || g % 5 == 3;
        mode.showArenaInTextMode = g % 13 == 0;
        mode.showPlByPl = g % 17 == 0;
        const uint32_t pairing = g % 9;
        const TeamRc& white = *teams[pairing % 3];
        const TeamRc& black = *teams[(pairing / 3 + pairing + 1) % 3];
        std::printf("=== game %u: gameNbr %u, pairing %u\n", g, conf.gameNbr, pairing);
        ZOLTInterface::PlayZOLT(conf, mode, white, black);
        const std::string transcript = Console::TakeCaptured();
        std::fwrite(transcript.data(), 1, transcript.size(), stdout);
    }
    return 0;
}
