// Position and direction services, for the engine's rules and for team code.
//
// They read the arena (its size and the cells' walls) and change nothing in
// it. A PosRc is meant to hold rows 1..10 and columns 1..20: Move raises a
// range failure rather than store anything else, while a position within
// those ranges may still lie outside a smaller arena. Every position outside
// the arena counts as walled on all sides, so rays and steps that ask IsWall
// first never leave the arena.
//
// The services are inline in ZOLTInterface.h; this file holds their rare
// paths: the error lines of a misused service and the range failures.
#include <string>

#include "Failure.h"
#include "ZOLTEngine.h"

namespace ZOLTInterface {

using ZOLTEngine::gPlNow;

namespace {

// A direction value outside UP..LEFT can come from a faulty move list.
[[noreturn]] void RaiseDirFailure(DirEn dir, const char* caller) {
    Failure::Raise(std::string("range failure: ") + caller + " with direction value " + std::to_string(uint32_t(dir)) +
                   " outside UP..LEFT");
}

} // namespace

void WrErrorFor() {
    WrStr("ERROR for ");
    if (ZOLTEngine::gPlNow != nullptr)
        WrPl(ZOLTEngine::gPlNow->prop);
    else
        WrStr("team code outside a player's turn ");
}

void RaiseIsWallFailure(DirEn dir) { RaiseDirFailure(dir, "IsWall"); }

void RaiseMoveFailure(PosRc pos, DirEn dir) {
    if (dir >= NBR_DIRS) RaiseDirFailure(dir, "Move");
    static const char* const DIR_NAMES[] = {"UP", "RIGHT", "DOWN", "LEFT"}; // ORDER DirEn
    static_assert(sizeof DIR_NAMES / sizeof DIR_NAMES[0] == NBR_DIRS, "one name per DirEn");
    const bool alongRows = dir == UP || dir == DOWN;
    const uint32_t from = alongRows ? pos.x : pos.y;
    const uint32_t limit = alongRows ? MAX_ARENA_HEIGHT : MAX_ARENA_WIDTH;
    const std::string what = alongRows ? "row" : "column";
    Failure::Raise("range failure: Move " + std::string(DIR_NAMES[dir]) + " from " + what + " " + std::to_string(from) +
                   " leaves " + what + "s 1.." + std::to_string(limit));
}

bool WrNotInArenaError(const char* service, PosRc pos) {
    WrErrorFor();
    WrStr("calling ");
    WrStr(service);
    WrStr("(): pos (");
    WrPosRc(pos);
    WrStr(") not in arena!");
    WrLn();
    return false;
}

bool WrOutOfArenaError(PosRc pos, DirEn dir) {
    WrErrorFor();
    WrStr("calling ToOppositeHome(): pos (");
    WrPosRc(pos);
    WrStr(") + ");
    WrDirEn(dir);
    WrStr("goes out of arena!");
    WrLn();
    return false;
}

} // namespace ZOLTInterface
