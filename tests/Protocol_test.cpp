// Teams played over the line protocol (exec:COMMAND): the command's words,
// refusals before the game, the Python port of The XK Randoms against the
// compiled team, the starter kits, every fault blamed on its team with no
// process left behind, the runner's league, and the protocol document's
// examples.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Deadlines.h"
#include "EngineFixture.h"
#include "Failure.h"
#include "ProgramRun.h"
#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "ZOLTArenas.h"
#include "ZOLTMatch.h"
#include "ZOLTModules.h"
#include "ZOLTProtocolTeams.h"

using namespace EngineFixture;

namespace {

using ProgramRun::RunRc;
using ProgramRun::Slurp;
using ProgramRun::TempPath;

const std::string PROTOCOL_DIR = std::string(ZOLT_SOURCE_DIR) + "/tests/protocol/";
const std::string PORT = "exec:python3 " + PROTOCOL_DIR + "xk_randoms.py";

bool HasProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

const ZOLTInterface::TeamRc& ProtocolTeam(const std::string& argument) {
    std::string error;
    const ZOLTInterface::TeamRc* team = ZOLTProtocolTeams::FindProtocolTeam(argument, error);
    if (team == nullptr) ADD_FAILURE() << error;
    static const ZOLTInterface::TeamRc none{};
    return team != nullptr ? *team : none;
}

// A process, or a process group with a negative id, that no longer exists.
bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

TEST(ProtocolCommand, SplitsLikeAShellWithoutOne) {
    struct CaseRc {
        const char* command;
        std::vector<std::string> words; // empty: refused
        const char* error;
    } const cases[] = {
        {"python3 bot.py", {"python3", "bot.py"}, ""},
        {"  a\t b  ", {"a", "b"}, ""},
        {"a 'b c' \"d e\"", {"a", "b c", "d e"}, ""},
        {"'$(rm -rf x)' `id` $HOME ~ *", {"$(rm -rf x)", "`id`", "$HOME", "~", "*"}, ""},
        {"a\\ b \"q\\\"x\\\\y\\$z\\n\"", {"a b", "q\"x\\y$z\\n"}, ""},
        {"a''b \"\"", {"ab", ""}, ""},
        {"x;y|z>w", {"x;y|z>w"}, ""},
        {"a 'b", {}, "an unclosed ' quote"},
        {"a \"b", {}, "an unclosed \" quote"},
        {"a\\", {}, "a backslash at the end"},
        {"   ", {}, "no command"},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<std::string> words;
        std::string error;
        EXPECT_EQ(ZOLTProtocolTeams::SplitWords(c.command, words, error), !c.words.empty());
        if (c.words.empty())
            EXPECT_EQ(error, c.error);
        else
            EXPECT_EQ(words, c.words);
    }
}

// An exec team's identity is the files its command names, each with its
// word as split, in the command's order: a script, a data file, a program
// given by its path, a path from the working folder. Not a program found in
// PATH (even where the working folder holds a file of its name), a folder, a
// file that is not there, nor a word that names no file; no file named, no
// digest.
TEST(ProtocolCommand, DigestCoversTheFilesTheCommandNames) {
    EXPECT_EQ(ZOLTModules::BytesDigest("abc"),
              "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string A = "62bdb208de6dc6b169a467f646f50ca39e6c203fa6f6732431624d8dec1e77fb"; // print('a')\n
    const std::string B = "0263829989b6fd954f72baaf2fc64bc2e2f01d692d4de72986ea808f6e99813f"; // b\n
    const std::string script = TempPath("digest-a.py"), data = TempPath("digest-b.txt");
    const std::string program = TempPath("digest-team"), missing = TempPath("digest-none.py");
    const std::string local = "zolt_digest_" + std::to_string(getpid()) + ".py"; // in the working folder
    for (const std::string& path : {script, local}) std::ofstream(path) << "print('a')\n";
    for (const std::string& path : {data, program}) std::ofstream(path) << "b\n";
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    struct CaseRc {
        std::string command;
        std::vector<std::pair<std::string, std::string>> files; // each word that counts, its file's SHA-256
    } const cases[] = {
        {"python3 " + script, {{script, A}}},
        {"python3 " + script + " " + data, {{script, A}, {data, B}}},
        {"python3 " + data + " " + script, {{data, B}, {script, A}}},
        {program + " --level 3", {{program, B}}},
        {program + " " + script, {{script, A}}}, // an interpreter given by its path runs the team
        {"/usr/bin/python3 " + script, {{script, A}}},
        {"python3 " + local, {{local, A}}},
        {"python3 ./" + local, {{"./" + local, A}}},
        {local + " " + local, {{local, A}}},
        {"python3 '" + script + "' -c " + missing, {{script, A}}},
        {"python3 -c 'print(1)'", {}},
        {"python3 " + ::testing::TempDir(), {}},
        {"python3 " + missing, {}},
        {"python3 '" + script, {}}, // cannot be split
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.command);
        std::string lines;
        for (const auto& file : c.files) lines += file.first + "\t" + file.second + "\n";
        EXPECT_EQ(ZOLTProtocolTeams::ExecDigest("exec:" + c.command),
                  c.files.empty() ? "" : ZOLTModules::BytesDigest(lines));
    }
    EXPECT_EQ(ZOLTProtocolTeams::ExecDigest(script), "") << "no exec team";
    for (const std::string& path : {script, data, program, local}) std::remove(path.c_str());
}

// A program that cannot be played is refused before the game: status 2,
// one line with the path or the reason.
TEST(ProtocolCommand, RefusedBeforeTheGame) {
    const std::string script = TempPath("not-executable.py");
    std::ofstream(script) << "print('hi')\n";
    const std::string silent = TempPath("silent.sh");
    std::ofstream(silent) << "#!/bin/sh\nexit 0\n";
    chmod(silent.c_str(), 0755);
    struct CaseRc {
        std::string argument;
        std::string message;
    } const cases[] = {
        {"exec:./no/such/team.py", "exec:./no/such/team.py: ./no/such/team.py: no such file"},
        {"exec:no-such-program-anywhere", "no program 'no-such-program-anywhere' in PATH"},
        {"exec:" + script, script + ": not executable"},
        {"exec:/tmp", "/tmp: not a file"},
        {"exec:", "exec:: no command"},
        {"exec:python3 -c 'print(42)'", "its greeting: not a message: an object with a string \"t\" is expected"},
        {"exec:python3 -c 'print(\"{\\\"t\\\":\\\"hello\\\",\\\"zolt\\\":2,\\\"name\\\":\\\"x\\\",\\\"kinds\\\":[]}\")'",
         "its greeting: it speaks protocol version 2, this program speaks version 1"},
        {"exec:" + silent, "its greeting: ended with exit status 0"},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string error;
        EXPECT_EQ(ZOLTProtocolTeams::FindProtocolTeam(c.argument, error), nullptr);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // The programs say the same, on one line, with status 2.
    const RunRc game = ProgramRun::RunProgram("ZOLT", "--no-window --white exec:./no/such/team.py");
    EXPECT_EQ(game.status, 2);
    EXPECT_NE(game.err.find("exec:./no/such/team.py: ./no/such/team.py: no such file"), std::string::npos) << game.err;
    const RunRc match = ProgramRun::RunMatch("--black exec:./no/such/team.py");
    EXPECT_EQ(match.status, 2);
    EXPECT_EQ(match.err, "zolt-match: exec:./no/such/team.py: ./no/such/team.py: no such file\n");
    std::remove(script.c_str());
    std::remove(silent.c_str());
}

class ProtocolGameTest : public EngineTest {};

// The port and the compiled team play the same games: the golden ones, and
// games over every arena, both sides, the switches and many seeds, one
// process of the port playing them all.
TEST_F(ProtocolGameTest, PythonPortPlaysTheCompiledTeamsGames) {
    const TeamRc& port = ProtocolTeam(PORT);
    ASSERT_NE(port.initTeam, nullptr);
    const TeamRc& compiled = XKRandomPl::XKRandoms;
    struct GoldenRc {
        const char* name;
        const std::vector<std::string>* rows;
        bool plElFromInput, fullChaos, textArena;
        uint32_t gameNbr;
    } const goldens[] = {
        {"random_walled_list_order", &WALLED_4X5_ROWS, false, false, false, 11},
        {"random_placed_full_chaos", &PLACED_4X5_ROWS, true, true, true, 23},
    };
    for (const GoldenRc& g : goldens) {
        SCOPED_TRACE(g.name);
        Restart();
        GameModeRc mode = QuietMode();
        mode.showDetails = true;
        mode.fullChaos = g.fullChaos;
        mode.showArenaInTextMode = g.textArena;
        ASSERT_TRUE(PlayZOLT(ConfOf(*g.rows, g.plElFromInput, g.gameNbr), mode, port, port));
        ASSERT_NO_FATAL_FAILURE(ExpectGolden(g.name, Out()));
    }
    const GameConfRc arenas[] = {ZOLTArenas::SmallArena(), ZOLTArenas::MidArena(), ZOLTArenas::BigArena(),
                                 ConfOf(WALLED_4X5_ROWS, false, 0), ConfOf(PLACED_4X5_ROWS, true, 0)};
    uint32_t games = 0;
    for (uint32_t seed = 1; seed <= 50; seed++) {
        for (uint32_t a = 0; a < sizeof arenas / sizeof arenas[0]; a++) {
            GameConfRc conf = arenas[a];
            conf.gameNbr = seed * 7919 + a;
            GameModeRc mode = QuietMode();
            mode.showDetails = seed % 2 == 0;
            mode.fullChaos = seed % 3 == 0;
            mode.showArenaInTextMode = seed % 5 == 0;
            const uint32_t sides = (seed + a) % 3; // the port WHITE, BLACK or both
            const TeamRc& white = sides == 1 ? compiled : port;
            const TeamRc& black = sides == 0 ? compiled : port;
            Restart();
            ASSERT_TRUE(PlayZOLT(conf, mode, compiled, compiled));
            const std::string reference = Out();
            Restart();
            ASSERT_TRUE(PlayZOLT(conf, mode, white, black));
            const std::string played = Out();
            ASSERT_EQ(played, reference) << "gameNbr " << conf.gameNbr << ", arena " << a << ", sides " << sides;
            games++;
        }
    }
    EXPECT_EQ(games, 250u);
}

// The cores planned for games played at once: two for each game, or none
// at all; the teams' cores come from the end of the list.
TEST(ProtocolCores, EachGameHasTwoCoresOrNoneIsPlanned) {
    struct CaseRc {
        std::vector<int32_t> cores;
        uint32_t gamesAtOnce;
        uint32_t watch;
        std::vector<int32_t> teamCores;
    } const cases[] = {
        {{0, 1}, 1, ZOLTProtocolTeams::WATCH_MICROSECONDS, {1}},
        {{0, 1}, 2, 0, {}},
        {{0, 1, 2}, 1, ZOLTProtocolTeams::WATCH_MICROSECONDS, {2}},
        {{0, 1, 2, 3}, 2, ZOLTProtocolTeams::WATCH_MICROSECONDS, {2, 3}},
        {{2, 5, 6, 9}, 2, ZOLTProtocolTeams::WATCH_MICROSECONDS, {6, 9}}, // a process kept to some cores
        {{0}, 1, 0, {}},
        {{}, 1, 0, {}},
        {{0, 1}, 0, 0, {}},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.cores) + " for " + std::to_string(c.gamesAtOnce));
        const ZOLTProtocolTeams::CorePlanRc plan = ZOLTProtocolTeams::PlanCores(c.cores, c.gamesAtOnce);
        EXPECT_EQ(plan.watchMicroseconds, c.watch);
        EXPECT_EQ(plan.teamCores, c.teamCores);
    }
}

// With a core planned for its teams, the kit's team host keeps to it in both
// camps, and the games are those played in-process.
TEST_F(ProtocolGameTest, KitHostKeepsToThePlannedCore) {
    const ZOLTProtocolTeams::SettingsRc before = ZOLTProtocolTeams::Settings();
    ZOLTProtocolTeams::PlanWatching(1);
    ZOLTProtocolTeams::KeepTeamsOnPlannedCore(0);
    const int32_t core = ZOLTProtocolTeams::Settings().teamCore;
    if (core < 0) {
        ZOLTProtocolTeams::Settings() = before;
        GTEST_SKIP() << "this process may use fewer than two cores";
    }
    // A sanitizer build's host reserves terabytes of address space: no limit on it.
    ZOLTProtocolTeams::Settings().memoryMB = 0;
    // A command of its own, so that no process started before is taken.
    const TeamRc& host = ProtocolTeam("exec:" + std::string(ZOLT_BINARY_DIR) + "/zolt-team-host xkmoveindirs");
    for (uint32_t seed = 1; seed <= 3; seed++) {
        GameConfRc conf = ZOLTArenas::BigArena();
        conf.gameNbr = seed;
        Restart();
        ASSERT_TRUE(PlayZOLT(conf, QuietMode(), XKMoveInDir::XKMoveInDirs, XKMoveInDir::XKMoveInDirs));
        const std::string reference = Out();
        Restart();
        ASSERT_TRUE(PlayZOLT(conf, QuietMode(), host, host));
        ASSERT_EQ(Out(), reference) << "gameNbr " << seed;
    }
    uint32_t hosts = 0;
    for (pid_t group : ZOLTProtocolTeams::LiveGroups()) {
        if (Slurp("/proc/" + std::to_string(group) + "/cmdline").find("xkmoveindirs") == std::string::npos) continue;
        const std::string status = Slurp("/proc/" + std::to_string(group) + "/status");
        const size_t at = status.find("Cpus_allowed_list:");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(status.substr(at, status.find('\n', at) - at), "Cpus_allowed_list:\t" + std::to_string(core));
        hosts++;
    }
    EXPECT_EQ(hosts, 1u); // one process for both camps, as one module plays both in-process
    ZOLTProtocolTeams::Settings() = before;
}

// Answers laid out as other JSON writers lay them out (blanks, keys in
// another order) are read as the compact ones are: the compact form has a
// reader of its own, the others go through the JSON reader.
TEST_F(ProtocolGameTest, AnswersInAnyLayoutPlayTheSameGames) {
    for (const char* style : {"spaced", "sorted"}) {
        SCOPED_TRACE(style);
        const TeamRc& port = ProtocolTeam(PORT + " " + style);
        ASSERT_NE(port.initTeam, nullptr);
        for (uint32_t seed = 1; seed <= 6; seed++) {
            GameConfRc conf = seed % 2 == 0 ? ZOLTArenas::BigArena() : ZOLTArenas::SmallArena();
            conf.gameNbr = seed * 104729;
            Restart();
            ASSERT_TRUE(PlayZOLT(conf, QuietMode(), XKRandomPl::XKRandoms, XKRandomPl::XKRandoms));
            const std::string reference = Out();
            Restart();
            ASSERT_TRUE(PlayZOLT(conf, QuietMode(), port, port));
            ASSERT_EQ(Out(), reference) << "gameNbr " << conf.gameNbr;
        }
    }
}

// Each starter kit plays a whole game in the program, against the other
// kit or a built-in team; what its bot prints goes to the log, not the game.
TEST(ProtocolKits, EachKitPlaysAGame) {
    const std::string python = "'exec:python3 " + std::string(ZOLT_SOURCE_DIR) + "/examples/python-team/bot.py'";
    const std::string node = "'exec:node " + std::string(ZOLT_SOURCE_DIR) + "/examples/node-team/bot.js'";
    const bool withNode = HasProgram("node");
    const std::string logs = TempPath("kit-logs");
    mkdir(logs.c_str(), 0755);
    const RunRc run = ProgramRun::RunProgram("ZOLT", "--no-window --refresh 0 --arena big --white " + python +
                                                         " --black " + (withNode ? node : std::string("simple")));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("TURN 30"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("The Python Walkers"), std::string::npos);
    EXPECT_EQ(run.out.find("playing WHITE against"), std::string::npos) << "a print() reached the game";
    if (withNode) {
        EXPECT_NE(run.out.find("The Node Walkers"), std::string::npos);
        EXPECT_EQ(run.out.find("playing BLACK against"), std::string::npos) << "a console.log() reached the game";
    }
    const RunRc match = ProgramRun::RunMatch("-n 4 -j 2 --arena small --logs " + logs + " --white " + python +
                                             " --black " + (withNode ? node : std::string("random")));
    EXPECT_EQ(match.status, 0) << match.err;
    EXPECT_NE(match.out.find("Failed games: 0"), std::string::npos) << match.out;
    for (uint32_t game = 1; game <= 4; game++)
        EXPECT_NE(Slurp(logs + "/game-" + std::to_string(game) + "-white.txt").find("playing WHITE against"),
                  std::string::npos)
            << game;
    if (withNode) {
        EXPECT_NE(Slurp(logs + "/game-1-black.txt").find("playing BLACK against"), std::string::npos);
    } else {
        GTEST_SKIP() << "node is not installed: the Node.js kit was not played";
    }
}

// Every way a protocol team misbehaves is its own failure in the game it
// plays: it loses, the description says what was wrong, and none of its
// processes is left, the children it started included.
// (A game cut short by a failure leaves the engine's players behind: each
// case starts from a fresh engine, as the runner starts a fresh worker.)
class ProtocolFaultTest : public EngineTest {};

// The time limit of the cases that wait for it: above what the team's first
// two answers take, a few milliseconds, with a wide margin for a loaded machine.
const float SHORT_LIMIT = Deadlines::Seconds(2.0f);

std::string NoAnswerWithin(float seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "no answer within %g seconds", double(seconds));
    return text;
}

TEST_F(ProtocolFaultTest, EachIsBlamedOnItsTeamAndLeavesNoProcess) {
    struct CaseRc {
        const char* mode;
        std::string words; // in the description
        float callLimit; // seconds a call may take
    } const cases[] = {
        {"bad-json", "WHITE eater 1, turn 3): not JSON (at byte 23); its line: {\"t\":\"moves\",\"moves\":[", 10},
        {"not-object", "not a message: an object with a string \"t\" is expected; its line: [1,2]", 10},
        {"unknown-field", "unknown field 'speed'", 10},
        {"wrong-type", "moves: a list of steps is expected, not \"UP\"", 10},
        {"bad-direction", "moves[0].dir: \"NORTH\" is no direction (UP, RIGHT, DOWN or LEFT)", 10},
        {"bad-wall", "moves[0].wall: 7 is no direction", 10},
        {"too-many-steps", "moves: 7 steps, but eaters take at most 6", 10},
        {"unknown-message", "\"teleport\" is no service request and not the answer \"moves\"", 10},
        {"bad-request", "min: a whole number from 0 to 4294967295 is expected, not -1", 10},
        {"bad-draws", "draws: a whole number from 0 to 100000 is expected, not \"many\"", 10},
        {"draws-not-asked", "unknown field 'draws'", 10},
        {"bad-circle", "circle: [4,2] is no circle of a list whose first steps are these 1", 10},
        {"circle-past-its-end", "circle[1]: a whole number from 0 to 1 is expected, not 2", 10},
        {"comment-unended", "its answer came before the last part of its comment (\"more\")", 10},
        {"exit", "ended with exit status 3", 10},
        {"children", "ended with exit status 3", 10},
        {"hang", NoAnswerWithin(SHORT_LIMIT), SHORT_LIMIT},
        {"close-output", "closed its standard output without an answer", SHORT_LIMIT},
        {"flood", "a line longer than 65536 bytes", 10},
        // Through shared memory: its end and its silence are seen as over
        // sockets, and it cannot make the engine read past its ring.
        {"shared-exit", "ended with exit status 3", 10},
        {"shared-hang", NoAnswerWithin(SHORT_LIMIT), SHORT_LIMIT},
        {"shared-count", "its count of bytes in the shared memory is impossible", 10},
    };
    const float limit = Failure::gTeamCallTimeLimit;
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.mode);
        Restart();
        Failure::gTeamCallTimeLimit = limit; // the greeting has the usual limit, whatever the last case set
        const std::string pids = TempPath(std::string("pids-") + c.mode);
        std::remove(pids.c_str());
        const TeamRc& hostile = ProtocolTeam("exec:python3 " + PROTOCOL_DIR + "hostile.py " + c.mode + " " + pids);
        Failure::gTeamCallTimeLimit = c.callLimit;
        const ZOLTMatch::GameResultRc r = ZOLTMatch::PlayOneGame(ZOLTArenas::SmallArena(), hostile,
                                                                 XKRandomPl::XKRandoms, 1, 5, c.mode[0] == 'c', false);
        EXPECT_TRUE(r.failed) << r.description;
        EXPECT_EQ(r.failedTeam, 1) << r.description;
        EXPECT_EQ(r.winnerCamp, c.mode[0] == 'c' ? WHITE : BLACK);
        EXPECT_NE(r.description.find("exec team \"The Hostile\" ("), std::string::npos) << r.description;
        EXPECT_NE(r.description.find(c.words), std::string::npos) << r.description;
        std::ifstream list(pids);
        pid_t pid = 0;
        uint32_t started = 0;
        while (list >> pid) {
            EXPECT_TRUE(Gone(pid)) << "process " << pid << " is left";
            started++;
        }
        EXPECT_EQ(started, std::string(c.mode) == "children" ? 3u : 1u);
        std::remove(pids.c_str());
    }
    Failure::gTeamCallTimeLimit = limit;
    for (pid_t group : ZOLTProtocolTeams::LiveGroups()) EXPECT_FALSE(Gone(-group)); // the others still play
    ZOLTProtocolTeams::EndAll();
    EXPECT_TRUE(ZOLTProtocolTeams::LiveGroups().empty());
}

// A process started for another camp, ahead of its game, must greet as the
// team's first process did; when it does not, its first call says so and
// the game is its team's loss.
TEST_F(ProtocolFaultTest, AProcessStartedAgainGreetsAsTheFirst) {
    const std::string script = TempPath("changeling.py");
    const std::string starts = TempPath("changeling-starts");
    std::remove(starts.c_str());
    std::ofstream(script)
        << "import json, os, sys\n"
           "n = int(open(sys.argv[1]).read()) if os.path.exists(sys.argv[1]) else 0\n"
           "open(sys.argv[1], 'w').write(str(n + 1))\n"
           "name = 'The Changeling' if n == 0 else 'The Other'\n"
           "print(json.dumps({'t': 'hello', 'zolt': 1, 'name': name, 'kinds': ['EATER']}), flush=True)\n"
           "for line in sys.stdin:\n"
           "    t = json.loads(line)['t']\n"
           "    answer = {'game': {'t': 'ready'}, 'end': {'t': 'done'}}.get(t, {'t': 'moves', 'moves': []})\n"
           "    print(json.dumps(answer), flush=True)\n";
    const TeamRc& changeling = ProtocolTeam("exec:python3 " + script + " " + starts);
    // BLACK takes the process that greeted first; WHITE's is started anew.
    ZOLTMatch::GameResultRc r =
        ZOLTMatch::PlayOneGame(ZOLTArenas::SmallArena(), XKRandomPl::XKRandoms, changeling, 1, 5, false, false);
    EXPECT_FALSE(r.failed) << r.description;
    Restart();
    r = ZOLTMatch::PlayOneGame(ZOLTArenas::SmallArena(), changeling, XKRandomPl::XKRandoms, 2, 5, false, false);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.failedTeam, 1) << r.description;
    EXPECT_EQ(r.winnerCamp, BLACK);
    EXPECT_NE(r.description.find("exec team \"The Changeling\" (WHITE, start of the game): started again, it greets "
                                 "as another team: \"The Other\""),
              std::string::npos)
        << r.description;
    std::remove(script.c_str());
    std::remove(starts.c_str());
}

// A team whose calls keep well within their limit but not within its time
// for the game loses by it in the protocol's own words, named with the time
// it used, its process ended; its opponent's calls draw on a time of their
// own, and a team within its time plays the game through.
TEST_F(ProtocolFaultTest, ASlowTeamLosesByItsTimeForTheGame) {
    const float gameLimit = Failure::gTeamGameTimeLimit;
    Failure::gTeamGameTimeLimit = 1.1f; // the slow team's fourth call passes it, 0.3 s each
    const TeamRc& slow = ProtocolTeam("exec:python3 " + PROTOCOL_DIR + "slow_team.py");
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "BLACK" : "WHITE");
        Restart();
        const ZOLTMatch::GameResultRc r =
            ZOLTMatch::PlayOneGame(ZOLTArenas::SmallArena(), slow, XKRandomPl::XKRandoms, 1, 5, swapped, false);
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.failedTeam, 1) << r.description;
        EXPECT_EQ(r.winnerCamp, swapped ? WHITE : BLACK);
        const std::string player =
            std::string("exec team \"The Slows\" (") + (swapped ? "BLACK" : "WHITE") + " eater 1";
        EXPECT_NE(r.description.find(player), std::string::npos) << r.description;
        const std::string words = "): used its 1.1 seconds for the game (";
        ASSERT_NE(r.description.find(words), std::string::npos) << r.description;
        const double used = std::strtod(r.description.c_str() + r.description.find(words) + words.size(), nullptr);
        EXPECT_GE(used, 1.1) << r.description;
        EXPECT_LT(used, 1.3) << r.description;
    }
    Failure::gTeamGameTimeLimit = Deadlines::Seconds(2.0f); // 0.01 s a call, 30 calls
    const TeamRc& quick = ProtocolTeam("exec:python3 " + PROTOCOL_DIR + "slow_team.py 0.01");
    Restart();
    const ZOLTMatch::GameResultRc r =
        ZOLTMatch::PlayOneGame(ZOLTArenas::SmallArena(), quick, XKRandomPl::XKRandoms, 2, 5, false, false);
    EXPECT_FALSE(r.failed) << r.description;
    Failure::gTeamGameTimeLimit = gameLimit;
    ZOLTProtocolTeams::EndAll();
    EXPECT_TRUE(ZOLTProtocolTeams::LiveGroups().empty());
}

// A team that greets with "bothCamps" plays both camps in one process,
// game after game, and in the game where it plays itself gets the engine's
// calls of both camps in their order; a team that does not keeps a process
// for each camp. A fault in one camp's call ends the one process: the game
// is that camp's loss, and the next game starts the process afresh.
class ProtocolBothCampsTest : public EngineTest {};

// What each process of a team was sent: its games' camps in order, the
// camps its turns were for, the ends.
std::vector<std::string> ProcessesSent(const std::string& log) {
    std::map<std::string, std::vector<std::string>> games;
    std::map<std::string, std::set<std::string>> turns;
    std::map<std::string, uint32_t> ends;
    std::ifstream lines(log);
    std::string pid, kind, camp;
    while (lines >> pid >> kind) {
        if (kind == "end") {
            ends[pid]++;
            continue;
        }
        lines >> camp;
        if (kind == "game") games[pid].push_back(camp);
        if (kind == "turn") turns[pid].insert(camp);
    }
    std::vector<std::string> sent;
    for (const auto& [process, camps] : games) {
        std::string text = "games";
        for (const std::string& c : camps) text += " " + c;
        text += "; turns";
        for (const std::string& c : turns[process]) text += " " + c;
        sent.push_back(text + "; ends " + std::to_string(ends[process]));
    }
    std::sort(sent.begin(), sent.end());
    return sent;
}

TEST_F(ProtocolBothCampsTest, OneProcessPlaysBothCampsOfATeamThatSaysSo) {
    const std::string script = TempPath("two-faced.py");
    std::ofstream(script)
        << "import json, os, sys\n"
           "mode, log = sys.argv[1], sys.argv[2]\n"
           "starts = log + '.starts'\n"
           "n = int(open(starts).read()) if os.path.exists(starts) else 0\n"
           "open(starts, 'w').write(str(n + 1))\n"
           "hello = {'t': 'hello', 'zolt': 1, 'name': 'The Two-Faced', 'kinds': ['EATER']}\n"
           "if mode != 'apart': hello['bothCamps'] = True\n"
           "print(json.dumps(hello), flush=True)\n"
           "out = open(log, 'a', buffering=1)\n"
           "for line in sys.stdin:\n"
           "    m = json.loads(line)\n"
           "    camp = m.get('camp') or m.get('prop', {}).get('camp', '')\n"
           "    out.write('%d %s %s\\n' % (os.getpid(), m['t'], camp))\n"
           "    if mode == 'fault-black' and n == 0 and m['t'] == 'turn' and camp == 'BLACK': sys.exit(3)\n"
           "    answer = {'game': {'t': 'ready'}, 'end': {'t': 'done'}}.get(m['t'], {'t': 'moves', 'moves': []})\n"
           "    print(json.dumps(answer), flush=True)\n";
    enum SidesEn { ITSELF, AS_WHITE, AS_BLACK };
    const std::string both = "games WHITE BLACK; turns BLACK WHITE; ends 2";
    struct CaseRc {
        const char* mode;
        std::vector<SidesEn> games; // in order
        std::vector<std::string> failures; // in each game's description; empty: it played through
        std::vector<std::string> sent; // to each process (ProcessesSent)
    } const cases[] = {
        {"together", {ITSELF}, {""}, {both}},
        {"apart", {ITSELF}, {""}, {"games BLACK; turns BLACK; ends 1", "games WHITE; turns WHITE; ends 1"}},
        {"together", {AS_WHITE, AS_BLACK}, {"", ""}, {both}},
        {"apart",
         {AS_WHITE, AS_BLACK},
         {"", ""},
         {"games BLACK; turns BLACK; ends 1", "games WHITE; turns WHITE; ends 1"}},
        {"fault-black",
         {ITSELF, ITSELF},
         {"exec team \"The Two-Faced\" (BLACK eater 1, turn 1): ended with exit status 3", ""},
         {"games WHITE BLACK; turns BLACK WHITE; ends 0", both}},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ", " + std::to_string(c.games.size()) + " games, first " +
                     std::to_string(c.games[0]));
        const std::string log = TempPath("two-faced-" + std::to_string(&c - cases) + ".txt");
        std::remove(log.c_str());
        std::remove((log + ".starts").c_str());
        const TeamRc& team = ProtocolTeam("exec:python3 " + script + " " + c.mode + " " + log); // a slot of its own
        for (size_t g = 0; g < c.games.size(); g++) {
            Restart();
            const TeamRc& white = c.games[g] == AS_BLACK ? XKRandomPl::XKRandoms : team;
            const TeamRc& black = c.games[g] == AS_WHITE ? XKRandomPl::XKRandoms : team;
            const ZOLTMatch::GameResultRc r =
                ZOLTMatch::PlayOneGame(ZOLTArenas::SmallArena(), white, black, uint32_t(g + 1), 5, false, false);
            EXPECT_EQ(r.failed, !c.failures[g].empty()) << r.description;
            if (!c.failures[g].empty()) {
                EXPECT_EQ(r.failedTeam, 2); // BLACK's
                EXPECT_NE(r.description.find(c.failures[g]), std::string::npos) << r.description;
            }
        }
        ZOLTProtocolTeams::EndAll();
        EXPECT_EQ(ProcessesSent(log), c.sent);
        std::remove(log.c_str());
        std::remove((log + ".starts").c_str());
    }
    std::remove(script.c_str());
}

// zolt-match: a league of a team module, a built-in team and a protocol
// team, and a hostile protocol team whose every game is its loss; a team's
// standard error goes to its log, never to a game's.
TEST(ProtocolMatch, LeagueMixesTheThreeKindsOfTeamAndFaultsAreLosses) {
    const std::string logs = TempPath("match-logs");
    mkdir(logs.c_str(), 0755);
    const RunRc league = ProgramRun::RunMatch("--league " + ProgramRun::Module("zolt_test_simple") + ",weighted,'" +
                                              PORT + "' -n 2 -j 2 --arena small");
    EXPECT_EQ(league.status, 0) << league.err;
    for (const char* row : {" The XK Simples ", " XKMoveInDirs ", " The XK Randoms "})
        EXPECT_NE(league.out.find(row), std::string::npos) << row << league.out;
    EXPECT_NE(league.out.find("Failed games: 0"), std::string::npos) << league.out;

    const std::string stderrTeam = "'exec:python3 " + PROTOCOL_DIR + "hostile.py stderr'";
    const std::string exits = "'exec:python3 " + PROTOCOL_DIR + "hostile.py exit'";
    const RunRc match = ProgramRun::RunMatch("-n 3 --swap -j 2 --arena small --logs " + logs + " --white " +
                                             stderrTeam + " --black " + exits);
    EXPECT_EQ(match.status, 0) << match.err;
    EXPECT_NE(match.out.find("\nThe Hostile "), std::string::npos) << match.out;
    EXPECT_NE(match.out.find("Failed games: 6"), std::string::npos) << match.out;
    EXPECT_NE(match.out.find("ended with exit status 3"), std::string::npos) << match.out;
    // Each game's standard error in its own files, by the camp the team played.
    // (In the swapped games the other team ends before the talkative one's turn 3.)
    for (uint32_t game = 1; game <= 6; game++) {
        if (game % 2 == 1) {
            EXPECT_NE(Slurp(logs + "/game-" + std::to_string(game) + "-white.txt").find("thinking hard at turn 3"),
                      std::string::npos)
                << game;
        }
        EXPECT_EQ(Slurp(logs + "/game-" + std::to_string(game) + ".txt").find("thinking hard"), std::string::npos);
    }
}

// A team's standard error: a failing team's last lines end its failure's
// description, capped, also when it fails at once after writing them; with a
// log folder each game's is kept in that game's file for the camp the team
// played, up to the game's limit, past which the rest of the game's is
// dropped after a note while the team plays on, game after game.
TEST_F(ProtocolFaultTest, ItsStandardErrorEndsItsFailureAndIsKeptGameByGame) {
    const std::string logs = TempPath("stderr-logs");
    mkdir(logs.c_str(), 0755);
    ZOLTProtocolTeams::SettingsRc& settings = ZOLTProtocolTeams::Settings();
    const ZOLTProtocolTeams::SettingsRc before = settings;
    settings.logs = logs;
    settings.errorMB = 1;
    std::string flooded; // what the flood of a game leaves: 1 MB, cut in its 17th line, and the note
    for (int line = 0; line < 16; line++) flooded += std::string(65000, 'y') + "\n";
    flooded += std::string((1u << 20) - flooded.size(), 'y') +
               "\n[the rest of its standard error in this game is dropped: it may write 1 MB in a game]\n";
    struct CaseRc {
        const char* mode;
        std::vector<std::string> words; // in the description, in order; none: the game is played through
        std::string kept; // in the game's file of its camp; whole when played through
    } const cases[] = {
        {"traceback",
         {"ended with exit status 1; its standard error ends: about to divide at turn 3 | Traceback (most recent "
          "call last): | File ",
          "| 1 / 0 |", "| ZeroDivisionError: division by zero"},
         "Traceback (most recent call last):\n"},
        {"stderr-bad-line",
         {"not JSON (at byte 23); its line: {\"t\":\"moves\",\"moves\":[; its standard error ends: about to answer "
          "badly at turn 3"},
         "about to answer badly at turn 3\n"},
        {"stderr-flood", {}, flooded},
    };
    uint32_t game = 40;
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.mode);
        Restart();
        const TeamRc& team = ProtocolTeam("exec:python3 " + PROTOCOL_DIR + "hostile.py " + c.mode);
        for (int round = 0; round < 2; round++) { // one process, or one started again after a failure
            game++;
            const ZOLTMatch::GameResultRc r =
                ZOLTMatch::PlayOneGame(ZOLTArenas::SmallArena(), XKRandomPl::XKRandoms, team, game, 5, false, false);
            const std::string kept = Slurp(logs + "/game-" + std::to_string(game) + "-black.txt");
            if (c.words.empty()) {
                EXPECT_FALSE(r.failed) << r.description;
                EXPECT_EQ(kept.size(), c.kept.size());
                EXPECT_TRUE(kept == c.kept) << kept.substr(0, 80) << "..." << kept.substr(kept.size() - 200);
            } else {
                EXPECT_EQ(r.failedTeam, 2) << r.description;
                size_t at = 0;
                for (const std::string& words : c.words) {
                    at = r.description.find(words, at);
                    EXPECT_NE(at, std::string::npos) << words << "\n" << r.description;
                }
                EXPECT_LT(r.description.size(), 1200u) << "the quoted lines are capped";
                EXPECT_NE(kept.find(c.kept), std::string::npos) << kept.substr(0, 200);
            }
            EXPECT_EQ(access((logs + "/game-" + std::to_string(game) + "-white.txt").c_str(), F_OK), -1);
        }
    }
    settings = before;
    ZOLTProtocolTeams::EndAll();
    std::system(("rm -rf '" + logs + "'").c_str());
}

// A greeting that fails says what the program wrote on its standard error,
// and the protocol document's two traps are what it says they are: a line
// not flushed is never read, and a print on standard output is a line that
// is not JSON.
TEST(ProtocolGreeting, AFailedGreetingSaysWhatTheProgramWrote) {
    const std::string hello = "print(json.dumps({'t': 'hello', 'zolt': 1, 'name': 'X', 'kinds': ['EATER']})";
    const std::string syntax = TempPath("syntax.py");
    struct CaseRc {
        std::string script;
        std::string program;
        std::string words; // after "its greeting: "
        float limit; // the greeting's time: the one the program never meets is short
    } const cases[] = {
        {syntax, "import sys\nprint('loading', file=sys.stderr)\nsyntax error here\n",
         "ended with exit status 1; its standard error ends: File \"" + syntax +
             "\", line 3 | syntax error here | ^^^^^ | SyntaxError: invalid syntax",
         10},
        {TempPath("no-flush.py"), "import json, sys\n" + hello + ")\nsys.stdin.readline()\n",
         NoAnswerWithin(SHORT_LIMIT), SHORT_LIMIT},
        {TempPath("stdout-print.py"), "import json\nprint('starting')\n" + hello + ", flush=True)\n",
         "not JSON (at byte 1); its line: starting", 10},
    };
    const float limit = Failure::gTeamCallTimeLimit;
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.script);
        Failure::gTeamCallTimeLimit = c.limit;
        std::ofstream(c.script) << c.program;
        // Python writes at once only where it is told to.
        const std::string argument = "exec:/usr/bin/env -u PYTHONUNBUFFERED /usr/bin/python3 " + c.script;
        std::string error;
        EXPECT_EQ(ZOLTProtocolTeams::FindProtocolTeam(argument, error), nullptr);
        // (Ended, a program may still say something of its own, after these words.)
        const std::string expected = argument + ": its greeting: " + c.words;
        EXPECT_EQ(error.substr(0, expected.size()), expected);
        std::remove(c.script.c_str());
    }
    Failure::gTeamCallTimeLimit = limit;
    std::string document; // its words, one blank between each two
    std::istringstream words(Slurp(std::string(ZOLT_SOURCE_DIR) + "/docs/Protocol.md"));
    for (std::string word; words >> word;) document += word + " ";
    EXPECT_NE(document.find("(\"its greeting: " + NoAnswerWithin(10) + "\")"), std::string::npos);
}

// The mine requests the engine refuses print the lines the protocol
// document shows, and nothing else happens.
TEST(ProtocolDocument, RefusedMineRequestsPrintTheLinesShown) {
    const std::string document = Slurp(std::string(ZOLT_SOURCE_DIR) + "/docs/Protocol.md");
    std::vector<std::string> shown;
    for (size_t at = 0; (at = document.find("\n    ERROR for White ", at)) != std::string::npos;) {
        at += 5;
        shown.push_back(document.substr(at, document.find('\n', at) - at));
    }
    ASSERT_EQ(shown.size(), 3u);
    const RunRc run = ProgramRun::RunProgram("ZOLT", "--no-window --refresh 0 --white 'exec:/usr/bin/python3 " +
                                                         PROTOCOL_DIR + "mine_requests.py'");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> printed;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("ERROR for ", 0) == 0) printed.push_back(line);
    EXPECT_EQ(printed, shown);
}

// The arena text's letters say where things stand only with plElFromInput:
// the small arena's text has BLACK's eater ('e') in row 5, but the game puts
// it on a home cell of its own, in the last row.
TEST(ProtocolDocument, TheArenaTextsLettersAreNotWhereThingsStand) {
    const ZOLTInterface::GameConfRc conf = ZOLTArenas::SmallArena();
    ASSERT_FALSE(conf.plElFromInput);
    ASSERT_EQ(conf.arena[9][1], 'e') << "row 5, column 1";
    const std::string logs = TempPath("letters-logs");
    mkdir(logs.c_str(), 0755);
    const std::string team = "ZOLT_TEAM_LOGS=" + logs + " " + std::string(ZOLT_BINARY_DIR) +
                             "/ZOLT --no-window --refresh 0 --black 'exec:/usr/bin/python3 " + PROTOCOL_DIR +
                             "mine_requests.py' >/dev/null 2>&1 </dev/null";
    ASSERT_EQ(std::system(team.c_str()), 0);
    const std::string said = Slurp(logs + "/exec-1.txt");
    EXPECT_TRUE(said == "eater at 8,1\n" || said == "eater at 8,10\n") << said;
    EXPECT_NE(Slurp(std::string(ZOLT_SOURCE_DIR) + "/docs/Protocol.md")
                  .find("The letters in `arena` (players and elements) say where things stand only\nwhen "
                        "`plElFromInput` is true."),
              std::string::npos);
    std::system(("rm -rf '" + logs + "'").c_str());
}

// The document's examples: a team that sends exactly its team: lines plays a
// whole game without a fault, and every engine: line has the fields of the
// engine's own message of that kind.
class ProtocolDocumentTest : public EngineTest {};

TEST_F(ProtocolDocumentTest, ExamplesAreAcceptedByTheEngine) {
    std::ifstream doc(std::string(ZOLT_SOURCE_DIR) + "/docs/Protocol.md");
    const std::string teamLines = TempPath("doc-team.txt"), seen = TempPath("doc-seen.txt");
    std::ofstream team(teamLines);
    std::map<std::string, std::set<std::string>> documented; // fields by kind of engine message
    std::string line;
    uint32_t examples = 0;
    while (std::getline(doc, line)) {
        if (line.rfind("team:   ", 0) == 0) {
            team << line.substr(8) << "\n";
            examples++;
        } else if (line.rfind("engine: ", 0) == 0) {
            const nlohmann::json message = nlohmann::json::parse(line.substr(8));
            std::set<std::string>& fields = documented[message.at("t").get<std::string>()];
            for (auto item = message.begin(); item != message.end(); ++item) fields.insert(item.key());
            team << "engine " << message.at("t").get<std::string>() << "\n";
        }
    }
    team.close();
    ASSERT_GT(examples, 10u);
    const TeamRc& replayer = ProtocolTeam("exec:python3 " + PROTOCOL_DIR + "doc_team.py " + teamLines + " " + seen);
    const ZOLTMatch::GameResultRc r =
        ZOLTMatch::PlayOneGame(ZOLTArenas::SmallArena(), replayer, XKRandomPl::XKRandoms, 1, 7, false, false);
    EXPECT_FALSE(r.failed) << r.description;
    ZOLTProtocolTeams::EndAll();
    std::map<std::string, std::set<std::string>> sent; // by the engine, as the team saw them
    std::ifstream seenLines(seen);
    while (std::getline(seenLines, line)) {
        const nlohmann::json message = nlohmann::json::parse(line);
        std::set<std::string>& fields = sent[message.at("t").get<std::string>()];
        for (auto item = message.begin(); item != message.end(); ++item) fields.insert(item.key());
    }
    sent["turn"].erase("walls"); // only when they changed
    EXPECT_EQ(documented, sent);
    std::remove(teamLines.c_str());
    std::remove(seen.c_str());
}

} // namespace
