// XKWalker.h: the record of the team in XKWalker.cpp, for a program's team table.
#pragma once

#include "ZOLTInterface.h"

namespace XKWalker {

extern ZOLTInterface::TeamRc XKWalkers; // "The XK Walkers"

} // namespace XKWalker
