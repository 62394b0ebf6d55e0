// The team programs' settings, read from the environment once, and the
// plan of the cores that games played at once share with their teams.
#include <sched.h>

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

CorePlanRc Plan(uint32_t gamesAtOnce) {
    CorePlanRc plan = PlanCores(OwnCores(), gamesAtOnce);
    ReadSetting("ZOLT_TEAM_WATCH_US", plan.watchMicroseconds);
    return plan;
}

SettingsRc FromEnvironment() {
    SettingsRc settings;
    ReadSetting("ZOLT_TEAM_CPU_SECONDS", settings.cpuSeconds);
    ReadSetting("ZOLT_TEAM_MEMORY_MB", settings.memoryMB);
    ReadSetting("ZOLT_TEAM_OPEN_FILES", settings.openFiles);
    ReadSetting("ZOLT_TEAM_ERROR_MB", settings.errorMB);
    ReadSetting("ZOLT_TEAM_FILE_MB", settings.fileMB);
    settings.watchMicroseconds = Plan(1).watchMicroseconds;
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

void PlanWatching(uint32_t gamesAtOnce) {
    CorePlanRc plan = Plan(gamesAtOnce);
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
