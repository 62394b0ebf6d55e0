// Teams that misbehave on purpose, one way each, for the tests of how a
// fault is reported and blamed, in a single game and in the match runner.
//
// Only the eater plays; it stands still until turn 3, then misbehaves in
// every call. The time-limit cases need Failure::gTeamCallTimeLimit set low
// by the test.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "EngineFixture.h"

namespace HostileTeams {

using namespace EngineFixture;

enum HostilityEn {
    FOLLOW_NULL, // a memory fault
    ABORT, // abort()
    EXIT, // exit(3)
    ENDLESS_LOOP, // never returns
    LOOP_WITH_ALARM_BLOCKED, // never returns, deaf to the time limit's signal
    BAD_DIRECTION, // a link with direction 7
    BAD_WALL_DIRECTION, // a wall put in direction 7
    MILLION_LINKS, // a list of 1,000,000 links, once: warned about, not a fault
    KILLED, // kill(getpid(), SIGKILL)
    SEGV_DEFAULT, // a memory fault with SIGSEGV's default action put back
    RAISE_TERM, // raise(SIGTERM)
    QUICK_EXIT, // _exit(0)
    TERMINATE, // std::terminate()
    SLOW, // half a second a call: a game far too long for a short deadline
};

constexpr uint32_t MISBEHAVING_TURN = 3;
constexpr uint32_t MILLION = 1000000;

// One step that the eater can take from where it stands.
inline DirEn OpenDir(PropRc prop) {
    DirEn dir = UP;
    while (IsWall(prop.pos, dir)) INCDirEn(dir);
    return dir;
}

template <HostilityEn HOSTILITY> __attribute__((no_sanitize("undefined"))) MoveLL Misbehave(PropRc prop, ViewLL view) {
    FreeView(view);
    if (ZOLTEngine::gTurnCtr < MISBEHAVING_TURN) return nullptr;
    switch (HOSTILITY) {
    case FOLLOW_NULL: {
        volatile int* volatile nowhere = nullptr;
        *nowhere = int(prop.id);
        return nullptr;
    }
    case ABORT:
        std::abort();
    case EXIT:
        std::exit(3);
    case ENDLESS_LOOP:
    case LOOP_WITH_ALARM_BLOCKED: {
        if (HOSTILITY == LOOP_WITH_ALARM_BLOCKED) {
            sigset_t alarm;
            sigemptyset(&alarm);
            sigaddset(&alarm, SIGALRM);
            pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
        }
        for (volatile uint64_t spin = 0;; spin = spin + 1) {}
    }
    case BAD_DIRECTION:
        return new MoveRc{DirEn(7), false, UP, nullptr};
    case BAD_WALL_DIRECTION:
        ZOLTEngine::gPlNow->prop.nbrWalls = 1; // walls come from mines; this eater gets one at once
        return new MoveRc{OpenDir(prop), true, DirEn(7), nullptr};
    case MILLION_LINKS: {
        if (ZOLTEngine::gTurnCtr != MISBEHAVING_TURN) return nullptr;
        MoveLL list = nullptr;
        for (uint32_t i = 0; i < MILLION; i++) list = new MoveRc{UP, false, UP, list};
        return list;
    }
    case KILLED:
        kill(getpid(), SIGKILL);
        return nullptr;
    case SEGV_DEFAULT: {
        signal(SIGSEGV, SIG_DFL);
        volatile int* volatile nowhere = nullptr;
        *nowhere = int(prop.id);
        return nullptr;
    }
    case RAISE_TERM:
        raise(SIGTERM);
        return nullptr;
    case QUICK_EXIT:
        _exit(0);
    case TERMINATE:
        std::terminate();
    case SLOW:
        usleep(500 * 1000);
        return nullptr;
    }
    return nullptr;
}

template <HostilityEn HOSTILITY> TeamRc Hostile() {
    return Team("The Hostile", Misbehave<HOSTILITY>, nullptr, nullptr, nullptr);
}

} // namespace HostileTeams
