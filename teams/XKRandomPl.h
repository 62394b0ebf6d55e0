// XKRandomPl: the random team. Every player walks at random, never straight
// back, never into the other camp's home cells.
#pragma once

#include "ZOLTInterface.h"

namespace XKRandomPl {

extern ZOLTInterface::TeamRc XKRandoms; // "The XK Randoms"
extern uint8_t gDebugLevel; // above 0: a trace of the choices

ZOLTInterface::MoveLL XKMoveRandom(ZOLTInterface::PropRc prop, ZOLTInterface::ViewLL view);
void XKInitRandoms(ZOLTInterface::CampEn myCamp, ZOLTInterface::StringAr opponantTeam);
void XKEndRandoms(bool weWin);

} // namespace XKRandomPl
