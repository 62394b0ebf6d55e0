// One game of the built-in pairing with its transcript shown, from a program
// that is not ZOLT's.
#include <cstdio>

#include "ZOLTGame.h"

int main() {
    ZOLTGame::GameRc game;
    game.output = true;
    const bool played = ZOLTGame::Play(game).outcome == ZOLTGame::PLAYED;
    std::printf("consumer played a game: %s\n", played ? "yes" : "no");
    return played ? 0 : 1;
}
