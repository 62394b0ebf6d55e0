// What happens when a moving player meets another one.
//
// The table gCollisionPls decides by the kinds of the attacker (the mover,
// row) and the defender (the player registered in the target cell, column);
// it is consulted only for players of different camps. A ghost kills eaters
// and explorers, a hunter kills ghosts, every other meeting blocks the mover.
//
// A killed ghost is unlinked and freed at once; when it was the moving player,
// gPlNow becomes none, and that is the only sign the callers get that the
// record is gone. Any other killed player jumps back to one of its own home
// cells and keeps its place in the turn order.
#include <iterator>

#include "ZOLTEngine.h"
#include "ZOLTDisplay.h"

namespace ZOLTEngine {

using namespace ZOLTInterface;

namespace {

constexpr uint32_t NO_STEP = 4; // the fifth outcome of a scatter draw

// One random step of a scattered apple: nowhere, or a direction that stays
// in the arena (walls do not count). Directions that would leave the arena
// are drawn again.
void ScatterStep(PosRc& pos) {
    for (;;) {
        const uint32_t draw = StandardLib::RandomCard(0, NO_STEP);
        if (draw == NO_STEP) return;
        if (MoveIfInArena(pos, DirEn(draw))) return;
    }
}

void RemoveGhost(PlRc* pl) {
    CellRc& cell = CellAt(pl->prop.pos);
    SetCellPl(cell, nullptr);
    cell.hasChanged = true;
    UnlinkPl(pl);
    DisposeViewLL(pl->view);
    delete pl;
}

} // namespace

// ORDER PL-KIND: rows and columns follow ObjectEn from EATER to EXPLORER.
const CollisionPlProc gCollisionPls[NBR_PL_KINDS][NBR_PL_KINDS] = {
    // defender: EATER     GHOST          HUNTER          EXPLORER
    {WrongCollision, KillAttacker, WrongCollision, WrongCollision}, // attacker EATER
    {KillDefender, WrongCollision, KillAttacker, KillDefender}, // attacker GHOST
    {WrongCollision, KillDefender, WrongCollision, WrongCollision}, // attacker HUNTER
    {WrongCollision, KillAttacker, WrongCollision, WrongCollision}, // attacker EXPLORER
};
static_assert(std::size(gCollisionPls) == NBR_PL_KINDS, "one row per attacker kind");
static_assert(std::size(gCollisionPls[0]) == NBR_PL_KINDS, "one column per defender kind");
static_assert(KindIndex(EXPLORER) == NBR_PL_KINDS - 1, "player kinds end with EXPLORER");

bool PlInteraction(PlRc* pl, PosRc pos, DirEn dir) {
    PosRc target = pos;
    Move(target, dir);
    PlRc* other = CellAt(target).pl;
    if (other == nullptr) return false;
    if (pl->prop.camp != other->prop.camp)
        return gCollisionPls[KindIndex(pl->prop.plType)][KindIndex(other->prop.plType)](pl, other);
    if (IsHome(target)) return false; // team-mates share their home cells
    if (gMode.showDetails) {
        WrPosRc(target);
        WrStr("Collision of ");
        WrPl(pl->prop);
        WrStr("and ");
        WrPl(other->prop);
        WrLn();
    }
    return true;
}

bool WrongCollision(PlRc* pl1, PlRc* pl2) {
    if (gMode.showDetails) {
        WrPosRc(pl2->prop.pos);
        WrStr("Collision of ");
        WrPl(pl1->prop);
        WrStr("and ");
        WrPl(pl2->prop);
        WrLn();
    }
    return true;
}

// The attacker pl1 dies in the cell of pl2; its path ends there. When pl1 is
// a ghost it is freed here.
bool KillAttacker(PlRc* pl1, PlRc* pl2) {
    WrPosRc(pl2->prop.pos);
    WrPl(pl1->prop);
    WrStr("is killed by ");
    WrPl(pl2->prop);
    WrLn();
    AppendToPath(pl1, pl2->prop.pos);
    if (gRecorder != nullptr) {
        gRecorder->step(pl2->prop.pos);
        gRecorder->kill(pl2, pl1);
    }
    gStatistics.pointsScored[pl2->prop.camp][pl1->prop.plType] += POINTS_PER_KILL;
    KillPl(pl1);
    ZOLTDisplay::updateInterface();
    return true;
}

// The defender pl2 dies and leaves its cell; the attacker steps in.
bool KillDefender(PlRc* pl1, PlRc* pl2) {
    WrPosRc(pl2->prop.pos);
    WrPl(pl1->prop);
    WrStr("kills ");
    WrPl(pl2->prop);
    WrLn();
    gStatistics.pointsScored[pl1->prop.camp][pl2->prop.plType] += POINTS_PER_KILL;
    if (gRecorder != nullptr) gRecorder->kill(pl1, pl2);
    KillPl(pl2);
    return false;
}

void KillPl(PlRc* pl) {
    gPoints[OppositeCamp(pl->prop.camp)] += POINTS_PER_KILL;
    pl->prop.wasKilled = true;
    if (pl->prop.plType == GHOST) {
        RemoveGhost(pl);
        return;
    }
    if (pl->prop.nbrApples > 0) {
        ScatterApples(pl->prop.nbrApples, pl->prop.pos);
        pl->prop.nbrApples = 0;
    }
    PosRc home;
    home.x = pl->prop.camp == WHITE ? 1 : gArenaHeight;
    home.y = StandardLib::RandomCard(0, 1) == 0 ? 1 : gArenaWidth;
    JumpPlInArena(pl, home);
}

// Apples land at most two steps from pos; the dying eater still stands on
// pos, so pos itself is never chosen.
void ScatterApples(uint32_t nbrApples, PosRc pos) {
    if (gMode.showDetails) {
        WrPosRc(pos);
        WrCard(nbrApples, 0);
        WrStr(" apples scattered around: ");
    }
    if (gRecorder != nullptr) gRecorder->applesScattered(pos, nbrApples);
    for (uint32_t try_ctr = 0; nbrApples != 0 && try_ctr != SCATTER_TRIES; try_ctr++) {
        PosRc random_pos = pos;
        ScatterStep(random_pos);
        ScatterStep(random_pos);
        if (IsEmptyPos(random_pos)) {
            if (gMode.showDetails) WrPosRc(random_pos);
            PutElInArena(APPLE, random_pos);
            if (gRecorder != nullptr) gRecorder->appleLanded(random_pos);
            nbrApples--;
        }
    }
    if (gMode.showDetails) WrLn();
}

} // namespace ZOLTEngine
