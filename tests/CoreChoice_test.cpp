// The cores a run holds for its team programs: taken from those no other run
// on the machine holds, given back when the run ends however it ends, and
// never waited for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ZOLTProcess.h"

namespace {

using ZOLTProcess::CorePlanRc;

std::vector<int32_t> Range(int32_t n) {
    std::vector<int32_t> cores;
    for (int32_t core = 0; core < n; core++) cores.push_back(core);
    return cores;
}

std::vector<int32_t> OwnCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int32_t> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int32_t core = 0; core < CPU_SETSIZE; core++)
        if (CPU_ISSET(core, &set)) cores.push_back(core);
    return cores;
}

// A lock folder of the test's own: other runs on the machine hold no core in it.
class CoreChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "zolt_cores_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        ZOLTProcess::ReleaseCores();
        for (pid_t child : children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        std::system(("rm -rf '" + folder + "'").c_str());
    }

    std::string LockPath(int32_t core) const { return folder + "/core-" + std::to_string(core) + ".lock"; }

    // TRUE when a lock of another open file would get `core`: no plan holds it.
    bool IsFree(int32_t core) const {
        const int fd = open(LockPath(core).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return free;
    }

    // A process that plans for `gamesAtOnce` games on `cores`, reports the
    // cores it holds on `ready` and holds them until it is killed.
    void HoldInChild(const std::vector<int32_t>& cores, uint32_t gamesAtOnce, int ready[2]) {
        const pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            const CorePlanRc plan = ZOLTProcess::TakeCores(cores, gamesAtOnce, folder);
            std::string text;
            for (int32_t core : plan.heldCores) text += std::to_string(core) + " ";
            text += "\n";
            if (write(ready[1], text.data(), text.size()) != ssize_t(text.size())) _exit(1);
            for (;;) pause();
        }
        children.push_back(child);
    }

    // What the children started with HoldInChild report, once each has planned.
    static std::vector<std::vector<int32_t>> Reports(int ready[2], size_t children) {
        close(ready[1]);
        std::string text;
        char buffer[256];
        while (size_t(std::count(text.begin(), text.end(), '\n')) < children) {
            const ssize_t n = read(ready[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, size_t(n));
        }
        close(ready[0]);
        std::vector<std::vector<int32_t>> reports(1);
        size_t at = 0;
        while (at < text.size()) {
            if (text[at] == '\n') {
                reports.emplace_back();
                at++;
            } else if (text[at] == ' ') {
                at++;
            } else {
                size_t end = 0;
                reports.back().push_back(std::stoi(text.substr(at), &end));
                at += end;
            }
        }
        reports.pop_back();
        return reports;
    }

    std::string folder;
    std::vector<pid_t> children;
};

TEST(CoreChoice, CoreListsAreReadAsTheKernelWritesThem) {
    struct CaseRc {
        const char* text;
        bool valid;
        std::vector<int32_t> cores;
    } const cases[] = {
        {"0-3,8", true, {0, 1, 2, 3, 8}},
        {"5", true, {5}},
        {"9,2-3,3,2", true, {2, 3, 9}},
        {"4-4", true, {4}},
        {"", false, {}},
        {"a", false, {}},
        {"1-", false, {}},
        {"3-1", false, {}},
        {"1,,2", false, {}},
        {"1,", false, {}},
        {"-1", false, {}},
        {"1 ,2", false, {}},
        {"+1", false, {}},
        {"99999", false, {}},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        std::vector<int32_t> cores{7};
        EXPECT_EQ(ZOLTProcess::ReadCoreList(c.text, cores), c.valid);
        if (c.valid) {
            EXPECT_EQ(cores, c.cores);
        }
    }
}

// Cores held by another run are passed over; with fewer than two free for
// each game none is held and the teams keep to no core. The cores a plan
// holds are held for as long as the plan, and free again after it.
TEST_F(CoreChoiceTest, CoresHeldElsewhereArePassedOver) {
    struct CaseRc {
        int32_t cores;
        uint32_t gamesAtOnce;
        std::vector<int32_t> heldElsewhere;
        std::vector<int32_t> teamCores, heldCores;
    } const cases[] = {
        {4, 1, {}, {3}, {2, 3}}, // none held elsewhere: the last cores, as PlanCores plans
        {8, 2, {}, {6, 7}, {4, 5, 6, 7}}, {4, 1, {3}, {2}, {1, 2}},
        {4, 1, {2}, {3}, {1, 3}},         {8, 2, {7, 5}, {4, 6}, {2, 3, 4, 6}},
        {4, 1, {0, 1, 3}, {}, {}}, // one free, two wanted
        {4, 1, {0, 1, 2, 3}, {}, {}}, // every core held elsewhere
        {8, 3, {1, 6, 7}, {}, {}},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores for " + std::to_string(c.gamesAtOnce) + ", " +
                     ::testing::PrintToString(c.heldElsewhere) + " held elsewhere");
        std::vector<int> others;
        for (int32_t core : c.heldElsewhere) {
            others.push_back(open(LockPath(core).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
            ASSERT_EQ(flock(others.back(), LOCK_EX | LOCK_NB), 0);
        }
        const CorePlanRc plan = ZOLTProcess::TakeCores(Range(c.cores), c.gamesAtOnce, folder);
        EXPECT_EQ(plan.teamCores, c.teamCores);
        EXPECT_EQ(plan.heldCores, c.heldCores);
        EXPECT_EQ(plan.watchMicroseconds, c.teamCores.empty() ? 0u : ZOLTProcess::WATCH_MICROSECONDS);
        for (int fd : others) close(fd);
        for (int32_t core = 0; core < c.cores; core++) {
            const bool held = std::find(c.heldCores.begin(), c.heldCores.end(), core) != c.heldCores.end();
            EXPECT_EQ(IsFree(core), !held) << "core " << core;
        }
        ZOLTProcess::ReleaseCores();
        for (int32_t core = 0; core < c.cores; core++) EXPECT_TRUE(IsFree(core)) << "core " << core;
    }
}

// Runs that plan at the same moment each hold cores of their own, and one
// that finds none left plans no team core at once.
TEST_F(CoreChoiceTest, PlansMadeAtOnceInProcessesHoldDifferentCores) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    for (int i = 0; i < 3; i++) HoldInChild(Range(12), 2, ready);
    const std::vector<std::vector<int32_t>> reports = Reports(ready, 3);
    ASSERT_EQ(reports.size(), 3u);
    std::vector<int32_t> all;
    for (const std::vector<int32_t>& held : reports) {
        EXPECT_EQ(held.size(), 4u);
        all.insert(all.end(), held.begin(), held.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, Range(12));
    const CorePlanRc late = ZOLTProcess::TakeCores(Range(12), 1, folder);
    EXPECT_TRUE(late.teamCores.empty());
    EXPECT_TRUE(late.heldCores.empty());
    EXPECT_EQ(late.watchMicroseconds, 0u);
}

// A run killed outright holds nothing: its cores are the next run's.
TEST_F(CoreChoiceTest, TheCoresOfARunThatDiedAreFreeAgain) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    HoldInChild(Range(4), 2, ready);
    const std::vector<std::vector<int32_t>> reports = Reports(ready, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], Range(4));
    EXPECT_TRUE(ZOLTProcess::TakeCores(Range(4), 1, folder).teamCores.empty());
    kill(children[0], SIGKILL);
    waitpid(children[0], nullptr, 0);
    children.clear();
    const CorePlanRc plan = ZOLTProcess::TakeCores(Range(4), 1, folder);
    EXPECT_EQ(plan.teamCores, std::vector<int32_t>{3});
    EXPECT_EQ(plan.heldCores, (std::vector<int32_t>{2, 3}));
}

// ZOLT_CORES narrows the cores a run plans on to those it names, and the
// run's teams keep to the last of them; ZOLT_CORE_LOCKS names the folder.
TEST_F(CoreChoiceTest, TheNamedCoresAreTheOnesPlanned) {
    const std::vector<int32_t> own = OwnCores();
    if (own.size() < 3) GTEST_SKIP() << "this process may use fewer than three cores";
    const ZOLTProcess::SettingsRc before = ZOLTProcess::Settings();
    setenv("ZOLT_CORE_LOCKS", folder.c_str(), 1);
    struct CaseRc {
        std::string named;
        int32_t teamCore;
    } const cases[] = {
        {std::to_string(own[0]) + "," + std::to_string(own[1]) + "-" + std::to_string(own[2]), own[2]},
        {std::to_string(own[0]) + "," + std::to_string(own[1]), own[1]},
        {std::to_string(own[0]), -1}, // one core: none for the teams
        {"not a list", own.back()}, // not taken: every core of the process's
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE("ZOLT_CORES=" + c.named);
        setenv("ZOLT_CORES", c.named.c_str(), 1);
        ZOLTProcess::PlanWatching(1);
        ZOLTProcess::KeepTeamsOnPlannedCore(0);
        EXPECT_EQ(ZOLTProcess::Settings().teamCore, c.teamCore);
        if (c.teamCore >= 0) {
            EXPECT_FALSE(IsFree(c.teamCore));
        }
    }
    unsetenv("ZOLT_CORES");
    unsetenv("ZOLT_CORE_LOCKS");
    ZOLTProcess::Settings() = before;
}

// The runner holds cores for team programs alone: a batch of teams in its
// own processes makes no lock file, one of a program locks the last two.
TEST_F(CoreChoiceTest, TheRunnerHoldsCoresForTeamProgramsAlone) {
    const std::vector<int32_t> own = OwnCores();
    if (own.size() < 2) GTEST_SKIP() << "this process may use fewer than two cores";
    const std::string host = "'exec:" + std::string(ZOLT_BINARY_DIR) + "/zolt-team-host xkmoveindirs'";
    struct CaseRc {
        std::string white;
        bool held;
    } const cases[] = {{"weighted", false}, {host, true}};
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.white);
        const std::string locks = folder + (c.held ? "/programs" : "/in-process");
        setenv("ZOLT_CORE_LOCKS", locks.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
        // The sanitised team host maps more address space than a team may
        // have, and its end is not a leak check's business here.
        const char* options = std::getenv("ASAN_OPTIONS");
        const bool hadOptions = options != nullptr;
        const std::string before = hadOptions ? options : "";
        setenv("ASAN_OPTIONS", (before + ":detect_leaks=0").c_str(), 1);
        setenv("ZOLT_TEAM_MEMORY_MB", "0", 1);
#endif
        const ProgramRun::RunRc run = ProgramRun::RunProgram("zolt-match", "-n 1 -j 1 -w " + c.white + " -b simple");
        unsetenv("ZOLT_CORE_LOCKS");
#if defined(__SANITIZE_ADDRESS__)
        if (hadOptions)
            setenv("ASAN_OPTIONS", before.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        unsetenv("ZOLT_TEAM_MEMORY_MB");
#endif
        EXPECT_EQ(run.status, 0) << run.err;
        struct stat file;
        for (size_t i = own.size() - 2; i < own.size(); i++) {
            const std::string path = locks + "/core-" + std::to_string(own[i]) + ".lock";
            EXPECT_EQ(stat(path.c_str(), &file) == 0, c.held) << path;
        }
        EXPECT_EQ(stat(locks.c_str(), &file) == 0, c.held);
    }
}

} // namespace
