// The three built-in arenas, the reference levels of the game, shared by the
// main program, the match runner, the tests and the benchmark.
#pragma once

#include "ZOLTInterface.h"

namespace ZOLTArenas {

ZOLTInterface::GameConfRc SmallArena(); // 8 x 10, gameNbr 34
ZOLTInterface::GameConfRc MidArena(); // 9 x 15, gameNbr 46
ZOLTInterface::GameConfRc BigArena(); // 10 x 20, gameNbr 27

// Fills conf's arena text from rows (row 0 first), each row NUL-ended.
void SetArenaRows(ZOLTInterface::GameConfRc& conf, const char* const* rows, uint32_t nbrRows);

} // namespace ZOLTArenas
