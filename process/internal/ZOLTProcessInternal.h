// What the files of the process module share beyond ZOLTProcess.h: the
// keeper's launch record and the team program's log.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "ZOLTProcess.h"

namespace ZOLTProcess {

// What the keeper tells this process of its copying of the program's
// standard error, in memory the two share.
struct ErrorCopyRc {
    std::atomic<uint32_t> busy; // a chunk read from the pipe is not yet in the log
};

// What the keeper needs, made before the fork: after it only system calls run.
struct LaunchRc {
    ProgramRc program; // its standard descriptors and its report of an exec that fails
    int errors[2]; // its standard error, a pipe the keeper reads
    int log; // where the keeper copies it
    ErrorCopyRc* copy;
    const char* note; // the line that ends a full log (ErrorNote)
    size_t noteSize;
    int ends; // write end of the end report
    pid_t parent;
};

// A resource limit lowered to `value`, or to its hard limit when that is lower.
void Limit(int resource, rlim_t value);

// A program's words and given files as the null-ended lists of exec,
// pointing into `words` and `given`, made before a fork.
struct ArgumentsRc {
    std::vector<char*> argv;
    std::vector<const char*> given;
};
ArgumentsRc ArgumentsOf(const std::vector<std::string>& words, const std::vector<std::string>& given);

// Every signal of this process at its default action (a fork's child, before it runs on).
void DefaultSignals();

// The keeper's life (ZOLTKeeper.cpp), in the child of its fork.
[[noreturn]] void RunKeeper(const LaunchRc& launch);

// The program's log (ZOLTTeamLog.cpp): a file in memory, written by the
// keeper at its end whatever the offset, so that emptying it after each
// game leaves no hole; /dev/null when none can be made.
int MakeLog();
off_t LogSize(int log);
std::string ErrorNote(); // the line the keeper ends a game's full log with

} // namespace ZOLTProcess
