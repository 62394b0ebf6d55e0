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
#include "ZOLTProcess.h"

namespace ZOLTProtocolTeams {

constexpr uint32_t MAX_PROTOCOL_TEAMS = 64; // distinct commands in one program

// The team programs' settings, limits and core plan are the process
// module's (ZOLTProcess.h), named here too for the programs that play
// protocol teams.
using ZOLTProcess::CorePlanRc;
using ZOLTProcess::KeepTeamsOnPlannedCore;
using ZOLTProcess::LINGER_MICROSECONDS;
using ZOLTProcess::PlanCores;
using ZOLTProcess::PlanWatching;
using ZOLTProcess::ReadSetting;
using ZOLTProcess::Settings;
using ZOLTProcess::SettingsRc;
using ZOLTProcess::WATCH_MICROSECONDS;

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

// The team of a program given as its words (the first the program, found
// as above) and files its user may not be able to open (a sandbox started
// as another user shows them): this process opens each of `given` read only
// onto descriptor GIVEN_FD, GIVEN_FD + 1, ... of the program, which its
// words name by number. `name` names the team in an error and tells it
// apart: the same name and words give the same team.
using ZOLTProcess::GIVEN_FD;
using ZOLTProcess::SetUpTeamProcess;
const ZOLTInterface::TeamRc* FindProtocolTeam(const std::string& name, const std::vector<std::string>& words,
                                              const std::vector<std::string>& given, std::string& error);

// Ends every team process this process started, and waits until each group
// is gone. Runs by itself when the process exits normally.
void EndAll();

// The process groups of this process's live team programs (for tests).
std::vector<pid_t> LiveGroups();

} // namespace ZOLTProtocolTeams
