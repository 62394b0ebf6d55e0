// Births at the start of each turn: a ghost per camp, an apple and a bonus.
//
// Each kind follows its own schedule. A birth is due at its birthTurn, or at
// once when none of the kind is left. The next birthTurn is set before the
// limits are checked, so a birth the limit prevents still moves the schedule
// on and is not made up later. Draws: the WHITE ghost's home column, the
// BLACK one's, then for apples the interval and the cell search, then the
// same for bonuses.
#include "ZOLTEngine.h"

namespace ZOLTEngine {

using namespace ZOLTInterface;

namespace {

void GhostBirth(const TeamsAr& teams, CampEn camp) {
    BirthRc& birth = gBirthOfGhosts[camp];
    if (!birth.do_) return;
    if (gNbrPl[camp][KindIndex(GHOST)] != 0 && birth.birthTurn != gTurnCtr) return;
    birth.birthTurn = gTurnCtr + birth.timer;
    if (gNbrPl[camp][KindIndex(GHOST)] < MAX_GHOSTS) {
        CreatePl(teams[camp].players[KindIndex(GHOST)], camp, GHOST, 0, 0);
        if (gMode.showDetails) {
            WrStr("Birth of ");
            WrCampEn(camp);
            WrStr("ghost, next turn: ");
            WrCard(birth.birthTurn, 0);
            WrLn();
        }
    } else if (gMode.showDetails) {
        WrStr("Maximal number of ");
        WrCampEn(camp);
        WrStr("Ghosts is reached!");
        WrLn();
    }
}

void ElBirth(ObjectEn el) {
    BirthRc& birth = gBirthOfEl[el];
    if (!birth.do_) return;
    if (gNbrEl[el] != 0 && birth.birthTurn != gTurnCtr) return;
    birth.birthTurn = gTurnCtr + StandardLib::RandomCard(1, 2 * birth.timer);
    if (gNbrEl[el] >= MAX_ELS) {
        if (gMode.showDetails) {
            WrStr("Maximal number of ");
            WrObjectEn(el);
            WrStr(" is reached!");
            WrLn();
        }
        return;
    }
    PosRc pos{1, 1};
    if (EmptyRandomPos(pos)) {
        PutElInArena(el, pos);
        if (gRecorder != nullptr) gRecorder->elementBorn(el, pos);
        if (gMode.showDetails) {
            WrPosRc(pos);
            WrStr("Birth of ");
            WrObjectEn(el);
            WrStr(", next turn: ");
            WrCard(birth.birthTurn, 0);
            WrLn();
        }
    } else { // printed whatever the switches: the arena has no room left
        WrStr("No birth of ");
        WrObjectEn(el);
        WrStr(" because no empty pos found, next turn: ");
        WrCard(birth.birthTurn, 0);
        WrLn();
    }
}

} // namespace

void BirthOfGhostsAndEls(const TeamsAr& teams) {
    GhostBirth(teams, WHITE);
    GhostBirth(teams, BLACK);
    ElBirth(APPLE);
    ElBirth(BONUS);
}

} // namespace ZOLTEngine
