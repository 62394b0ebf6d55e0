// PlayAGame.cpp: one quiet game on the big arena, its result printed.
//     play-a-game [WHITE [BLACK]]      a team's name or a team module's path
#include <cstdio>

#include "ZOLTGame.h"

int main(int argc, char** argv) {
    ZOLTGame::GameRc game; // XKMoveInDirs (WHITE) against The XK Simples (BLACK)
    if (argc > 1) game.white = argv[1];
    if (argc > 2) game.black = argv[2];
    game.conf = ZOLTArenas::BigArena();
    game.conf.gameNbr = 7; // the seed: the same number plays the same game
    const ZOLTGame::ResultRc result = ZOLTGame::Play(game);
    if (result.outcome == ZOLTGame::REFUSED) {
        std::fprintf(stderr, "%s\n", result.error.c_str()); // no such team, a faulty arena or team
        return 2;
    }
    for (const ZOLTGame::CampResultRc& camp : result.camps)
        std::printf("%-24s %3u points (%u for apples)\n", camp.team.c_str(), camp.points,
                    camp.pointsScored[ZOLTInterface::APPLE]);
    if (result.outcome == ZOLTGame::FAILED) std::printf("failed: %s\n", result.failure.description.c_str());
    if (result.hasWinner) std::printf("winner: %s\n", result.camps[result.winner].team.c_str());
    return 0;
}
