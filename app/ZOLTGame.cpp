// One game for a program of one's own: the teams found by name, the console
// and the display set for the game and given back, the result read from the
// engine into a record.
#include "ZOLTGame.h"

#include "Console.h"
#include "Failure.h"
#include "StandardLib.h"
#include "ZOLTDisplay.h"
#include "ZOLTEngine.h"
#include "ZOLTGui.h"
#include "ZOLTModules.h"
#include "ZOLTProtocolTeams.h"
#include "ZOLTSandbox.h"
#include "ZOLTTeams.h"

namespace ZOLTGame {

using namespace ZOLTInterface;

namespace {

std::string NameOf(const StringAr& name) {
    size_t length = 0;
    while (length < STRING_LENGTH && name.s[length] != '\0') length++;
    return std::string(name.s, length);
}

// ---- Who moves: an observer of the game that keeps the moving player --------

bool gInMove = false;
PropRc gMover{};

// The recorder that was on when Play began (a replay's): the observer passes
// every call on to it, so that a game played here can be recorded.
const ZOLTEngine::RecorderRc* gOuterRecorder = nullptr;

template <auto MEMBER, typename Proc> struct Forward;
template <auto MEMBER, typename... Args> struct Forward<MEMBER, void (*)(Args...)> {
    static void Call(Args... args) {
        if (gOuterRecorder != nullptr) (gOuterRecorder->*MEMBER)(args...);
    }
};

void OnMoveBegin(const ZOLTEngine::PlRc* pl) {
    gInMove = true;
    gMover = pl->prop;
    if (gOuterRecorder != nullptr) gOuterRecorder->moveBegin(pl);
}
void OnMoveEnd() {
    gInMove = false;
    if (gOuterRecorder != nullptr) gOuterRecorder->moveEnd();
}

#define ZOLT_FORWARD(NAME) r.NAME = Forward<&R::NAME, decltype(R::NAME)>::Call
ZOLTEngine::RecorderRc MoverObserver() {
    using R = ZOLTEngine::RecorderRc;
    R r{};
    ZOLT_FORWARD(gameBegin);
    ZOLT_FORWARD(plCreated);
    ZOLT_FORWARD(cellChanged);
    ZOLT_FORWARD(turnBegin);
    ZOLT_FORWARD(elementBorn);
    r.moveBegin = OnMoveBegin;
    ZOLT_FORWARD(step);
    ZOLT_FORWARD(appleTaken);
    ZOLT_FORWARD(applesHome);
    ZOLT_FORWARD(bonusTaken);
    ZOLT_FORWARD(mineLaid);
    ZOLT_FORWARD(mineNotLaid);
    ZOLT_FORWARD(kill);
    ZOLT_FORWARD(jumpHome);
    ZOLT_FORWARD(applesScattered);
    ZOLT_FORWARD(appleLanded);
    ZOLT_FORWARD(mineExploded);
    ZOLT_FORWARD(wallsGiven);
    ZOLT_FORWARD(wallRefused);
    ZOLT_FORWARD(wall);
    ZOLT_FORWARD(noRandomWall);
    ZOLT_FORWARD(comment);
    r.moveEnd = OnMoveEnd;
    ZOLT_FORWARD(turnEnd);
    ZOLT_FORWARD(gameEnd);
    ZOLT_FORWARD(failure);
    ZOLT_FORWARD(quit);
    return r;
}
#undef ZOLT_FORWARD
const ZOLTEngine::RecorderRc MOVER_OBSERVER = MoverObserver();

// What Play changes of the program's state, given back when it returns.
struct SavedStateRc {
    Console::OutputEn output = Console::GetOutput();
    Console::KeyInputEn keyInput = Console::GetKeyInput();
    uint32_t seed = StandardLib::GetSeed();
    bool pseudoRandom = StandardLib::gPseudoRandom;
    const ZOLTDisplay::ServiceRc& display = ZOLTDisplay::InUse();
    const ZOLTEngine::RecorderRc* recorder = ZOLTEngine::gRecorder;

    ~SavedStateRc() {
        Console::Flush();
        Console::SetOutput(output);
        Console::SetKeyInput(keyInput);
        StandardLib::SetSeed(seed);
        StandardLib::gPseudoRandom = pseudoRandom;
        ZOLTDisplay::Use(display);
        ZOLTEngine::gRecorder = recorder;
    }
};

} // namespace

TeamKindEn TeamKindOf(const std::string& name) {
    if (ZOLTProtocolTeams::IsProtocolTeam(name)) return COMMAND;
    return ZOLTModules::IsModulePath(name) ? MODULE : BUILT_IN;
}

const TeamRc* FindTeam(const std::string& name, std::string& error) {
    const bool isolated = ZOLTSandbox::Enabled();
    const TeamKindEn kind = TeamKindOf(name);
    if (kind == COMMAND)
        return isolated ? ZOLTSandbox::FindIsolatedTeam(name, error) : ZOLTProtocolTeams::FindProtocolTeam(name, error);
    if (kind == MODULE)
        return isolated ? ZOLTSandbox::FindIsolatedTeam(name, error) : ZOLTModules::LoadTeamModule(name, error);
    const TeamRc* team = ZOLTTeams::FindTeam(name);
    if (team == nullptr)
        error = "unknown team '" + name + "' (known: " + ZOLTTeams::KnownTeams() +
                "; a team module's path holds a '/' or ends in .so; exec:COMMAND is a team program)";
    if (team != nullptr && isolated) return ZOLTSandbox::FindIsolatedTeam(name, error);
    return team;
}

ResultRc Play(const GameRc& game) {
    ResultRc result;
    const TeamRc* teams[NBR_CAMPS] = {game.whiteTeam, game.blackTeam};
    const std::string* names[NBR_CAMPS] = {&game.white, &game.black};
    for (uint32_t camp = 0; camp < NBR_CAMPS; camp++) {
        if (teams[camp] == nullptr) teams[camp] = FindTeam(*names[camp], result.error);
        if (teams[camp] == nullptr) return result; // REFUSED
        result.camps[camp].team = NameOf(teams[camp]->name);
    }

    const SavedStateRc saved;
    Console::SetOutput(game.output ? (saved.output == Console::TO_NOWHERE ? Console::TO_STDOUT : saved.output)
                                   : Console::TO_NOWHERE);
    Console::SetKeyInput(game.window ? Console::KEYS_FROM_STDIN : Console::KEYS_FROM_QUEUE_ONLY);
    ZOLTDisplay::Use(game.window ? ZOLTGui::WindowForm() : ZOLTDisplay::ConsoleForm());
    gOuterRecorder = saved.recorder;
    ZOLTEngine::gRecorder = &MOVER_OBSERVER;
    gInMove = false;

    GameModeRc mode{};
    mode.dontShowGUI = !game.window;
    mode.dontPushEnterToFinish = true;
    mode.showDetails = game.details;
    mode.GUI_RefreshInterval = game.window ? game.refresh : 0.0f;
    try {
        if (!PlayZOLT(game.conf, mode, *teams[WHITE], *teams[BLACK])) {
            // Refused: the checked entry says why again, into a capture.
            Console::Flush();
            Console::SetOutput(Console::TO_CAPTURE);
            Console::TakeCaptured();
            PlayZOLT(game.conf, mode, *teams[WHITE], *teams[BLACK]);
            result.error = Console::TakeCaptured();
            return result; // REFUSED
        }
    } catch (...) {
        const Failure::Error failure = Failure::Current();
        if (game.output && !failure.headerPrinted) Failure::WrHeaderLine();
        if (game.output) {
            Console::WrStr(failure.what());
            Console::WrLn();
        }
        result.outcome = FAILED;
        result.failure.camp = failure.blamedCamp;
        result.failure.description = failure.what();
        if (gInMove && gMover.camp == failure.blamedCamp) {
            result.failure.inMove = true;
            result.failure.plType = gMover.plType;
            result.failure.id = gMover.id;
        }
        if (failure.blamedCamp == WHITE || failure.blamedCamp == BLACK) {
            result.hasWinner = true;
            result.winner = OppositeCamp(CampEn(failure.blamedCamp));
        }
    }
    for (uint32_t camp = 0; camp < NBR_CAMPS; camp++) {
        result.camps[camp].points = ZOLTEngine::gPoints[camp];
        for (uint32_t slot = 0; slot < NBR_OBJECTS; slot++)
            result.camps[camp].pointsScored[slot] = ZOLTEngine::gStatistics.pointsScored[camp][slot];
    }
    if (result.outcome == FAILED) return result;
    result.outcome = PLAYED;
    result.hasWinner = true;
    result.winner = ZOLTEngine::gStatistics.winnerCamp;
    return result;
}

} // namespace ZOLTGame
