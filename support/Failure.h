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

// Installs the terminate handler and the fatal-signal handlers; called once,
// early, by the console service's start code. Idempotent.
void InstallHandlers();

// Seconds a guarded call with a time limit may take; 10 by default.
extern float gTeamCallTimeLimit;

// Runs call(arg) guarded: a memory fault or stack overflow inside it, or
// (with timeLimited) running past gTeamCallTimeLimit, raises an Error with a
// description of the fault. C++ exceptions pass through unchanged.
using GuardedProc = void (*)(void* arg);
void Guarded(GuardedProc call, void* arg, bool timeLimited);

template <class F> void Guarded(F& f, bool timeLimited) {
    Guarded([](void* p) { (*static_cast<F*>(p))(); }, static_cast<void*>(&f), timeLimited);
}

} // namespace Failure
