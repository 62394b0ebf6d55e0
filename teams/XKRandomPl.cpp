// The random team: the least a team must provide. Every player, whatever its
// kind, walks at random: never into a wall, never into a home cell of the
// other camp, and after its first step never straight back. It never puts
// walls, never lays mines and never looks at its view, which it frees.
//
// Each attempt at a direction costs one draw of the system's one random
// sequence, so the team's moves depend on every draw made before them.
#include "XKRandomPl.h"

namespace XKRandomPl {

using namespace ZOLTInterface;

namespace {

constexpr uint32_t MAX_ATTEMPTS = 19; // directions drawn before a step gives up
constexpr uint32_t COMMENT_THRESHOLD = 50; // the other camp's points before any comment

// Plans the step moveCtr from prop.pos, then the rest of the turn. prop is
// the behaviour call's own copy; its pos follows the planned steps.
MoveLL NewRandomMove(PropRc& prop, uint32_t moveCtr, DirEn prevDir) {
    DirEn dir = UP;
    bool found = false;
    for (uint32_t attempt = 0; attempt < MAX_ATTEMPTS && !found; attempt++) {
        dir = DirEn(RandomCard(0, 3));
        if (gDebugLevel > 0) WrDirEn(dir);
        if (IsWall(prop.pos, dir)) continue;
        if (ToOppositeHome(prop.camp, prop.pos, dir)) continue;
        if (moveCtr > 1 && dir == OppositeDir(prevDir)) continue;
        found = true;
    }
    if (!found) {
        if (gDebugLevel > 0) {
            WrPosRc(prop.pos);
            WrStr("XKMoveRandom: no way to go for player ");
            WrPl(prop);
            WrStr("...");
            WrLn();
            GiveComment("No way to go for me...");
        }
        return nullptr;
    }
    Move(prop.pos, dir);
    if (gDebugLevel > 0) {
        WrStr(" => ");
        WrPosRc(prop.pos);
    }
    MoveRc* link = new MoveRc{dir, false, UP, nullptr};
    if (moveCtr < prop.nbrMoves) link->next = NewRandomMove(prop, moveCtr + 1, dir);
    return link;
}

// A word on the score once the other camp has more than 50 points.
void Comment(CampEn ourCamp) {
    const uint32_t ourPoints = GetPoints(ourCamp);
    const uint32_t theirPoints = GetPoints(OppositeCamp(ourCamp));
    if (theirPoints <= COMMENT_THRESHOLD) return;
    if (theirPoints > 4 * ourPoints)
        GiveComment("Milliaar... what do we do wrong??");
    else if (theirPoints > 3 * ourPoints)
        GiveComment("This is going bad.. VERY BAD");
    else if (theirPoints > 2 * ourPoints)
        GiveComment("This is going bad..");
}

void DisposeView(ViewLL view) {
    if (view == nullptr) return;
    DisposeView(view->next);
    delete view;
}

} // namespace

uint8_t gDebugLevel = 0; // above 0: a trace of the choices

TeamRc XKRandoms = {
    ToStringAr("The XK Randoms"),
    {XKMoveRandom, XKMoveRandom, XKMoveRandom, XKMoveRandom}, // ORDER PL-KIND
    XKInitRandoms,
    XKEndRandoms,
};

MoveLL XKMoveRandom(PropRc prop, ViewLL view) {
    if (gDebugLevel > 0) {
        WrPosRc(prop.pos);
        WrLn();
    }
    Comment(prop.camp);
    const MoveLL moves = NewRandomMove(prop, 1, UP); // the first step has no way back to avoid
    DisposeView(view);
    return moves;
}

void XKInitRandoms(CampEn /*myCamp*/, StringAr /*opponantTeam*/) {}

void XKEndRandoms(bool /*weWin*/) {}

} // namespace XKRandomPl
