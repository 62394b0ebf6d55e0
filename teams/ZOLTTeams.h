// The kit's teams by name: the three example teams and any team an author
// adds to the table in ZOLTTeams.cpp (one line per team). The programs find
// them here, and so does the team host of isolated play, which has the same
// teams compiled in.
#pragma once

#include <cstddef>
#include <string>

#include "ZOLTInterface.h"

namespace ZOLTTeams {

struct TeamEntryRc {
    const char* key; // the name on the command line
    const ZOLTInterface::TeamRc* team;
};
extern const TeamEntryRc gTeams[];
extern const size_t gNbrTeams;

// The team with this key, or with this team name (case does not matter); none if unknown.
const ZOLTInterface::TeamRc* FindTeam(const std::string& name);

// The keys and the teams' own names, for a message about an unknown name:
// "weighted, simple, random, or by their own names ...".
std::string KnownTeams();

} // namespace ZOLTTeams
