// XKMoveInDir: the weighted-direction team. Each step scores the four
// directions from the strategies of what the player sees and takes the best.
#pragma once

#include "ZOLTInterface.h"

namespace XKMoveInDir {

using ZOLTInterface::CampEn;
using ZOLTInterface::MoveLL;
using ZOLTInterface::PropRc;
using ZOLTInterface::StringAr;
using ZOLTInterface::TeamRc;
using ZOLTInterface::ViewLL;

extern TeamRc XKMoveInDirs; // "XKMoveInDirs"
extern uint8_t gDebugLevel; // traces at 2, 4, 6 and 8

MoveLL XKEaterMoveInDir(PropRc prop, ViewLL view);
MoveLL XKGhostMoveInDir(PropRc prop, ViewLL view);
MoveLL XKHunterMoveInDir(PropRc prop, ViewLL view);
MoveLL XKExplorerMoveInDir(PropRc prop, ViewLL view);
void XKInitMoveInDirs(CampEn myCamp, StringAr opponantTeam);
void XKEndMoveInDirs(bool weWin);

} // namespace XKMoveInDir
