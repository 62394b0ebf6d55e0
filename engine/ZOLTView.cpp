// View computation: what a player sees from its cell.
//
// Sight runs along four straight rays and along sloped rays that branch off
// every cell of them; walls stop it and distance does not. Each reached cell
// gets its inView mark and is reported at most once. Entries go to the front
// of the list, so the list runs from the last cell found back to the
// viewer's own cell, followed by the mines the player detected while moving.
// Rays never report a mine.
//
// Which cells the rays reach, and in which order, depends on the walls alone,
// and the walls seldom change while players move around. So the distinct
// cells in first-reach order are kept per viewer cell (a reach list), with
// each cell's walls as they were when the rays were followed. The rays only
// ever ask about the walls of cells they reach, so while every cell of a list
// still has the same walls the rays would follow the same course: the list
// is used as it is. Otherwise it is worked out anew. Nothing else needs to
// tell this file about a wall change.
#include <cstring>

#include "ZOLTEngine.h"

namespace ZOLTEngine {

namespace {

constexpr uint32_t MAX_CELLS = MAX_ARENA_HEIGHT * MAX_ARENA_WIDTH;

// The cells the rays reach from one viewer cell, in first-reach order.
struct ReachRc {
    bool known; // worked out for the present arena size
    uint32_t nbrCells;
    uint8_t x[MAX_CELLS];
    uint8_t y[MAX_CELLS];
    uint32_t walls[MAX_CELLS]; // the cell's four wall flags when it was reached
};

ReachRc gReach[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1]; // by viewer cell
uint32_t gReachHeight = 0; // the arena size the lists were worked out for
uint32_t gReachWidth = 0;

ReachRc* gReachNow = nullptr; // the list the rays are filling

static_assert(sizeof(CellRc::walls) == sizeof(uint32_t), "four one-byte wall flags");

inline uint32_t WallsOf(const CellRc& cell) {
    uint32_t walls;
    std::memcpy(&walls, cell.walls, sizeof walls);
    return walls;
}

// Records one cell the first time a ray reaches it; inView marks the cells
// reached so far.
void CheckForPlOrEl(PosRc pos) {
    CellRc& cell = CellAt(pos);
    if (cell.inView) return;
    cell.inView = true;
    ReachRc& reach = *gReachNow;
    reach.x[reach.nbrCells] = uint8_t(pos.x);
    reach.y[reach.nbrCells] = uint8_t(pos.y);
    reach.walls[reach.nbrCells] = WallsOf(cell);
    reach.nbrCells++;
}

// Alternates one step sideways with nbrMovesStraight steps straight on: the
// line of slope 1 : nbrMovesStraight through the viewer. It ends as soon as
// its next step is blocked.
void CalculateViewInclined(PosRc pos, DirEn straightDir, uint32_t nbrMovesStraight,
                           DirEn inclinedDir) {
    DirEn dir = inclinedDir;
    uint32_t now_moves = 0;
    do {
        Move(pos, dir);
        CheckForPlOrEl(pos);
        if (now_moves == 0) {
            now_moves = 1;
            dir = straightDir;
        } else if (now_moves == nbrMovesStraight) {
            now_moves = 0;
            dir = inclinedDir;
        } else {
            now_moves++;
        }
    } while (!IsWall(pos, dir));
}

// Every cell of the straight ray starts a sloped ray to its right, then one
// to its left.
void CalculateViewStraight(PosRc pos, DirEn straightDir) {
    uint32_t nbr_moves = 0;
    while (!IsWall(pos, straightDir)) {
        Move(pos, straightDir);
        nbr_moves++;
        CheckForPlOrEl(pos);
        DirEn right = straightDir;
        INCDirEn(right);
        if (!IsWall(pos, right)) CalculateViewInclined(pos, straightDir, nbr_moves, right);
        DirEn left = straightDir;
        DECDirEn(left);
        if (!IsWall(pos, left)) CalculateViewInclined(pos, straightDir, nbr_moves, left);
    }
}

// Follows the rays from plPos into its reach list. The inView marks must all
// be clear; the reached cells keep theirs.
void FollowRays(PosRc plPos, ReachRc& reach) {
    reach.known = false;
    reach.nbrCells = 0;
    gReachNow = &reach;
    CheckForPlOrEl(plPos);
    for (DirEn dir : {UP, RIGHT, DOWN, LEFT}) CalculateViewStraight(plPos, dir);
    gReachNow = nullptr;
    reach.known = true;
}

// Does every cell of a known list still have the walls it had.
bool WallsUnchanged(const ReachRc& reach) {
    for (uint32_t i = 0; i < reach.nbrCells; i++)
        if (WallsOf(gArena[reach.x[i]][reach.y[i]]) != reach.walls[i]) return false;
    return true;
}

// The reach list of plPos, for the present walls.
const ReachRc& ReachFrom(PosRc plPos) {
    if (gReachHeight != gArenaHeight || gReachWidth != gArenaWidth) {
        for (auto& row : gReach)
            for (ReachRc& reach : row) reach.known = false;
        gReachHeight = gArenaHeight;
        gReachWidth = gArenaWidth;
    }
    ReachRc& reach = gReach[plPos.x][plPos.y];
    if (!reach.known || !WallsUnchanged(reach)) FollowRays(plPos, reach);
    return reach;
}

} // namespace

ViewLL CalculateView(PosRc plPos, ObjectEn pl, ViewLL& plView) {
    for (uint32_t x = 1; x <= gArenaHeight; x++)
        for (uint32_t y = 1; y <= gArenaWidth; y++) gArena[x][y].inView = false;
    ViewLL toReturn = plView; // the pending mines become the tail
    plView = nullptr;
    const ReachRc& reach = ReachFrom(plPos);
    // Within a cell the player entry is added first, so the element ends up
    // before it in the list.
    for (uint32_t i = 0; i < reach.nbrCells; i++) {
        const PosRc pos{reach.x[i], reach.y[i]};
        CellRc& cell = gArena[pos.x][pos.y];
        cell.inView = true;
        const PlRc* other = cell.pl;
        if (other != nullptr) {
            // The viewer is left out of its own view.
            const bool isViewer = i == 0 && other->prop.plType == pl;
            if (!isViewer) toReturn = new ViewRc{other->prop.plType, other->prop.camp, other->prop.id, pos, toReturn};
        }
        if (cell.el == APPLE || cell.el == BONUS) toReturn = new ViewRc{cell.el, WHITE, 0, pos, toReturn};
    }
    return toReturn;
}

} // namespace ZOLTEngine
