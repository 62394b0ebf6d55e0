// XKSimplePl: the simple team. Each kind goes for or flees from the nearest
// thing that matters to it within one turn's reach, else walks at random;
// fleeing players put walls behind them, the explorer lays mines on a sweep.
#pragma once

#include "ZOLTInterface.h"

namespace XKSimplePl {

extern ZOLTInterface::TeamRc XKSimples; // "The XK Simples"
extern uint8_t gDebugLevel; // traces at 4 and above, step details at 6

ZOLTInterface::MoveLL XKSimpleEater(ZOLTInterface::PropRc prop, ZOLTInterface::ViewLL view);
ZOLTInterface::MoveLL XKSimpleGhost(ZOLTInterface::PropRc prop, ZOLTInterface::ViewLL view);
ZOLTInterface::MoveLL XKSimpleHunter(ZOLTInterface::PropRc prop, ZOLTInterface::ViewLL view);
ZOLTInterface::MoveLL XKSimpleExplorer(ZOLTInterface::PropRc prop, ZOLTInterface::ViewLL view);
void XKInitSimples(ZOLTInterface::CampEn myCamp, ZOLTInterface::StringAr opponantTeam);
void XKEndSimples(bool weWin);

} // namespace XKSimplePl
