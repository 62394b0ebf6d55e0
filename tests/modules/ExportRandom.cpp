// The random team as a module.
#include "XKRandomPl.h"

ZOLT_EXPORT_TEAM(XKRandomPl::XKRandoms);
