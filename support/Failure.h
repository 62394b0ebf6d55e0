// Failure: the one failure mechanism of the system.
//
// The system's own checks raise a Failure (an exception) with a description.
// Six places catch it around team code and move lists, print a report naming
// the team and player, and pass it on; the report ends with the header line
// and marks the failure so that no enclosing catch reports it again. Whatever
// reaches the top of the program prints the header line (unless a report did),
// then the description, and ends the program with status 1.
//
// Faults the language does not turn into exceptions (a memory fault, a stack
// overflow, a team procedure that never returns) are turned into Failures by
// Guarded(), which runs a call with a signal guard around it.
#pragma once

#include <stdexcept>
#include <string>

namespace Failure {

constexpr int FAILURE_EXIT_STATUS = 1;

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& description) : std::runtime_error(description) {}
    bool headerPrinted = false; // a report has printed the header line already
};

[[noreturn]] void Raise(const std::string& description);

// The exception being handled, as an Error: a Failure::Error is copied as it
// is; any other exception becomes an Error with its what() or, for a
// non-standard one, "unknown failure". Call it inside a catch block only.
// A catch that reports uses it, prints its report ending with WrHeaderLine(),
// sets headerPrinted and throws the Error on.
Error Current();
void WrHeaderLine(); // the line that announces the failure's own description

// Prints the end of a failure (header line unless printed, then the
// description) and ends the program with FAILURE_EXIT_STATUS.
[[noreturn]] void EndProgram(const std::exception& failure);
[[noreturn]] void EndProgramUnknown();

// Installs the terminate handler (an uncaught exception ends the program as
// EndProgram does) and the signal handlers: memory faults and the guard's
// time-limit signal (see Guarded), and the interrupts (Ctrl-C and the like),
// which flush the output, restore the terminal and end the program with the
// signal's own default action. Called once, before the main program's first
// statement, by the console service's start code. Idempotent.
void InstallHandlers();

// Seconds a guarded call with a time limit may take; 10 by default. Zero or
// less: no limit.
extern float gTeamCallTimeLimit;

// Runs call(arg) guarded. A memory fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) or
// a stack overflow inside it, or (with timeLimited) running past
// gTeamCallTimeLimit, raises an Error that describes the fault; `what` names
// the code that runs, e.g. "memory fault (SIGSEGV) in team code: ..." or
// "team code did not return within 10 seconds". C++ exceptions pass through
// unchanged. Guards nest; a fault goes to the innermost guard, the time limit
// to the guard that started the clock (the outermost time-limited one).
//
// The normal path makes no system call. The time limit is kept by a watchdog
// thread, started at the first time-limited call, that sends SIGALRM to the
// thread of the running call alone (pthread_kill): other threads, such as the
// window's, need not block it. A fault outside any guard ends the program:
// the header line and the fault's description, terminal restored, status 1.
// Memory faults are caught in any thread; a thread other than the program's
// own gets its overflow stack at its first guarded call.
//
// While HoldTimeLimit(true) is in force (the console waits for a key), the
// running call's clock stands still and starts again at HoldTimeLimit(false).
void HoldTimeLimit(bool hold);

// Names the code that this thread's innermost guard runs from now on, for the
// description of a fault in it: one guard can cover a call and the check of
// its result.
void NameGuardedCode(const char* what);

using GuardedProc = void (*)(void* arg);
void Guarded(GuardedProc call, void* arg, bool timeLimited, const char* what = "team code");

template <class F> void Guarded(F& f, bool timeLimited, const char* what = "team code") {
    Guarded([](void* p) { (*static_cast<F*>(p))(); }, static_cast<void*>(&f), timeLimited, what);
}

} // namespace Failure
