// Position and direction services, for the engine's rules and for team code.
//
// They read the arena (its size and the cells' walls) and change nothing in
// it. A PosRc is meant to hold rows 1..10 and columns 1..20: Move raises a
// range failure rather than store anything else, while a position within
// those ranges may still lie outside a smaller arena. Every position outside
// the arena counts as walled on all sides, so rays and steps that ask IsWall
// first never leave the arena.
#include <cstdlib>
#include <string>

#include "Failure.h"
#include "ZOLTEngine.h"

namespace ZOLTInterface {

using ZOLTEngine::gArena;
using ZOLTEngine::gArenaHeight;
using ZOLTEngine::gArenaWidth;
using ZOLTEngine::gPlNow;

namespace {

constexpr uint32_t SAFE_DISTANCE = 3; // a safe area reaches this far from a home cell

// A direction value outside UP..LEFT can come from a faulty move list.
void CheckDir(DirEn dir, const char* caller) {
    if (dir >= NBR_DIRS)
        Failure::Raise(std::string("range failure: ") + caller + " with direction value " +
                       std::to_string(uint32_t(dir)) + " outside UP..LEFT");
}

// Starts an error line about a misused service: "ERROR for " and the player
// whose turn is being played, or a stand-in when no turn is in progress.
void WrErrorFor() {
    WrStr("ERROR for ");
    if (gPlNow != nullptr)
        WrPl(gPlNow->prop);
    else
        WrStr("team code outside a player's turn ");
}

void WrNotInArena(const char* service, PosRc pos) {
    WrErrorFor();
    WrStr("calling ");
    WrStr(service);
    WrStr("(): pos (");
    WrPosRc(pos);
    WrStr(") not in arena!");
    WrLn();
}

bool AtBorder(PosRc pos, DirEn dir) {
    switch (dir) {
    case UP: return pos.x == 1;
    case RIGHT: return pos.y == gArenaWidth;
    case DOWN: return pos.x == gArenaHeight;
    case LEFT: return pos.y == 1;
    }
    return false; // an invalid direction is left to Move, which raises
}

} // namespace

bool IsWall(PosRc pos, DirEn dir) {
    CheckDir(dir, "IsWall");
    if (!IsInArena(pos)) return true;
    return gArena[pos.x][pos.y].walls[dir];
}

void INCDirEn(DirEn& dir) { dir = DirEn((uint32_t(dir) + 1) % NBR_DIRS); }

void DECDirEn(DirEn& dir) { dir = DirEn((uint32_t(dir) + NBR_DIRS - 1) % NBR_DIRS); }

DirEn OppositeDir(DirEn dir) { return DirEn((uint32_t(dir) + 2) % NBR_DIRS); }

uint32_t CalculateDistance(PosRc pos1, PosRc pos2) {
    const int64_t dx = int64_t(pos1.x) - int64_t(pos2.x);
    const int64_t dy = int64_t(pos1.y) - int64_t(pos2.y);
    return uint32_t(std::llabs(dx) + std::llabs(dy));
}

CampEn OppositeCamp(CampEn camp) { return camp == WHITE ? BLACK : WHITE; }

void Move(PosRc& pos, DirEn dir) {
    CheckDir(dir, "Move");
    static const char* const DIR_NAMES[] = {"UP", "RIGHT", "DOWN", "LEFT"}; // ORDER DirEn
    static_assert(sizeof DIR_NAMES / sizeof DIR_NAMES[0] == NBR_DIRS, "one name per DirEn");
    const bool alongRows = dir == UP || dir == DOWN;
    const uint32_t from = alongRows ? pos.x : pos.y;
    const int64_t to = int64_t(from) + (dir == UP || dir == LEFT ? -1 : 1);
    const uint32_t limit = alongRows ? MAX_ARENA_HEIGHT : MAX_ARENA_WIDTH;
    if (to < 1 || to > int64_t(limit)) {
        const std::string what = alongRows ? "row" : "column";
        Failure::Raise("range failure: Move " + std::string(DIR_NAMES[dir]) + " from " + what +
                       " " + std::to_string(from) + " leaves " + what + "s 1.." +
                       std::to_string(limit));
    }
    (alongRows ? pos.x : pos.y) = uint32_t(to);
}

bool MoveIfInArena(PosRc& pos, DirEn dir) {
    if (!IsInArena(pos)) {
        WrNotInArena("MoveIfInArena", pos);
        return false;
    }
    if (AtBorder(pos, dir)) return false;
    Move(pos, dir);
    return true;
}

// Team code can build a PosRc holding 0, so the lower bounds are checked too.
bool IsInArena(PosRc pos) {
    return pos.x >= 1 && pos.y >= 1 && pos.x <= gArenaHeight && pos.y <= gArenaWidth;
}

bool IsHome(PosRc pos) {
    return IsInArena(pos) && (pos.x == 1 || pos.x == gArenaHeight) &&
           (pos.y == 1 || pos.y == gArenaWidth);
}

bool IsOppositeHome(CampEn camp, PosRc pos) {
    const uint32_t oppositeRow = camp == WHITE ? gArenaHeight : 1;
    return IsInArena(pos) && pos.x == oppositeRow && (pos.y == 1 || pos.y == gArenaWidth);
}

bool ToOppositeHome(CampEn camp, PosRc pos, DirEn dir) {
    if (!IsInArena(pos)) {
        WrNotInArena("ToOppositeHome", pos);
        return false;
    }
    PosRc stepped = pos;
    if (!MoveIfInArena(stepped, dir)) {
        WrErrorFor();
        WrStr("calling ToOppositeHome(): pos (");
        WrPosRc(pos);
        WrStr(") + ");
        WrDirEn(dir);
        WrStr("goes out of arena!");
        WrLn();
        return false;
    }
    return IsOppositeHome(camp, stepped);
}

bool IsSafeArea(CampEn camp, PosRc pos) {
    const uint32_t homeRow = camp == WHITE ? 1 : gArenaHeight;
    const PosRc home1{homeRow, 1};
    const PosRc home2{homeRow, gArenaWidth};
    return CalculateDistance(pos, home1) <= SAFE_DISTANCE ||
           CalculateDistance(pos, home2) <= SAFE_DISTANCE;
}

} // namespace ZOLTInterface
