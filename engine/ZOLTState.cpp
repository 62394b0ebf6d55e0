// The engine's module variables and the primitives on cells that every rule
// shares. All of it belongs to the program's one game thread.
#include "ZOLTEngine.h"

#include <cstring>

namespace ZOLTEngine {

using namespace ZOLTInterface;

GameConfRc gConf; // the description of the game being played
GameModeRc gMode; // its switches, changed by the keys during play
ArenaAr gArena; // the cells, indexed from 1
PlRc* gPls; // the player list in turn order
PlRc* gPlNow; // the player being served, or none
uint32_t gNbrPl[NBR_CAMPS][NBR_PL_KINDS]; // living players per camp and kind
uint32_t gNbrEl[NBR_EL_KINDS]; // elements lying in the arena
PosRc gMinePos[MAX_MINE_REQUESTS + 1]; // mine requests 1..6 of the present move
uint32_t gNbrMinePos; // requests made
uint32_t gNbrMinePosPut; // requests used up
uint32_t gTurnCtr; // the turn being played
uint32_t gPoints[NBR_CAMPS]; // the camps' points
StatisticsRc gStatistics; // where the points came from
BirthRc gBirthOfGhosts[NBR_CAMPS]; // ghost births per camp
BirthRc gBirthOfEl[NBR_EL_KINDS]; // apple and bonus births
uint32_t gLastGhostId[NBR_CAMPS]; // id of each camp's latest ghost
bool gInitGUI; // the window was opened once in this run
TeamNamesAr gTeamNames; // the names of the two teams playing
uint64_t gGamesBegun = 0; // never reset: it tells one game from the next
uint64_t gInnerWallChanges; // the changes between two cells of the arena
const RecorderRc* gRecorder; // the observer of a recorded game, or none

const char* gEngineMaintainerContact = "the ZOLT engine maintainers (zolt-engine@lists.zolt.invalid)";
const char* gDisplayMaintainerContact = "the ZOLT display maintainers (zolt-display@lists.zolt.invalid)";

bool OccupiedMatchesCells() {
    for (const auto& row : gArena)
        for (const CellRc& cell : row)
            if (cell.occupied != Occupies(cell.pl, cell.el)) return false;
    return true;
}

void NoteWallChange(PosRc pos, PosRc neighbour) {
    gView.wallChanges++;
    if (IsInArena(pos) && IsInArena(neighbour)) gInnerWallChanges++;
    for (const PosRc cell : {pos, neighbour})
        std::memcpy(gView.walls[cell.x * Host::ARENA_ROW_CELLS + cell.y], CellAt(cell).walls, NBR_DIRS);
}

void NoteArenaWalls() {
    gView.wallChanges++;
    for (uint32_t x = 0; x <= MAX_ARENA_HEIGHT; x++)
        for (uint32_t y = 0; y <= MAX_ARENA_WIDTH; y++)
            std::memcpy(gView.walls[x * Host::ARENA_ROW_CELLS + y], gArena[x][y].walls, NBR_DIRS);
}

void PutElInArena(ObjectEn el, PosRc pos) {
    CellRc& cell = CellAt(pos);
    SetCellEl(cell, el);
    cell.hasChanged = true;
    gNbrEl[el]++;
    if (gRecorder != nullptr) gRecorder->cellChanged(pos);
}

void RemoveElFromArena(ObjectEn el, PosRc pos) {
    CellRc& cell = CellAt(pos);
    SetCellEl(cell, NO_EL);
    cell.hasChanged = true;
    gNbrEl[el]--;
    if (gRecorder != nullptr) gRecorder->cellChanged(pos);
}

// Frees pl and every player behind it, with the mines each still had waiting
// for its next view (nobody else owns them once the players are gone).
// The walk saves next before the player is freed.
void DisposeViewLL(ViewLL view, ViewLL end) {
    while (view != end) {
        ViewRc* const next = view->next; // saved: the entry is freed now
        delete view;
        view = next;
    }
}

void DisposePls(PlRc* pl) {
    while (pl != nullptr) {
        PlRc* next = pl->next;
        DisposeViewLL(pl->view);
        delete pl;
        pl = next;
    }
}

void UnlinkPl(PlRc* pl) {
    gNbrPl[pl->prop.camp][KindIndex(pl->prop.plType)]--;
    if (pl->prev != nullptr)
        pl->prev->next = pl->next;
    else
        gPls = pl->next;
    if (pl->next != nullptr) pl->next->prev = pl->prev;
    if (gPlNow == pl) gPlNow = nullptr;
}

void ResetEngine() {
    DisposePls(gPls);
    gConf = GameConfRc{};
    gMode = GameModeRc{};
    SetArenaSize(0, 0);
    std::memset(&gArena, 0, sizeof gArena);
    NoteArenaWalls();
    gPls = nullptr;
    gPlNow = nullptr;
    std::memset(gNbrPl, 0, sizeof gNbrPl);
    std::memset(gNbrEl, 0, sizeof gNbrEl);
    std::memset(gMinePos, 0, sizeof gMinePos);
    gNbrMinePos = gNbrMinePosPut = 0;
    gTurnCtr = 0;
    gPoints[WHITE] = gPoints[BLACK] = 0;
    gStatistics = StatisticsRc{};
    std::memset(gBirthOfGhosts, 0, sizeof gBirthOfGhosts);
    std::memset(gBirthOfEl, 0, sizeof gBirthOfEl);
    gLastGhostId[WHITE] = gLastGhostId[BLACK] = 0;
    gInitGUI = false;
    std::memset(&gTeamNames, 0, sizeof gTeamNames);
}

} // namespace ZOLTEngine
