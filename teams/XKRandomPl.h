// XKRandomPl: the random team. Every player walks at random, never straight
// back, never into the other camp's home cells.
#pragma once

#include "ZOLTInterface.h"

namespace XKRandomPl {

using ZOLTInterface::CampEn;
using ZOLTInterface::MoveLL;
using ZOLTInterface::PropRc;
using ZOLTInterface::StringAr;
using ZOLTInterface::TeamRc;
using ZOLTInterface::ViewLL;

extern TeamRc XKRandoms; // "The XK Randoms"
extern uint8_t gDebugLevel; // above 0: a trace of the choices

MoveLL XKMoveRandom(PropRc prop, ViewLL view);
void XKInitRandoms(CampEn myCamp, StringAr opponantTeam);
void XKEndRandoms(bool weWin);

} // namespace XKRandomPl
