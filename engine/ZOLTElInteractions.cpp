// What a player does with the elements of the arena.
//
// Right after each step the element of the reached cell is looked up in
// gCollisionElPls: an eater eats apples, an explorer takes bonuses and lays a
// mine for each; every other pair does nothing and the element stays under
// the player. Mines do nothing while players pass over them: only the cell
// where a player's moves end counts (KilledByMine), and an explorer notes
// every mine it walks over for its next view.
//
// Every element change goes through PutElInArena / RemoveElFromArena, which
// keep the counts the births rely on.
#include <iterator>

#include "ZOLTEngine.h"
#include "ZOLTDisplay.h"

namespace ZOLTEngine {

using namespace ZOLTInterface;

namespace {

bool IsOwnHome(CampEn camp, PosRc pos) {
    const uint32_t homeRow = camp == WHITE ? 1 : gArenaHeight;
    return pos.x == homeRow && (pos.y == 1 || pos.y == gArenaWidth);
}

// The explorer's next unused mine request, when it can be used now.
bool NextRequestUsable() { return gNbrMinePosPut < gNbrMinePos && IsEmptyPos(gMinePos[gNbrMinePosPut + 1]); }

} // namespace

// ORDER PL-KIND (rows), ORDER EL-KIND (columns: NO_EL..MINE).
const CollisionElProc gCollisionElPls[NBR_PL_KINDS][NBR_EL_KINDS] = {
    // NO_EL             APPLE              BONUS              MINE
    {NoPlElInteraction, EatApple, NoPlElInteraction, NoPlElInteraction}, // EATER
    {NoPlElInteraction, NoPlElInteraction, NoPlElInteraction, NoPlElInteraction}, // GHOST
    {NoPlElInteraction, NoPlElInteraction, NoPlElInteraction, NoPlElInteraction}, // HUNTER
    {NoPlElInteraction, NoPlElInteraction, TakeBonus, NoPlElInteraction}, // EXPLORER
};
static_assert(std::size(gCollisionElPls) == NBR_PL_KINDS, "one row per player kind");
static_assert(std::size(gCollisionElPls[0]) == NBR_EL_KINDS, "one column per element");
static_assert(MINE == NBR_EL_KINDS - 1, "elements end with MINE");

bool ElInteraction(PlRc* pl, PosRc pos, DirEn /*dir*/) {
    const ObjectEn el = CellAt(pos).el;
    if (el == NO_EL) return false;
    return gCollisionElPls[KindIndex(pl->prop.plType)][el](pl, pos);
}

bool NoPlElInteraction(PlRc* /*pl*/, PosRc /*pos*/) { return false; }

bool EatApple(PlRc* pl, PosRc pos) {
    pl->prop.nbrApples++;
    RemoveElFromArena(APPLE, pos);
    if (gRecorder != nullptr) gRecorder->appleTaken(pl, pos);
    if (gMode.showDetails) {
        WrPosRc(pos);
        WrPl(pl->prop);
        WrStr("eats apple, got ");
        WrCard(pl->prop.nbrApples, 0);
        WrStr(" apples.");
        WrLn();
    }
    return false;
}

// The bonus scores and lays a mine: at the team's next request when that
// cell is empty, else at a random empty cell (an unusable request is used up).
bool TakeBonus(PlRc* pl, PosRc pos) {
    const CampEn camp = pl->prop.camp;
    gPoints[camp] += POINTS_PER_BONUS;
    gStatistics.pointsScored[camp][BONUS] += POINTS_PER_BONUS;
    RemoveElFromArena(BONUS, pos);
    if (gRecorder != nullptr) gRecorder->bonusTaken(pl, pos);

    if (NextRequestUsable()) {
        gNbrMinePosPut++;
        const PosRc minePos = gMinePos[gNbrMinePosPut];
        PutElInArena(MINE, minePos);
        if (gRecorder != nullptr) gRecorder->mineLaid(minePos, false);
        WrPosRc(pos);
        WrPl(pl->prop);
        WrStr("takes bonus, put mine at ");
        WrPosRc(minePos);
        WrLn();
        return false;
    }

    PosRc minePos{1, 1};
    if (!EmptyRandomPos(minePos)) {
        WrPl(pl->prop);
        WrStr("takes bonus, could not put mine: no empty pos found ");
        WrLn();
        if (gRecorder != nullptr) gRecorder->mineNotLaid();
        return false;
    }
    PutElInArena(MINE, minePos);
    if (gRecorder != nullptr) gRecorder->mineLaid(minePos, true);
    WrPosRc(pos);
    WrPl(pl->prop);
    WrStr("takes bonus, put mine at ");
    WrPosRc(minePos);
    if (gNbrMinePosPut < gNbrMinePos) {
        gNbrMinePosPut++;
        WrStr("(random position because wrong putMine position ");
        WrPosRc(gMinePos[gNbrMinePosPut]);
        WrStr(")");
    } else {
        WrStr("(random position because no putMine position)");
    }
    WrLn();
    return false;
}

// A mine under the explorer goes to the front of its pending view entries,
// once however often it is crossed.
void CheckForMines(PlRc* pl_now, PosRc pos) {
    if (CellAt(pos).el != MINE) return;
    for (ViewLL entry = pl_now->view; entry != nullptr; entry = entry->next)
        if (entry->pos.x == pos.x && entry->pos.y == pos.y) return;
    pl_now->view = new ViewRc{MINE, WHITE, 0, pos, pl_now->view};
    if (gMode.showDetails) {
        WrPosRc(pos);
        WrPl(pl_now->prop);
        WrStr("detects mine during its path");
        WrLn();
    }
}

void DropApplesAtHome(PlRc* pl, PosRc pos) {
    const uint32_t nbrApples = pl->prop.nbrApples;
    if (nbrApples == 0 || !IsOwnHome(pl->prop.camp, pos)) return;
    WrPosRc(pos);
    WrPl(pl->prop);
    WrStr("drops ");
    WrCard(nbrApples, 0);
    WrStr(" apples at home");
    WrLn();
    if (gRecorder != nullptr) gRecorder->applesHome(pl, pos, nbrApples);
    gPoints[pl->prop.camp] += POINTS_PER_APPLE * nbrApples;
    gStatistics.pointsScored[pl->prop.camp][APPLE] += POINTS_PER_APPLE * nbrApples;
    pl->prop.nbrApples = 0;
}

// pl may be freed by KillPl (a ghost), so its camp and kind are noted first.
// The line begun here is finished by DestroyWallsAndGiveToOpp.
void KilledByMine(PlRc* pl, PosRc pos) {
    const CampEn camp = pl->prop.camp;
    const ObjectEn kind = pl->prop.plType;
    WrPosRc(pos);
    WrPl(pl->prop);
    WrStr("is killed by a mine, and ");
    RemoveElFromArena(MINE, pos);
    CellAt(pos).evenement = EXPLOSION;
    gStatistics.pointsScored[OppositeCamp(camp)][MINE] += POINTS_PER_MINE_KILL;
    if (gRecorder != nullptr) gRecorder->kill(nullptr, pl);
    KillPl(pl);
    ZOLTDisplay::updateInterface();
    DestroyWallsAndGiveToOpp(pos, OppositeCamp(camp), kind);
}

// Blows away the walls around pos, never the arena's border, and hands as
// many walls to the first player of camp and kind plType, or puts them at
// random when camp has no such player.
void DestroyWallsAndGiveToOpp(PosRc pos, CampEn camp, ObjectEn plType) {
    if (gRecorder != nullptr) gRecorder->mineExploded(pos, camp);
    uint32_t nbrWalls = 0;
    for (uint32_t d = UP; d <= LEFT; d++) {
        const DirEn dir = DirEn(d);
        PosRc neighbour = pos;
        if (!CellAt(pos).walls[dir] || !MoveIfInArena(neighbour, dir)) continue;
        nbrWalls++;
        CellAt(pos).walls[dir] = false;
        CellAt(neighbour).walls[OppositeDir(dir)] = false;
        NoteWallChange(pos, neighbour);
        if (gRecorder != nullptr) gRecorder->wall(pos, dir, false, WALL_BLOWN);
        ZOLTDisplay::ShowWallChange(pos, dir, false);
    }
    WrCard(nbrWalls, 0);
    WrStr(" walls destroyed!");
    WrLn();
    if (nbrWalls == 0) return;

    PlRc* receiver = gPls;
    while (receiver != nullptr && !(receiver->prop.camp == camp && receiver->prop.plType == plType))
        receiver = receiver->next;
    if (gRecorder != nullptr) gRecorder->wallsGiven(receiver);
    if (receiver != nullptr) {
        receiver->prop.nbrWalls += nbrWalls;
        if (gMode.showDetails) {
            WrStr("Gave the ");
            WrCard(nbrWalls, 0);
            WrStr(" walls to ");
            WrPl(receiver->prop);
            WrStr(" => has now ");
            WrCard(receiver->prop.nbrWalls, 0);
            WrStr(" walls");
            WrLn();
        }
        return;
    }
    if (gMode.showDetails) {
        WrStr("No ");
        WrCampEn(camp);
        WrObjectEn(plType);
        WrStr(" => put ");
        WrCard(nbrWalls, 0);
        WrStr(" walls randomly...");
        WrLn();
    }
    PutRandomWalls(camp, nbrWalls);
}

} // namespace ZOLTEngine
