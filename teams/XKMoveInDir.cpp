// XKMoveInDir: the weighted-direction team.
//
// Every step of a turn is chosen by scoring the four directions afresh from
// the player's planned position:
//  - each counted view entry adds weight x nbrMoves / distance to the one or
//    two directions that lead towards it (a negative weight repels);
//  - the way straight back gets -50, and one step in ten on average gives a
//    random direction +100;
//  - the best allowed direction strictly above -100 wins; an exact tie is
//    decided by a coin from RandomCard, so a tie costs exactly one draw.
// All scores are 32-bit reals rounded at every product, quotient and sum, so
// the comparisons (the -100 threshold, ties) come out the same on every
// build. The team keeps no state between behaviour calls.
//
// A standalone teaching sample, like the simple team: this file and its
// header use the team interface only, and the view helpers that it shares
// with the simple team (XKPlayerCells.h: which cells hold a player).
#include "XKMoveInDir.h"
#include "XKPlayerCells.h"

namespace XKMoveInDir {

using namespace ZOLTInterface;
using XKPlayerCells::SamePos;

uint8_t gDebugLevel = 0; // traces at 2, 4, 6 and 8

namespace {

float gDirPoints[NBR_DIRS]; // ORDER DirEn; the scores of the step being planned

XKPlayerCells::PlCellsRc gPlCells; // where the view of the present call shows a player

constexpr uint8_t TARGET_TRACE_LEVEL = 2;
constexpr uint8_t TARGET_LIST_LEVEL = 4;
constexpr uint8_t STEP_TRACE_LEVEL = 6;
constexpr uint8_t POINTS_TRACE_LEVEL = 8;

constexpr float TOO_DANGEROUS = -100.0f; // a direction at or below it never competes
constexpr float TURN_BACK_POINTS = -50.0f;
constexpr float RANDOM_BONUS_POINTS = 100.0f;

// Called for each counted view entry of its kind; may mark the entry.
using StrategyProc = void (*)(PropRc prop, ViewRc& viewRc, int32_t weight);
// Called once per planned step, after the view entries.
using StrategyEachMoveProc = void (*)(PropRc prop);

struct StrategyRc {
    StrategyProc strategyProc; // none: the kind is ignored
    const char* name; // how the traces name the strategy, "Catch " ... "Spread from "
    int32_t weight; // negative repels
    bool doIfOpponant; // player kinds: TRUE the other camp, FALSE the own camp
};
using StrategyAr = StrategyRc[NBR_OBJECTS]; // ORDER ObjectEn

// onePoint x weight / x, with x = 0 counting as 1.
float Calc_Points(float x, float weight, float onePoint) {
    const float product = onePoint * weight;
    const float divisor = x == 0.0f ? 1.0f : x;
    return product / divisor;
}

void AddPoints(DirEn dir, float points) {
    if (gDebugLevel >= POINTS_TRACE_LEVEL) {
        WrDirEn(dir);
        WrInt(int32_t(points), 0);
        WrStr(", ");
    }
    gDirPoints[dir] = gDirPoints[dir] + points;
}

// Gives the points of a target to the column direction and the row direction
// that lead towards it; a target on the player's own cell gives none.
inline void AddWeightPos(PosRc plPos, PosRc targetPos, int32_t weight, int32_t onePoint) {
    const uint32_t d = CalculateDistance(plPos, targetPos);
    const float points = Calc_Points(float(d), float(weight), float(onePoint));
    if (plPos.y != targetPos.y) AddPoints(plPos.y < targetPos.y ? RIGHT : LEFT, points);
    if (plPos.x != targetPos.x) AddPoints(plPos.x < targetPos.x ? DOWN : UP, points);
}

void WrStrategyTrace(const ViewRc& viewRc) {
    if (gDebugLevel < POINTS_TRACE_LEVEL) return;
    WrObjectEn(viewRc.what);
    WrStr(" @ ");
    WrPosRc(viewRc.pos);
    WrStr(": ");
}

// Once the plan reaches the target, it leaves the scoring for the rest of
// the turn.
void Catch(PropRc prop, ViewRc& viewRc, int32_t weight) {
    WrStrategyTrace(viewRc);
    if (SamePos(viewRc.pos, prop.pos)) {
        viewRc.what = NO_EL;
        return;
    }
    AddWeightPos(prop.pos, viewRc.pos, weight, int32_t(prop.nbrMoves));
}

// Run from, protect, spread from: the weight's sign tells them apart; the
// table's name column tells them apart in the traces.
void Weigh(PropRc prop, ViewRc& viewRc, int32_t weight) {
    WrStrategyTrace(viewRc);
    AddWeightPos(prop.pos, viewRc.pos, weight, int32_t(prop.nbrMoves));
}

// An eater with two apples or more is drawn to both of its home cells,
// the more the more it carries.
void EaterDoEachMove(PropRc prop) {
    if (prop.nbrApples < 2) return;
    const float apples = float(prop.nbrApples);
    const float tenfold = apples * 10.0f;
    const int32_t weight = int32_t(tenfold * apples);
    const GameConfRc conf = GetGameConf();
    const uint32_t homeRow = prop.camp == WHITE ? 1 : conf.arenaHeight;
    if (gDebugLevel >= POINTS_TRACE_LEVEL) {
        WrStr(" HOME ");
        WrStr(": ");
    }
    AddWeightPos(prop.pos, PosRc{homeRow, 1}, weight, int32_t(prop.nbrMoves));
    AddWeightPos(prop.pos, PosRc{homeRow, conf.arenaWidth}, weight, int32_t(prop.nbrMoves));
}

// Strategy tables, one per kind. Columns: strategyProc, name, weight, doIfOpponant
// (read for player kinds only).

// ORDER ObjectEn
const StrategyAr EATER_STRATEGIES = {
    {nullptr, nullptr, 0, false}, // NO_EL
    {Catch, "Catch ", 10, false}, // APPLE: seek apples
    {nullptr, nullptr, 0, false}, // BONUS
    {nullptr, nullptr, 0, false}, // MINE
    {nullptr, nullptr, 0, false}, // EATER
    {Weigh, "Run from ", -100, true}, // GHOST: shun opposing ghosts
    {nullptr, nullptr, 0, false}, // HUNTER
    {nullptr, nullptr, 0, false}, // EXPLORER
};

// ORDER ObjectEn
const StrategyAr GHOST_STRATEGIES = {
    {nullptr, nullptr, 0, false}, // NO_EL
    {nullptr, nullptr, 0, false}, // APPLE
    {nullptr, nullptr, 0, false}, // BONUS
    {nullptr, nullptr, 0, false}, // MINE
    {Catch, "Catch ", 50, true}, // EATER: chase opposing eaters
    {Weigh, "Spread from ", -30, false}, // GHOST: keep away from own ghosts
    {Weigh, "Run from ", -100, true}, // HUNTER: shun opposing hunters
    {Catch, "Catch ", 50, true}, // EXPLORER: chase opposing explorers
};

// ORDER ObjectEn
const StrategyAr HUNTER_STRATEGIES = {
    {nullptr, nullptr, 0, false}, // NO_EL
    {nullptr, nullptr, 0, false}, // APPLE
    {nullptr, nullptr, 0, false}, // BONUS
    {nullptr, nullptr, 0, false}, // MINE
    {Weigh, "Protect ", 20, false}, // EATER: keep near own eaters
    {Catch, "Catch ", 50, true}, // GHOST: chase opposing ghosts
    {nullptr, nullptr, 0, false}, // HUNTER
    {nullptr, nullptr, 0, false}, // EXPLORER
};

// ORDER ObjectEn
const StrategyAr EXPLORER_STRATEGIES = {
    {nullptr, nullptr, 0, false}, // NO_EL
    {nullptr, nullptr, 0, false}, // APPLE
    {Catch, "Catch ", 10, false}, // BONUS: seek bonuses
    {nullptr, nullptr, 0, false}, // MINE
    {nullptr, nullptr, 0, false}, // EATER
    {Weigh, "Run from ", -100, true}, // GHOST: shun opposing ghosts
    {nullptr, nullptr, 0, false}, // HUNTER
    {nullptr, nullptr, 0, false}, // EXPLORER
};

static_assert(sizeof(EATER_STRATEGIES) / sizeof(StrategyRc) == NBR_OBJECTS, "one row per ObjectEn");
static_assert(sizeof(GHOST_STRATEGIES) / sizeof(StrategyRc) == NBR_OBJECTS, "one row per ObjectEn");
static_assert(sizeof(HUNTER_STRATEGIES) / sizeof(StrategyRc) == NBR_OBJECTS, "one row per ObjectEn");
static_assert(sizeof(EXPLORER_STRATEGIES) / sizeof(StrategyRc) == NBR_OBJECTS, "one row per ObjectEn");
static_assert(sizeof(gDirPoints) / sizeof(gDirPoints[0]) == NBR_DIRS, "one score per DirEn");

// Does a view entry take part in the scoring: its kind has a strategy, and
// it is an element or a player of the camp the strategy asks for.
bool Counts(const StrategyAr& strategies, const ViewRc& entry, PropRc prop) {
    const StrategyRc& strategy = strategies[entry.what];
    if (strategy.strategyProc == nullptr) return false;
    if (entry.what <= MINE) return true;
    if (strategy.doIfOpponant) return entry.camp == OppositeCamp(prop.camp);
    return entry.camp == prop.camp;
}

// The allowed direction with the most points above the danger line; a tie
// with the best so far takes the later direction on a coin toss.
bool GetBestDir(PropRc prop, ViewLL view, DirEn& bestDir) {
    if (gDebugLevel >= POINTS_TRACE_LEVEL) WrStr("=> ");
    bool found = false;
    float bestPoints = 0.0f;
    for (uint32_t d = UP; d <= LEFT; d++) {
        const DirEn dir = DirEn(d);
        if (IsWall(prop.pos, dir)) continue;
        if (ToOppositeHome(prop.camp, prop.pos, dir)) continue;
        if (XKPlayerCells::Is_Pl_In_View(gPlCells, prop.pos, dir, view, prop)) continue;
        const float points = gDirPoints[dir];
        if (gDebugLevel >= STEP_TRACE_LEVEL) {
            WrDirEn(dir);
            WrInt(int32_t(points), 0);
            WrStr(",");
        }
        if (!(points > TOO_DANGEROUS)) continue;
        if (!found || points > bestPoints) {
            found = true;
            bestDir = dir;
            bestPoints = points;
        } else if (points == bestPoints && RandomCard(0, 1) == 1) {
            bestDir = dir;
        }
    }
    return found;
}

void WrTarget(const ViewRc& view, const StrategyRc& strategy) {
    WrStr(strategy.name != nullptr ? strategy.name : "unknown strategy ");
    WrObjectEn(view.what);
    WrStr(" @ ");
    WrPosRc(view.pos);
}

// One line per behaviour call: the strongest target, or every counted one.
void Show_Targets(PropRc prop, ViewLL view, const StrategyAr& strategies) {
    const GameModeRc mode = GetGameMode();
    if (!(mode.showDetails && mode.showPlByPl)) {
        WrPl(prop);
        WrStr(": ");
    }
    if (gDebugLevel < TARGET_LIST_LEVEL) {
        const ViewRc* main = nullptr;
        float mainPoints = 0.0f;
        for (ViewLL entry = view; entry != nullptr; entry = entry->next) {
            if (!Counts(strategies, *entry, prop)) continue;
            const uint32_t d = CalculateDistance(prop.pos, entry->pos);
            const float points = Calc_Points(float(d), float(strategies[entry->what].weight), float(prop.nbrMoves));
            const float size = points < 0.0f ? -points : points;
            const float mainSize = mainPoints < 0.0f ? -mainPoints : mainPoints;
            if (main == nullptr || size > mainSize) {
                main = entry;
                mainPoints = points;
            }
        }
        if (main != nullptr) {
            WrStr("Main target in view: ");
            WrTarget(*main, strategies[main->what]);
            WrStr("(");
            WrInt(int32_t(mainPoints), 0);
            WrStr(" points)");
        } else {
            WrStr("No targets in view: player will move randomly...");
        }
    } else {
        WrStr("Targets in view: ");
        for (ViewLL entry = view; entry != nullptr; entry = entry->next) {
            if (!Counts(strategies, *entry, prop)) continue;
            WrTarget(*entry, strategies[entry->what]);
            WrStr("; ");
        }
    }
    WrLn();
}

// Frees a view list, the rest of the list first.
void DisposeView(ViewLL view) {
    if (view == nullptr) return;
    DisposeView(view->next);
    delete view;
}

// Plans the turn step by step from prop.pos (a private copy that follows the
// plan), then frees the view. Caught entries are marked NO_EL in the view.
MoveLL XKMoveDirPoints(PropRc prop, ViewLL view, const StrategyAr& strategies, StrategyEachMoveProc strategyEachMove) {
    MoveLL list = nullptr;
    MoveLL last = nullptr;
    // Appends after the last link, kept at hand.
    auto Add_Move_To_LL = [&list, &last](DirEn dir) {
        MoveLL link = new MoveRc{dir, false, UP, nullptr};
        if (last == nullptr) {
            list = link;
        } else {
            last->next = link;
        }
        last = link;
    };

    if (gDebugLevel >= TARGET_TRACE_LEVEL) Show_Targets(prop, view, strategies);
    XKPlayerCells::FindPlCells(gPlCells, view); // caught entries drop out of the view, never in
    DirEn best = UP;
    for (uint32_t moveCtr = 1;; moveCtr++) {
        if (gDebugLevel >= STEP_TRACE_LEVEL) {
            WrCard(moveCtr, 2);
            WrStr(": ");
        }
        for (float& points : gDirPoints) points = 0.0f;
        for (ViewLL entry = view; entry != nullptr; entry = entry->next) {
            if (Counts(strategies, *entry, prop)) {
                const StrategyRc& strategy = strategies[entry->what];
                strategy.strategyProc(prop, *entry, strategy.weight);
            }
        }
        if (strategyEachMove != nullptr) strategyEachMove(prop);
        if (moveCtr > 1) {
            if (gDebugLevel >= POINTS_TRACE_LEVEL) WrStr("opp dir: ");
            AddPoints(OppositeDir(best), TURN_BACK_POINTS);
        }
        if (RandomCard(1, 10) == 1) {
            if (gDebugLevel >= POINTS_TRACE_LEVEL) WrStr("random: ");
            const DirEn randomDir = DirEn(RandomCard(0, 3));
            AddPoints(randomDir, RANDOM_BONUS_POINTS);
        }
        const bool found = GetBestDir(prop, view, best);
        if (found) {
            Add_Move_To_LL(best);
            Move(prop.pos, best);
            if (gDebugLevel >= STEP_TRACE_LEVEL) {
                WrStr(" => ");
                WrDirEn(best);
                WrLn();
            }
        } else if (gDebugLevel >= STEP_TRACE_LEVEL) {
            WrStr(" => no dir found or too dangerous");
            WrLn();
        }
        if (!found || moveCtr >= prop.nbrMoves) break;
    }
    DisposeView(view);
    return list;
}

} // namespace

MoveLL XKEaterMoveInDir(PropRc prop, ViewLL view) {
    return XKMoveDirPoints(prop, view, EATER_STRATEGIES, EaterDoEachMove);
}

MoveLL XKGhostMoveInDir(PropRc prop, ViewLL view) { return XKMoveDirPoints(prop, view, GHOST_STRATEGIES, nullptr); }

MoveLL XKHunterMoveInDir(PropRc prop, ViewLL view) { return XKMoveDirPoints(prop, view, HUNTER_STRATEGIES, nullptr); }

MoveLL XKExplorerMoveInDir(PropRc prop, ViewLL view) {
    return XKMoveDirPoints(prop, view, EXPLORER_STRATEGIES, nullptr);
}

void XKInitMoveInDirs(CampEn /*myCamp*/, StringAr /*opponantTeam*/) {}

void XKEndMoveInDirs(bool /*weWin*/) {}

// Constant-initialised, so it is filled before any other module's start code.
TeamRc XKMoveInDirs = {ToStringAr("XKMoveInDirs"),
                       // ORDER ObjectEn, player kinds EATER..EXPLORER
                       {XKEaterMoveInDir, XKGhostMoveInDir, XKHunterMoveInDir, XKExplorerMoveInDir},
                       XKInitMoveInDirs,
                       XKEndMoveInDirs};

} // namespace XKMoveInDir
