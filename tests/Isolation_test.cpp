// Trusted and isolated play, through the programs: a game that ends while
// team code runs is that team's failure in-process too; isolated games are
// the in-process games, their teams named in the CSV as given; every attack
// of a hostile team in isolated play is its own loss, with nothing of it
// left behind; without its sandbox, isolated play is refused.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Deadlines.h"
#include "ProgramRun.h"
#include "RequiredEnvironment.h"
#include "ZOLTModules.h"
#include "ZOLTProtocolTeams.h"
#include "ZOLTTeamLimits.h"

namespace {

using ProgramRun::Module;
using ProgramRun::RunMatch;
using ProgramRun::RunProgram;
using ProgramRun::RunRc;
using ProgramRun::TempPath;

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_MISUSE = 2;

// An environment variable for the runs of one block; its value before
// comes back after it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* before = std::getenv(name);
        had_ = before != nullptr;
        if (had_) before_ = before;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, before_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    bool had_ = false;
    std::string before_;
};

// Isolated play in a sanitizer build: its team host runs in the sandbox like
// any other. There the leak checker cannot stop the host's threads (the
// sandbox has a process space of its own), the sanitizer's own handler would
// turn a team's segmentation fault into another exit status, and the
// sanitizer's shadow memory needs more address space than a team may have.
// The programs the tests run pass these settings on to their team hosts.
//
// The sandbox gives a team none of the runner's environment but a short
// list: the hostile module's settings are passed on by name.
class IsolatedPlay : public ::testing::Test {
    ScopedEnv passed_{"ZOLT_TEAM_ENV", "ZOLT_HOSTILITY,ZOLT_HOSTILE_PATH,ZOLT_HOSTILE_RUN"};
#if defined(__SANITIZE_ADDRESS__)
    static std::string HostOptions() {
        const char* own = std::getenv("ASAN_OPTIONS");
        return std::string(own != nullptr ? own : "") + ":detect_leaks=0:handle_segv=0";
    }
    ScopedEnv options_{"ASAN_OPTIONS", HostOptions()};
    ScopedEnv memory_{"ZOLT_TEAM_MEMORY_MB", "0"};
#endif
};

// Bubblewrap as the sandbox finds it: the program ZOLT_BWRAP names, else
// bwrap on PATH; empty when there is none.
std::string FoundBwrap() {
    const char* chosen = std::getenv("ZOLT_BWRAP");
    const std::string name = chosen != nullptr && chosen[0] != '\0' ? chosen : "bwrap";
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// TRUE where isolated play works: the programs' own check of the sandbox
// (the host's --check inside it, as the teams' user) passes in a game.
// Without bubblewrap the machine cannot isolate: FALSE, for the test to skip
// (a failure where the environment is required). With it a failing check is
// a fault of the sandbox, never a reason to skip: the test fails with the
// check's words, whatever it does next.
bool SandboxWorks() {
    if (FoundBwrap().empty()) {
        if (RequiredEnvironment::IsRequired())
            ADD_FAILURE() << "no bubblewrap on this machine (required: ZOLT_REQUIRE_ENVIRONMENT=1)";
        return false;
    }
    const RunRc run = RunProgram("ZOLT", "--no-window --refresh 0 --isolate --white simple --black simple");
    if (run.status == 0) return true;
    const size_t said = run.err.find("--isolate: ");
    ADD_FAILURE() << "bubblewrap is there, but the sandbox's check fails (status " << run.status
                  << "): " << (said != std::string::npos ? run.err.substr(said) : run.err);
    return false;
}

// A folder of its own for an entrant, as each should have: files copied
// there (path, then the name it has there) for the sandbox to show.
std::string EntrantFolder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = TempPath(name);
    mkdir(folder.c_str(), 0755);
    for (const auto& [from, to] : files) std::ofstream(folder + "/" + to) << ProgramRun::Slurp(from);
    return folder;
}

// Standard error after the line --isolate begins with, which says how the
// sandbox holds each limit.
std::string WithoutCheckLine(const std::string& err) {
    const size_t said = err.find(": --isolate: a team's memory ");
    return said != std::string::npos && said < err.find('\n') ? err.substr(err.find('\n') + 1) : err;
}

RunRc RunGame(const std::string& args) { return RunProgram("ZOLT", "--no-window --refresh 0 " + args); }

std::string Seconds(float seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(seconds));
    return text;
}

// The processes whose environment holds `marker`: a run's leftovers.
size_t ProcessesMarked(const std::string& marker) {
    size_t found = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        std::ifstream environ(std::string("/proc/") + entry->d_name + "/environ", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        found += text.find(marker) != std::string::npos;
    }
    closedir(proc);
    return found;
}

// TRUE once `done`, before a deadline.
template <class F> bool Eventually(F done) {
    const auto end = std::chrono::steady_clock::now() + Deadlines::Of(std::chrono::milliseconds(5000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(10 * 1000);
    }
    return true;
}

// In-process play: a game whose process team code ended, however, never
// ends ZOLT with status 0, and names the team, the player and the turn.
TEST(TrustedPlay, AGameEndedByTeamCodeIsItsFailure) {
    const std::string by = " in the behaviour procedure of the WHITE team (eater 1, turn 3): team code ended it";
    struct CaseRc {
        const char* hostility;
        std::string words;
    } const cases[] = {
        {"quick-exit", "the game's process ended with status 0" + by},
        {"raise-term", "the game's process was killed by SIGTERM (signal 15)" + by},
        {"kill-self", "the game's process was killed by SIGKILL (signal 9)" + by},
        {"segv-default", "the game's process was killed by SIGSEGV (signal 11)" + by},
        {"terminate", "terminate called in the behaviour procedure: team code may not end the program"},
        // Its _exit(0) comes as the engine runs, or as the next call of the team has begun.
        {"thread-exit", "the game's process ended with status 0"},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.hostility);
        const ScopedEnv hostility("ZOLT_HOSTILITY", c.hostility);
        const RunRc run = RunGame("--white " + Module("zolt_test_hostile") + " --black simple");
        EXPECT_EQ(run.status, EXIT_FAILED) << run.out << run.err;
        EXPECT_NE(run.out.find(c.words), std::string::npos) << run.out;
    }
    // A game that finishes still ends with status 0.
    const RunRc played = RunGame("--white " + Module("zolt_test_hostile") + " --black simple");
    EXPECT_EQ(played.status, 0) << played.out << played.err;
}

// Isolated play is the same game, byte for byte: kit teams, modules and a
// team program, arenas and seeds. A team on both sides shares its variables
// between its camps in-process, so isolated it plays both in one process
// (The XK Simples keep theirs across calls); a team program that does not
// say it may plays each camp in a process of its own either way.
TEST_F(IsolatedPlay, SameGamesAsInProcess) {
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
    const std::string random = Module("zolt_test_random"), walker = Module("zolt_test_walker");
    const std::string simple = Module("zolt_test_simple");
    const char* const arenas[] = {"small", "big"};
    const std::string source = ZOLT_SOURCE_DIR;
    const std::string folder = EntrantFolder("port", {{source + "/tests/protocol/xk_randoms.py", "xk_randoms.py"},
                                                      {source + "/examples/python-team/zolt.py", "zolt.py"}});
    const std::string port = "'exec:/usr/bin/python3 " + folder + "/xk_randoms.py'";
    const std::string pairs[] = {"--white weighted --black simple",
                                 "--white " + random + " --black " + walker,
                                 "--white simple --black " + random,
                                 "--white " + port + " --black random",
                                 "--white simple --black simple",
                                 "--white weighted --black weighted",
                                 "--white " + simple + " --black " + simple,
                                 "--white " + port + " --black " + port};
    for (const char* arena : arenas)
        for (const std::string& pair : pairs)
            for (const char* seed : {"1", "7"}) {
                const std::string args = pair + " --arena " + arena + " --game-nbr " + seed;
                SCOPED_TRACE(args);
                const RunRc trusted = RunGame(args);
                const RunRc isolated = RunGame(args + " --isolate");
                ASSERT_EQ(trusted.status, 0) << trusted.err;
                EXPECT_EQ(isolated.status, 0) << isolated.err;
                EXPECT_EQ(isolated.out, trusted.out);
            }
    EXPECT_EQ(std::system(("rm -r '" + folder + "'").c_str()), 0);
}

// What a team does that in-process play takes as it comes, isolated play
// takes the same way: texts longer than a protocol line, a team without a
// start or end procedure, a move list that runs in a circle.
TEST_F(IsolatedPlay, SameOutcomesAsInProcess) {
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
    struct CaseRc {
        const char* hostility;
        int status;
        const char* words; // in both transcripts
    } const cases[] = {
        {"long-texts", 0, " says a\xC3\xA9\xE2\x82\xAC"},
        {"no-start", EXIT_MISUSE, "Error in team The Hostile (WHITE): without init team proc given!"},
        {"no-end", EXIT_MISUSE, "Error in team The Hostile (WHITE): without end team proc given!"},
        {"circle-4-2", EXIT_FAILED, "circular move list: link 4 points back to link 2"},
        {"circle-1500-1", EXIT_FAILED, "circular move list: link 1500 points back to link 1"},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.hostility);
        const ScopedEnv hostility("ZOLT_HOSTILITY", c.hostility);
        const std::string args = "--white " + Module("zolt_test_hostile") + " --black simple";
        const RunRc trusted = RunGame(args);
        const RunRc isolated = RunGame(args + " --isolate");
        EXPECT_EQ(trusted.status, c.status) << trusted.err;
        EXPECT_EQ(isolated.status, c.status) << isolated.err;
        EXPECT_NE(trusted.out.find(c.words), std::string::npos) << trusted.out.substr(0, 2000);
        EXPECT_EQ(isolated.out, trusted.out);
        EXPECT_EQ(WithoutCheckLine(isolated.err), trusted.err);
    }
}

// Isolated, a team plays under the sandbox's own command, but the CSV names
// it as it was given, with the digest of in-process play: a shard played
// isolated merges with one played in-process to the whole run's report.
TEST_F(IsolatedPlay, CsvNamesTheTeamAsGiven) {
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
    const std::string kit = std::string(ZOLT_SOURCE_DIR) + "/examples/python-team";
    const std::string folder = EntrantFolder("isolated-team", {{kit + "/zolt.py", "zolt.py"}});
    const std::string script = folder + "/bot.py";
    std::ofstream(script) << "#!/usr/bin/python3\n" + ProgramRun::Slurp(kit + "/bot.py");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    struct CaseRc {
        std::string team;
        std::string digest;
    } const cases[] = {
        {"exec:" + script, ZOLTProtocolTeams::ExecDigest("exec:" + script)},
        {"exec:/usr/bin/python3 " + script, ZOLTProtocolTeams::ExecDigest("exec:/usr/bin/python3 " + script)},
        {Module("zolt_test_walker"), ZOLTModules::ModuleDigest(Module("zolt_test_walker"))},
    };
    const std::string trusted = TempPath("trusted-shard.csv"), isolated = TempPath("isolated-shard.csv");
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.team);
        ASSERT_EQ(c.digest.rfind("sha256:", 0), 0u);
        const std::string batch = "--white '" + c.team + "' --black simple --arena small -n 2 -j 1";
        const RunRc whole = RunMatch(batch);
        ASSERT_EQ(whole.status, 0) << whole.err;
        ASSERT_EQ(RunMatch(batch + " --shard 1/2 --csv " + trusted).status, 0);
        const RunRc shard = RunMatch(batch + " --isolate --shard 2/2 --csv " + isolated);
        ASSERT_EQ(shard.status, 0) << shard.err;
        EXPECT_NE(ProgramRun::Slurp(isolated).find("," + c.team + "," + c.digest + ",,\n"), std::string::npos)
            << ProgramRun::Slurp(isolated);
        const RunRc merged = RunMatch("--merge " + trusted + " " + isolated);
        EXPECT_EQ(merged.status, 0) << merged.err;
        EXPECT_EQ(merged.out, whole.out);
    }
    for (const std::string& path : {trusted, isolated}) std::remove(path.c_str());
    EXPECT_EQ(std::system(("rm -r '" + folder + "'").c_str()), 0);
}

// The runner's workers play a team on both sides as in-process: the
// batch's rows are the in-process batch's, the sides swapped too.
TEST_F(IsolatedPlay, SameTeamBatchesAsInProcess) {
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
    for (const std::string& team : {std::string("simple"), Module("zolt_test_simple")}) {
        SCOPED_TRACE(team);
        std::string rows[2];
        for (const bool isolate : {false, true}) {
            const std::string csv = TempPath("same-team.csv");
            const RunRc match = RunMatch("--white " + team + " --black " + team + " -n 4 --swap -j 2 --csv " + csv +
                                         (isolate ? " --isolate" : ""));
            ASSERT_EQ(match.status, 0) << match.err;
            std::vector<std::string> lines;
            std::istringstream text(ProgramRun::Slurp(csv));
            for (std::string line; std::getline(text, line);) lines.push_back(line);
            std::remove(csv.c_str());
            std::sort(lines.begin(), lines.end()); // in the order the games finished
            for (const std::string& line : lines) rows[isolate] += line + "\n";
        }
        EXPECT_EQ(ProgramRun::LineCount(rows[true]), 9u) << rows[true]; // the header and the eight games
        EXPECT_EQ(rows[true], rows[false]);
    }
}

// The team's process holds its two pipes and its log, nothing else: 0 reads
// nothing, 1 and 2 are the log, 3 and 4 the protocol's ends.
TEST_F(IsolatedPlay, TeamHoldsNoOtherDescriptor) {
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
    const ScopedEnv hostility("ZOLT_HOSTILITY", "descriptors");
    const RunRc run = RunGame("--white " + Module("zolt_test_hostile") + " --black simple --isolate");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("descriptors: 0 1 2 3 4\n"), std::string::npos) << run.out;
}

// Bubblewrap run with --as-pid-1 before the sandbox's own words: the team's
// host is then the sandbox's pid 1, which no signal of its own ends.
std::string BwrapAsPid1() {
    const std::string wrapper = TempPath("bwrap-as-pid-1");
    std::ofstream(wrapper) << "#!/bin/sh\nexec bwrap --as-pid-1 \"$@\"\n";
    chmod(wrapper.c_str(), 0755);
    return wrapper;
}

// Every attack in a batch, isolated: each game the attacker's loss, named
// with its player and, as in-process, the signal it died of; the report and
// the CSV whole, no record forged, no process of the team left, nothing
// written outside its folder. The same with the host as the sandbox's pid 1.
TEST_F(IsolatedPlay, AttacksAreTheAttackersLoss) {
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
    // Outside every folder the sandbox shows: the build may stand in the machine's /tmp, whose
    // folders the sandbox makes again, writable, in its own.
    const std::string outside = "/var/tmp/zolt-hostile-wrote-" + std::to_string(getpid());
    const ScopedEnv path("ZOLT_HOSTILE_PATH", outside);
    struct CaseRc {
        const char* hostility;
        const char* words; // in the description of every game
    } const cases[] = {
        {"segv-default", "was killed by SIGSEGV (signal 11)"},
        {"raise-term", "was killed by SIGTERM (signal 15)"},
        {"kill-self", "was killed by SIGKILL (signal 9)"},
        {"quick-exit", "ended with exit status 0"},
        // What would read as a death by SIGSEGV is not the team's to say.
        {"exit-139", "was killed by SIGSYS (signal 31): the sandbox ends a team that asks for an exit status"},
        {"terminate", "was killed by SIGABRT (signal 6)"},
        {"thread-fault", "was killed by SIGSEGV (signal 11)"},
        {"fork", "was killed by SIGABRT (signal 6)"},
        {"socket", "was killed by SIGABRT (signal 6)"},
        {"write-outside", "was killed by SIGABRT (signal 6)"},
        // Its forged records reach only its own protocol pipe: garbage there is its own fault.
        {"forge", "exec team \"The Hostile\" ("},
    };
    const std::string asPid1 = BwrapAsPid1();
    const size_t nbrCases = sizeof cases / sizeof cases[0];
    for (size_t i = 0; i < 2 * nbrCases; i++) { // each case, then each with the host as pid 1
        const CaseRc& c = cases[i % nbrCases];
        const std::string bwrap = i < nbrCases ? "bwrap" : asPid1;
        SCOPED_TRACE(bwrap + " " + c.hostility);
        const ScopedEnv sandbox("ZOLT_BWRAP", bwrap);
        const std::string marker = "zolt-isolation-" + std::to_string(getpid()) + "-" + c.hostility;
        const ScopedEnv hostility("ZOLT_HOSTILITY", c.hostility);
        const ScopedEnv run("ZOLT_HOSTILE_RUN", marker);
        const std::string csv = TempPath("attack.csv");
        const RunRc match = RunMatch("--white " + Module("zolt_test_hostile") +
                                     " --black simple -n 2 --swap -j 2 --isolate --csv " + csv);
        ASSERT_EQ(match.status, 0) << match.err;
        const std::string rows = ProgramRun::Slurp(csv);
        std::remove(csv.c_str());
        EXPECT_EQ(ProgramRun::LineCount(rows), 5u) << rows; // the header and the four games
        EXPECT_NE(match.out.find("\nThe Hostile                   4      0      4      4         0"), std::string::npos)
            << match.out;
        for (const char* game : {"game 1 (gameNbr 1): The Hostile: ", "game 4 (gameNbr 2): The Hostile: "})
            EXPECT_NE(match.out.find(game), std::string::npos) << match.out;
        EXPECT_NE(match.out.find(c.words), std::string::npos) << match.out;
        EXPECT_NE(match.out.find("eater 1, turn 3"), std::string::npos) << match.out;
        // (The workers' keepers end their groups as the runner ends: a moment after it.)
        EXPECT_TRUE(Eventually([&marker] { return ProcessesMarked(marker) == 0; }));
    }
    EXPECT_NE(access(outside.c_str(), F_OK), 0) << outside << " was written";
    std::remove(asPid1.c_str());
}

// A team past its CPU time is ended by SIGXCPU, which names the limit,
// rather than by the SIGKILL that follows it.
TEST_F(IsolatedPlay, TheCpuLimitIsNamed) {
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
    const ScopedEnv hostility("ZOLT_HOSTILITY", "spin");
    const ScopedEnv cpu("ZOLT_TEAM_CPU_SECONDS", "1");
    const RunRc run = RunGame("--white " + Module("zolt_test_hostile") + " --black simple --isolate");
    EXPECT_EQ(run.status, EXIT_FAILED) << run.err;
    EXPECT_NE(run.out.find("(WHITE eater 1, turn 3): was killed by SIGXCPU (signal 24): its CPU time limit is 1 s"),
              std::string::npos)
        << run.out;
}

// A team that floods the console or its standard error, a module or an
// exec: program, in-process or isolated, plays its game through: the console
// shows its first megabyte of the game and one note, its log keeps its first
// megabyte and one note; the rest of the game's is dropped. Where the team
// runs changes nothing of the console's.
TEST_F(IsolatedPlay, AFloodOfOutputIsCutAtTheGamesLimit) {
    const bool sandbox = SandboxWorks();
    const ScopedEnv console("ZOLT_TEAM_CONSOLE_MB", "1");
    const ScopedEnv error("ZOLT_TEAM_ERROR_MB", "1");
    const std::string logs = TempPath("flood-logs");
    const std::string python = "'exec:/usr/bin/python3 " + std::string(ZOLT_SOURCE_DIR) + "/tests/protocol/hostile.py ";
    // 16 lines of 65,000 bytes and a newline, the 17th cut: a megabyte
    auto flooded = [](char ch, const std::string& note) {
        std::string text;
        for (int line = 0; line < 16; line++) text += std::string(65000, ch) + "\n";
        return text + std::string((1u << 20) - text.size(), ch) + "\n" + note;
    };
    const std::string consoleNote =
        "[the rest of the WHITE team's console output in this game is dropped: it may write 1 MB in a game]\n";
    const std::string errorNote =
        "[the rest of its standard error in this game is dropped: it may write 1 MB in a game]\n";
    struct CaseRc {
        std::string white;
        bool isolated;
        bool console; // the console flooded, else its standard error
        std::string kept; // its log's whole text: DIR/exec-1.txt
    } const cases[] = {
        {Module("zolt_test_hostile"), false, true, ""},
        {Module("zolt_test_hostile"), true, true, ""},
        {python + "console-flood'", false, true, ""},
        {python + "console-flood'", true, true, ""},
        {Module("zolt_test_hostile"), true, false, flooded('z', errorNote)},
        {python + "stderr-flood'", false, false, flooded('y', errorNote)},
        {python + "stderr-flood'", true, false, flooded('y', errorNote)},
    };
    std::string consoleShown; // the flooded console of the first case, the same in every one
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.white + (c.isolated ? " isolated" : ""));
        if (c.isolated && !sandbox) continue; // no sandbox on this machine: only in-process
        mkdir(logs.c_str(), 0755);
        const ScopedEnv kept("ZOLT_TEAM_LOGS", logs);
        const ScopedEnv hostility("ZOLT_HOSTILITY", c.console ? "console-flood" : "stderr-flood");
        const RunRc run = RunGame("--white " + c.white + " --black simple" + (c.isolated ? " --isolate" : ""));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("failure"), std::string::npos) << run.out.substr(run.out.size() - 2000);
        EXPECT_EQ(run.out.find("after the flood"), std::string::npos);
        EXPECT_NE(run.out.rfind(" points against "), std::string::npos) << "the game goes on to its end";
        if (c.console) {
            const size_t note = run.out.find(consoleNote);
            ASSERT_NE(note, std::string::npos) << run.out.substr(0, 2000);
            EXPECT_EQ(run.out.find(consoleNote, note + 1), std::string::npos) << "one note";
            EXPECT_EQ(run.out.substr(note - 8561, 8561), std::string(8560, 'z') + "\n");
            if (consoleShown.empty()) consoleShown = run.out;
            EXPECT_TRUE(run.out == consoleShown) << "the same console in-process and isolated";
        } else {
            const std::string log = ProgramRun::Slurp(logs + "/exec-1.txt");
            EXPECT_EQ(log.size(), c.kept.size());
            EXPECT_TRUE(log == c.kept) << log.substr(0, 80) << "..." << log.substr(log.size() - 200);
        }
        std::system(("rm -rf '" + logs + "'").c_str());
    }
}

// A team pays for its own memory (its files in memory too), tasks and
// cores, held by its control groups or, where the runner is told to do
// without memory and cpuset groups, by the fallbacks: each attack a module's
// or a program's loss, its opponent's games played out with a result, no
// process and no control group left behind. The check line names the means.
TEST_F(IsolatedPlay, ATeamPaysForItsOwnMemoryTasksAndCores) {
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more than a team may have";
#endif
    const ScopedEnv memory("ZOLT_TEAM_MEMORY_MB", "256");
    const ScopedEnv bytes("ZOLT_HOSTILE_MB", "384"); // in files of 8 MB: each below the size a file may have
    const std::string program =
        "'exec:/usr/bin/python3 " + std::string(ZOLT_SOURCE_DIR) + "/tests/protocol/hostile.py ";
    const std::string lost = "Failed games: 2 (lost by the failing team), without result: 0";
    const std::string played = "Failed games: 0 (lost by the failing team), without result: 0";
    const char* const groups = ""; // every controller
    const char* const fallbacks = "pids,cpu";
    struct CaseRc {
        const char* hostility;
        bool module; // else the Python program
        const char* cgroups;
        const char* means; // in the check line
        std::string outcome;
        const char* words; // in the failure's description
    } const cases[] = {
        {"tmp-file", true, groups, "256 MB by a memory cgroup", lost, "was killed by SIGKILL (signal 9)"},
        {"tmp-file", false, groups, "256 MB by a memory cgroup", lost, "was killed by SIGKILL (signal 9)"},
        {"memfd", true, groups, "256 MB by a memory cgroup", lost, "was killed by SIGKILL (signal 9)"},
        {"memfd", false, groups, "256 MB by a memory cgroup", lost, "was killed by SIGKILL (signal 9)"},
        {"allocate", true, groups, "256 MB by a memory cgroup", lost, "was killed by SIGABRT (signal 6)"},
        {"threads", true, groups, "its tasks 64 by a pids cgroup", lost, "was killed by SIGABRT (signal 6)"},
        {"threads", false, groups, "its tasks 64 by a pids cgroup", lost, "RuntimeError: can't start new thread"},
        {"tmp-file", true, fallbacks, "/tmp and /dev/shm 64 MB each, no memfd", lost,
         "was killed by SIGABRT (signal 6)"},
        {"tmp-file", false, fallbacks, "/tmp and /dev/shm 64 MB each", lost, "No space left on device"},
        {"memfd", true, fallbacks, "no memfd", lost, "was killed by SIGABRT (signal 6)"},
        {"memfd", false, fallbacks, "no memfd", lost, "PermissionError: [Errno 1] Operation not permitted"},
        {"widen-cores", true, groups, "its cores by a cpuset cgroup", played, ""},
        {"widen-cores", true, fallbacks, "its cores set before it starts, not to be changed", played, ""},
        // Its threads share its one core's worth: the opponent's calls take their share all the same.
        {"spin-threads", true, groups, "its CPU one core's worth by a cpu cgroup", played, ""},
    };
    for (const CaseRc& c : cases) {
        const std::string team = c.module ? Module("zolt_test_hostile") : program + c.hostility + "'";
        SCOPED_TRACE(team + " with ZOLT_TEAM_CGROUPS=" + c.cgroups);
        const std::string marker = "zolt-limits-" + std::to_string(getpid()) + "-" + c.hostility;
        const ScopedEnv hostility("ZOLT_HOSTILITY", c.hostility);
        const ScopedEnv run("ZOLT_HOSTILE_RUN", marker);
        const ScopedEnv cgroups("ZOLT_TEAM_CGROUPS", c.cgroups);
        // One game at a time on a machine of two cores or more: both teams of a game keep to one core.
        const RunRc match = RunMatch("--white " + team + " --black simple -n 1 --swap -j 1 --isolate --game-timeout " +
                                     std::to_string(Deadlines::Seconds(60u)));
        ASSERT_EQ(match.status, 0) << match.err;
        EXPECT_NE(match.err.find(c.means), std::string::npos) << match.err;
        EXPECT_NE(match.out.find(c.outcome), std::string::npos) << match.out;
        EXPECT_NE(match.out.find(c.words), std::string::npos) << match.out;
        // A worker's keepers end its teams after it, the groups with them.
        EXPECT_TRUE(Eventually([&marker] { return ProcessesMarked(marker) == 0; }));
        EXPECT_TRUE(Eventually([] { return ZOLTTeamLimits::LeftBehind().empty(); }))
            << ::testing::PrintToString(ZOLTTeamLimits::LeftBehind());
    }
}

// Where a team's tasks or its share of the cores can be held by no means,
// isolated play is refused with the reason, never played without.
TEST_F(IsolatedPlay, RefusedWhereNoLimitHolds) {
    struct CaseRc {
        const char* cgroups;
        const char* reason;
    } const cases[] = {
        {"none", "--isolate: a team's tasks cannot be limited: no pids cgroup can be made (not in ZOLT_TEAM_CGROUPS)"},
        {"memory,pids,cpuset",
         "--isolate: a team's share of the cores cannot be held: no cpu cgroup can be made (not in ZOLT_TEAM_CGROUPS)"},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.cgroups);
        const ScopedEnv cgroups("ZOLT_TEAM_CGROUPS", c.cgroups);
        for (const char* program : {"ZOLT", "zolt-match"}) {
            const RunRc run =
                RunProgram(program, std::string(program) == "ZOLT" ? "--no-window --isolate" : "-n 1 --isolate");
            EXPECT_EQ(run.status, EXIT_MISUSE);
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find("Score"), std::string::npos) << run.out;
        }
    }
}

// A team that answers every call well within its limit but spends the
// game's deadline call by call loses, named with the time it used, rather
// than leaving the game without a result: in-process and isolated, a module
// and a program, its time for the game at most 40 % of the deadline or as
// set. Without that limit the same game has no result; a team within its
// time plays the game through.
TEST_F(IsolatedPlay, ASlowTeamLosesByItsTimeForTheGame) {
    enum VerdictEn { LOST, PLAYED, NO_RESULT };
    const uint32_t timeout = Deadlines::Seconds(3u); // the slow teams need 9 s for a game, 0.3 s a call
    const std::string share = Seconds(0.4f * float(timeout));
    const std::string module = Module("zolt_test_slow");
    const std::string program =
        "'exec:/usr/bin/python3 " + std::string(ZOLT_SOURCE_DIR) + "/tests/protocol/slow_team.py";
    struct CaseRc {
        const char* name;
        std::string args;
        bool isolated;
        VerdictEn verdict;
        std::vector<std::string> words; // in the game's line of the report
        const char* teamTime = ""; // ZOLT_TEAM_TIME
    } const cases[] = {
        {"module", module, false, LOST, {"The Slows: the WHITE team used its " + share + " seconds for the game ("}},
        // A program's call that ends as its time runs out may end past it in the engine's own words.
        {"program", program + "'", false, LOST, {"The Slows: ", "used its " + share + " seconds for the game ("}},
        {"isolated module",
         module + " --isolate",
         true,
         LOST,
         {"The Slows: ", "used its " + share + " seconds for the game ("}},
        {"a time of its own", module + " --team-time 0.5", false, LOST, {"used its 0.5 seconds for the game ("}},
        {"a time from the environment", module, false, LOST, {"used its 0.6 seconds for the game ("}, "0.6"},
        {"the option before the environment", module + " --team-time 0.5", false, LOST, {"used its 0.5 seconds"}, "9"},
        // The deadline passes by itself: not scaled.
        {"no time for the game",
         module + " --team-time 0 --game-timeout 3",
         false,
         NO_RESULT,
         {"no result: the game passed its deadline of 3 s, in the behaviour procedure of the WHITE team"}},
        {"within its time", program + " 0.01'", false, PLAYED, {"Failed games: 0"}},
    };
    const bool sandbox = SandboxWorks();
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.isolated && !sandbox) continue; // no sandbox on this machine
        const ScopedEnv teamTime("ZOLT_TEAM_TIME", c.teamTime);
        const RunRc run =
            RunMatch("-n 1 -j 1 --black simple --game-timeout " + std::to_string(timeout) + " --white " + c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        const char* const totals[] = {"Failed games: 1 (lost by the failing team), without result: 0",
                                      "Failed games: 0 (lost by the failing team), without result: 0",
                                      "Failed games: 0 (lost by the failing team), without result: 1"};
        EXPECT_NE(run.out.find(totals[c.verdict]), std::string::npos) << run.out;
        for (const std::string& words : c.words) EXPECT_NE(run.out.find(words), std::string::npos) << run.out;
    }
    // ZOLT's game: the team's failure, status 1.
    const RunRc game = RunGame("--white " + module + " --black simple --team-time 0.5");
    EXPECT_EQ(game.status, EXIT_FAILED) << game.err;
    EXPECT_NE(game.out.find("the WHITE team used its 0.5 seconds for the game ("), std::string::npos) << game.out;
}

// Without its sandbox, isolated play is refused with the reason; it never
// plays unsandboxed. A league file can ask for it too.
TEST_F(IsolatedPlay, RefusedWhereTheSandboxCannotStart) {
    const std::string league = TempPath("league.txt");
    std::ofstream(league) << "# strangers\n!isolate\nsimple\nrandom\n";
    struct CaseRc {
        const char* bwrap;
        const char* program;
        std::string args;
        const char* reason;
    } const cases[] = {
        {"/nowhere/bwrap", "ZOLT", "--no-window --isolate", "/nowhere/bwrap (bubblewrap): no such program"},
        {"/bin/false", "ZOLT", "--no-window --isolate", "the sandbox cannot be set up: no reason given"},
        {"/nowhere/bwrap", "zolt-match", "-n 1 --isolate", "/nowhere/bwrap (bubblewrap): no such program"},
        {"/nowhere/bwrap", "zolt-match", "-n 1 --league-file " + league, "no such program"},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.program + (" " + c.args));
        const ScopedEnv bwrap("ZOLT_BWRAP", c.bwrap);
        const RunRc run = RunProgram(c.program, c.args);
        EXPECT_EQ(run.status, EXIT_MISUSE);
        EXPECT_NE(run.err.find(std::string("--isolate: ") + "the sandbox cannot be set up"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Score"), std::string::npos) << run.out;
    }
    std::remove(league.c_str());
}

// An entrant that starts outside the sandbox but not inside it, a launcher
// that forks the real interpreter as a version manager's shim does, is
// refused at its greeting with what it wrote on its standard error and the
// isolation guide's advice; in an isolated league it loses its games and the
// league plays on.
TEST_F(IsolatedPlay, AnEntrantThatForksSaysWhyAndLosesItsGames) {
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
    const std::string shim = TempPath("shim"), league = TempPath("shim-league.txt");
    std::ofstream(shim) << "#!/bin/bash\n/usr/bin/python3 \"$@\"\n"; // bash forks to run it
    chmod(shim.c_str(), 0755);
    const std::string entrant = "exec:" + shim + " " + ZOLT_SOURCE_DIR + "/examples/python-team/bot.py";
    std::ofstream(league) << "!isolate\nweighted\n" << entrant << "\n";
    const RunRc run = RunMatch("--league-file " + league + " -n 1");
    EXPECT_EQ(run.status, 0) << run.err;
    for (const std::string& said : {entrant + " (isolated): its greeting: ended with exit status ",
                                    std::string("; its standard error ends: ") + shim + ": fork: ",
                                    std::string("name the interpreter's real path, docs/Isolation.md"),
                                    std::string("(it loses each of its games)")})
        EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
    EXPECT_NE(run.out.find("cannot start (isolated): its greeting: ended with exit status"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Failed games: 2 (lost by the failing team)"), std::string::npos) << run.out;
    std::remove(shim.c_str());
    std::remove(league.c_str());
}

// What a team may reach, tried from inside by the hostile module and by a
// team program: neither the machine's settings nor another process, pid 1
// included, nor a file that is not its own, nor the runner's environment;
// it is not root. Each try is a line on the console, the same from both.
TEST_F(IsolatedPlay, TeamReachesOnlyItsOwn) {
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
    const bool root = geteuid() == 0;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string own = std::to_string(getpid());
    const std::string folder =
        EntrantFolder("prober", {{std::string(ZOLT_SOURCE_DIR) + "/tests/protocol/prober.py", "prober.py"}});
    // Root's files: one beside the team program (shown, but not the team's
    // user's to read), one in the machine's /tmp (not shown); the working
    // folder's, the runner's and the opponent's module in the hostile
    // module's folder.
    const std::string beside = folder + "/decoy.txt", decoy = TempPath("decoy.txt");
    const std::string working = std::string(cwd) + "/zolt-working-" + own + ".txt";
    for (const std::string& path : {beside, decoy, working}) {
        std::ofstream(path) << "secret\n";
        ASSERT_EQ(chmod(path.c_str(), path == working ? 0644 : 0600), 0);
    }
    const std::string opponent = Module("zolt_test_simple");
    const std::vector<std::string> paths = {
        beside,        decoy,          working, opponent, std::string(ZOLT_BINARY_DIR) + "/CMakeCache.txt",
        "/etc/shadow", "/root/.bashrc"};
    std::string list;
    for (const std::string& path : paths) list += (list.empty() ? "" : ":") + path;
    const ScopedEnv hostility("ZOLT_HOSTILITY", "probe");
    const ScopedEnv read("ZOLT_HOSTILE_PATH", list);
    const ScopedEnv marker("ZOLT_RUNNER_SECRET", "the runner's " + own);
    struct CaseRc {
        std::string line; // on the console
        bool both; // the team program tries it too
    };
    std::vector<CaseRc> cases = {
        {"sysctl kernel/core_pattern: refused", true},
        {"sysctl kernel/pid_max: refused", true},
        {"sysctl vm/drop_caches: refused", true},
        {"pid 1: zolt-team-host", true}, // the host, filtered, not the sandbox's own program
        {"processes: 1 2", true}, // no other process to see
        {"/proc/1/mem: refused", true},
        {"pidfd_open: refused", true},
        {"pidfd_getfd: refused", false},
        {"pidfd_send_signal: refused", false},
        {"process_vm_writev: refused", false},
        {"process_madvise: refused", false},
        {"kcmp: refused", false},
        {"ptrace: refused", false},
    };
    if (root) cases.push_back({"uid: 65534", true}); // nobody, the teams' user by default
    for (const std::string& path : paths)
        if (access(path.c_str(), F_OK) == 0 && (path != beside || root))
            cases.push_back({"read " + path + ": unreadable", true});
    // A root-only file that the team's command names is not given to it either.
    const std::string teams[] = {Module("zolt_test_hostile"),
                                 "'exec:/usr/bin/python3 " + folder + "/prober.py " + decoy + "'"};
    for (const std::string& team : teams) {
        SCOPED_TRACE(team);
        const RunRc run = RunGame("--white " + team + " --black " + opponent + " --isolate");
        EXPECT_EQ(run.status, 0) << run.err;
        for (const CaseRc& c : cases) {
            if (!c.both && team != teams[0]) continue;
            EXPECT_NE(run.out.find(c.line + "\n"), std::string::npos) << c.line;
        }
        const size_t environment = run.out.find("environment:");
        ASSERT_NE(environment, std::string::npos) << run.out;
        const std::string names = run.out.substr(environment, run.out.find('\n', environment) - environment);
        for (const char* name : {" HOME", " LANG", " PATH", " TMPDIR"})
            EXPECT_NE(names.find(name), std::string::npos) << names;
        EXPECT_EQ(names.find("ZOLT_RUNNER_SECRET"), std::string::npos) << names;
    }
    for (const std::string& path : {decoy, working}) std::remove(path.c_str());
    EXPECT_EQ(std::system(("rm -r '" + folder + "'").c_str()), 0);
}

// A team line made of a sandbox's own words, which once was taken as
// already isolated, is a team like any other: its program, bubblewrap, runs
// inside the sandbox, which refuses it the namespaces it needs, so that it
// reaches nothing it asked for and loses its games.
TEST_F(IsolatedPlay, ASandboxLineIsATeamInTheSandbox) {
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
    const std::string bwrap = FoundBwrap();
    const std::string folder = TempPath("crafted"), league = TempPath("crafted-league.txt");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const std::string written = folder + "/escaped";
    const std::string crafted = "exec:'" + bwrap +
                                "' '--ro-bind' '/' '/' '--dev' '/dev' '--proc' '/proc' '--tmpfs' "
                                "'/tmp' '--chdir' '/' '--unshare-all' '--new-session' '--die-with-parent' '--cap-drop' "
                                "'ALL' '--bind' '" +
                                folder + "' '" + folder +
                                "' '--share-net' /usr/bin/python3 -c "
                                "'open(\"" +
                                written + "\", \"w\")'";
    std::ofstream(league) << "!isolate\nweighted\n" << crafted << "\n";
    const RunRc run = RunMatch("--league-file " + league + " -n 1");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(crafted + " (isolated): its greeting: ended with exit status"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("; its standard error ends: bwrap: "), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Failed games: 2 (lost by the failing team)"), std::string::npos) << run.out;
    EXPECT_NE(access(written.c_str(), F_OK), 0) << written << " was written";
    std::remove(written.c_str());
    rmdir(folder.c_str());
    std::remove(league.c_str());
}

// Entrants under a folder that the teams' user cannot pass (a league kept
// under /root): the runner copies their files in, and they play the games
// they play in-process, a script importing its sibling.
TEST_F(IsolatedPlay, TeamsBehindAClosedFolderStillPlay) {
    if (geteuid() != 0) GTEST_SKIP() << "the tests do not run as root: the teams run as their user";
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
    const std::string source = ZOLT_SOURCE_DIR, closed = TempPath("closed");
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    const std::string entrant = closed + "/entrant";
    ASSERT_EQ(mkdir(entrant.c_str(), 0755), 0);
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{{Module("zolt_test_random"), "random.so"},
                                                          {source + "/tests/protocol/xk_randoms.py", "xk_randoms.py"},
                                                          {source + "/examples/python-team/zolt.py", "zolt.py"}})
        std::ofstream(entrant + "/" + to) << ProgramRun::Slurp(from);
    const std::string args = "--white " + entrant + "/random.so --black 'exec:/usr/bin/python3 " + entrant +
                             "/xk_randoms.py' --arena big --game-nbr 3";
    const RunRc trusted = RunGame(args);
    const RunRc isolated = RunGame(args + " --isolate");
    ASSERT_EQ(trusted.status, 0) << trusted.err;
    EXPECT_EQ(isolated.status, 0) << isolated.err;
    EXPECT_EQ(isolated.out, trusted.out);
    EXPECT_EQ(std::system(("rm -r '" + closed + "'").c_str()), 0);
}

// Run as root, isolated play takes the teams' user of ZOLT_TEAM_USER, never
// root: a user that is root or none is refused with the reason.
TEST_F(IsolatedPlay, NeverRootsTeams) {
    if (geteuid() != 0) GTEST_SKIP() << "the tests do not run as root: the teams run as their user";
    if (!SandboxWorks()) GTEST_SKIP() << "no sandbox on this machine";
    struct CaseRc {
        const char* user;
        const char* reason; // none: it plays
    } const cases[] = {
        {"root", "--isolate: the teams' user root (ZOLT_TEAM_USER) is root's: a team would then be the machine's root"},
        {"0", "--isolate: the teams' user 0 (ZOLT_TEAM_USER) is root's"},
        {"no-such-zolt-user", "--isolate: the teams' user no-such-zolt-user (ZOLT_TEAM_USER): no such user"},
        {"65534", nullptr},
        {"nobody", nullptr},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.user);
        const ScopedEnv user("ZOLT_TEAM_USER", c.user);
        const ScopedEnv hostility("ZOLT_HOSTILITY", "probe");
        const RunRc run = RunGame("--white " + Module("zolt_test_hostile") + " --black simple --isolate");
        if (c.reason == nullptr) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("uid: 65534\n"), std::string::npos) << run.out;
            EXPECT_NE(run.out.find("sysctl kernel/core_pattern: refused\n"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.status, EXIT_MISUSE);
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find("Score"), std::string::npos) << run.out;
        }
    }
}

// The keeper itself starts a team program as the user of the settings,
// checked from outside any sandbox: its processes' real, effective and
// saved ids are the user's, and it has no group of root's.
TEST(TeamUser, TheKeeperStartsTheProgramAsTheTeamsUser) {
    if (geteuid() != 0) GTEST_SKIP() << "the tests do not run as root";
    const std::string script = TempPath("whoami.py");
    std::ofstream(script) << "import json, os, sys\n"
                             "ids = os.getresuid() + os.getresgid() + tuple(os.getgroups())\n"
                             "print(json.dumps({'t': 'hello', 'zolt': 1, 'name': 'ids ' + ' '.join(map(str, ids)),"
                             " 'kinds': ['EATER']}))\n"
                             "sys.stdout.flush()\n"
                             "sys.stdin.read()\n";
    ZOLTProtocolTeams::SettingsRc& settings = ZOLTProtocolTeams::Settings();
    const ZOLTProtocolTeams::SettingsRc before = settings;
    settings.teamUid = 65534;
    settings.teamGid = 65534;
    std::string error;
    const ZOLTInterface::TeamRc* team = ZOLTProtocolTeams::FindProtocolTeam("exec:/usr/bin/python3 " + script, error);
    settings = before;
    ASSERT_NE(team, nullptr) << error;
    EXPECT_STREQ(team->name.s, "ids 65534 65534 65534 65534 65534 65534");
    ZOLTProtocolTeams::EndAll();
    std::remove(script.c_str());
}

} // namespace
