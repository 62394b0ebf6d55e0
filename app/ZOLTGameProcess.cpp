// ZOLTGameProcess: ZOLT's game in a child process, its first process watching
// how the child ends and saying so when team code ended it.
#include "ZOLTGameProcess.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Console.h"
#include "Failure.h"
#include "ZOLTProcess.h"

namespace ZOLTGameProcess {

namespace {

struct SharedRc {
    Failure::BlameRc blame;
    volatile int32_t endedNormally; // the child's exit handlers ran
};

SharedRc* gShared = nullptr;
volatile pid_t gChild = 0;
volatile sig_atomic_t gPassedOn = 0; // the last signal passed on to the child

constexpr int PASSED_ON[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void PassOn(int signal) {
    gPassedOn = signal;
    if (gChild > 0) kill(gChild, signal);
}

void MarkEndedNormally() { gShared->endedNormally = 1; }

std::string SignalText(int signal) {
    const char* abbreviation = sigabbrev_np(signal);
    return std::string("SIG") + (abbreviation != nullptr ? abbreviation : "?") + " (signal " + std::to_string(signal) +
           ")";
}

[[noreturn]] void EndAsChildEnded(int status) {
    std::fflush(nullptr);
    const bool teamRan = gShared->blame.camp == 0 || gShared->blame.camp == 1;
    const bool signalled = WIFSIGNALED(status);
    // Status 0 without the exit handlers: nothing of the engine ends so, but a
    // thread that team code started may, while the engine runs.
    const bool quiet = WIFEXITED(status) && WEXITSTATUS(status) == 0 && gShared->endedNormally == 0;
    const bool unfinished = quiet || (teamRan && signalled && WTERMSIG(status) != gPassedOn);
    if (unfinished) {
        const std::string how = signalled ? "was killed by " + SignalText(WTERMSIG(status)) : "ended with status 0";
        Console::SetOutput(Console::TO_STDOUT);
        Failure::WrHeaderLine();
        const std::string where = teamRan ? " in " + Failure::WhatRuns(gShared->blame) + ": team code ended it"
                                          : " while the engine ran, not by the program's end: a thread of team code"
                                            " ended it";
        const std::string text = "the game's process " + how + where + "; the game did not finish";
        Console::WrStr(text.c_str());
        Console::WrLn();
        Console::Flush();
        _exit(Failure::FAILURE_EXIT_STATUS);
    }
    if (signalled) {
        const int signal = WTERMSIG(status);
        std::signal(signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(signal);
        _exit(128 + signal); // a signal whose default action does not end a process
    }
    _exit(WEXITSTATUS(status));
}

} // namespace

void PlayInChild() {
    void* page = mmap(nullptr, sizeof(SharedRc), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    gShared = new (page) SharedRc{Failure::NO_BLAME, 0};
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        munmap(page, sizeof(SharedRc));
        gShared = nullptr;
        return;
    }
    if (child == 0) {
        // No game goes on without its watcher.
        if (!ZOLTProcess::TieToParent(parent, SIGKILL)) _exit(Failure::FAILURE_EXIT_STATUS);
        Failure::UseBlameRecord(&gShared->blame);
        std::atexit(MarkEndedNormally);
        return;
    }
    gChild = child;
    struct sigaction action {};
    action.sa_handler = PassOn;
    sigemptyset(&action.sa_mask);
    for (int signal : PASSED_ON) sigaction(signal, &action, nullptr);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) _exit(Failure::FAILURE_EXIT_STATUS);
    EndAsChildEnded(status);
}

} // namespace ZOLTGameProcess
