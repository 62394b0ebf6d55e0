// The control groups of an isolated team program: made, joined, removed (ZOLTTeamLimits.h).
#include "ZOLTTeamLimits.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ZOLTProcess.h"

namespace ZOLTTeamLimits {

namespace {

// Holds a team program within limits by writing to the kernel's cgroup files. Enable runs first:
// it finds each controller's hierarchy, tries a group there and records the outcome in gState,
// which the later calls read. MakeGroup then makes and limits one team's groups before the fork,
// Join moves the calling process into them, and Remove takes them away once they are empty. Where
// no memory or cpuset group works, AddSandboxWords and the `pin` of GroupRc carry the fallbacks.
// Every group's name holds the pid of its maker, and that is how RemoveStale and LeftBehind
// recognise groups whose maker has ended.
enum ControllerEn { MEMORY, PIDS, CPU, CPUSET, NBR_CONTROLLERS };
// Indexed by ControllerEn, so both lists keep the same order. The kernel uses these same words in
// /proc/self/cgroup, in v1 mount options and in the v2 controller lists, and ZOLT_TEAM_CGROUPS is
// matched against them too.
constexpr const char* CONTROLLER_NAMES[NBR_CONTROLLERS] = {"memory", "pids", "cpu", "cpuset"};

constexpr const char* GROUP_PREFIX = "zolt-team-"; // then the runner's pid, a dash and a serial number
constexpr uint32_t CPU_PERIOD_US = 100000;

// Where a controller's groups are made: the runner's own group in the
// controller's hierarchy.
struct PlaceRc {
    // Set only once a trial group has been made and limited; MakeGroup passes over the places
    // where it is false.
    bool used = false;
    bool unified = false; // cgroup v2: one group for every controller of that hierarchy
    std::string base; // the runner's group, as a folder
    // Meaningful only while `used` is false: EnableUnified may leave the error of its first
    // attempt here and still succeed on the second.
    std::string reason; // why it is not used
};

struct StateRc {
    bool enabled = false;
    PlaceRc places[NBR_CONTROLLERS];
    // For this and the two numbers below, 0 means no limit: Wanted then skips the controller and
    // no group is made for it.
    uint32_t memoryMB = 0;
    uint32_t tasks = 64;
    uint32_t cores = 1;
    std::string mems; // cpuset.mems of a v1 cpuset group: its parent's
};

StateRc gState;
// A forked process inherits the count but has a pid of its own, and as names hold both, the two
// cannot pick the same one.
uint32_t gSerial = 0; // of the groups this process made

// A file that is missing or unreadable gives an empty string, in which HasWord finds nothing. The
// newline at the end must go, or the last word of a list such as "cpu pids" would never match.
std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::string read = text.str();
    while (!read.empty() && (read.back() == '\n' || read.back() == ' ')) read.pop_back();
    return read;
}

// The text goes in a single write, since a control file takes each write as a whole value; a short
// write counts as a failure. There is no O_CREAT, so a control file the kernel does not offer is
// an error. EnableUnified looks at errno after a failure here.
bool WriteText(const std::string& path, const std::string& text, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (!written) error = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return written;
}

// Compares whole words, so that "cpu" is not found in "cpuset" or "cpuacct".
bool HasWord(const std::string& list, const std::string& word, char separator) {
    std::istringstream words(list);
    for (std::string one; std::getline(words, one, separator);)
        if (one == word) return true;
    return false;
}

// A controller's hierarchy: the folder of the runner's group in it, found
// from this process's groups (/proc/self/cgroup) and the mounts of the
// cgroup file systems (/proc/self/mountinfo), a mount's own root taken off.
bool FindPlace(ControllerEn controller, PlaceRc& place) {
    const std::string name = CONTROLLER_NAMES[controller];
    std::string v1Path, v2Path;
    bool inV1 = false, inV2 = false;
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        // A line reads id:controllers:path. In "5:cpu,cpuacct:/user" the colons are at 1 and 13,
        // which gives the 11 characters "cpu,cpuacct" and the path "/user". A path with colons of
        // its own stays whole, as it is all that follows the second one.
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        // An empty controller list marks the v2 hierarchy.
        if (controllers.empty()) {
            inV2 = true;
            v2Path = line.substr(second + 1);
        } else if (HasWord(controllers, name, ',')) {
            inV1 = true;
            v1Path = line.substr(second + 1);
        }
    }
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, field;
        fields >> id >> parent >> device >> root >> point;
        // A varying number of optional fields stands before the lone "-", so the type can only be
        // found by reading up to it.
        while (fields >> field && field != "-") {}
        std::string type, source, options;
        fields >> type >> source >> options;
        const bool v1 = type == "cgroup" && inV1 && HasWord(options, name, ',');
        // On a machine with both versions mounted, a controller bound to a v1 hierarchy is not
        // available on v2, so v1 goes first.
        const bool v2 = type == "cgroup2" && inV2 && !inV1;
        if (!v1 && !v2) continue;
        std::string path = v1 ? v1Path : v2Path;
        // With root "/box" and path "/box/run", the group is "/run" below the mount point. A path
        // equal to the root becomes empty, and the base is then the mount point itself.
        if (root != "/" && path.compare(0, root.size(), root) == 0) path.erase(0, root.size());
        place.base = point + (path == "/" ? "" : path);
        place.unified = v2;
        if (v2 && !HasWord(ReadText(place.base + "/cgroup.controllers"), name, ' ')) {
            place.reason = "not among the controllers of " + place.base;
            return false;
        }
        return true;
    }
    place.reason = "no " + name + " controller mounted";
    return false;
}

// On cgroup v2 a group's controllers are enabled in its parent. A parent that
// holds processes (the runner's own group) cannot enable them: the runner
// moves to a group of its own beside its teams' first.
bool EnableUnified(const std::string& base, const std::string& controller, std::string& error) {
    if (HasWord(ReadText(base + "/cgroup.subtree_control"), controller, ' ')) return true;
    if (WriteText(base + "/cgroup.subtree_control", "+" + controller, error)) return true;
    // EBUSY is the kernel's answer when the group holds processes itself; moving the runner helps
    // with no other error.
    if (errno != EBUSY) return false;
    const std::string own = base + "/zolt-runner-" + std::to_string(getpid());
    // A folder that exists already under this pid is used as it is. Its name holds the pid so that
    // RemoveStale can take it away after the runner's end.
    if (mkdir(own.c_str(), 0755) != 0 && errno != EEXIST) {
        error = own + ": " + std::strerror(errno);
        return false;
    }
    // Writing "0" moves the writing process. If other processes remain in the base group, the
    // second attempt fails as well and its error is handed back.
    return WriteText(own + "/cgroup.procs", "0", error) &&
           WriteText(base + "/cgroup.subtree_control", "+" + controller, error);
}

// The form cpuset.cpus takes: cores 0, 2 and 3 give "0,2,3".
std::string CoreList(const cpu_set_t& cores) {
    std::string list;
    for (int core = 0; core < CPU_SETSIZE; core++)
        if (CPU_ISSET(core, &cores)) list += (list.empty() ? "" : ",") + std::to_string(core);
    return list;
}

// The cores a team keeps to: `core`, where it is one of the runner's, else
// all the runner's.
cpu_set_t TeamCores(int32_t core) {
    // If the runner may use cores 0 to 3, `core` 2 gives {2}, while 7 or -1 gives all four. Should
    // the affinity not be readable, core 0 stands in, so the set is never empty.
    cpu_set_t own;
    CPU_ZERO(&own);
    if (sched_getaffinity(0, sizeof own, &own) != 0) CPU_SET(0, &own);
    if (core >= 0 && core < CPU_SETSIZE && CPU_ISSET(core, &own)) {
        CPU_ZERO(&own);
        CPU_SET(core, &own);
    }
    return own;
}

// Sets a new group's limits of one controller.
bool Configure(ControllerEn controller, const PlaceRc& place, const std::string& group, int32_t core,
               std::string& error) {
    std::string ignored;
    switch (controller) {
    case MEMORY: {
        // Widened before the shift: 4096 MB is 2^32 bytes, which would become 0 in 32 bits. 256 MB
        // gives 268435456.
        const std::string bytes = std::to_string(uint64_t(gState.memoryMB) << 20);
        if (place.unified) {
            WriteText(group + "/memory.swap.max", "0", ignored); // absent without swap
            WriteText(group + "/memory.oom.group", "1", ignored); // the team's every process, not one
            return WriteText(group + "/memory.max", bytes, error);
        }
        // This limit goes before memsw, because the kernel refuses a memory-and-swap limit lower
        // than the memory limit, and a new group starts without one. With both equal, swap adds
        // nothing to what the team may take.
        if (!WriteText(group + "/memory.limit_in_bytes", bytes, error)) return false;
        WriteText(group + "/memory.memsw.limit_in_bytes", bytes, ignored); // absent without swap accounting
        return true;
    }
    case PIDS:
        return WriteText(group + "/pids.max", std::to_string(gState.tasks), error);
    case CPU: {
        // CPU time per period, summed over the cores: 2 cores give 200000 us in every 100000 us,
        // which v2 takes as "200000 100000" in one file and v1 as two.
        const std::string quota = std::to_string(uint64_t(gState.cores) * CPU_PERIOD_US);
        if (place.unified) return WriteText(group + "/cpu.max", quota + " " + std::to_string(CPU_PERIOD_US), error);
        return WriteText(group + "/cpu.cfs_period_us", std::to_string(CPU_PERIOD_US), error) &&
               WriteText(group + "/cpu.cfs_quota_us", quota, error);
    }
    case CPUSET:
        // A v1 cpuset group starts with no memory nodes and accepts no process until it has both
        // nodes and cores; on v2 an empty cpuset.mems follows the parent.
        if (!place.unified && !WriteText(group + "/cpuset.mems", gState.mems, error)) return false;
        return WriteText(group + "/cpuset.cpus", CoreList(TeamCores(core)), error);
    case NBR_CONTROLLERS:
        break;
    }
    return false;
}

// The cpuset controller has no number that turns it off, so it is always wanted.
bool Wanted(ControllerEn controller) {
    switch (controller) {
    case MEMORY:
        return gState.memoryMB != 0;
    case PIDS:
        return gState.tasks != 0;
    case CPU:
        return gState.cores != 0;
    case CPUSET:
    case NBR_CONTROLLERS:
        break;
    }
    return true;
}

// Groups of runners that have ended are left only by a runner killed
// before its keepers could remove them: they go now.
void RemoveStale(const std::string& base) {
    DIR* dir = opendir(base.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const bool team = name.rfind(GROUP_PREFIX, 0) == 0, runner = name.rfind("zolt-runner-", 0) == 0;
        if (!team && !runner) continue;
        // Reading stops at the dash: "zolt-team-4711-3" gives 4711. The 12 is the length of
        // "zolt-runner-".
        const pid_t pid = pid_t(std::atol(name.c_str() + (team ? std::strlen(GROUP_PREFIX) : 12)));
        // Only ESRCH proves the process gone; EPERM means it exists under another user. The test
        // for a positive pid matters because kill takes 0 and negative numbers as process groups.
        // A group that still holds processes survives, as rmdir refuses it.
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) rmdir((base + "/" + name).c_str());
    }
    closedir(dir);
}

// At the runner's end: a worker killed while it made a team's groups left
// them to no keeper.
void RemoveWorkersGroups() {
    // Groups named after this process are kept, since its pid is still alive here.
    for (const PlaceRc& place : gState.places)
        if (place.used) RemoveStale(place.base);
}

void RemovePath(const char* path) {
    // Tries for about half a second, 500 times 1 ms. Any error but EBUSY ends it at once,
    // including that of a group already gone, which makes a second Remove harmless.
    for (int tries = 0; tries < 500; tries++) {
        if (rmdir(path) == 0 || errno != EBUSY) return;
        const timespec pause{0, 1000 * 1000}; // its last processes are still being taken down
        nanosleep(&pause, nullptr);
    }
}

} // namespace

// After a failure `enabled` stays false, so another call tries everything again; after a success
// it returns at once and the exit handler is registered only once.
bool Enable(std::string& error) {
    if (gState.enabled) return true;
    StateRc state;
    state.memoryMB = ZOLTProcess::Settings().memoryMB;
    ZOLTProcess::ReadSetting("ZOLT_TEAM_TASKS", state.tasks);
    ZOLTProcess::ReadSetting("ZOLT_TEAM_CORES", state.cores);
    const char* chosen = std::getenv("ZOLT_TEAM_CGROUPS");
    // With "none" no controller matches, so Enable can then succeed only if the limits on tasks
    // and cores are both 0.
    const std::string wanted = chosen != nullptr && chosen[0] != '\0' ? chosen : "memory,pids,cpu,cpuset";
    // Stored before the loop because Wanted and Configure read their numbers from gState.
    gState = state;
    for (int c = 0; c < NBR_CONTROLLERS; c++) {
        const ControllerEn controller = ControllerEn(c);
        PlaceRc& place = gState.places[c];
        const std::string name = CONTROLLER_NAMES[c];
        if (!Wanted(controller)) continue;
        if (!HasWord(wanted, name, ',')) {
            place.reason = "not in ZOLT_TEAM_CGROUPS";
            continue;
        }
        if (!FindPlace(controller, place)) continue;
        if (place.unified && !EnableUnified(place.base, name, place.reason)) continue;
        if (controller == CPUSET && !place.unified) gState.mems = ReadText(place.base + "/cpuset.mems");
        RemoveStale(place.base);
        // A trial group: made, limited and removed as a team's will be.
        const std::string trial = place.base + "/" + GROUP_PREFIX + std::to_string(getpid()) + "-trial";
        if (mkdir(trial.c_str(), 0755) != 0) {
            place.reason = trial + ": " + std::strerror(errno);
            continue;
        }
        // Core -1 tries the cpuset with all the runner's cores. A failure here leaves its error in
        // `reason`.
        place.used = Configure(controller, place, trial, -1, place.reason);
        rmdir(trial.c_str());
    }
    const PlaceRc& pids = gState.places[PIDS];
    const PlaceRc& cpu = gState.places[CPU];
    // A missing memory or cpuset group is no error, as both have fallbacks; these two have none.
    if (Wanted(PIDS) && !pids.used) {
        error = "--isolate: a team's tasks cannot be limited: no pids cgroup can be made (" + pids.reason + ")";
        return false;
    }
    if (Wanted(CPU) && !cpu.used) {
        error = "--isolate: a team's share of the cores cannot be held: no cpu cgroup can be made (" + cpu.reason + ")";
        return false;
    }
    gState.enabled = true;
    std::atexit(RemoveWorkersGroups);
    return true;
}

bool Enabled() { return gState.enabled; }

std::string Means() {
    if (!gState.enabled) return "";
    const uint32_t mb = gState.memoryMB;
    std::string line = "--isolate: a team's memory ";
    if (mb == 0)
        line += "unlimited";
    else if (gState.places[MEMORY].used)
        line += std::to_string(mb) + " MB by a memory cgroup, its files in memory counted";
    else
        line += std::to_string(mb) + " MB of address space (no memory cgroup: " + gState.places[MEMORY].reason +
                "), /tmp and /dev/shm " + std::to_string(mb / 4) + " MB each, no memfd";
    line += "; its tasks ";
    // No check of `used` is needed here or for the CPU: Enable fails when a wanted pids or cpu
    // group cannot be had.
    line += gState.tasks == 0 ? "unlimited" : std::to_string(gState.tasks) + " by a pids cgroup";
    line += "; its CPU ";
    line += gState.cores == 0   ? "unlimited"
            : gState.cores == 1 ? "one core's worth by a cpu cgroup"
                                : std::to_string(gState.cores) + " cores' worth by a cpu cgroup";
    line += "; its cores ";
    line += gState.places[CPUSET].used
                ? "by a cpuset cgroup"
                : "set before it starts, not to be changed (no cpuset cgroup: " + gState.places[CPUSET].reason + ")";
    return line;
}

void AddSandboxWords(std::vector<std::string>& words) {
    if (!gState.enabled) return;
    std::string denied;
    if (gState.memoryMB != 0 && !gState.places[MEMORY].used) {
        // A quarter of the memory for each mount: 256 MB gives 64 MB, written as 67108864 bytes.
        const std::string size = std::to_string(uint64_t(gState.memoryMB / 4) << 20);
        // bubblewrap applies --size to the --tmpfs that follows it, so the pair goes in front. The
        // insertion pushes --tmpfs two places on; `i` follows it there and the loop's own step
        // then passes it, or the same word would be met again. A mount that already has this size
        // is left alone.
        for (size_t i = 0; i < words.size(); i++)
            if (words[i] == "--tmpfs" && (i == 0 || words[i - 1] != size)) {
                words.insert(words.begin() + long(i), {"--size", size});
                i += 2;
            }
        // bubblewrap's /dev is a tmpfs of no size; its shm gets one of its own.
        words.insert(words.end(), {"--size", size, "--tmpfs", "/dev/shm"});
        denied = "memfd_create";
    }
    // With both fallbacks in force the value is "memfd_create,sched_setaffinity".
    if (!gState.places[CPUSET].used) denied += (denied.empty() ? "" : ",") + std::string("sched_setaffinity");
    if (!denied.empty()) words.insert(words.end(), {"--setenv", "ZOLT_HOST_DENY", denied});
}

bool MakeGroup(int32_t core, GroupRc& group, std::string& error) {
    // Zeroed first, so that after a failure Remove touches only the groups made in this call.
    group.count = 0;
    group.pin = gState.enabled && !gState.places[CPUSET].used;
    group.cores = TeamCores(core);
    if (!gState.enabled) return true;
    const std::string name = GROUP_PREFIX + std::to_string(getpid()) + "-" + std::to_string(++gSerial);
    for (int c = 0; c < NBR_CONTROLLERS; c++) {
        const PlaceRc& place = gState.places[c];
        if (!place.used) continue;
        const std::string path = place.base + "/" + name;
        bool made = false;
        // Controllers that share a base on v2 lead to the same path: the group is made once, and
        // each controller then sets its own limit in it.
        for (uint32_t i = 0; i < group.count; i++) made |= path == group.paths[i];
        if (!made) {
            // The path needs room for its closing zero, so 511 characters is the longest that
            // fits.
            if (path.size() >= GROUP_PATH || group.count == MAX_GROUPS || mkdir(path.c_str(), 0755) != 0) {
                error = "its " + std::string(CONTROLLER_NAMES[c]) + " cgroup cannot be made: " + path + ": " +
                        std::strerror(errno);
                Remove(group);
                return false;
            }
            // Recorded before Configure runs, so that a group that cannot be limited is removed
            // too.
            std::memcpy(group.paths[group.count], path.c_str(), path.size() + 1);
            group.count++;
        }
        std::string fault;
        if (!Configure(ControllerEn(c), place, path, core, fault)) {
            error = "its " + std::string(CONTROLLER_NAMES[c]) + " cgroup cannot be limited: " + fault;
            Remove(group);
            return false;
        }
    }
    return true;
}

// Runs between fork and exec, hence the buffer on the stack and plain system calls instead of
// strings. Processes started later inherit the groups. With limits not enabled there are no groups
// and no pin, and it returns true having changed nothing. On FALSE the process may already be in
// some of the groups.
bool Join(const GroupRc& group) {
    static const char PROCS[] = "/cgroup.procs";
    for (uint32_t i = 0; i < group.count; i++) {
        char path[GROUP_PATH + sizeof PROCS];
        const size_t length = std::strlen(group.paths[i]);
        std::memcpy(path, group.paths[i], length);
        // The size counts the closing zero, which ends the joined path.
        std::memcpy(path + length, PROCS, sizeof PROCS);
        const int fd = open(path, O_WRONLY | O_CLOEXEC);
        const bool joined = fd >= 0 && write(fd, "0", 1) == 1;
        if (fd >= 0) close(fd);
        if (!joined) return false;
    }
    return !group.pin || sched_setaffinity(0, sizeof group.cores, &group.cores) == 0;
}

// Can wait about half a second for each group that still has processes, and reports nothing if one
// remains.
void Remove(const GroupRc& group) {
    for (uint32_t i = 0; i < group.count; i++) RemovePath(group.paths[i]);
}

std::vector<std::string> LeftBehind() {
    std::vector<std::string> found;
    for (int c = 0; c < NBR_CONTROLLERS; c++) {
        PlaceRc place;
        // Looks the places up afresh instead of reading gState, so it works without Enable. Where
        // controllers share a v2 base the same group can be listed more than once.
        if (!FindPlace(ControllerEn(c), place)) continue;
        DIR* dir = opendir(place.base.c_str());
        if (dir == nullptr) continue;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind(GROUP_PREFIX, 0) != 0) continue;
            const pid_t runner = pid_t(std::atol(name.c_str() + std::strlen(GROUP_PREFIX)));
            if (kill(runner, 0) != 0 && errno == ESRCH) found.push_back(place.base + "/" + name);
        }
        closedir(dir);
    }
    return found;
}

} // namespace ZOLTTeamLimits
