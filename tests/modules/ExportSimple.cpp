// The simple team as a module.
#include "XKSimplePl.h"

ZOLT_EXPORT_TEAM(XKSimplePl::XKSimples);
