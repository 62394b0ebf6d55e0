// Placement in the arena: steps and jumps of players, free cells, random walls.
//
// A home cell may hold several players of one camp and registers one of them
// in its pl field. A step away from a home cell hands the cell to another
// player still standing there; a jump (a killed player going home) does not
// look for one. Every change of a cell sets its hasChanged mark.
#include "ZOLTDisplay.h"

namespace ZOLTEngine {

using namespace ZOLTInterface;

namespace {

bool SamePos(PosRc a, PosRc b) { return a.x == b.x && a.y == b.y; }

// A random wall may go on side dir of pos: the side is open, leads to a cell
// of the arena, and pos lies in neither camp's safe area.
bool CanTakeRandomWall(CampEn camp, PosRc pos, DirEn dir) {
    if (IsWall(pos, dir)) return false;
    if (IsSafeArea(OppositeCamp(camp), pos) || IsSafeArea(camp, pos)) return false;
    // Open sides on the arena's edge exist only in a frame without its walls;
    // a wall there would have no neighbour cell to share it.
    PosRc neighbour = pos;
    return MoveIfInArena(neighbour, dir);
}

bool AnyPlaceForRandomWall(CampEn camp) {
    for (uint32_t x = 1; x <= gArenaHeight; x++)
        for (uint32_t y = 1; y <= gArenaWidth; y++)
            for (uint32_t d = UP; d <= LEFT; d++)
                if (CanTakeRandomWall(camp, PosRc{x, y}, DirEn(d))) return true;
    return false;
}

} // namespace

void AppendToPath(PlRc* pl, PosRc pos) {
    pl->currentPos = (pl->currentPos + 1) % PATH_LENGTH;
    pl->path[pl->currentPos] = pos;
}

bool IsEmptyPos(PosRc pos) {
    if (!IsInArena(pos)) return false;
    const CellRc& cell = CellAt(pos);
    return cell.pl == nullptr && cell.el == NO_EL && !IsHome(pos);
}

bool EmptyRandomPos(PosRc& pos) {
    for (uint32_t draw = 1; draw <= MAX_RANDOM_POS_DRAWS; draw++) {
        pos.x = StandardLib::RandomCard(1, gArenaHeight);
        pos.y = StandardLib::RandomCard(1, gArenaWidth);
        if (IsEmptyPos(pos)) return true;
    }
    return false;
}

// Draws cell and side until a wall fits. Whether one fits anywhere is looked
// up first, so the search ends; when a place exists the draws are those of an
// unbounded search.
bool EmptyRandomPosDir(CampEn camp, DirEn& dir, PosRc& pos) {
    if (!AnyPlaceForRandomWall(camp)) return false;
    do {
        pos.x = StandardLib::RandomCard(1, gArenaHeight);
        pos.y = StandardLib::RandomCard(1, gArenaWidth);
        dir = DirEn(StandardLib::RandomCard(0, 3));
    } while (!CanTakeRandomWall(camp, pos, dir));
    return true;
}

// The detail text stays open: the caller's next output goes on the same line.
void PutRandomWalls(CampEn camp, uint32_t nbr) {
    if (gMode.showDetails) WrStr(" random walls at ");
    for (uint32_t i = 0; i < nbr; i++) {
        DirEn dir = UP;
        PosRc pos{1, 1};
        if (!EmptyRandomPosDir(camp, dir, pos)) {
            WrStr("No place for a random wall: every open side lies in a safe area");
            WrLn();
            if (gRecorder != nullptr) gRecorder->noRandomWall();
            return;
        }
        if (gMode.showDetails) {
            WrPosRc(pos);
            WrDirEn(dir);
        }
        const PosRc wallPos = pos;
        CellAt(pos).walls[dir] = true;
        Move(pos, dir);
        CellAt(pos).walls[OppositeDir(dir)] = true;
        NoteWallChange(wallPos, pos);
        if (gRecorder != nullptr) gRecorder->wall(pos, OppositeDir(dir), true, WALL_RANDOM);
        ZOLTDisplay::ShowWallChange(pos, OppositeDir(dir), true);
    }
}

void MovePlInArena(PlRc* pl_now, DirEn dir) {
    PropRc& prop = pl_now->prop;
    pl_now->prevPos = prop.pos;
    CellRc& from = CellAt(prop.pos);
    SetCellPl(from, IsHome(prop.pos) ? CheckForOtherPlInHome(prop.pos) : nullptr);
    from.hasChanged = true;
    Move(prop.pos, dir);
    CellRc& to = CellAt(prop.pos);
    PutPlInCell(to, pl_now); // in a shared home cell the newcomer becomes the registered one
    to.hasChanged = true;
    AppendToPath(pl_now, prop.pos);
    if (gRecorder != nullptr) gRecorder->step(prop.pos);
}

void JumpPlInArena(PlRc* pl_now, PosRc toPos) {
    CellRc& from = CellAt(pl_now->prop.pos);
    SetCellPl(from, nullptr);
    from.hasChanged = true;
    pl_now->prop.pos = toPos;
    pl_now->prevPos = toPos; // shown at its new cell without a slide
    if (gRecorder != nullptr) gRecorder->jumpHome(pl_now, toPos);
    CellRc& to = CellAt(toPos);
    PutPlInCell(to, pl_now);
    to.hasChanged = true;
    AppendToPath(pl_now, toPos);
}

// The search goes round the list from the player after gPlNow and stops back
// at gPlNow, which is never returned. Outside a move (gPlNow none) the whole
// list is searched from its head.
PlRc* CheckForOtherPlInHome(PosRc pos) {
    if (gPlNow == nullptr) {
        for (PlRc* pl = gPls; pl != nullptr; pl = pl->next)
            if (SamePos(pl->prop.pos, pos)) return pl;
        return nullptr;
    }
    for (PlRc* pl = gPlNow->next != nullptr ? gPlNow->next : gPls; pl != gPlNow;
         pl = pl->next != nullptr ? pl->next : gPls)
        if (SamePos(pl->prop.pos, pos)) return pl;
    return nullptr;
}

} // namespace ZOLTEngine
