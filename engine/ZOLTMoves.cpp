// Carrying out one player's moves, step by step.
//
// Each step is checked in this order: a wall, the other camp's home cells,
// a player in the target cell, then the element found there. A wall, the
// home rule and a blocking or deadly collision end the moves. After a step
// the wall asked for is put, an explorer notes the mines it crosses and an
// eater delivers its apples at home.
//
// The player may be steered by the arrow keys instead of its move list; the
// key "i" switches this at any time, so the switch is tested afresh at every
// step. In keyboard play a single link is reused for every step.
//
// A ghost killed during its own moves is freed at once and gPlNow becomes
// none: from then on pl_now must not be touched.
#include "Failure.h"
#include "ZOLTEngine.h"
#include "ZOLTDisplay.h"

namespace ZOLTEngine {

using namespace ZOLTInterface;

namespace {

constexpr char KEY_ENTER = 13;
constexpr char KEY_PREFIX = 0; // a key without a character: its scan code follows
constexpr char KEY_INTERACTIVE = 'i';

bool IsInteractive(CampEn camp, ObjectEn kind) { return gMode.playInteractively[camp][KindIndex(kind)]; }

// Reads keys until an arrow gives the next direction. FALSE: the keyboard
// play ends (Enter, "i", or a key without a character that is no arrow).
bool ReadArrow(DirEn& dir) {
    ZOLTDisplay::PutComment(ZOLTDisplay::MESSAGE_LINE, "Use arrow keys to play ");
    char c = Console::RdKey();
    CheckKey(c, true, false);
    while (c != KEY_PREFIX && c != KEY_ENTER && c != KEY_INTERACTIVE) {
        ZOLTDisplay::PutComment(ZOLTDisplay::MESSAGE_LINE, "Use arrow keys or ENTER to stop!");
        c = Console::RdKey();
        CheckKey(c, false, false);
    }
    if (c != KEY_PREFIX) return false;
    switch (Console::RdKey()) {
    case 72:
        dir = UP;
        return true;
    case 77:
        dir = RIGHT;
        return true;
    case 80:
        dir = DOWN;
        return true;
    case 75:
        dir = LEFT;
        return true;
    default:
        return false;
    }
}

// Carries out step ctr of pl_now, the link `move` of the list `moves`.
// FALSE: the moves end here.
bool DoOneStep(PlRc* pl_now, const MoveRc& move, MoveLL moves, uint32_t ctr) {
    PropRc& prop = pl_now->prop;
    if (move.dir > LEFT) RaiseBadMoveLink(moves, ctr, "direction", move.dir);
    if (IsWall(prop.pos, move.dir)) {
        if (gMode.showDetails) {
            WrPosRc(prop.pos);
            WrPl(prop);
            WrStr("bumps into wall!");
            WrLn();
        }
        return false;
    }
    if (ToOppositeHome(prop.camp, prop.pos, move.dir)) {
        if (gMode.showDetails) {
            WrPosRc(prop.pos);
            WrPl(prop);
            WrStr("wants to go in opposite home cell!");
            WrLn();
        }
        return false;
    }
    if (PlInteraction(pl_now, prop.pos, move.dir)) return false; // pl_now may be freed
    MovePlInArena(pl_now, move.dir);
    if (ElInteraction(pl_now, prop.pos, move.dir)) return false;
    ZOLTDisplay::updateInterface();
    if (move.putWall) {
        if (move.putWallDir > LEFT && prop.nbrWalls > 0)
            RaiseBadMoveLink(moves, ctr, "wall direction", move.putWallDir);
        PutWallInDir(prop, move.putWallDir);
    }
    if (prop.plType == EXPLORER) CheckForMines(pl_now, prop.pos);
    if (prop.plType == EATER) DropApplesAtHome(pl_now, prop.pos);
    return true;
}

} // namespace

void DoPlMoves(PlRc* pl_now, MoveLL pl_moves) {
    // Kept for the end of the moves, when a killed ghost is gone.
    const CampEn camp = pl_now->prop.camp;
    const ObjectEn kind = pl_now->prop.plType;

    if (IsInteractive(camp, kind)) {
        ZOLTDisplay::ShowViewOfPl();
        DisposeMoveLL(pl_moves, 1);
        pl_moves = new MoveRc{UP, false, UP, nullptr};
    }

    MoveLL move = pl_moves;
    for (uint32_t move_ctr = 0; move_ctr != pl_now->prop.nbrMoves;) {
        if (IsInteractive(camp, kind)) {
            if (!ReadArrow(move->dir)) break;
        } else {
            if (Console::KeyPressed()) CheckKey(Console::RdKey(), true, true);
            if (move == nullptr) break;
        }
        move_ctr++;
        if (!DoOneStep(pl_now, *move, pl_moves, move_ctr)) break;
        if (!IsInteractive(camp, kind)) move = move->next;
    }

    if (IsInteractive(camp, kind)) {
        while (Console::KeyPressed()) Console::RdKey();
        ZOLTDisplay::PutComment(ZOLTDisplay::MESSAGE_LINE, " ");
    }
    Failure::BlameTeam(camp, Failure::IN_MOVE_LIST);
    DisposeMoveLL(pl_moves, 1);
    Failure::BlameEngine();
    if (gPlNow != nullptr && CellAt(pl_now->prop.pos).el == MINE)
        KilledByMine(pl_now, pl_now->prop.pos);
    else
        ZOLTDisplay::updateInterface();
}

// A refused wall (the side has one already, or the player stands in the other
// camp's safe area) becomes a random wall elsewhere and costs a wall all the
// same. The detail texts are left open for the next output.
void PutWallInDir(PropRc& prop, DirEn wallDir) {
    if (prop.nbrWalls == 0) return;
    if (IsWall(prop.pos, wallDir) || IsSafeArea(OppositeCamp(prop.camp), prop.pos)) {
        if (gMode.showDetails) {
            WrStr("Put wall ");
            WrDirEn(wallDir);
            WrStr(" not correct =>");
        }
        if (gRecorder != nullptr) gRecorder->wallRefused(prop.camp);
        PutRandomWalls(OppositeCamp(prop.camp), 1);
    } else {
        PosRc neighbour = prop.pos;
        Move(neighbour, wallDir);
        CellAt(prop.pos).walls[wallDir] = true;
        CellAt(neighbour).walls[OppositeDir(wallDir)] = true;
        NoteWallChange(prop.pos, neighbour);
        if (gRecorder != nullptr) gRecorder->wall(prop.pos, wallDir, true, WALL_PUT);
        ZOLTDisplay::ShowWallChange(prop.pos, wallDir, true);
        if (gMode.showDetails) {
            WrPosRc(prop.pos);
            WrStr("player put wall at ");
            WrDirEn(wallDir);
        }
    }
    prop.nbrWalls--;
}

} // namespace ZOLTEngine
