// ZOLTReplayReader: a replay file (docs/ReplayFormat.md) read into plain
// records and checked before anything is shown.
//
// A file is refused when it is not JSON (or is cut short), is of another
// format or version, has a field of the wrong type or a position outside the
// arena, or does not hold together: a turn out of order or missing, a path
// that jumps or goes through a wall, two players on one cell that is no home
// cell, a move whose delta lists its player elsewhere than where its path
// ends (unless it was killed), a list of the wrong type, or deltas that do not lead to the turn's stored state. The message names the
// file, the place (a JSON path such as turns[14].moves[3].path[2], or the
// byte offset of a parse error) and what is wrong. Nothing read is ever run
// or used as a path or a format; texts are kept as data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZOLTInterface.h"
#include "ZOLTReplayEvents.h"

namespace ZOLTReplayReader {

using ZOLTInterface::CampEn;
using ZOLTInterface::DirEn;
using ZOLTInterface::NBR_CAMPS;
using ZOLTInterface::ObjectEn;
using ZOLTInterface::PosRc;

constexpr uint32_t FORMAT_VERSION = 1;
constexpr uint64_t MAX_FILE_BYTES = 64u << 20; // far above any game's replay

struct PlayerRc {
    uint32_t serial;
    CampEn camp;
    ObjectEn kind; // EATER..EXPLORER
    uint32_t id;
    PosRc pos;
    uint32_t apples, walls; // its steps per turn are the rules' for its kind
};

struct ElementRc {
    ObjectEn el; // APPLE, BONUS or MINE
    PosRc pos;
};

struct OwnerRc {
    PosRc pos; // named from the cell above (DOWN) or left of it (RIGHT)
    DirEn side;
    bool owned; // FALSE in a delta: the wall is gone or the arena's own again
    CampEn camp;
};

using WallMaskAr = uint8_t[ZOLTInterface::MAX_ARENA_HEIGHT + 1][ZOLTInterface::MAX_ARENA_WIDTH + 1];

struct StateRc {
    WallMaskAr walls; // [row][column], UP 1, RIGHT 2, DOWN 4, LEFT 8
    std::vector<OwnerRc> owners;
    std::vector<ElementRc> elements;
    std::vector<PlayerRc> players; // in the engine's list order
};

struct CellChangeRc {
    PosRc pos;
    uint8_t walls;
    ObjectEn el; // NO_EL: none
};

struct DeltaRc {
    std::vector<CellChangeRc> cells;
    std::vector<OwnerRc> owners;
    std::vector<PlayerRc> players;
    std::vector<uint32_t> gone;
};

using namespace ZOLTReplayEvents; // EventEn and its names

// One record for every kind of event; each kind fills the fields it has.
struct EventRc {
    EventEn type;
    std::string typeName; // as written
    PosRc pos{0, 0}; // births, takes, kills, walls, explosions; {0, 0}: none
    DirEn side = ZOLTInterface::UP; // wallPut, randomWall
    bool hasCamp = false;
    CampEn camp = ZOLTInterface::WHITE; // comment (none: the engine), walls, explosion's receiver camp
    ObjectEn el = ZOLTInterface::NO_EL; // elementBirth
    uint32_t serial = 0; // birth
    uint32_t apples = 0, points = 0; // appleTaken, applesHome
    bool byMine = false; // kill
    uint32_t killer = 0, victim = 0; // kill: serials, killer 0 for a mine
    bool victimGoesHome = false; // kill: FALSE for a ghost, which is removed
    PosRc home{0, 0};
    std::vector<DirEn> sides; // mineExploded: the walls blown away
    std::string text; // comment, failure message
};

// The player that moves is the one with its serial in the state before the
// move; it ends on the path's last cell unless the delta lists it elsewhere.
struct PlMoveRc {
    uint32_t serial;
    std::vector<PosRc> path; // from the start cell
    std::vector<EventRc> events;
    DeltaRc delta;
};

// Points scored by camp and source, indexed as the engine's statistics (ObjectEn).
using StatisticsAr = uint32_t[NBR_CAMPS][ZOLTInterface::NBR_OBJECTS];

struct TurnRc {
    uint32_t turn;
    std::vector<EventRc> events;
    DeltaRc delta;
    std::vector<PlMoveRc> moves;
    uint32_t points[NBR_CAMPS];
    StatisticsAr statistics;
    StateRc state;
};

struct ReplayRc {
    std::string engine;
    uint32_t gameNbr = 0;
    uint32_t batchGame = 0; // the game's number in its batch of zolt-match; 0: none given
    uint32_t height = 0, width = 0;
    std::vector<std::string> arenaText;
    std::string teamNames[NBR_CAMPS];
    uint32_t nbrTurns = 0; // rules.turns
    uint32_t moves[ZOLTInterface::NBR_OBJECTS] = {}; // rules.moves: steps per turn, by kind (EATER..EXPLORER)
    uint32_t pointsPerBonus = 0, pointsPerKill = 0, pointsPerMineKill = 0;
    std::vector<EventRc> startEvents;
    StateRc start;
    std::vector<TurnRc> turns;
    std::vector<EventRc> endEvents;
    std::string end; // PLAYED, FAILURE, QUIT
    uint32_t points[NBR_CAMPS] = {0, 0};
    bool hasWinner = false;
    CampEn winner = ZOLTInterface::BLACK;
    bool hasFailure = false;
    std::string failureMessage;
};

// Reads and checks the file at path. FALSE: the message says why, as
// "FILE: PLACE: what is wrong".
bool ReadReplay(const std::string& path, ReplayRc& replay, std::string& error);
// The same for a document in memory; name stands for the file in messages.
bool ParseReplay(const std::string& text, const std::string& name, ReplayRc& replay, std::string& error);

// A text from a replay made fit for one line of a console or the window:
// control characters become '?', at most maxLength bytes.
std::string PrintableText(const std::string& text, size_t maxLength);

bool IsHomeCell(const ReplayRc& replay, PosRc pos);

} // namespace ZOLTReplayReader
