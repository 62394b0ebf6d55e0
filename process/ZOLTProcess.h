// ZOLTProcess: the processes of team programs, seen from the program that
// plays them: their settings and limits, the one look-up of a program's
// path, the one start of a program (fork and exec), the keeper process that
// holds a team program's group, its standard error kept as a log, and how
// a program ended, in words.
//
// Nothing here knows the game: the team protocol's talk is protocol/'s,
// the adaptor that plays a program as a team isolation/'s.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ZOLTDeadline.h"
#include "ZOLTTeamLimits.h"

namespace ZOLTProcess {

// ---- Settings ---------------------------------------------------------------------

// What a team's program may use; 0: no limit. Read from the environment at
// the first start (ZOLT_TEAM_CPU_SECONDS, ZOLT_TEAM_MEMORY_MB,
// ZOLT_TEAM_OPEN_FILES, ZOLT_TEAM_ERROR_MB, ZOLT_TEAM_FILE_MB, ZOLT_TEAM_LOGS,
// ZOLT_TEAM_WATCH_US), or set by the program before it.
struct SettingsRc {
    uint32_t cpuSeconds = 3600; // CPU time of one process over all its games
    uint32_t memoryMB = 4096; // address space
    uint32_t openFiles = 64; // descriptors
    // Bytes of standard error kept of one game: its log is kept in memory
    // until the game's end. Past them the rest of the game's is dropped,
    // after a note; the team plays on.
    uint32_t errorMB = 16;
    uint32_t fileMB = 16; // bytes of any one file it writes (RLIMIT_FSIZE)
    // A folder for the teams' standard error: game-N-white.txt and
    // game-N-black.txt for game N (LogGame), exec-K.txt outside a game (K:
    // the team's place among the exec teams). Empty: only the last lines of
    // a failing team's are kept, in its failure's description.
    std::string logs;
    // A team over shared memory: how long each side watches for the other
    // before it sleeps (0: it sleeps at once). Watching spends a core to save
    // the wake-up a sleep costs; by default the sides watch when the machine
    // has two cores for each game played at once (PlanWatching).
    uint32_t watchMicroseconds = 0;
    // The core this process's teams over shared memory keep to, both camps
    // on the one core, or -1. There a team whose turn is over lingers,
    // offering the core to others, rather than sleep: the other team, asleep
    // on the same core, then takes the core with no wake-up to pay.
    int32_t teamCore = -1;
    // The user and group a team's program runs as; -1: this process's.
    // Isolated play run as root sets them (ZOLTSandbox.h), so that no team
    // is the machine's root.
    int64_t teamUid = -1;
    int64_t teamGid = -1;
    // The sandbox's program (ZOLTSandbox.h), which ends with exit status
    // 128 + N when the process it ran died of signal N: a team it runs that
    // ends so is reported as killed by that signal. Empty: none.
    std::string sandbox;
};
SettingsRc& Settings();
// A whole number of the environment's variable `name` into value; a
// variable that is missing or not such a number leaves it as it was.
void ReadSetting(const char* name, uint32_t& value);

constexpr uint32_t WATCH_MICROSECONDS = 50; // a side's watch, where it watches: a few calls of the kit's teams
constexpr uint32_t LINGER_MICROSECONDS = 1000; // a team's linger on its core: many turns of the other team

// The plan for `gamesAtOnce` games played at once on the cores this process
// may use (`cores`, as the system numbers them). With two cores for each
// game, one for the engine and one for the team whose turn it is, the sides
// watch WATCH_MICROSECONDS, and the teams of the n-th game (from 0) keep to
// teamCores[n], taken from the end of the list, while the engines go where
// the system puts them. Otherwise no side watches (a watching side would
// hold the core its peer waits for) and no team keeps to a core.
struct CorePlanRc {
    uint32_t watchMicroseconds = 0;
    std::vector<int32_t> teamCores;
    // Every core the plan holds (TakeCores), in the order of `cores`: the
    // teams' and, before them, one for each game's engine, which is not kept
    // to it but counts on it being left to it.
    std::vector<int32_t> heldCores;
};
CorePlanRc PlanCores(const std::vector<int32_t>& cores, uint32_t gamesAtOnce);

// PlanCores over the cores of `cores` that no other ZOLT run on this machine
// holds, so that runs side by side do not pile onto the same cores. A core is
// held by a lock (flock) on the file core-N.lock in `folder` (N: its number),
// taken from the end of `cores` until there are two for each game; with fewer
// free the plan is PlanCores's with no core for the teams, none is held, and
// nothing waits. With none held elsewhere the plan is PlanCores(cores, ...)'s.
// Held until the next TakeCores or ReleaseCores, or until this process and the
// children it forked have ended, however they end. A lock file that cannot be
// opened counts as held.
CorePlanRc TakeCores(const std::vector<int32_t>& cores, uint32_t gamesAtOnce, const std::string& folder);
void ReleaseCores();

// The cores a list such as "0-3,8" names (the kernel's form of a cpuset), in
// rising order; FALSE for anything else, an empty list included.
bool ReadCoreList(const char* text, std::vector<int32_t>& cores);

// The folder of the cores' lock files where ZOLT_CORE_LOCKS names none:
// shared by every user's runs on the machine.
constexpr const char* CORE_LOCKS = "/tmp/zolt-cores";

// Plans for `gamesAtOnce` games played at once (TakeCores) on the cores this
// process may use, those of ZOLT_CORES alone when it names a list of them
// (ReadCoreList; any other value is not taken), with the lock files in the
// folder ZOLT_CORE_LOCKS names or in CORE_LOCKS. A watch set in the
// environment is kept. 0 games: no plan, nothing held.
void PlanWatching(uint32_t gamesAtOnce);

// In the process that plays the `place`-th of the games played at once:
// its teams keep to the core the plan gives that place, if any.
void KeepTeamsOnPlannedCore(uint32_t place);

// ---- Programs -----------------------------------------------------------------------

// A program's path: a word with a '/' is a path, another one is looked up
// in PATH (when PATH is missing or empty: /usr/local/bin:/usr/bin:/bin, the
// sandbox's own PATH, so that a program is found alike inside and out).
// FALSE with the reason when there is no such executable file.
bool FindProgram(const std::string& word, std::string& program, std::string& error);

// The files a program is given that its user may not be able to open (a
// sandbox started as another user shows them): opened read only onto
// descriptor GIVEN_FD, GIVEN_FD + 1, ... of the program, which its command
// names by number.
constexpr int GIVEN_FD = 4;

// In the child that is to run a team's program, after its fork (system
// calls only): opens the files of `given` (a null-ended list) as above,
// then takes the user and group `uid` and `gid` unless they are -1, without
// any supplementary group, and checks that root cannot be taken back. 0, or
// the errno of the step that failed: the program must then not run.
int SetUpTeamProcess(const char* const* given, int64_t uid, int64_t gid);

// A program to start, made before the fork: after it only system calls run.
struct ProgramRc {
    const char* path;
    char* const* argv;
    const char* const* given = nullptr; // null-ended; none: no file given
    int in = -1, out = -1, err = -1; // its standard descriptors; -1: /dev/null
    // Where the child writes a StartErrorRc when the program cannot run, a
    // descriptor of a pipe closed on exec.
    int report = -1;
    bool ownGroup = false; // a process group of its own
    const ZOLTTeamLimits::GroupRc* group = nullptr; // control groups joined first
    const SettingsRc* limits = nullptr; // its resource limits; none: this process's
    int64_t uid = -1, gid = -1; // SetUpTeamProcess's
};

// Why a started program does not run: the step and its errno.
struct StartErrorRc {
    int step; // SETTING_UP or EXEC
    int error;
};
constexpr int SETTING_UP = 1; // its groups, its files or its user
constexpr int EXEC = 2;

// Starts `program` in a child process with every signal at its default and
// none blocked; its pid, or -1 with errno when there is no child.
pid_t StartProgram(const ProgramRc& program);

// Runs `words` with the files given, as the user and group given, its
// standard input from nothing and its standard output and error into one
// pipe: its wait status (-1: it could not be started) and what it wrote; a
// child that cannot take the user writes why.
int RunProgram(const std::vector<std::string>& words, const std::vector<std::string>& given, int64_t uid, int64_t gid,
               std::string& output);

// In a child that runs our own code: it ends with `signal` when its parent
// `parent` ends. FALSE when the parent has ended already (the child must
// then end at once).
bool TieToParent(pid_t parent, int signal);

// "SIGBUS" for SIGBUS, or "a signal" for a number without a name.
std::string SignalName(int signal);

// This process's id without a system call: it is checked on every call of
// a team, and it only changes in a fork's child.
pid_t OwnPid();

// ---- A team's program under its keeper ---------------------------------------------------

struct ErrorCopyRc; // what the keeper tells of its copying of the program's standard error

// One team program: this process forks a keeper, which forks the program
// into a process group of its own and holds it (docs/Isolation.md).
struct TeamProcessRc {
    pid_t keeper = 0; // 0: no process
    pid_t group = 0; // the program's pid, its group's id
    pid_t owner = 0; // the process that started it; a forked child leaves it alone
    int ends = -1; // the keeper's report: the program's pid, then its wait status at its end
    int log = -1; // the program's standard error, a file in memory
    int errors = -1; // the pipe the keeper copies into the log, only looked at (CatchUp)
    ErrorCopyRc* copy = nullptr;
    bool stopped = false; // its processes are ended and waited for (StopTeamProcess)
    bool sandboxed = false; // its program is the sandbox's (SettingsRc::sandbox)
    ZOLTTeamLimits::GroupRc cgroups; // isolated: its control groups, removed at its end
};

// Starts `program` (found by FindProgram) with `words` as its arguments and
// the files `given`, under the settings' limits, in control groups on the
// teams' core; its standard input and output are sockets, whose ends of
// ours are `in` (written) and `out` (read). FALSE with the reason when it
// cannot start.
bool StartTeamProcess(const std::string& program, const std::vector<std::string>& words,
                      const std::vector<std::string>& given, TeamProcessRc& process, int& in, int& out,
                      std::string& error);

// Ends the program's processes and waits until none is left (its
// descriptors of talk closed first by the caller); the keeper has then
// copied into the log all that they wrote on their standard error.
void StopTeamProcess(TeamProcessRc& process);

// Closes what this process holds of it; the processes are left as they are.
void CloseTeamProcess(TeamProcessRc& process);

// How the program ended, once its output has closed: the keeper's report if
// it comes before the deadline.
std::string HowItEnded(TeamProcessRc& process, const ZOLTProtocol::Deadline& deadline);

// Appends what the program's log holds to the file `path` (none: nowhere)
// and empties the log, once the keeper has caught up with the program.
void SaveLog(TeamProcessRc& process, const std::string& path);

// What a failure adds of the program's standard error since its game began
// ("; its standard error ends: A | B | C"), empty when it wrote nothing; a
// full log says so in its last line, the keeper's note.
std::string WithTail(const TeamProcessRc& process);

} // namespace ZOLTProcess
