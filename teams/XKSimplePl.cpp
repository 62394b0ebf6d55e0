// XKSimplePl: the simple team.
//
// Each kind looks through its view for the nearest thing that matters to it
// within one turn's reach (distance at most nbrMoves), then plans the whole
// turn towards or away from it, re-aiming at every step; with nothing in
// reach it walks at random. Rules:
//  - aimed steps may turn straight back, random steps may not;
//  - a fleeing player puts a wall behind each first-choice step while its
//    copy of nbrWalls lasts;
//  - after every planned step an explorer that reaches a bonus in its view
//    asks for a mine at the next cell of a column-by-column sweep over the
//    middle half of the rows.
// Per kind the team remembers the direction of the last planned step; all
// players of a kind (all ghosts) share that memory from turn to turn.
//
// A standalone teaching sample: this file and its header use the team
// interface only and are built alone as a team module, with the view
// helpers that it shares with the weighted-direction team (XKPlayerCells.h:
// which cells hold a player), a header of team code too.
#include "XKSimplePl.h"
#include "XKPlayerCells.h"

namespace XKSimplePl {

using namespace ZOLTInterface;
using XKPlayerCells::SamePos;

uint8_t gDebugLevel = 0; // traces at 4 and above, step details at exactly 6

namespace {

PropRc gProp; // the player being planned; its pos follows the planned steps
DirEn gPrevDir_Eater = UP; // last planned direction, per kind
DirEn gPrevDir_Ghost = UP;
DirEn gPrevDir_Hunter = UP;
DirEn gPrevDir_Explorer = UP;
PosRc gNextMinePos = {1, 1}; // where the explorer's next mine goes

XKPlayerCells::PlCellsRc gPlCells; // where the view of the present call shows a player

constexpr uint8_t TRACE_LEVEL = 4;
constexpr uint8_t STEP_TRACE_LEVEL = 6;

// The rows the mine sweep runs through. On arenas of fewer than 4 rows the
// quarter rows would be row 0, so both bounds are kept at row 1 at least.
uint32_t FirstMineRow(uint32_t height) { return height / 4 > 0 ? height / 4 : 1; }
uint32_t LastMineRow(uint32_t height) { return height * 3 / 4 > 0 ? height * 3 / 4 : 1; }

// Frees a view list, the rest of the list first.
void DisposeView(ViewLL view) {
    if (view == nullptr) return;
    DisposeView(view->next);
    delete view;
}

// The nearest entry of `object` strictly within `radius` of myPos: elements
// of either camp, players of the other camp only. Ties keep the earlier entry.
bool IsThereInRadius(ViewLL view, ObjectEn object, PosRc myPos, uint32_t radius, PosRc& objectPos) {
    bool found = false;
    uint32_t bestDist = 0;
    for (ViewLL entry = view; entry != nullptr; entry = entry->next) {
        if (entry->what != object) continue;
        const bool campMatches = object <= MINE || entry->camp != gProp.camp;
        const uint32_t d = CalculateDistance(myPos, entry->pos);
        if (d < radius && campMatches && (!found || d < bestDist)) {
            found = true;
            bestDist = d;
            objectPos = entry->pos;
        }
    }
    if (found && gDebugLevel >= TRACE_LEVEL) {
        WrPosRc(gProp.pos);
        WrPl(gProp);
        WrStr("sees ");
        WrObjectEn(object);
        WrStr("at ");
        WrPosRc(objectPos);
    }
    return found;
}

bool IsThereObjectOnPos(ViewLL view, PosRc pos, ObjectEn object) {
    for (ViewLL entry = view; entry != nullptr; entry = entry->next) {
        if (entry->what == object && SamePos(entry->pos, pos)) return true;
    }
    return false;
}

// May the player step in dir from gProp.pos; with inPrevDir clear it may not
// turn straight back against prevDir.
bool CanIGoInThatDir(DirEn dir, DirEn prevDir, ViewLL view, bool inPrevDir) {
    if (!inPrevDir && prevDir == OppositeDir(dir)) return false;
    if (IsWall(gProp.pos, dir)) return false;
    if (ToOppositeHome(gProp.camp, gProp.pos, dir)) return false;
    if (XKPlayerCells::Is_Pl_In_View(gPlCells, gProp.pos, dir, view, gProp)) return false;
    return true;
}

// At most 19 draws; randomDir keeps the last draw when none is possible.
bool FindRandomDir(DirEn prevDir, ViewLL view, DirEn& randomDir) {
    for (int attempt = 0; attempt < 19; attempt++) {
        randomDir = DirEn(RandomCard(0, 3));
        if (CanIGoInThatDir(randomDir, prevDir, view, false)) return true;
    }
    return false;
}

// The best and second-best direction from pos1 towards pos2; the larger
// difference goes first, a tie goes to the column. oppositeDir turns both.
DirEn Calc_dir(PosRc pos1, PosRc pos2, bool oppositeDir, DirEn& secondDir) {
    const int32_t dx = int32_t(pos1.x) - int32_t(pos2.x);
    const int32_t dy = int32_t(pos1.y) - int32_t(pos2.y);
    const int32_t adx = dx < 0 ? -dx : dx;
    const int32_t ady = dy < 0 ? -dy : dy;
    DirEn first;
    if (ady < adx) {
        first = dx < 0 ? DOWN : UP;
        secondDir = dy == 0 ? first : (dy < 0 ? RIGHT : LEFT);
    } else {
        first = dy < 0 ? RIGHT : LEFT;
        secondDir = dx == 0 ? first : (dx < 0 ? DOWN : UP);
    }
    if (oppositeDir) {
        first = OppositeDir(first);
        secondDir = OppositeDir(secondDir);
    }
    return first;
}

// Appends one link at the end of movesLL.
void AddMoveToLL(DirEn dir, bool putWall, DirEn putWallDir, MoveLL& movesLL) {
    MoveLL link = new MoveRc{dir, putWall, putWallDir, nullptr};
    if (movesLL == nullptr) {
        movesLL = link;
        return;
    }
    MoveLL last = movesLL;
    while (last->next != nullptr) last = last->next;
    last->next = link;
}

// The camp's home cell nearest to pos; the right one on a tie.
PosRc calc_nearest_home(CampEn camp, PosRc pos) {
    const GameConfRc conf = GetGameConf();
    const uint32_t row = camp == WHITE ? 1 : conf.arenaHeight;
    const PosRc left = {row, 1};
    const PosRc right = {row, conf.arenaWidth};
    return CalculateDistance(left, pos) < CalculateDistance(right, pos) ? left : right;
}

// Next cell of the sweep: down the middle half of the rows, then the next
// column, wrapping from the last column to the first.
void CalculateNextMine() {
    const GameConfRc conf = GetGameConf();
    gNextMinePos.x = gNextMinePos.x + 1;
    if (gNextMinePos.x > LastMineRow(conf.arenaHeight)) {
        gNextMinePos.x = FirstMineRow(conf.arenaHeight);
        gNextMinePos.y = gNextMinePos.y == conf.arenaWidth ? 1 : gNextMinePos.y + 1;
    }
}

// Runs after every planned step; only an explorer that reaches a bonus acts.
void CheckIfBonusAndPutMine(ViewLL view) {
    if (gProp.plType != EXPLORER) return;
    if (!IsThereObjectOnPos(view, gProp.pos, BONUS)) return;
    PutMine(gNextMinePos);
    CalculateNextMine();
    GiveComment("I put a strategical mine!");
}

// Plans a whole turn towards (goTo) or away from otherPos, aiming anew at
// every step. prevDir is the kind's memory and keeps every change made here.
MoveLL GoToOrRunAwayFrom(PosRc otherPos, bool goTo, ViewLL view, DirEn& prevDir) {
    if (gDebugLevel >= TRACE_LEVEL) {
        WrStr(goTo ? ": I go to it " : ": I run away from it ");
        WrLn();
    }
    const bool stepTrace = gDebugLevel == STEP_TRACE_LEVEL;
    MoveLL moves = nullptr;
    for (uint32_t i = 1; i <= gProp.nbrMoves; i++) {
        bool putWall = false;
        DirEn wallDir = UP;
        DirEn secondDir = UP;
        DirEn dir = UP;
        const DirEn firstDir = Calc_dir(gProp.pos, otherPos, !goTo, secondDir);
        if (stepTrace) {
            WrCard(i, 2);
            WrStr(": 1st=");
            WrDirEn(firstDir);
            WrStr(" 2nd=");
            WrDirEn(secondDir);
        }
        if (CanIGoInThatDir(firstDir, prevDir, view, true)) {
            dir = firstDir;
            if (stepTrace) {
                WrStr(" 1st ok");
                WrLn();
            }
            if (!goTo && gProp.nbrWalls > 0) {
                // The wall goes on the reached cell's side facing back,
                // between the player and what it flees.
                putWall = true;
                wallDir = OppositeDir(firstDir);
                gProp.nbrWalls = gProp.nbrWalls - 1;
                GiveComment("I put a wall against enemy!");
            }
        } else if (secondDir != firstDir && CanIGoInThatDir(secondDir, prevDir, view, true)) {
            dir = secondDir;
            if (stepTrace) {
                WrStr(" 2nd ok");
                WrLn();
            }
        } else {
            // A fleeing player's random fallback must not head straight back
            // towards what it flees.
            if (!goTo && i == 1) prevDir = firstDir;
            if (!FindRandomDir(prevDir, view, dir)) {
                if (stepTrace) {
                    WrStr(" nok & no random => stop");
                    WrLn();
                }
                return moves;
            }
            if (stepTrace) {
                WrStr(" nok random=");
                WrDirEn(dir);
                WrLn();
            }
        }
        AddMoveToLL(dir, putWall, wallDir, moves);
        Move(gProp.pos, dir);
        CheckIfBonusAndPutMine(view);
        prevDir = dir;
    }
    return moves;
}

// Plans a whole turn of random steps, never straight back.
MoveLL DoRandomMoves(ViewLL view, DirEn& prevDir) {
    if (gDebugLevel >= TRACE_LEVEL) {
        WrPosRc(gProp.pos);
        WrPl(gProp);
        WrStr("sees nothing: ");
        WrStr("I just walk around...");
        WrLn();
    }
    MoveLL moves = nullptr;
    for (uint32_t i = 1; i <= gProp.nbrMoves; i++) {
        DirEn dir = UP;
        if (!FindRandomDir(prevDir, view, dir)) return moves;
        AddMoveToLL(dir, false, UP, moves);
        Move(gProp.pos, dir);
        CheckIfBonusAndPutMine(view);
        prevDir = dir;
    }
    return moves;
}

// The eater's comment on the score.
void Comment(CampEn ourCamp) {
    const uint32_t ourPoints = GetPoints(ourCamp);
    const uint32_t theirPoints = GetPoints(OppositeCamp(ourCamp));
    if (ourPoints <= 50) return;
    if (theirPoints < ourPoints / 2) {
        GiveComment("This is incredible...");
    } else if (ourPoints > 100 && theirPoints < 70) {
        GiveComment("Looser! Is this all you can do??");
    } else if (ourPoints + 20 > theirPoints) { // ourPoints > theirPoints - 20
        GiveComment("Yeah, we are winning...");
    }
}

uint32_t Radius(PropRc prop) { return prop.nbrMoves + 1; }

// What a kind looks for within reach, the first found first: a player kind or
// an element, and whether the player goes to it (FALSE: runs away from it).
struct TargetRc {
    ObjectEn what;
    bool goTo;
};

// clang-format off
const TargetRc EATER_TARGETS[] = {
    {GHOST, false}, // flee opposing ghosts
    {APPLE, true},  // seek apples
};
const TargetRc GHOST_TARGETS[] = {
    {HUNTER, false},  // flee opposing hunters
    {EATER, true},    // chase opposing eaters
    {EXPLORER, true}, // chase opposing explorers
};
const TargetRc HUNTER_TARGETS[] = {
    {GHOST, true}, // chase opposing ghosts
};
const TargetRc EXPLORER_TARGETS[] = {
    {GHOST, false}, // flee opposing ghosts
    {BONUS, true},  // seek bonuses
};
// clang-format on

// Plans the turn towards or away from the first target within reach. FALSE:
// none is in reach, and moves is left as it was.
template <size_t N>
bool PlanForTargets(PropRc prop, ViewLL view, const TargetRc (&targets)[N], DirEn& prevDir, MoveLL& moves) {
    const uint32_t radius = Radius(prop);
    PosRc objectPos = prop.pos;
    for (const TargetRc& target : targets) {
        if (IsThereInRadius(view, target.what, prop.pos, radius, objectPos)) {
            moves = GoToOrRunAwayFrom(objectPos, target.goTo, view, prevDir);
            return true;
        }
    }
    return false;
}

// A ghost's, a hunter's or an explorer's turn: its targets, else a random walk.
template <size_t N> MoveLL PlayKind(PropRc prop, ViewLL view, const TargetRc (&targets)[N], DirEn& prevDir) {
    gProp = prop;
    XKPlayerCells::FindPlCells(gPlCells, view);
    MoveLL moves = nullptr;
    if (!PlanForTargets(prop, view, targets, prevDir, moves)) moves = DoRandomMoves(view, prevDir);
    DisposeView(view);
    return moves;
}

} // namespace

MoveLL XKSimpleEater(PropRc prop, ViewLL view) {
    gProp = prop;
    XKPlayerCells::FindPlCells(gPlCells, view);
    MoveLL moves = nullptr;
    if (!PlanForTargets(prop, view, EATER_TARGETS, gPrevDir_Eater, moves)) {
        if (prop.nbrApples > 0) {
            const PosRc home = calc_nearest_home(prop.camp, prop.pos);
            if (gDebugLevel >= TRACE_LEVEL) {
                WrPosRc(gProp.pos);
                WrPl(gProp);
                WrStr("sees nothing, carry apples home to ");
                WrPosRc(home);
            }
            moves = GoToOrRunAwayFrom(home, true, view, gPrevDir_Eater);
        } else {
            moves = DoRandomMoves(view, gPrevDir_Eater);
        }
    }
    Comment(prop.camp);
    DisposeView(view);
    return moves;
}

MoveLL XKSimpleGhost(PropRc prop, ViewLL view) { return PlayKind(prop, view, GHOST_TARGETS, gPrevDir_Ghost); }

MoveLL XKSimpleHunter(PropRc prop, ViewLL view) { return PlayKind(prop, view, HUNTER_TARGETS, gPrevDir_Hunter); }

MoveLL XKSimpleExplorer(PropRc prop, ViewLL view) { return PlayKind(prop, view, EXPLORER_TARGETS, gPrevDir_Explorer); }

// Also puts the team's memory back to its start; the mine sweep starts at a
// random cell of its rows.
void XKInitSimples(CampEn myCamp, StringAr /*opponantTeam*/) {
    const DirEn start = myCamp == WHITE ? UP : DOWN;
    gPrevDir_Eater = start;
    gPrevDir_Ghost = start;
    gPrevDir_Hunter = start;
    gPrevDir_Explorer = start;
    const GameConfRc conf = GetGameConf();
    gNextMinePos.x = RandomCard(FirstMineRow(conf.arenaHeight), LastMineRow(conf.arenaHeight));
    gNextMinePos.y = RandomCard(1, conf.arenaWidth);
}

void XKEndSimples(bool weWin) { GiveComment(weWin ? "Joepie, we won..." : "Merde, we lost..."); }

// Constant-initialised, so it is filled before any other module's start code.
TeamRc XKSimples = {ToStringAr("The XK Simples"),
                    // ORDER ObjectEn, player kinds EATER..EXPLORER
                    {XKSimpleEater, XKSimpleGhost, XKSimpleHunter, XKSimpleExplorer},
                    XKInitSimples,
                    XKEndSimples};

} // namespace XKSimplePl
