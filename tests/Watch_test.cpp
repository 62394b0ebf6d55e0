// A replay round-trips through the watcher: games played in the window form
// on the off-screen picture, recorded as they play, then their replays shown
// by ZOLTWatch on a fresh picture; the last turn's picture (arena, walls,
// players, panel and the teams' comment lines) is the one the game drew.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Graph.h"
#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTDisplay.h"
#include "ZOLTGui.h"
#include "ZOLTReplay.h"
#include "ZOLTReplayReader.h"
#include "ZOLTWatch.h"

namespace {

using namespace ZOLTInterface;

struct PictureRc {
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0;
};

PictureRc Picture() {
    PictureRc p;
    Graph::CopyPicture(p.pixels, p.w, p.h);
    return p;
}

// The first pixel above the engine's message line (the last text row) that differs; "" when none.
std::string Mismatch(const PictureRc& live, const PictureRc& watched) {
    if (live.w != watched.w || live.h != watched.h) return "the pictures differ in size";
    const uint32_t rows = (live.h / Graph::CHAR_HEIGHT - 1) * Graph::CHAR_HEIGHT; // the message line's top
    uint32_t differ = 0;
    std::string first;
    for (uint32_t y = 0; y < rows; y++)
        for (uint32_t x = 0; x < live.w; x++) {
            const size_t i = size_t(y) * live.w + x;
            if (live.pixels[i] == watched.pixels[i]) continue;
            if (differ++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(live.pixels[i]) +
                        " live, " + std::to_string(watched.pixels[i]) + " watched";
        }
    return differ == 0 ? "" : std::to_string(differ) + " pixels differ, the first at " + first;
}

class WatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Console::SetOutput(Console::TO_NOWHERE);
        Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
        Console::ClearKeys();
        ZOLTDisplay::Use(ZOLTGui::WindowForm());
        Fresh();
    }
    void TearDown() override {
        ZOLTReplay::Record(false);
        Graph::gWindowless = false;
        ZOLTGui::ResetGui();
        ZOLTEngine::ResetEngine();
        StandardLib::ResetStandardLib();
        ZOLTDisplay::Use(ZOLTDisplay::ConsoleForm());
        Console::SetKeyInput(Console::KEYS_FROM_STDIN);
        Console::SetOutput(Console::TO_STDOUT);
    }
    // A new program's window: the engine and the picture as at start.
    static void Fresh() {
        ZOLTEngine::ResetEngine();
        StandardLib::ResetStandardLib();
        ZOLTGui::ResetGui();
        Graph::gWindowless = true;
    }
    static GameModeRc Mode() {
        GameModeRc mode{};
        mode.GUI_RefreshInterval = 0; // no waits
        mode.dontPushEnterToFinish = true;
        return mode;
    }
};

TEST_F(WatchTest, LastTurnLooksAsTheGameDrewIt) {
    struct Case {
        const char* what;
        GameConfRc conf;
        const TeamRc* white;
        const TeamRc* black;
        uint32_t gameNbr; // 0: the arena's own
        bool fullChaos;
    };
    const Case cases[] = {
        {"built-in small", ZOLTArenas::SmallArena(), &XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, 0, false},
        {"built-in big", ZOLTArenas::BigArena(), &XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, 0, false},
        {"randoms mid, game 5", ZOLTArenas::MidArena(), &XKRandomPl::XKRandoms, &XKRandomPl::XKRandoms, 5, false},
        {"big, game 7, full chaos", ZOLTArenas::BigArena(), &XKMoveInDir::XKMoveInDirs, &XKSimplePl::XKSimples, 7,
         true},
    };
    for (const Case& c : cases) {
        GameConfRc conf = c.conf;
        if (c.gameNbr != 0) conf.gameNbr = c.gameNbr;
        GameModeRc mode = Mode();
        mode.fullChaos = c.fullChaos;
        ZOLTReplay::Record(true);
        ASSERT_TRUE(PlayZOLT(conf, mode, *c.white, *c.black)) << c.what;
        ASSERT_TRUE(ZOLTReplay::Finished()) << c.what;
        const std::string document = ZOLTReplay::Document();
        ZOLTReplay::Record(false);
        const PictureRc live = Picture();
        ASSERT_GT(live.w, 0u) << c.what;

        ZOLTReplayReader::ReplayRc replay;
        std::string error;
        ASSERT_TRUE(ZOLTReplayReader::ParseReplay(document, c.what, replay, error)) << error;
        ASSERT_EQ(replay.turns.size(), 30u) << c.what;
        Fresh();
        ZOLTWatch::Watch(replay, Mode());
        EXPECT_EQ(Mismatch(live, Picture()), "") << c.what;
        Fresh();
    }
}

} // namespace
