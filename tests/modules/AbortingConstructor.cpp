// A module whose static initialisation aborts while it is being loaded,
// before the program can read its entry.
#include <cstdlib>

#include "ZOLTInterface.h"

namespace AbortingConstructor {

using namespace ZOLTInterface;

struct AbortsRc {
    AbortsRc() { std::abort(); }
};
AbortsRc gAborts;

void Init(CampEn, StringAr) {}
void End(bool) {}

TeamRc Aborters = {ToStringAr("The Aborters"), {nullptr, nullptr, nullptr, nullptr}, Init, End};

} // namespace AbortingConstructor

ZOLT_EXPORT_TEAM(AbortingConstructor::Aborters);
