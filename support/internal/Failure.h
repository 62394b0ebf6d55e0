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

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Failure {

constexpr int FAILURE_EXIT_STATUS = 1;
constexpr int32_t NO_CAMP = -1; // a failure or a call that no team is to blame for

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& description) : std::runtime_error(description) {}
    bool headerPrinted = false; // a report has printed the header line already
    int32_t blamedCamp = NO_CAMP; // the camp whose team the report named
};

// ---- Blame: whose code runs now --------------------------------------------
//
// Before it calls team code, or walks or frees a team's move list, the engine
// notes the camp and the phase here, and puts the note back to NO_CAMP when
// the call is over. The ends that no catch sees (an abort, exit() called by
// team code, a call that never gives control back) read the note to report
// the team and the player, and leave their description in it. A match runner
// keeps the note in memory it shares with a game's process, so that a game
// that died without a result can still be blamed on the right team.
enum PhaseEn : int32_t { IN_ENGINE, IN_INIT_TEAM, IN_BEHAVIOUR, IN_MOVE_LIST, IN_END_TEAM, NBR_PHASES };

struct BlameRc {
    volatile int32_t camp; // the camp whose team code runs; NO_CAMP: the engine's own code
    volatile int32_t phase; // a PhaseEn
    volatile int32_t fatalEnd; // a fatal end has written `description`
    char description[500]; // the fatal end's description, NUL-terminated
    volatile int32_t plType; // in the behaviour procedure: the player's kind (an ObjectEn), its id and the turn
    volatile int32_t plId;
    volatile int32_t turn;
};
inline const BlameRc NO_BLAME{NO_CAMP, IN_ENGINE, 0, {}, 0, 0, 0}; // the note of nothing running

extern BlameRc* gBlame; // the note in use; never empty

const char* PhaseText(int32_t phase); // "the behaviour procedure", ...
// What the note says runs: "the behaviour procedure of the WHITE team (eater
// 1, turn 3)", "the init team procedure of the BLACK team", "the engine".
std::string WhatRuns(const BlameRc& blame);
void UseBlameRecord(BlameRc* record); // where the note lives from now on; none: the module's own
inline void BlameTeam(int32_t camp, PhaseEn phase) {
    gBlame->phase = phase;
    gBlame->camp = camp;
}
// The player whose behaviour procedure is called next, for the note.
inline void NotePlayer(int32_t plType, int32_t plId, int32_t turn) {
    gBlame->plType = plType;
    gBlame->plId = plId;
    gBlame->turn = turn;
}
inline void BlameEngine() {
    gBlame->camp = NO_CAMP;
    gBlame->phase = IN_ENGINE;
}

// The report that names the team and the player of the note, for the ends
// that no catch sees; it ends with the header line. The engine sets it.
using TeamReportProc = void (*)();
void SetTeamReport(TeamReportProc report);

[[noreturn]] void Raise(const std::string& description);

// The exception being handled, as an Error: a Failure::Error is copied as it
// is; any other exception becomes an Error with its what() or, for a
// non-standard one, "unknown failure". A failure that blames no camp yet
// takes the camp of the blame note (below): the team whose code was running.
// Call it inside a catch block only.
// A catch that reports uses it, prints its report ending with WrHeaderLine(),
// sets headerPrinted and throws the Error on.
Error Current();
void WrHeaderLine(); // the line that announces the failure's own description

// Prints the end of a failure (header line unless printed, then the
// description) and ends the program with FAILURE_EXIT_STATUS.
[[noreturn]] void EndProgram(const std::exception& failure);
[[noreturn]] void EndProgramUnknown();

// Installs the terminate handler (an uncaught exception ends the program as
// EndProgram does), an exit handler (exit() called while team code runs is
// that team's failure: its report, then status FAILURE_EXIT_STATUS) and the
// signal handlers: memory faults and the guard's time-limit signal (see
// Guarded), and the interrupts (Ctrl-C and the like),
// which flush the output, restore the terminal and end the program with the
// signal's own default action. Nothing is installed before a program asks:
// a main program calls it at its start, and PlayZOLT around each game. Calls
// nest: RestoreHandlers puts back the handlers found by the outermost
// InstallHandlers once every call is matched.
void InstallHandlers();
void RestoreHandlers();

// Seconds a guarded call with a time limit may take; 10 by default. Zero or
// less: no limit.
extern float gTeamCallTimeLimit;

// ---- Time for the whole game ------------------------------------------------
//
// Each camp's team code has gTeamGameTimeLimit seconds for the whole game
// (60 by default; zero or less: no such limit), so that a team cannot spend
// a game's deadline call by call. A time-limited call counts for the camp
// that the blame note names as it starts, from its start to its end, but for
// a wait for the user (WaitForUser). Its limit is the smaller of
// gTeamCallTimeLimit and what is left of its camp's time; a call that starts
// with nothing left fails at once, and one that returns as its camp's time
// runs out fails all the same. A call past its camp's time fails as one past
// its own limit does, blamed on the camp, described as "the WHITE team used
// its 60 seconds for the game (60.1 s) in the behaviour procedure" (a
// protocol team's call that keeps the limit itself says it in its own words).
constexpr float DEFAULT_TEAM_GAME_TIME_LIMIT = 60.0f;
extern float gTeamGameTimeLimit;

void StartTeamClocks(); // a game starts: no camp has used any time
double TeamTimeUsed(int32_t camp); // seconds in this game so far, the running call's included
// The limit of a call of the camp's code that starts now, in seconds; zero
// or less: no limit.
float CallTimeLimit(int32_t camp);
// "used its 60 seconds for the game (60.1 s)" once the camp's time is gone,
// the running call's included; empty before.
std::string GameTimeUsedUp(int32_t camp);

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
// While HoldTimeLimit(true) is in force (code that keeps the limit itself
// while it waits, as a protocol team's call does), the running call's clock
// stands still and starts again at HoldTimeLimit(false); the time still
// counts for the camp's time for the game. WaitForUser(true) holds it too
// (the console waits for a key), and the wait counts for nobody.
void HoldTimeLimit(bool hold);
void WaitForUser(bool waiting);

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
