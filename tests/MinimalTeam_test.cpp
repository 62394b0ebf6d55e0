// The README's team (examples/starter-team/XKWalker.cpp, compiled into this
// program) played, and the README checked to show it word for word, with the
// header and the team-table line of the compiled-in way.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "XKRandomPl.h"
#include "XKWalker.h"
#include "ZOLTArenas.h"
#include "ZOLTEngine.h"
#include "ZOLTTeams.h"

namespace {

// The compiled-in way: the line the README adds to gTeams in teams/ZOLTTeams.cpp.
const ZOLTTeams::TeamEntryRc TEAM_TABLE[] = {
    // ---- README table line begins ----
    {"walker", &XKWalker::XKWalkers},
    // ---- README table line ends ----
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(MinimalTeam, PlaysAWholeGame) {
    ZOLTEngine::ResetEngine();
    StandardLib::ResetStandardLib();
    Console::SetOutput(Console::TO_CAPTURE);
    Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    ZOLTInterface::GameModeRc mode{};
    mode.dontShowGUI = true;
    mode.dontPushEnterToFinish = true;
    ZOLTInterface::PlayZOLT(ZOLTArenas::MidArena(), mode, *TEAM_TABLE[0].team, XKRandomPl::XKRandoms);
    const std::string output = Console::TakeCaptured();
    Console::SetOutput(Console::TO_STDOUT);
    EXPECT_NE(output.find("TURN 30\n"), std::string::npos);
    EXPECT_NE(output.find("The XK Walkers (WHITE) "), std::string::npos);
    EXPECT_NE(output.find("We walked"), std::string::npos);
    ZOLTEngine::ResetEngine();
}

TEST(MinimalTeam, ReadmeShowsThisTeam) {
    const std::string root = ZOLT_SOURCE_DIR;
    const std::string readme = Slurp(root + "/README.md");
    for (const char* file : {"/examples/starter-team/XKWalker.cpp", "/examples/starter-team/XKWalker.h"}) {
        const std::string text = Slurp(root + file);
        ASSERT_FALSE(text.empty()) << file;
        EXPECT_NE(readme.find("```cpp\n" + text + "```\n"), std::string::npos) << "README.md must show " << file;
    }
    const std::string source = Slurp(root + "/tests/MinimalTeam_test.cpp");
    const std::string begin = "// ---- README table line begins ----\n",
                      end = "    // ---- README table line ends ----";
    const size_t from = source.find(begin) + begin.size();
    const std::string line = source.substr(from, source.find(end) - from);
    EXPECT_NE(readme.find("```cpp\n" + line + "```\n"), std::string::npos) << "README.md must show " << line;
}

} // namespace
