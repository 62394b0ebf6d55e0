// ZOLTWatch: a replay shown in the window and on the console, without the
// teams or their modules.
//
// Each state of the replay is put into the engine state that the display
// reads (cells, players, points, statistics, team names), and the display is
// driven through the display service's operations as the engine drives it
// while it plays: the births before a turn's first move, then move by move
// each player slid along its path, its kills, its walls and its mine's blast.
// The keys that make sense for a replay work as in a game: pause, quit,
// statistics only, faster and slower animation, a key after every turn (e)
// or after every move (l).
#pragma once

#include "ZOLTInterface.h"
#include "ZOLTReplayReader.h"

namespace ZOLTWatch {

// Shows the replay through the display service in use, with the switches of
// mode (GUI_RefreshInterval, dontShowGUI, dontPushEnterToFinish, ...); leaves
// the engine state as the last turn left it, the players freed. The quit key
// ends the program with status 9 as in a game.
void Watch(const ZOLTReplayReader::ReplayRc& replay, const ZOLTInterface::GameModeRc& mode);

} // namespace ZOLTWatch
