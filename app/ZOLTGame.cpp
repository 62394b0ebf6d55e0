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

template <typename Proc> struct Ignore;
template <typename... Args> struct Ignore<void (*)(Args...)> {
    static void Call(Args...) {}
};

void OnMoveBegin(const ZOLTEngine::PlRc* pl) {
    gInMove = true;
    gMover = pl->prop;
}
void OnMoveEnd() { gInMove = false; }

ZOLTEngine::RecorderRc MoverObserver() {
    using R = ZOLTEngine::RecorderRc;
    R r{};
    r.gameBegin = Ignore<decltype(R::gameBegin)>::Call;
    r.plCreated = Ignore<decltype(R::plCreated)>::Call;
    r.cellChanged = Ignore<decltype(R::cellChanged)>::Call;
    r.turnBegin = Ignore<decltype(R::turnBegin)>::Call;
    r.elementBorn = Ignore<decltype(R::elementBorn)>::Call;
    r.moveBegin = OnMoveBegin;
    r.step = Ignore<decltype(R::step)>::Call;
    r.appleTaken = Ignore<decltype(R::appleTaken)>::Call;
    r.applesHome = Ignore<decltype(R::applesHome)>::Call;
    r.bonusTaken = Ignore<decltype(R::bonusTaken)>::Call;
    r.mineLaid = Ignore<decltype(R::mineLaid)>::Call;
    r.mineNotLaid = Ignore<decltype(R::mineNotLaid)>::Call;
    r.kill = Ignore<decltype(R::kill)>::Call;
    r.jumpHome = Ignore<decltype(R::jumpHome)>::Call;
    r.applesScattered = Ignore<decltype(R::applesScattered)>::Call;
    r.appleLanded = Ignore<decltype(R::appleLanded)>::Call;
    r.mineExploded = Ignore<decltype(R::mineExploded)>::Call;
    r.wallsGiven = Ignore<decltype(R::wallsGiven)>::Call;
    r.wallRefused = Ignore<decltype(R::wallRefused)>::Call;
    r.wall = Ignore<decltype(R::wall)>::Call;
    r.noRandomWall = Ignore<decltype(R::noRandomWall)>::Call;
    r.comment = Ignore<decltype(R::comment)>::Call;
    r.moveEnd = OnMoveEnd;
    r.turnEnd = Ignore<decltype(R::turnEnd)>::Call;
    r.gameEnd = Ignore<decltype(R::gameEnd)>::Call;
    r.failure = Ignore<decltype(R::failure)>::Call;
    r.quit = Ignore<decltype(R::quit)>::Call;
    return r;
}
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
