// XKSimplePl: the simple team. Each kind goes for or flees from the nearest
// thing that matters to it within one turn's reach, else walks at random;
// fleeing players put walls behind them, the explorer lays mines on a sweep.
#pragma once

#include "ZOLTInterface.h"

namespace XKSimplePl {

using ZOLTInterface::CampEn;
using ZOLTInterface::MoveLL;
using ZOLTInterface::PropRc;
using ZOLTInterface::StringAr;
using ZOLTInterface::TeamRc;
using ZOLTInterface::ViewLL;

extern TeamRc XKSimples; // "The XK Simples"
extern uint8_t gDebugLevel; // traces at 4 and above, step details at 6

MoveLL XKSimpleEater(PropRc prop, ViewLL view);
MoveLL XKSimpleGhost(PropRc prop, ViewLL view);
MoveLL XKSimpleHunter(PropRc prop, ViewLL view);
MoveLL XKSimpleExplorer(PropRc prop, ViewLL view);
void XKInitSimples(CampEn myCamp, StringAr opponantTeam);
void XKEndSimples(bool weWin);

} // namespace XKSimplePl
