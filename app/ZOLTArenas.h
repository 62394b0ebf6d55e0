// The three built-in arenas, the reference levels of the game, and the arena
// files: the one loader of an arena named on a command line, shared by the
// main program, the match runner, the tests and the benchmark.
#pragma once

#include <string>

#include "ZOLTInterface.h"

namespace ZOLTArenas {

ZOLTInterface::GameConfRc SmallArena(); // 8 x 10, gameNbr 34
ZOLTInterface::GameConfRc MidArena(); // 9 x 15, gameNbr 46
ZOLTInterface::GameConfRc BigArena(); // 10 x 20, gameNbr 27

// Fills conf's arena text from rows (row 0 first), each row NUL-ended.
void SetArenaRows(ZOLTInterface::GameConfRc& conf, const char* const* rows, uint32_t nbrRows);

// Reads an arena file: optional header lines "gameNbr = N" and
// "plElFromInput = yes|no", comment lines starting with "#", then the arena
// text rows, one per line; a line may end in CR LF. FALSE with
// "file:line:col: message" when it cannot. The game's own reader checks the
// description afterwards, as for any game.
bool ReadArenaFile(const std::string& path, ZOLTInterface::GameConfRc& conf, std::string& error);

// The arena named on a command line: small, mid, big or an arena file.
bool LoadArena(const std::string& arena, ZOLTInterface::GameConfRc& conf, std::string& error);

} // namespace ZOLTArenas
