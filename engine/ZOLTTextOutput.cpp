// The arena and a player's path as console text.
//
// The arena print-out draws each border once: the line above a row from that
// row's UP walls, the side left of a cell from its LEFT wall; only the last
// column's RIGHT walls and the last row's DOWN walls close the grid. A player
// hides the element lying under it.
#include <string>

#include "Failure.h"
#include "ZOLTEngine.h"

namespace ZOLTEngine {

using namespace ZOLTInterface;

namespace {

void WrCellChar(const CellRc& cell) {
    if (cell.pl != nullptr)
        WrPlTypeEnChar(cell.pl->prop.plType, cell.pl->prop.camp);
    else
        WrElEnChar(cell.el);
}

// "+" posts with the walls of side dir of every cell of row between them.
void WrBorderLine(uint32_t row, DirEn dir) {
    WrStr("  ");
    for (uint32_t col = 1; col <= gArenaWidth; col++) {
        WrChar('+');
        WrWall(row, col, dir);
    }
    WrChar('+');
}

void WrPoints(const char* label, CampEn camp) {
    WrStr(label);
    WrInt(int32_t(gPoints[camp]), 0);
}

} // namespace

void WrWall(uint32_t row, uint32_t col, DirEn dir) {
    if (dir >= NBR_DIRS)
        Failure::Raise("selection without a match: WrWall of direction value " + std::to_string(uint32_t(dir)));
    if (row > MAX_ARENA_HEIGHT || col > MAX_ARENA_WIDTH)
        Failure::Raise("index out of bounds: WrWall of cell " + std::to_string(row) + ", " + std::to_string(col));
    if (!gArena[row][col].walls[dir])
        WrChar(' ');
    else
        WrChar(dir == UP || dir == DOWN ? '-' : '|');
}

void WrArena() {
    WrStr("  ");
    for (uint32_t col = 1; col <= gArenaWidth; col++) WrCard(col, 2);
    WrLn();
    for (uint32_t row = 1; row <= gArenaHeight; row++) {
        WrBorderLine(row, UP);
        if (row == 1) WrPoints("  WHITE Points: ", WHITE);
        WrLn();
        WrCard(row, 2);
        for (uint32_t col = 1; col <= gArenaWidth; col++) {
            WrWall(row, col, LEFT);
            WrCellChar(gArena[row][col]);
        }
        WrWall(row, gArenaWidth, RIGHT);
        if (row == 1) WrPoints("  BLACK Points: ", BLACK);
        WrLn();
    }
    WrBorderLine(gArenaHeight, DOWN);
    WrLn();
}

// The ring slots from where the turn began round to the present position.
void WrPath(const PlRc* pl) {
    uint32_t i = pl->previousPos;
    WrPl(pl->prop);
    WrStr("moves: ");
    WrPosRc(pl->path[i]);
    while (i != pl->currentPos) {
        i = (i + 1) % PATH_LENGTH;
        WrStr("=> ");
        WrPosRc(pl->path[i]);
    }
    WrLn();
}

void WrDashes(uint32_t nbr) {
    for (uint32_t i = 0; i < nbr; i++) WrChar('-');
    WrLn();
}

} // namespace ZOLTEngine
