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
// is used as it is. Otherwise it is worked out anew; an arena of another
// size drops every list. Every writer of walls bumps gWallChanges: while it
// stands where it stood when a list's walls were last found the same, the
// list is used without comparing them.
//
// Most cells in sight hold nothing, so the walk over a list reads one byte a
// cell, its occupied flag, and the rest of the cell only when something
// stands there.
//
// The inView marks of a view are exactly the cells of the reach list it
// used. Only the window reads them, and only for some views, so a view just
// notes its cells; PutViewMarks sets the marks when they are to be shown, and
// the next view clears those cells alone, not the whole arena.
//
// Walls change all through a game (each game's random walls, then walls put
// and blown away), and about one view in five follows its rays anew, so
// following them is kept lean: in an arena whose frame is walled all round,
// as every checked arena is, a ray never leaves the arena and needs no
// position, only its cell, which steps by a fixed offset per direction. Any
// other arena takes the rays' general form below, with positions, Move's
// range failure and IsWall's test of the arena's size. The rays tell the
// cells they have reached by the pass they leave in them (CellRc::raysPass),
// a count that is new at each following, so that no mark has to be cleared
// afterwards.
#include <cassert>
#include <cstring>

#include "ZOLTEngine.h"

namespace ZOLTEngine {

using namespace ZOLTInterface;

namespace {

constexpr uint32_t MAX_CELLS = MAX_ARENA_HEIGHT * MAX_ARENA_WIDTH;

// The cells the rays reach from one viewer cell, in first-reach order. A
// view reads only the cells, so they stand apart from their walls.
struct ReachRc {
    bool known; // worked out for the present arena size
    uint64_t wallStamp; // gWallChanges when the cells' walls were last found as recorded
    uint32_t nbrCells;
    CellRc* cells[MAX_CELLS]; // cells of gArena
    uint32_t walls[MAX_CELLS]; // each cell's four wall flags when it was reached
};

ReachRc gReach[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1]; // by viewer cell
uint32_t gReachHeight = 0; // the arena size the lists were worked out for
uint32_t gReachWidth = 0;
const ReachRc* gViewed = nullptr; // the reach list whose first gNbrViewed cells the last view reached
uint32_t gNbrViewed = 0;
bool gMarksPut = false; // those cells carry their inView marks
uint8_t gRaysPass = 0; // the latest following of rays: the cells it reached carry it (CellRc::raysPass)
uint64_t gFrameCheckedAt = ~uint64_t(0); // gWallChanges - gInnerWallChanges when the frame was last looked at
uint32_t gFrameHeight = 0; // the arena size it was looked at in
uint32_t gFrameWidth = 0;
bool gFrameWalled = false; // what was found

static_assert(sizeof(CellRc::walls) == sizeof(uint32_t), "four one-byte wall flags");

inline uint32_t WallsOf(const CellRc& cell) {
    uint32_t walls;
    std::memcpy(&walls, cell.walls, sizeof walls);
    return walls;
}

// What the rays of one reach list share: the list they fill, and the arena's
// size, which does not change while they run.
struct RaysRc {
    ReachRc* reach;
    uint32_t height;
    uint32_t width;
    uint8_t pass; // gRaysPass
};

// IsWall for a ray standing on pos, whose cell is cell; the rays only ask
// with a direction UP..LEFT.
inline bool WallOf(const RaysRc& rays, PosRc pos, const CellRc* cell, DirEn dir) {
    return pos.x - 1 >= rays.height || pos.y - 1 >= rays.width || cell->walls[dir];
}

// One step of a ray, with Move's range failure; returns the cell reached.
inline CellRc* Step(PosRc& pos, DirEn dir) {
    Move(pos, dir);
    return &gArena[pos.x][pos.y];
}

// Records a cell that no ray has reached before.
void RecordCell(RaysRc& rays, CellRc& cell) {
    cell.raysPass = rays.pass;
    ReachRc& reach = *rays.reach;
    reach.cells[reach.nbrCells] = &cell;
    reach.walls[reach.nbrCells] = WallsOf(cell);
    reach.nbrCells++;
}

// Records one cell the first time a ray reaches it: the cells reached so far
// carry the pass. Rays cross reached cells again and again: that test stays
// inline.
inline void CheckForPlOrEl(RaysRc& rays, CellRc* cell) {
    if (cell->raysPass != rays.pass) RecordCell(rays, *cell);
}

// Alternates one step sideways with nbrMovesStraight steps straight on: the
// line of slope 1 : nbrMovesStraight through the viewer. It ends as soon as
// its next step is blocked.
void CalculateViewInclined(RaysRc& rays, PosRc pos, DirEn straightDir, uint32_t nbrMovesStraight, DirEn inclinedDir) {
    DirEn dir = inclinedDir;
    uint32_t now_moves = 0;
    CellRc* cell;
    do {
        cell = Step(pos, dir);
        CheckForPlOrEl(rays, cell);
        if (now_moves == 0) {
            now_moves = 1;
            dir = straightDir;
        } else if (now_moves == nbrMovesStraight) {
            now_moves = 0;
            dir = inclinedDir;
        } else {
            now_moves++;
        }
    } while (!WallOf(rays, pos, cell, dir));
}

// Every cell of the straight ray starts a sloped ray to its right, then one
// to its left.
void CalculateViewStraight(RaysRc& rays, PosRc pos, DirEn straightDir) {
    const DirEn right = DirEn((straightDir + 1) % NBR_DIRS); // INCDirEn
    const DirEn left = DirEn((straightDir + NBR_DIRS - 1) % NBR_DIRS); // DECDirEn
    uint32_t nbr_moves = 0;
    CellRc* cell = &gArena[pos.x][pos.y];
    while (!WallOf(rays, pos, cell, straightDir)) {
        cell = Step(pos, straightDir);
        nbr_moves++;
        CheckForPlOrEl(rays, cell);
        if (!WallOf(rays, pos, cell, right)) CalculateViewInclined(rays, pos, straightDir, nbr_moves, right);
        if (!WallOf(rays, pos, cell, left)) CalculateViewInclined(rays, pos, straightDir, nbr_moves, left);
    }
}

// ---- The rays in an arena with a walled frame --------------------------------

// The step from a cell of gArena to its neighbour, by direction. ORDER DirEn
constexpr ptrdiff_t CELL_STEP[NBR_DIRS] = {-ptrdiff_t(MAX_ARENA_WIDTH + 1), 1, ptrdiff_t(MAX_ARENA_WIDTH + 1), -1};
static_assert(sizeof CELL_STEP / sizeof CELL_STEP[0] == NBR_DIRS, "one step per DirEn");

// Records a cell of gArena that no ray has reached before.
void RecordArenaCell(ReachRc& reach, CellRc* cell, uint8_t pass) {
    cell->raysPass = pass;
    reach.cells[reach.nbrCells] = cell;
    reach.walls[reach.nbrCells] = WallsOf(*cell);
    reach.nbrCells++;
}

inline void ReachCell(ReachRc& reach, CellRc* cell, uint8_t pass) {
    if (cell->raysPass != pass) RecordArenaCell(reach, cell, pass);
}

// CalculateViewInclined within a walled frame: a step sideways, then
// nbrMovesStraight steps straight on, over and over, each step taken only
// when no wall bars it (the caller has looked before the first).
void FramedInclined(ReachRc& reach, uint8_t pass, CellRc* cell, DirEn straightDir, uint32_t nbrMovesStraight,
                    DirEn inclinedDir) {
    const ptrdiff_t inclinedStep = CELL_STEP[inclinedDir];
    const ptrdiff_t straightStep = CELL_STEP[straightDir];
    do {
        cell += inclinedStep;
        ReachCell(reach, cell, pass);
        for (uint32_t moves = 0; moves < nbrMovesStraight; moves++) {
            if (cell->walls[straightDir]) return;
            cell += straightStep;
            ReachCell(reach, cell, pass);
        }
    } while (!cell->walls[inclinedDir]);
}

// CalculateViewStraight within a walled frame.
void FramedStraight(ReachRc& reach, uint8_t pass, CellRc* cell, DirEn straightDir) {
    const DirEn right = DirEn((straightDir + 1) % NBR_DIRS); // INCDirEn
    const DirEn left = DirEn((straightDir + NBR_DIRS - 1) % NBR_DIRS); // DECDirEn
    const ptrdiff_t step = CELL_STEP[straightDir];
    uint32_t nbr_moves = 0;
    while (!cell->walls[straightDir]) {
        cell += step;
        nbr_moves++;
        ReachCell(reach, cell, pass);
        if (!cell->walls[right]) FramedInclined(reach, pass, cell, straightDir, nbr_moves, right);
        if (!cell->walls[left]) FramedInclined(reach, pass, cell, straightDir, nbr_moves, left);
    }
}

// Every border cell of the arena has a wall on its outer side.
bool FrameIsWalled(uint32_t height, uint32_t width) {
    for (uint32_t x = 1; x <= height; x++)
        if (!gArena[x][1].walls[LEFT] || !gArena[x][width].walls[RIGHT]) return false;
    for (uint32_t y = 1; y <= width; y++)
        if (!gArena[1][y].walls[UP] || !gArena[height][y].walls[DOWN]) return false;
    return true;
}

// FrameIsWalled, looked at again only when a wall may have changed on the
// frame: inner changes leave it as it was, and every other writer bumps
// gWallChanges alone.
bool FrameStaysWalled(uint32_t height, uint32_t width) {
    const uint64_t frameChanges = gWallChanges - gInnerWallChanges;
    if (frameChanges != gFrameCheckedAt || height != gFrameHeight || width != gFrameWidth) {
        gFrameWalled = FrameIsWalled(height, width);
        gFrameCheckedAt = frameChanges;
        gFrameHeight = height;
        gFrameWidth = width;
    }
    return gFrameWalled;
}

// A pass not yet carried by any cell. Passes count round in a byte, and the
// cells forget theirs each time the count starts again.
uint8_t NewRaysPass() {
    if (++gRaysPass == 0) {
        for (auto& row : gArena)
            for (CellRc& cell : row) cell.raysPass = 0;
        gRaysPass = 1;
    }
    return gRaysPass;
}

// Follows the rays from plPos into its reach list.
void FollowRays(PosRc plPos, ReachRc& reach) {
    reach.known = false;
    reach.nbrCells = 0;
    RaysRc rays{&reach, gArenaHeight, gArenaWidth, NewRaysPass()};
    if (IsInArena(plPos) && FrameStaysWalled(rays.height, rays.width)) {
        CellRc* const cell = &gArena[plPos.x][plPos.y];
        ReachCell(reach, cell, rays.pass);
        for (DirEn dir : {UP, RIGHT, DOWN, LEFT}) FramedStraight(reach, rays.pass, cell, dir);
    } else {
        CheckForPlOrEl(rays, &gArena[plPos.x][plPos.y]);
        for (DirEn dir : {UP, RIGHT, DOWN, LEFT}) CalculateViewStraight(rays, plPos, dir);
    }
    reach.known = true;
    reach.wallStamp = gWallChanges;
}

// Clears the inView marks of the last view, if they were put.
void ClearMarks() {
    if (gMarksPut) {
        CellRc* const* const cells = gViewed->cells;
        for (uint32_t i = 0; i < gNbrViewed; i++) cells[i]->inView = false;
        gMarksPut = false;
    }
    gViewed = nullptr;
    gNbrViewed = 0;
}

// The position of each cell of gArena, by its place in the array.
struct CellPosAr {
    PosRc pos[(MAX_ARENA_HEIGHT + 1) * (MAX_ARENA_WIDTH + 1)];
    constexpr CellPosAr() : pos() {
        for (uint32_t x = 0; x <= MAX_ARENA_HEIGHT; x++)
            for (uint32_t y = 0; y <= MAX_ARENA_WIDTH; y++) pos[x * (MAX_ARENA_WIDTH + 1) + y] = PosRc{x, y};
    }
};
constexpr CellPosAr CELL_POS;

// The entries of one reached cell, put in front of list. Within a cell the
// player entry is added first, so the element ends up before it. The viewer,
// alone in the first cell reached, is left out of its own view.
inline ViewLL AddEntries(const CellRc& cell, bool viewersCell, ObjectEn viewerKind, ViewLL list) {
    const PosRc pos = CELL_POS.pos[&cell - &gArena[0][0]];
    const PlRc* pl = cell.pl;
    if (pl != nullptr && !(viewersCell && pl->prop.plType == viewerKind))
        list = new ViewRc{pl->prop.plType, pl->prop.camp, pl->prop.id, pos, list};
    if (IsSeenEl(cell.el)) list = new ViewRc{cell.el, WHITE, 0, pos, list};
    return list;
}

// Puts the entries of the cells of reach in front of list. With
// compareWalls, it stops at a cell whose walls have changed since the list
// was made (its course is then out of date), and returns FALSE with list as
// far as it got. The cells it went through are the view's cells.
template <bool compareWalls> bool WalkReach(const ReachRc& reach, ObjectEn viewerKind, ViewLL& list) {
    CellRc* const* const cells = reach.cells;
    const uint32_t* const walls = reach.walls;
    const uint32_t nbrCells = reach.nbrCells;
    ViewLL front = list;
    uint32_t i = 0;
    // Most cells hold nothing, so the loop's own steps are much of the walk.
#pragma GCC unroll 4
    for (; i < nbrCells; i++) {
        CellRc* const cell = cells[i];
        if (compareWalls && WallsOf(*cell) != walls[i]) break;
        if (cell->occupied) front = AddEntries(*cell, i == 0, viewerKind, front);
    }
    if (!gMarksPut) {
        gViewed = &reach;
        gNbrViewed = i;
    }
    list = front;
    return i == nbrCells;
}

} // namespace

void PutViewMarks() {
    if (gMarksPut || gViewed == nullptr) return;
    CellRc* const* const cells = gViewed->cells;
    for (uint32_t i = 0; i < gNbrViewed; i++) cells[i]->inView = true;
    gMarksPut = true;
}

ViewLL CalculateView(PosRc plPos, ObjectEn pl, ViewLL& plView) {
    assert(OccupiedMatchesCells());
    ClearMarks();
    const ViewLL pendingMines = plView; // the tail of the list
    plView = nullptr;
    if (gReachHeight != gArenaHeight || gReachWidth != gArenaWidth) {
        for (auto& row : gReach)
            for (ReachRc& reach : row) reach.known = false;
        gReachHeight = gArenaHeight;
        gReachWidth = gArenaWidth;
    }
    ReachRc& reach = gReach[plPos.x][plPos.y];
    if (!reach.known) FollowRays(plPos, reach);
    ViewLL list = pendingMines;
    if (reach.wallStamp == gWallChanges) {
        WalkReach<false>(reach, pl, list);
    } else if (WalkReach<true>(reach, pl, list)) {
        reach.wallStamp = gWallChanges;
    } else {
        // A wall has changed: the rays are followed anew.
        DisposeViewLL(list, pendingMines);
        list = pendingMines;
        ClearMarks();
        FollowRays(plPos, reach);
        WalkReach<false>(reach, pl, list);
    }
    return list;
}

} // namespace ZOLTEngine
