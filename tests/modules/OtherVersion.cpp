// A module as a later interface version would build it: its entry's version
// differs, and nothing else of it may be trusted.
#include "ZOLTInterface.h"

extern "C" __attribute__((visibility("default")))
const ZOLTInterface::TeamModuleRc ZOLTTeamModule = {ZOLTInterface::TEAM_INTERFACE_VERSION + 998, nullptr};
