// A team module that tells what a team sees of the game's switches and of
// the turn counter: one line from its start procedure, one from its end.
// Its one eater stands still.
#include "ZOLTInterface.h"

namespace Reporter {

using namespace ZOLTInterface;

uint32_t gTurnsSeen = 0; // behaviour calls whose turn followed the one before
uint32_t gLastTurn = 0;

MoveLL Stand(PropRc, ViewLL view) {
    while (view != nullptr) {
        ViewLL next = view->next;
        delete view;
        view = next;
    }
    if (GetTurnNbr() == gLastTurn + 1) gTurnsSeen++;
    gLastTurn = GetTurnNbr();
    return nullptr;
}

void WrFlag(const char* name, bool value) {
    WrStr(name);
    WrStr(value ? " on" : " off");
}

void InitReporter(CampEn, StringAr) {
    const GameConfRc conf = GetGameConf();
    const GameModeRc mode = GetGameMode();
    WrStr("Reporter init: turn ");
    WrCard(GetTurnNbr(), 0);
    WrStr(", gameNbr ");
    WrCard(conf.gameNbr, 0);
    WrStr(", arena ");
    WrCard(conf.arenaHeight, 0);
    WrStr(" x ");
    WrCard(conf.arenaWidth, 0);
    WrFlag(", details", mode.showDetails);
    WrFlag(", text arena", mode.showArenaInTextMode);
    WrFlag(", full chaos", mode.fullChaos);
    WrFlag(", no window", mode.dontShowGUI);
    WrStr(", refresh ");
    WrReal(mode.GUI_RefreshInterval, 3, 0);
    WrLn();
}

void EndReporter(bool) {
    WrStr("Reporter end: turn ");
    WrCard(GetTurnNbr(), 0);
    WrStr(", turns seen one after another ");
    WrCard(gTurnsSeen, 0);
    WrLn();
}

TeamRc Reporters = {ToStringAr("The Reporters"), {Stand, nullptr, nullptr, nullptr}, InitReporter, EndReporter};

} // namespace Reporter

ZOLT_EXPORT_TEAM(Reporter::Reporters);
