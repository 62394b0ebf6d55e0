// ZOLTReplay: a game kept as a replay, one JSON document (docs/ReplayFormat.md).
//
// While recording is on, the engine's recorder (ZOLTEngine::gRecorder) is
// this module's, and every game played builds its document in memory as it
// goes: the arena, the teams, the rules, the start state, then turn by turn
// each player's move with its path, events and delta, and the full state at
// the turn's end. The document is complete once the game has ended (all its
// turns, a failure or the quit key); the finished procedure, when one is set,
// is called then with it, so that a program can write it before a failure or
// the quit key ends the program.
//
// The document is written by hand into one reused buffer rather than built
// as a tree with a JSON library: a big-arena game's replay is some 10^5
// characters made in a few hundred microseconds, which a tree of small
// objects would multiply. Texts that come from team code (team names,
// comments, failure messages) are escaped here, and bytes that are not UTF-8
// are written as the Latin-1 characters of their numbers.
#pragma once

#include <cstdio>
#include <string>

#include "ZOLTInterface.h"

namespace ZOLTReplay {

using FinishedProc = void (*)(const std::string& document, void* arg);

// Recording on or off; on, the games from now on are recorded. `finished`,
// when set, is called with each game's complete document. Either way the
// last game's document is dropped.
void Record(bool on, FinishedProc finished = nullptr, void* arg = nullptr);

// The team modules of the next games, by camp: the path a team was loaded
// from, or empty for a team of the program. Their digests are computed once
// per path.
void SetModulePaths(const std::string& white, const std::string& black);
// The next games' number in their batch of zolt-match, which names a kept
// game's files and links, where the gameNbr is only its seed; 0: a game of
// no batch, whose replay says nothing of one.
void SetBatchGame(uint32_t game);

bool Finished(); // the last game's document is complete
const std::string& Document(); // the last game's document, as far as it goes

// Writes text to path at once; FALSE with "PATH: REASON" in error.
bool WriteFile(const std::string& path, const std::string& text, std::string& error);

// Checks that path can be written, before a game is played: the file is
// created (emptied) and kept open in file. FALSE with "PATH: REASON".
bool OpenForWriting(const std::string& path, std::FILE*& file, std::string& error);

} // namespace ZOLTReplay
