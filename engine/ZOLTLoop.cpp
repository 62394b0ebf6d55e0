// One whole game: set-up, the teams' start procedures, 30 turns in which
// every player moves once, the statistics, the teams' end procedures.
//
// Turn order: in list order every WHITE player moves before every BLACK one,
// eater, ghosts (oldest first), hunter, explorer; a ghost born at the start
// of a turn moves in that turn. With fullChaos the players of a turn are
// drawn at random instead.
//
// Failures: the innermost catch that sees a failure reports it, sets gPlNow
// to none and passes it on, so this file's outermost catch reports only a
// failure that happened during a move outside team code, in the engine.
#include <cstring>
#include <string>

#include "Failure.h"
#include "ZOLTEngine.h"
#include "ZOLTDisplay.h"

namespace ZOLTEngine {

using namespace ZOLTInterface;

std::string TeamName(const TeamRc& team) { return std::string(team.name.s, strnlen(team.name.s, STRING_LENGTH)); }

namespace {

// The report of a failure that no inner catch reported during a move: the
// fault lies in the engine itself.
void WrEngineErrorReport() {
    WrStr("The ZOLTEngine has detected an error! ");
    WrStr(ZOLT_VERSION);
    WrLn();
    WrDashes(37);
    WrStr(" The error was NOT in your code, but in the ZOLT engine!! Signal this error to");
    WrLn();
    WrStr(gEngineMaintainerContact);
    WrStr(". Save your the files and send them to me, so I can");
    WrLn();
    WrStr("replay the game with the error and fix the bug! Also copy this message.");
    WrLn();
    WrLn();
    WrStr(" The error occured in turn ");
    WrCard(gTurnCtr, 0);
    WrStr(" during the move of ");
    WrPl(gPlNow->prop);
    WrLn();
    WrStr(" Dump of the all the properties of player:");
    WrLn();
    WrPropRc(gPlNow->prop);
    WrLn();
    WrLn();
    Failure::WrHeaderLine();
}

// Waits for a key at the engine's prompt and lets CheckKey handle it.
void WaitForKeyToContinue() {
    ZOLTDisplay::PutComment(ZOLTDisplay::MESSAGE_LINE, "Any key to continue or (q)uit");
    CheckKey(Console::RdKey(), false, true);
}

// One player's move: view, behaviour, moves. A ghost killed during its own
// moves leaves gPlNow none.
void PlayMove(const TeamNamesAr& teamNames) {
    PlRc* pl = gPlNow;
    if (gMode.fullChaos) pl->hasPlayed = true;
    if (gMode.showDetails && gMode.showPlByPl) {
        WrStr("<<<<< ");
        WrPl(pl->prop);
        WrStr(" at ");
        WrPosRc(pl->prop.pos);
        WrStr(">>>>>");
        WrLn();
    }
    pl->previousPos = pl->currentPos;
    pl->turn = gTurnCtr;
    gNbrMinePos = 0;
    gNbrMinePosPut = 0;
    if (gRecorder != nullptr) gRecorder->moveBegin(pl);
    const ViewLL view = CalculateView(pl->prop.pos, pl->prop.plType, pl->view);
    const MoveLL moves = CallPlBehaviour(pl->behaviourProc, pl->prop, view, teamNames);
    pl->prop.wasKilled = false;
    if (gMode.showPlByPl) {
        ZOLTDisplay::ShowViewOfPl();
        WaitForKeyToContinue();
        if (gMode.showArenaInTextMode) WrArena();
    }
    DoPlMoves(pl, moves);
    if (gRecorder != nullptr) gRecorder->moveEnd();
    if (gMode.showDetails && gPlNow != nullptr) WrPath(gPlNow);
}

void CheckEveryPlayerPlayed() {
    for (PlRc* pl = gPls; pl != nullptr; pl = pl->next) {
        if (!pl->hasPlayed) {
            WrStr("Error in fullChaos mode !!");
            WrLn();
            WrStr("A player was forgotten.");
            WrLn();
        }
        pl->hasPlayed = false;
    }
}

void PlayTurn(const TeamsAr& teams, const TeamNamesAr& teamNames) {
    gTurnCtr++;
    WrStr("TURN ");
    WrCard(gTurnCtr, 0);
    WrLn();
    if (gRecorder != nullptr) gRecorder->turnBegin();
    BirthOfGhostsAndEls(teams);
    ZOLTDisplay::updateInterface();
    for (gPlNow = GetNextPlayerToPlay(); gPlNow != nullptr; gPlNow = GetNextPlayerToPlay()) PlayMove(teamNames);
    if (gMode.fullChaos) CheckEveryPlayerPlayed();
    if (!gMode.showPlByPl) {
        if (gMode.pushEnterToContinue) {
            WaitForKeyToContinue();
            Console::RdLn();
        }
        if (gMode.showArenaInTextMode) WrArena();
    }
    if (gRecorder != nullptr) gRecorder->turnEnd();
    WrStr(teamNames[WHITE]);
    WrStr(" (WHITE) ");
    WrCard(gPoints[WHITE], 0);
    WrStr(" points against ");
    WrStr(teamNames[BLACK]);
    WrStr(" (BLACK) ");
    WrCard(gPoints[BLACK], 0);
    WrStr(" !!");
    WrLn();
    Console::Flush(); // a pipe or a file shows each turn as it ends
}

void PlayGame(GameConfRc conf, GameModeRc mode, const TeamsAr& teams) {
    Console::StartTeamOutput();
    WrStr("Start PlayZOLT");
    WrLn();
    gConf = conf;
    gMode = mode;
    InitialiseGameVariables();
    gGamesBegun++;
    TeamNamesAr teamNames;
    teamNames[WHITE] = teams[WHITE].name;
    teamNames[BLACK] = teams[BLACK].name;
    gTeamNames[WHITE] = teamNames[WHITE];
    gTeamNames[BLACK] = teamNames[BLACK];
    if (gRecorder != nullptr) gRecorder->gameBegin();
    CreateArena();
    InitialiseEls(teams);
    CreatePls(teams);
    CallInitTeamProc(teams, WHITE);
    CallInitTeamProc(teams, BLACK);
    WrStr("Finished Initialisation");
    WrLn();
    if (gMode.showArenaInTextMode) WrArena();
    if (!gMode.dontShowGUI) OpenWindow(teamNames);
    ZOLTDisplay::updateInterface();
    ZOLTDisplay::PutComment(ZOLTDisplay::MESSAGE_LINE, "Press (p)ause, (q)uit or e,L,d,s,+,-,i");

    do {
        PlayTurn(teams, teamNames);
    } while (gTurnCtr != NBR_TURNS);

    WrLn();
    WrStatistics(teamNames);
    CallEndTeamProc(teams, WHITE);
    CallEndTeamProc(teams, BLACK);
    if (gRecorder != nullptr) gRecorder->gameEnd();
    DisposePls(gPls);
    gPls = nullptr;
    if (!gMode.dontPushEnterToFinish) {
        ZOLTDisplay::PutComment(ZOLTDisplay::MESSAGE_LINE, "Any key to finish game");
        Console::RdKey();
        Console::RdLn();
    }
}

} // namespace

void OpenWindow(const TeamNamesAr& teamNames) {
    if (gInitGUI) {
        ZOLTDisplay::setupInterface(teamNames);
        return;
    }
    if (!ZOLTDisplay::initInterface(teamNames)) {
        WrStr("Could not open a graphical display for the game :-(");
        WrLn();
        WrStr("Please signal any bugs concerning the GUI to ");
        WrStr(gDisplayMaintainerContact);
        WrLn();
        WrLn();
        WrStr("Check whether you have the latest version of the game engine.");
        WrLn();
        WrStr("We fix bugs as we go");
        WrLn();
        WrLn();
    }
    gInitGUI = true;
}

void PlayZOLT(GameConfRc conf, GameModeRc mode, const TeamsAr& teams) {
    try {
        // A memory fault in the engine itself becomes a failure too, so that it
        // gets the engine-error report naming the player whose move it was.
        auto game = [&] { PlayGame(conf, mode, teams); };
        Failure::SetTeamReport(WrTeamFaultReport);
        Failure::StartTeamClocks(); // each team's time for the game is its own, game by game
        Failure::Guarded(game, false, "the engine");
    } catch (...) {
        Failure::Error failure = Failure::Current();
        if (gRecorder != nullptr) gRecorder->failure(failure.blamedCamp, failure.what());
        if (gPlNow != nullptr) {
            WrEngineErrorReport();
            failure.headerPrinted = true;
            gPlNow = nullptr;
        }
        throw failure;
    }
}

PlRc* GetNextPlayerToPlay() {
    if (!gMode.fullChaos) {
        // Players join the list only between turns and no player's turn goes
        // back, so every player before the one that has just moved has moved
        // too: the search goes on after it.
        PlRc* next = gPlNow != nullptr && gPlNow->turn == gTurnCtr ? gPlNow->next : gPls;
        while (next != nullptr && next->turn == gTurnCtr) next = next->next;
        // Each camp's comment line is cleared before its first player moves.
        if (gPlNow == nullptr)
            ZOLTDisplay::PutComment(ZOLTDisplay::WHITE_COMMENT_LINE, " ");
        else if (next != nullptr && next->prop.camp != gPlNow->prop.camp)
            ZOLTDisplay::PutComment(ZOLTDisplay::BLACK_COMMENT_LINE, " ");
        return next;
    }
    uint32_t nbrWaiting = 0;
    for (PlRc* pl = gPls; pl != nullptr; pl = pl->next)
        if (!pl->hasPlayed) nbrWaiting++;
    if (nbrWaiting == 0) return nullptr;
    uint32_t r = StandardLib::RandomCard(1, nbrWaiting);
    for (PlRc* pl = gPls;; pl = pl->next)
        if (!pl->hasPlayed && --r == 0) return pl;
}

namespace {

// Runs a team's start or end procedure under the guard, blamed on its camp.
// A failure gets the report of that procedure (`what`: "init" or "end") and
// goes on up with its header printed.
template <class F>
void CallTeamProc(const TeamsAr& teams, CampEn camp, Failure::PhaseEn phase, const char* what, F& call) {
    try {
        Failure::BlameTeam(camp, phase);
        Failure::Guarded(call, true);
        Failure::BlameEngine();
    } catch (...) {
        Failure::Error failure = Failure::Current(); // blamed on camp, the note's
        Failure::BlameEngine();
        WrTeamProcReport(what, teams[camp].name);
        gPlNow = nullptr;
        failure.headerPrinted = true;
        throw failure;
    }
}

} // namespace

void CallInitTeamProc(const TeamsAr& teams, CampEn camp) {
    const TeamRc& team = teams[camp];
    const StringAr opponantTeam = teams[OppositeCamp(camp)].name;
    auto call = [&team, camp, opponantTeam] {
        if (team.initTeam == nullptr) Failure::Raise("empty procedure called: initTeam of " + TeamName(team));
        team.initTeam(camp, opponantTeam);
    };
    CallTeamProc(teams, camp, Failure::IN_INIT_TEAM, "init", call);
}

void CallEndTeamProc(const TeamsAr& teams, CampEn camp) {
    const TeamRc& team = teams[camp];
    const bool weWin = camp == gStatistics.winnerCamp;
    auto call = [&team, weWin] {
        if (team.endTeam == nullptr) Failure::Raise("empty procedure called: endTeam of " + TeamName(team));
        team.endTeam(weWin);
    };
    CallTeamProc(teams, camp, Failure::IN_END_TEAM, "end", call);
}

} // namespace ZOLTEngine
