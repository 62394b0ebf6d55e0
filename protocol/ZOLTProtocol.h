// ZOLTProtocol: what both ends of the team protocol (docs/Protocol.md) agree
// on, the engine's side (isolation/) and the kit's team host (teamhost/):
// its version, its limits, its names of directions, camps and objects, and
// the reading of one such name as the engine writes it, in quotes, for their
// readers that go without the JSON reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ZOLTInterface.h"

namespace ZOLTProtocol {

constexpr uint32_t PROTOCOL_VERSION = 1; // the greeting's "zolt"
constexpr const char* EXEC_PREFIX = "exec:"; // a team argument that names a team program
constexpr size_t MAX_LINE = 64 * 1024; // bytes of a team's line, its newline excepted
constexpr uint32_t MAX_REQUESTS = 100000; // service requests in one call before it counts as a flood

// ORDER DirEn, CampEn, ObjectEn
inline constexpr const char* DIR_NAMES[ZOLTInterface::NBR_DIRS] = {"UP", "RIGHT", "DOWN", "LEFT"};
inline constexpr const char* CAMP_NAMES[ZOLTInterface::NBR_CAMPS] = {"WHITE", "BLACK"};
inline constexpr const char* OBJECT_NAMES[ZOLTInterface::NBR_OBJECTS] = {"NO_EL", "APPLE", "BONUS",  "MINE",
                                                                         "EATER", "GHOST", "HUNTER", "EXPLORER"};

// The line on its standard error in which the kit's team host says why it
// cannot play a module, before the reason as in-process play gives it
// (ZOLTModules::LoadTeamModule); it then ends without its greeting.
inline constexpr const char* HOST_REFUSAL = "zolt-team-host: the module cannot be used: ";

// Reads "NAME", one of `names`, at `at` (before `end`): its index, with `at`
// moved past its closing quote; -1, `at` left, when no name is there.
inline int32_t ReadQuotedName(const char*& at, const char* end, const char* const* names, size_t count) {
    if (end - at < 2 || at[0] != '"') return -1;
    for (size_t i = 0; i < count; i++) {
        if (at[1] != names[i][0]) continue; // no name is empty; most differ from the first letter on
        const size_t size = std::strlen(names[i]);
        if (size_t(end - at) >= size + 2 && std::memcmp(at + 1, names[i], size) == 0 && at[size + 1] == '"') {
            at += size + 2;
            return int32_t(i);
        }
    }
    return -1;
}

} // namespace ZOLTProtocol
