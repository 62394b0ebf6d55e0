// The teams known by name. To add a team: include its header and add one
// line to gTeams; nothing else needs to change.
#include "ZOLTTeams.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "XKSimplePl.h"

namespace ZOLTTeams {

const TeamEntryRc gTeams[] = {
    // key        team record
    {"weighted", &XKMoveInDir::XKMoveInDirs},
    {"simple", &XKSimplePl::XKSimples},
    {"random", &XKRandomPl::XKRandoms},
};
const size_t gNbrTeams = sizeof gTeams / sizeof gTeams[0];

const ZOLTInterface::TeamRc* FindTeam(const std::string& name) {
    for (const TeamEntryRc& entry : gTeams) {
        const ZOLTInterface::StringAr& teamName = entry.team->name;
        const std::string fullName(teamName.s, strnlen(teamName.s, sizeof teamName.s));
        if (strcasecmp(name.c_str(), entry.key) == 0 || strcasecmp(name.c_str(), fullName.c_str()) == 0)
            return entry.team;
    }
    return nullptr;
}

std::string KnownTeams() {
    std::string keys, names;
    for (const TeamEntryRc& entry : gTeams) {
        const ZOLTInterface::StringAr& teamName = entry.team->name;
        keys += std::string(keys.empty() ? "" : ", ") + entry.key;
        names +=
            std::string(names.empty() ? "" : ", ") + std::string(teamName.s, strnlen(teamName.s, sizeof teamName.s));
    }
    return keys + ", or by their own names " + names;
}

} // namespace ZOLTTeams
