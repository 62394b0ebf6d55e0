// One quiet game of the built-in pairing, from a program that is not ZOLT's.
#include <cstdio>

#include "XKMoveInDir.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTInterface.h"

int main() {
    ZOLTInterface::GameModeRc mode{};
    mode.dontShowGUI = true;
    mode.dontPushEnterToFinish = true;
    ZOLTInterface::PlayZOLT(ZOLTArenas::SmallArena(), mode, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
    Console::Flush();
    std::printf("consumer played a game\n");
    return 0;
}
