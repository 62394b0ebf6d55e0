// The minimal team that the README shows, compiled and played, and a check
// that the README still shows it word for word.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ZOLTEngine.h"

// ---- README team begins ----
#include "ZOLTInterface.h"

namespace XKWalker {

using namespace ZOLTInterface;

// Every player walks straight on until a wall, then turns clockwise.
MoveLL XKWalk(PropRc prop, ViewLL view) {
    while (view != nullptr) { // the view belongs to us: free every entry
        ViewLL next = view->next;
        delete view;
        view = next;
    }
    MoveLL first = nullptr;
    MoveLL* last = &first;
    DirEn dir = UP;
    for (uint32_t step = 0; step < prop.nbrMoves; step++) {
        uint32_t turns = 0;
        while ((IsWall(prop.pos, dir) || ToOppositeHome(prop.camp, prop.pos, dir)) && turns < 4) {
            INCDirEn(dir);
            turns++;
        }
        if (turns == 4) break; // boxed in
        Move(prop.pos, dir); // plan from the cell this step reaches
        *last = new MoveRc{dir, false, UP, nullptr}; // the engine frees every link
        last = &(*last)->next;
    }
    return first;
}

void XKInitWalkers(CampEn, StringAr) {}
void XKEndWalkers(bool weWin) { GiveComment(weWin ? "We walked to victory" : "We walked"); }

TeamRc XKWalkers = {ToStringAr("The XK Walkers"),
                    {XKWalk, XKWalk, XKWalk, XKWalk}, // eater, ghost, hunter, explorer
                    XKInitWalkers,
                    XKEndWalkers};

} // namespace XKWalker
// ---- README team ends ----

#include "XKRandomPl.h"
#include "ZOLTArenas.h"

namespace {

TEST(MinimalTeam, PlaysAWholeGame) {
    ZOLTEngine::ResetEngine();
    StandardLib::ResetStandardLib();
    Console::SetOutput(Console::TO_CAPTURE);
    Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    ZOLTInterface::GameModeRc mode{};
    mode.dontShowGUI = true;
    mode.dontPushEnterToFinish = true;
    ZOLTInterface::PlayZOLT(ZOLTArenas::MidArena(), mode, XKWalker::XKWalkers,
                            XKRandomPl::XKRandoms);
    const std::string output = Console::TakeCaptured();
    Console::SetOutput(Console::TO_STDOUT);
    EXPECT_NE(output.find("TURN 30\n"), std::string::npos);
    EXPECT_NE(output.find("The XK Walkers (WHITE) "), std::string::npos);
    EXPECT_NE(output.find("We walked"), std::string::npos);
    ZOLTEngine::ResetEngine();
}

TEST(MinimalTeam, ReadmeShowsThisTeam) {
    auto slurp = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string source = slurp(std::string(ZOLT_SOURCE_DIR) + "/tests/MinimalTeam_test.cpp");
    const std::string begin = "// ---- README team begins ----\n", end = "// ---- README team ends ----";
    const size_t from = source.find(begin) + begin.size();
    const std::string team = source.substr(from, source.find(end) - from);
    const std::string readme = slurp(std::string(ZOLT_SOURCE_DIR) + "/README.md");
    EXPECT_NE(readme.find(team), std::string::npos) << "README.md must show the team of this file";
}

} // namespace
