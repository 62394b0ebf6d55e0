// ZOLTTeamLimits: what an isolated team may take of the machine, held by the
// kernel (docs/Isolation.md). Each sandboxed team program runs in control
// groups of its own, made under the runner's own:
//
// - memory: ZOLT_TEAM_MEMORY_MB, the team's files in memory (its /tmp, a
//   memfd) counted with the rest, no swap; past it the kernel kills the team;
// - pids: ZOLT_TEAM_TASKS processes and threads (default 64);
// - cpu: ZOLT_TEAM_CORES cores' worth of CPU time at once (default 1), and a
//   fair share against the other team on a core they share, however many
//   threads either has;
// - cpuset: the cores the runner plans for the team, which the team cannot
//   widen.
//
// Where no memory group can be made the team's /tmp and /dev/shm get a size
// and memfd_create is refused by the host's filter; where no cpuset group
// can be made the team is put on its cores before it starts and
// sched_setaffinity is refused. Without a pids or a cpu group isolated play
// is refused: nothing else holds a team's threads or its cores' time.
// ZOLT_TEAM_CGROUPS lists the controllers to use (default
// "memory,pids,cpu,cpuset"; "none": none), for a machine whose groups are
// not to be touched and for the tests of the fallbacks.
//
// The groups work on cgroup v1 (a hierarchy per controller) and on v2 (one
// hierarchy, the controllers enabled in the runner's group).
#pragma once

#include <sched.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZOLTTeamLimits {

// Decides how the limits are held, trying each controller once. FALSE with
// the reason where a limit can be held by no means.
bool Enable(std::string& error);
bool Enabled();

// How the limits are held, in a line, for the check line of --isolate.
std::string Means();

// The sandbox's words with what the fallbacks add: sizes for its tmpfs
// mounts (/tmp, and a /dev/shm of its own) and the host's refusals.
void AddSandboxWords(std::vector<std::string>& words);

constexpr size_t MAX_GROUPS = 4; // one per controller on v1; one in all on v2
constexpr size_t GROUP_PATH = 512;

// One team program's groups, made before its keeper is forked: the keeper's
// side then only makes system calls (Join, Remove).
struct GroupRc {
    uint32_t count = 0;
    char paths[MAX_GROUPS][GROUP_PATH];
    bool pin = false; // no cpuset group: the program is put on `cores` itself
    cpu_set_t cores;
};

// Makes the groups of a team program that keeps to `core` (-1: to the
// runner's cores). FALSE with the reason when they cannot be made; none are
// made when the limits are not enabled.
bool MakeGroup(int32_t core, GroupRc& group, std::string& error);

// In the program's process, before it runs the program: into its groups.
// FALSE when a group does not take it.
bool Join(const GroupRc& group);

// Removes the groups once their processes have ended; again is harmless.
void Remove(const GroupRc& group);

// The team groups under this process's groups whose runner has ended (for
// tests: none is to be left behind).
std::vector<std::string> LeftBehind();

} // namespace ZOLTTeamLimits
