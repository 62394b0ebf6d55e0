// A module of the right version whose entry follows an empty pointer when the
// program calls it: a loading that never comes back.
#include "ZOLTInterface.h"

namespace CrashingEntry {

int* volatile gNowhere = nullptr;

const ZOLTInterface::TeamRc* Init(const ZOLTInterface::HostRc*) {
    *gNowhere = 1;
    return nullptr;
}

} // namespace CrashingEntry

extern "C" __attribute__((visibility("default")))
const ZOLTInterface::TeamModuleRc ZOLTTeamModule = {ZOLTInterface::TEAM_INTERFACE_VERSION, CrashingEntry::Init};
