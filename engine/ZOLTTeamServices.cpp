// Team services: what a team may read of the game (configuration, switches,
// turn, points), its comments, and its explorer's requests for where mines
// should go.
//
// The services may be called from a team's start or end procedure too, when
// no player's turn is in progress (gPlNow is none); they must not fail then.
// Misuse prints an "ERROR for " line and the game goes on.
#include <string>

#include "Failure.h"
#include "ZOLTDisplay.h"

namespace ZOLTInterface {

using ZOLTEngine::gConf;
using ZOLTEngine::gMinePos;
using ZOLTEngine::gMode;
using ZOLTEngine::gNbrMinePos;
using ZOLTEngine::gPlNow;
using ZOLTEngine::gPoints;
using ZOLTEngine::MAX_MINE_REQUESTS;

namespace {

// Starts a PutMine error line: "ERROR for ", the player of the present turn
// (or a stand-in outside a turn) and the service's name.
void WrPutMineError() {
    WrErrorFor();
    WrStr("calling PutMine(): ");
}

} // namespace

GameConfRc GetGameConf() { return gConf; }

GameModeRc GetGameMode() { return gMode; }

uint32_t GetTurnNbr() { return ZOLTEngine::gTurnCtr; }

uint32_t GetPoints(CampEn camp) {
    if (camp >= NBR_CAMPS)
        Failure::Raise("index out of bounds: GetPoints of camp value " + std::to_string(uint32_t(camp)));
    return gPoints[camp];
}

void GiveComment(const char* comment) {
    if (comment == nullptr) Failure::Raise("empty pointer followed: GiveComment without a text");
    if (ZOLTEngine::gRecorder != nullptr)
        ZOLTEngine::gRecorder->comment(gPlNow != nullptr ? int32_t(gPlNow->prop.camp) : Failure::gBlame->camp, comment);
    if (gMode.dontShowGUI) {
        if (gPlNow != nullptr) {
            WrCampEn(gPlNow->prop.camp);
            WrStr(" says ");
        }
        WrStr(comment);
        WrLn();
    } else if (gPlNow != nullptr) {
        ZOLTDisplay::PutComment(uint32_t(gPlNow->prop.camp), comment); // line 0 WHITE, 1 BLACK
    }
    // With the window in use and no turn in progress there is no camp's line to show it on.
}

// Records a request only; the explorer's bonuses use them in order (TakeBonus).
void PutMine(PosRc pos) {
    if (gPlNow == nullptr || gPlNow->prop.plType != EXPLORER) {
        WrPutMineError();
        WrStr("player is not an EXPLORER!");
        WrLn();
        return;
    }
    if (!IsInArena(pos)) {
        WrPutMineError();
        WrStr("pos (");
        WrPosRc(pos);
        WrStr(") not in arena!");
        WrLn();
        return;
    }
    if (gNbrMinePos < MAX_MINE_REQUESTS) {
        gNbrMinePos++;
        gMinePos[gNbrMinePos] = pos;
        return;
    }
    WrPutMineError();
    WrStr("call it maximal NBR_MOVES_EXPLORER times!");
    WrLn();
}

} // namespace ZOLTInterface
