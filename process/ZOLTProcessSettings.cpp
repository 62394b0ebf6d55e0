// The team programs' settings, read from the environment once, and the
// plan of the cores that games played at once share with their teams.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "ZOLTProcess.h"

namespace ZOLTProcess {

namespace {

// The cores this process may run on, as the system numbers them.
std::vector<int32_t> OwnCores() {
    std::vector<int32_t> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int32_t core = 0; core < CPU_SETSIZE; core++)
        if (CPU_ISSET(core, &set)) cores.push_back(core);
    return cores;
}

std::vector<int32_t> gTeamCores; // the last plan's (PlanWatching)
std::vector<int> gCoreLocks; // the descriptors whose locks hold the cores taken (TakeCores)

// The cores to plan on: this process's, those ZOLT_CORES names alone.
std::vector<int32_t> ChosenCores() {
    std::vector<int32_t> cores = OwnCores(), named;
    const char* setting = std::getenv("ZOLT_CORES");
    if (setting == nullptr || !ReadCoreList(setting, named)) return cores;
    cores.erase(std::remove_if(cores.begin(), cores.end(),
                               [&](int32_t core) { return !std::binary_search(named.begin(), named.end(), core); }),
                cores.end());
    return cores;
}

// The lock file's folder, made when missing. Runs of every user share it, so
// it is made as /tmp is: anyone may add a file, and only its owner remove it.
std::string LockFolder() {
    const char* setting = std::getenv("ZOLT_CORE_LOCKS");
    const std::string folder = setting != nullptr && *setting != '\0' ? setting : CORE_LOCKS;
    if (mkdir(folder.c_str(), 0700) == 0) chmod(folder.c_str(), 01777);
    return folder;
}

// A descriptor whose lock holds `core`, or -1 when another run holds it or
// its file cannot be used. In a folder anyone may write to, the name may be
// another user's link or pipe: no link is followed, no open waits, and only
// a regular file is locked. A file of another user's is opened without
// O_CREAT, which the kernel refuses there (protected_regular).
int LockCore(const std::string& folder, int32_t core) {
    const std::string path = folder + "/core-" + std::to_string(core) + ".lock";
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
        if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), flags);
        if (fd >= 0) fchmod(fd, 0644); // whatever the umask, the other users' runs may open it
    }
    if (fd < 0) return -1;
    struct stat file;
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

SettingsRc FromEnvironment() {
    SettingsRc settings;
    ReadSetting("ZOLT_TEAM_CPU_SECONDS", settings.cpuSeconds);
    ReadSetting("ZOLT_TEAM_MEMORY_MB", settings.memoryMB);
    ReadSetting("ZOLT_TEAM_OPEN_FILES", settings.openFiles);
    ReadSetting("ZOLT_TEAM_ERROR_MB", settings.errorMB);
    ReadSetting("ZOLT_TEAM_FILE_MB", settings.fileMB);
    // Where nothing plans for games at once (PlanWatching), as for one game,
    // but with no core held.
    settings.watchMicroseconds = PlanCores(ChosenCores(), 1).watchMicroseconds;
    ReadSetting("ZOLT_TEAM_WATCH_US", settings.watchMicroseconds);
    const char* logs = std::getenv("ZOLT_TEAM_LOGS");
    if (logs != nullptr) settings.logs = logs;
    return settings;
}

} // namespace

CorePlanRc PlanCores(const std::vector<int32_t>& cores, uint32_t gamesAtOnce) {
    CorePlanRc plan;
    if (gamesAtOnce == 0 || cores.size() < 2 * size_t(gamesAtOnce)) return plan;
    plan.watchMicroseconds = WATCH_MICROSECONDS;
    plan.teamCores.assign(cores.end() - gamesAtOnce, cores.end());
    return plan;
}

CorePlanRc TakeCores(const std::vector<int32_t>& cores, uint32_t gamesAtOnce, const std::string& folder) {
    ReleaseCores();
    const size_t wanted = 2 * size_t(gamesAtOnce);
    if (gamesAtOnce == 0 || cores.size() < wanted) return PlanCores(cores, gamesAtOnce);
    std::vector<int32_t> held;
    for (auto core = cores.rbegin(); core != cores.rend() && held.size() < wanted; ++core) {
        const int fd = LockCore(folder, *core);
        if (fd < 0) continue;
        gCoreLocks.push_back(fd);
        held.push_back(*core);
    }
    if (held.size() < wanted) {
        ReleaseCores();
        return PlanCores({}, gamesAtOnce);
    }
    std::reverse(held.begin(), held.end());
    CorePlanRc plan = PlanCores(held, gamesAtOnce);
    plan.heldCores = std::move(held);
    return plan;
}

void ReleaseCores() {
    for (int fd : gCoreLocks) close(fd);
    gCoreLocks.clear();
}

bool ReadCoreList(const char* text, std::vector<int32_t>& cores) {
    cores.clear();
    const char* end = text + std::strlen(text);
    auto number = [&](const char*& at, int32_t& value) {
        const auto [after, error] = std::from_chars(at, end, value);
        if (error != std::errc() || after == at || value < 0 || value >= CPU_SETSIZE) return false;
        at = after;
        return true;
    };
    const char* at = text;
    for (;;) {
        int32_t first = 0, last = 0;
        if (!number(at, first)) return false;
        last = first;
        if (at != end && *at == '-' && (!number(++at, last) || last < first)) return false;
        for (int32_t core = first; core <= last; core++) cores.push_back(core);
        if (at == end) break;
        if (*at++ != ',') return false;
    }
    std::sort(cores.begin(), cores.end());
    cores.erase(std::unique(cores.begin(), cores.end()), cores.end());
    return true;
}

void PlanWatching(uint32_t gamesAtOnce) {
    CorePlanRc plan = TakeCores(ChosenCores(), gamesAtOnce, gamesAtOnce > 0 ? LockFolder() : std::string());
    ReadSetting("ZOLT_TEAM_WATCH_US", plan.watchMicroseconds);
    Settings().watchMicroseconds = plan.watchMicroseconds;
    Settings().teamCore = -1;
    gTeamCores = std::move(plan.teamCores);
}

void KeepTeamsOnPlannedCore(uint32_t place) {
    Settings().teamCore = place < gTeamCores.size() ? gTeamCores[place] : -1;
}

void ReadSetting(const char* name, uint32_t& value) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return;
    uint32_t read = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, read);
    if (error == std::errc() && at == end) value = read;
}

SettingsRc& Settings() {
    static SettingsRc settings = FromEnvironment();
    return settings;
}

} // namespace ZOLTProcess
