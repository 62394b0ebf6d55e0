// ZOLTProtocolTeams: a team that is a program of its own, in any language,
// played over its standard input and output (docs/Protocol.md).
//
// A team argument "exec:COMMAND" names such a team. The command is split into
// words as a shell would (quotes, backslashes), without a shell: no variable,
// no command substitution, no redirection. The program is started in its own
// process group under a small keeper process of ours that applies the
// limits, ends the whole group when asked or when this program ends, and
// reports how the program ended. The engine sees an ordinary TeamRc whose
// procedures send one JSON line per call and read the team's lines until its
// answer, carrying out the services the team asks for in place.
//
// One process plays every game of its camp in this process: a new game is a
// message. A program that greets with "bothCamps" plays both camps in one
// process, the two of a game where it plays itself too, as one module plays
// both in the engine's process. A process is ended and started afresh only
// after a fault of its own (an invalid answer, an end, a hang), which is the
// team's failure like any failure in a compiled team: the game ends, blamed
// on the camp whose call it was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ZOLTInterface.h"

namespace ZOLTProtocolTeams {

constexpr uint32_t MAX_PROTOCOL_TEAMS = 64; // distinct commands in one program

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
};
CorePlanRc PlanCores(const std::vector<int32_t>& cores, uint32_t gamesAtOnce);

// Plans for `gamesAtOnce` games played at once on this process's cores
// (PlanCores). A watch set in the environment is kept.
void PlanWatching(uint32_t gamesAtOnce);

// Starts the process that is to play `team` in `camp`, when `team` is a
// protocol team and no process of it runs there, and leaves its greeting to
// be read at its first call. A program takes milliseconds to start (a
// sandboxed one tens), so a game's two processes start side by side when
// both are started ahead. A process that cannot start is started again at
// the first call, which says why.
void StartAhead(const ZOLTInterface::TeamRc& team, ZOLTInterface::CampEn camp);

// The team programs' standard error from now on is game `game`'s (its
// files in the log folder); 0: no game. SaveLogs saves what the programs
// wrote so far to those files and starts their logs afresh: after each game.
void LogGame(uint32_t game);
void SaveLogs();

// In the process that plays the `place`-th of the games played at once:
// its teams keep to the core the plan gives that place, if any.
void KeepTeamsOnPlannedCore(uint32_t place);

// TRUE for a team argument that starts with "exec:".
bool IsProtocolTeam(const std::string& argument);

// The words of a command, split as a shell splits them without expanding
// anything: blanks separate words, '...' keeps everything, "..." keeps all
// but \" \\ \$ \` and a backslash-newline, a backslash outside quotes keeps
// the next character. FALSE with the reason for an unclosed quote, a
// trailing backslash or no word at all.
bool SplitWords(const std::string& command, std::vector<std::string>& words, std::string& error);

// What tells two versions of the team "exec:COMMAND" apart, where its
// command is the same: the files it names, which are the team's own. Each
// word that names a regular file (a relative path from the working folder)
// gives a line "WORD<tab>HEX<newline>", HEX the SHA-256 of the file; the
// digest is "sha256:" and the SHA-256 of these lines in the command's order.
// The program counts only when given by a path: one found in PATH is the
// machine's (its interpreter), and files the program opens by itself are not
// seen. Empty when no word names a file, as for a compiled-in team, and when
// the command cannot be split or a file it names cannot be read.
std::string ExecDigest(const std::string& argument);

// The team of "exec:COMMAND": the program is found (a word with a '/' is a
// path, another one is looked up in PATH), started, and its greeting read
// (its name and its kinds of player). None when it cannot, with one line in
// error: "exec:COMMAND: REASON". The same argument gives the same team.
const ZOLTInterface::TeamRc* FindProtocolTeam(const std::string& argument, std::string& error);

// The same for a program that is given files its user may not be able to
// open (a sandbox started as another user shows them): this process opens
// each of `given` read only onto descriptor GIVEN_FD, GIVEN_FD + 1, ... of
// the program, which its command names by number.
constexpr int GIVEN_FD = 4;
const ZOLTInterface::TeamRc* FindProtocolTeam(const std::string& argument, const std::vector<std::string>& given,
                                              std::string& error);

// In the child that is to run a team's program, after its fork (system
// calls only): opens the files of `given` (a null-ended list) as above,
// then takes the user and group `uid` and `gid` unless they are -1, without
// any supplementary group, and checks that root cannot be taken back. 0, or
// the errno of the step that failed: the program must then not run.
int SetUpTeamProcess(const char* const* given, int64_t uid, int64_t gid);

// Ends every team process this process started, and waits until each group
// is gone. Runs by itself when the process exits normally.
void EndAll();

// The process groups of this process's live team programs (for tests).
std::vector<pid_t> LiveGroups();

} // namespace ZOLTProtocolTeams
