// ZOLTSandbox: isolated play. Every team, a team module, a team of the kit
// or a team program, plays in a process of its own inside a sandbox, so that
// nothing it does reaches the engine, the runner, their pipes or their memory.
//
// A team is then played as the protocol team (ZOLTProtocolTeams.h) whose
// command is bubblewrap around the kit's team host (zolt-team-host, which
// loads the module or has the kit's team, installs a system call filter and
// speaks the protocol), or, for a team program, around the host's --exec,
// which installs the filter and runs the program. The command is built here
// from the team's own words, whatever they are. The sandbox
// (docs/Isolation.md):
//
// - the teams' user: run as root, this program starts every sandbox as an
//   unprivileged user (ZOLT_TEAM_USER, a name or a number, by default
//   nobody), so that the team is no one's root outside its namespaces;
//   another user runs its teams as itself;
// - bubblewrap: new namespaces of every kind (no network but a loopback of
//   its own, no other process to see or signal), the host as its first
//   process (--as-pid-1); a root of its own, read only, that shows the
//   system's folders (/usr, /etc, /opt and the links or folders /bin, /lib
//   ...), the host, and the team's own files: a module's file alone, the
//   folder of each file a team program's command names (the file alone in a
//   folder that is not the team's own: /tmp, the working folder, ...); a
//   /tmp of its own in memory as the only writable place (TMPDIR, HOME);
//   /dev and a read-only /proc of its own; an environment of a short list;
//   no capabilities, a session of its own, ended with the process that
//   started it;
// - the host's filter (libseccomp): no fork, vfork or clone of a process, no
//   exec (a team program may exec: without a fork it only replaces itself),
//   no socket, no ptrace, nothing that reaches another process (pidfd,
//   process_vm, kcmp), no namespace, mount, bpf, perf, keys or io_uring:
//   the call fails with EPERM;
// - the protocol teams' keeper: its process group, limits of CPU time,
//   memory and descriptors, the teams' user, and its end with the game's
//   process;
// - control groups of its own (ZOLTTeamLimits.h): its memory with its files
//   in memory, its tasks, its share of the cores and the cores themselves;
// - the host keeps no descriptor but its two pipes and its log.
//
// The programs: bubblewrap is `bwrap` from PATH, or ZOLT_BWRAP; the host is
// zolt-team-host next to the running program, or ZOLT_TEAM_HOST. The
// environment: PATH (/usr/local/bin:/usr/bin:/bin), HOME and TMPDIR (/tmp),
// LANG (C.UTF-8), the sanitizers' ASAN_OPTIONS, UBSAN_OPTIONS and
// LSAN_OPTIONS where set, and the variables ZOLT_TEAM_ENV names.
#pragma once

#include <string>
#include <vector>

#include "ZOLTInterface.h"

namespace ZOLTSandbox {

// Turns isolated play on for the rest of this program, after a trial: the
// sandbox is set up around the host, as the teams' user, and the host
// checks from inside that it holds (no process, no socket, no write but in
// its scratch folder, not the machine's settings, not the first process).
// FALSE with the reason when it cannot be set up (nor the teams' user
// found, or it is root): isolated play is then refused, never played with
// less.
bool Enable(std::string& error);
bool Enabled();

// The team that plays `argument` (a kit team's key or name, a module's
// path, "exec:COMMAND") isolated: the protocol team whose command is the
// sandbox's, built here around the team's own words; no argument is taken
// for a sandbox's command, however it begins. None with the reason, which
// names the team as given, for a team that cannot be found or started.
const ZOLTInterface::TeamRc* FindIsolatedTeam(const std::string& argument, std::string& error);

// The sandbox's command words before the team's own files and the host's
// (for tests and the documents).
std::vector<std::string> SandboxWords();

} // namespace ZOLTSandbox
