// XKMoveInDir: the weighted-direction team. Each step scores the four
// directions from the strategies of what the player sees and takes the best.
#pragma once

#include "ZOLTInterface.h"

namespace XKMoveInDir {

extern ZOLTInterface::TeamRc XKMoveInDirs; // "XKMoveInDirs"
extern uint8_t gDebugLevel; // traces at 2, 4, 6 and 8

ZOLTInterface::MoveLL XKEaterMoveInDir(ZOLTInterface::PropRc prop, ZOLTInterface::ViewLL view);
ZOLTInterface::MoveLL XKGhostMoveInDir(ZOLTInterface::PropRc prop, ZOLTInterface::ViewLL view);
ZOLTInterface::MoveLL XKHunterMoveInDir(ZOLTInterface::PropRc prop, ZOLTInterface::ViewLL view);
ZOLTInterface::MoveLL XKExplorerMoveInDir(ZOLTInterface::PropRc prop, ZOLTInterface::ViewLL view);
void XKInitMoveInDirs(ZOLTInterface::CampEn myCamp, ZOLTInterface::StringAr opponantTeam);
void XKEndMoveInDirs(bool weWin);

} // namespace XKMoveInDir
