// Position and direction services, for the engine's rules and for team code.
//
// They read the arena (its size and the cells' walls) and change nothing in
// it. A PosRc is meant to hold rows 1..10 and columns 1..20: Move raises a
// range failure rather than store anything else, while a position within
// those ranges may still lie outside a smaller arena. Every position outside
// the arena counts as walled on all sides, so rays and steps that ask IsWall
// first never leave the arena.
//
// The services are inline in ZOLTInterface.h; this file holds the view of
// the arena that they read, the writer of its size and steps (its walls are
// copied where they change, ZOLTState.cpp), and their rare paths: the error
// lines of a misused service and the range failures.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "Failure.h"
#include "ZOLTEngine.h"

// The teams' view of the arena: its size, its walls and the table of steps.
namespace ZOLTInterface::Host {
static_assert(sizeof(ZOLTEngine::CellRc::walls) == sizeof(ArenaViewRc::walls[0]), "a cell's walls copy as they are");
static_assert(STEP_TO_OPPOSITE_HOME + NBR_DIRS <= 8, "a cell's steps fit in a byte");
const ArenaViewRc& gArenaView = ZOLTEngine::gView;
} // namespace ZOLTInterface::Host

namespace ZOLTEngine {

using namespace ZOLTInterface;

Host::ArenaViewRc gView;

namespace {

uint32_t gStepsHeight = 0, gStepsWidth = 0; // the size the table of steps was worked out for; 0: none yet

// Fills the table of steps for an arena of height x width cells, both from
// 1: a border cell's steps outwards leave the arena, and the neighbours of
// the opponent's two home cells reach them. The table is read only for
// cells of the arena.
void WorkOutSteps(uint32_t height, uint32_t width) {
    using Host::ARENA_ROW_CELLS;
    std::memset(gView.steps, 0, sizeof gView.steps);
    for (CampEn camp : {WHITE, BLACK}) {
        const auto mark = [camp](uint32_t x, uint32_t y, uint32_t bit) {
            gView.steps[x * ARENA_ROW_CELLS + y][camp] |= 1u << bit;
        };
        for (uint32_t x = 1; x <= height; x++) {
            mark(x, 1, Host::STEP_LEAVES + LEFT);
            mark(x, width, Host::STEP_LEAVES + RIGHT);
        }
        for (uint32_t y = 1; y <= width; y++) {
            mark(1, y, Host::STEP_LEAVES + UP);
            mark(height, y, Host::STEP_LEAVES + DOWN);
        }
        // The cell next to a home cell on side dir steps into it going the opposite way.
        const uint32_t oppositeRow = camp == WHITE ? height : 1;
        for (uint32_t homeColumn : {uint32_t(1), width}) {
            if (oppositeRow > 1) mark(oppositeRow - 1, homeColumn, Host::STEP_TO_OPPOSITE_HOME + DOWN);
            if (oppositeRow < height) mark(oppositeRow + 1, homeColumn, Host::STEP_TO_OPPOSITE_HOME + UP);
            if (homeColumn > 1) mark(oppositeRow, homeColumn - 1, Host::STEP_TO_OPPOSITE_HOME + RIGHT);
            if (homeColumn < width) mark(oppositeRow, homeColumn + 1, Host::STEP_TO_OPPOSITE_HOME + LEFT);
        }
    }
}

} // namespace

void SetArenaSize(uint32_t height, uint32_t width) {
    gView.height = height;
    gView.width = width;
    // An empty arena has no cell to look up: the table of the last arena
    // stays for the next game, which is mostly of the same size. The reader
    // refuses an arena beyond the largest; the table stays within it anyway.
    height = std::min(height, MAX_ARENA_HEIGHT);
    width = std::min(width, MAX_ARENA_WIDTH);
    if (height == 0 || width == 0 || (height == gStepsHeight && width == gStepsWidth)) return;
    WorkOutSteps(height, width);
    gStepsHeight = height;
    gStepsWidth = width;
}

} // namespace ZOLTEngine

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
