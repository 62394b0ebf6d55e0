// Team modules: the same team compiled in and loaded as a module plays the
// same game byte for byte, with ZOLT and with zolt-match; a module loaded
// for both camps plays against itself; and each file a program must refuse,
// also one whose loading crashes or aborts, gives one line naming it and
// why, status 2, before any game.
#include <gtest/gtest.h>

#include <fstream>

#include "EngineFixture.h"
#include "ProgramRun.h"
#include "ZOLTGame.h"
#include "ZOLTModules.h"

using namespace ProgramRun;

namespace {

// The random team calls RandomCard, GiveComment and GetPoints; the simple
// team GetGameConf and PutMine as well. Each plays compiled in and as a
// module, also as a module that links the engine library too.
TEST(TeamModules, PlayTheSameGameAsTheTeamCompiledIn) {
    struct Case {
        const char* white;
        const char* black;
        const char* options;
    } cases[] = {
        {"random", "simple", "--arena mid --details"},
        {"zolt_test_random", "simple", "--arena mid --details"},
        {"zolt_test_random_linked", "simple", "--arena mid --details"},
        {"random", "zolt_test_simple", "--arena mid --details"},
        {"zolt_test_random", "zolt_test_simple", "--arena mid --details"},
        {"simple", "random", "--arena big --game-nbr 5"},
        {"zolt_test_simple", "zolt_test_random", "--arena big --game-nbr 5"},
    };
    std::string expected;
    std::string expectedOptions;
    for (const Case& c : cases) {
        auto team = [](const std::string& name) { return name.rfind("zolt_test_", 0) == 0 ? Module(name) : name; };
        const RunRc run = RunProgram("ZOLT", std::string("--no-window --refresh 0 ") + c.options + " --white " +
                                                 team(c.white) + " --black " + team(c.black));
        SCOPED_TRACE(std::string(c.white) + " against " + c.black + ", " + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\nTURN 30\n"), std::string::npos);
        if (expectedOptions != c.options) {
            expectedOptions = c.options;
            expected = run.out; // the compiled-in pairing comes first
            continue;
        }
        EXPECT_TRUE(run.out == expected) << "the module's game differs from the compiled-in one";
    }
}

// The golden game of the random team against itself, played by one module
// loaded for both camps: the same warning, the same game.
TEST(TeamModules, OneModuleForBothCampsPlaysAgainstItself) {
    const std::string arena = TempPath("placed.txt");
    std::ofstream file(arena);
    file << "# the golden transcripts' placed 4 x 5 arena\n";
    for (const std::string& row : EngineFixture::PLACED_4X5_ROWS) file << row << "\n";
    file.close();
    const std::string module = Module("zolt_test_random");
    const RunRc run = RunProgram("ZOLT", "--no-window --refresh 0 --arena " + arena +
                                             " --players-from-text --game-nbr 23 --full-chaos --text-arena --details"
                                             " --white " +
                                             module + " --black " + module);
    std::remove(arena.c_str());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("WARNING!! The same team (The XK Randoms) will play against itself!"), std::string::npos);
    EXPECT_TRUE(run.out == GoldenGame("random_placed_full_chaos")) << run.out;
}

TEST(TeamModules, MatchRunnerPlaysAModuleAsTheTeamCompiledIn) {
    const std::string batch = "--arena small --games 6 --swap --jobs 2 --black simple --white ";
    const RunRc builtIn = RunProgram("zolt-match", batch + "random");
    const RunRc module = RunProgram("zolt-match", batch + Module("zolt_test_random"));
    ASSERT_EQ(builtIn.status, 0) << builtIn.err;
    ASSERT_EQ(module.status, 0) << module.err;
    EXPECT_NE(module.out.find("\nThe XK Randoms  "), std::string::npos) << module.out;
    EXPECT_EQ(module.out, builtIn.out);
}

// A module that cannot be played is refused before any game, in one line
// with status 2, in-process and isolated in the same words.
TEST(TeamModules, RefusedWithOneLineAndStatus2BeforeAnyGame) {
    const std::string text = TempPath("not_a_module.so");
    std::ofstream(text) << "just text\n";
    const std::string missing = TempPath("missing/team.so");
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {missing, "no such file"},
        {text, "not a team module (not a shared library)"},
        {Module("zolt_test_no_entry"), "not a team module (no ZOLTTeamModule entry"},
        {Module("zolt_test_other_version"), "built for team interface version 999, this program "
                                            "has version 1 (rebuild it against this ZOLT)"},
        {Module("zolt_test_unresolved"), "cannot be loaded: "},
        // The module's own code fails while it loads: tried in a child process first.
        {Module("zolt_test_crashing_entry"), "cannot be loaded: SIGSEGV (Segmentation fault) in its static "
                                             "initialisation or its entry"},
        {Module("zolt_test_aborting_constructor"), "cannot be loaded: SIGABRT (Aborted) in its static "
                                                   "initialisation or its entry"},
    };
    for (const Case& c : cases) {
        for (const char* program : {"ZOLT", "zolt-match"}) {
            for (const char* side : {"--white ", "--black "}) {
                SCOPED_TRACE(std::string(program) + " " + side + c.path);
                const char* more = std::string(program) == "ZOLT" ? " --no-window" : " --games 1";
                const RunRc run = RunProgram(program, std::string(side) + c.path + more);
                EXPECT_EQ(run.status, 2);
                EXPECT_EQ(run.out, "");
                EXPECT_EQ(LineCount(run.err), 1u) << run.err;
                EXPECT_EQ(run.err.rfind(std::string(program) + ": team module " + c.path + ": " + c.reason, 0), 0u)
                    << run.err;
                if (c.path == Module("zolt_test_unresolved")) {
                    EXPECT_NE(run.err.find("ZOLTNoSuchRoutine"), std::string::npos) << run.err;
                }
                // Isolated, the team host loads it and says why in the same words.
                const RunRc isolated = RunProgram(program, std::string(side) + c.path + more + " --isolate");
                if (isolated.err.find("the sandbox cannot be set up") != std::string::npos) continue;
                EXPECT_EQ(isolated.status, run.status);
                EXPECT_EQ(isolated.out, run.out);
                // After the line that says how the sandbox holds each limit.
                const std::string check = std::string(program) + ": --isolate: a team's memory ";
                const size_t said = isolated.err.rfind(check, 0) == 0 ? isolated.err.find('\n') + 1 : 0;
                EXPECT_EQ(isolated.err.substr(said), run.err);
            }
        }
    }
    std::remove(text.c_str());
}

// A module path is a name with a '/' or one ending in ".so"; other names are
// looked up in the team table.
TEST(TeamModules, WhatNamesAreModulePaths) {
    EXPECT_TRUE(ZOLTModules::IsModulePath("./walker.so"));
    EXPECT_TRUE(ZOLTModules::IsModulePath("walker.so"));
    EXPECT_TRUE(ZOLTModules::IsModulePath("build/walker"));
    EXPECT_FALSE(ZOLTModules::IsModulePath("walker"));
    EXPECT_FALSE(ZOLTModules::IsModulePath("The XK Simples"));
    std::string error;
    EXPECT_EQ(ZOLTGame::FindTeam("nobody", error), nullptr);
    EXPECT_EQ(error, "unknown team 'nobody' (known: weighted, simple, random, or by their own names XKMoveInDirs, "
                     "The XK Simples, The XK Randoms; a team module's path holds a '/' or ends in .so; "
                     "exec:COMMAND is a team program)");
    const ZOLTInterface::TeamRc* loaded = ZOLTGame::FindTeam(Module("zolt_test_walker"), error);
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_TRUE(ZOLTInterface::SameString(loaded->name, ZOLTInterface::ToStringAr("The XK Walkers")));
    EXPECT_EQ(ZOLTGame::FindTeam(Module("zolt_test_walker"), error), loaded); // loaded once
}

} // namespace

// A module's identity is its bytes: SHA-256 of the file, known for a fixed
// text and different for two builds of one team; nothing for a missing file.
TEST(TeamModules, DigestTellsTwoBuildsApart) {
    const std::string path = TempPath("digest.bin");
    std::ofstream(path) << "abc";
    EXPECT_EQ(ZOLTModules::ModuleDigest(path),
              "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_NE(ZOLTModules::ModuleDigest(Module("zolt_test_random")),
              ZOLTModules::ModuleDigest(Module("zolt_test_simple")));
    EXPECT_EQ(ZOLTModules::ModuleDigest(TempPath("no-such-module.so")), "");
}
