// A program of its own that links the engine library and sees only the
// installed headers: linking installs no handler; its own SIGINT handler,
// fault handler and terminate handler stand before a game and again after
// ZOLTGame::Play returns, and the engine's are in force while the game runs. Prints one line per check; exit status 0 when
// every check holds.
#include <signal.h>

#include <cstdio>
#include <exception>

#include "XKRandomPl.h"
#include "ZOLTGame.h"
#include "ZOLTInterface.h"

using namespace ZOLTInterface;

namespace {

volatile sig_atomic_t gInterrupts = 0; // SIGINTs our own handler got
bool gEngineHandlerInGame = false; // SIGINT's handler during the game was not ours
int gFailures = 0;

void OwnInterruptHandler(int) { gInterrupts = gInterrupts + 1; }
void OwnTerminateHandler() { std::_Exit(3); }

void (*HandlerOf(int signal))(int) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

void Check(bool holds, const char* what) {
    std::printf("%s: %s\n", holds ? "ok" : "FAILED", what);
    if (!holds) gFailures++;
}

void InitAndLook(CampEn myCamp, StringAr opponantTeam) {
    gEngineHandlerInGame = HandlerOf(SIGINT) != OwnInterruptHandler && HandlerOf(SIGINT) != SIG_DFL;
    XKRandomPl::XKInitRandoms(myCamp, opponantTeam);
}

} // namespace

int main() {
    Check(HandlerOf(SIGINT) == SIG_DFL, "no SIGINT handler before main's own");
    void (*const faultHandler)(int) = HandlerOf(SIGSEGV); // the default, or a sanitizer's
    struct sigaction own {};
    sigemptyset(&own.sa_mask);
    own.sa_handler = OwnInterruptHandler;
    sigaction(SIGINT, &own, nullptr);
    std::set_terminate(OwnTerminateHandler);

    TeamRc lookers = XKRandomPl::XKRandoms;
    lookers.name = ToStringAr("The Lookers");
    lookers.initTeam = InitAndLook;
    ZOLTGame::GameRc game;
    game.whiteTeam = &lookers;
    game.blackTeam = &XKRandomPl::XKRandoms;
    Check(ZOLTGame::Play(game).outcome == ZOLTGame::PLAYED, "the game was played");

    Check(gEngineHandlerInGame, "the engine's SIGINT handler during the game");
    Check(HandlerOf(SIGINT) == OwnInterruptHandler, "our SIGINT handler back after the game");
    Check(HandlerOf(SIGSEGV) == faultHandler, "SIGSEGV's handler back after the game");
    Check(std::get_terminate() == OwnTerminateHandler, "our terminate handler back after the game");
    raise(SIGINT);
    Check(gInterrupts == 1, "a SIGINT after the game reaches our handler, the program goes on");
    return gFailures == 0 ? 0 : 1;
}
