// View computation: what a player sees from its cell.
//
// Sight runs along four straight rays and along sloped rays that branch off
// every cell of them; walls stop it and distance does not. Each reached cell
// gets its inView mark and is reported at most once. Entries go to the front
// of the list, so the list runs from the last cell found back to the
// viewer's own cell, followed by the mines the player detected while moving.
// Rays never report a mine.
#include "ZOLTEngine.h"

namespace ZOLTEngine {

namespace {

// Shared by the three steps of one view computation.
ViewLL toReturn; // the list under construction
PosRc viewerPos; // where the viewer stands
ObjectEn viewerKind; // the viewer's kind, to leave it out of its own view

void AddEntry(ObjectEn what, CampEn camp, uint32_t id, PosRc pos) {
    toReturn = new ViewRc{what, camp, id, pos, toReturn};
}

// Looks at one cell. Within a cell the player entry is added first, so the
// element ends up before it in the list.
void CheckForPlOrEl(PosRc pos) {
    CellRc& cell = CellAt(pos);
    if (cell.inView) return;
    cell.inView = true;
    const PlRc* pl = cell.pl;
    const bool isViewer = pos.x == viewerPos.x && pos.y == viewerPos.y &&
                          pl != nullptr && pl->prop.plType == viewerKind;
    if (pl != nullptr && !isViewer) AddEntry(pl->prop.plType, pl->prop.camp, pl->prop.id, pos);
    if (cell.el == APPLE || cell.el == BONUS) AddEntry(cell.el, WHITE, 0, pos);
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

} // namespace

ViewLL CalculateView(PosRc plPos, ObjectEn pl, ViewLL& plView) {
    for (uint32_t x = 1; x <= gArenaHeight; x++)
        for (uint32_t y = 1; y <= gArenaWidth; y++) gArena[x][y].inView = false;
    toReturn = plView; // the pending mines become the tail
    plView = nullptr;
    viewerPos = plPos;
    viewerKind = pl;
    CheckForPlOrEl(plPos);
    for (DirEn dir : {UP, RIGHT, DOWN, LEFT}) CalculateViewStraight(plPos, dir);
    ViewLL result = toReturn;
    toReturn = nullptr;
    return result;
}

} // namespace ZOLTEngine
