// ZOLT: the main program. Plays the built-in game.
#include "ZOLTArenas.h"
#include "ZOLTInterface.h"

int main() {
    ZOLTInterface::GameConfRc smallArena = ZOLTArenas::SmallArena();
    (void)smallArena;
    return 0;
}
