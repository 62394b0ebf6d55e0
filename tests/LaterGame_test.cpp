// Later games of one run: nothing of an earlier game may leak into the next
// one, neither the counters and schedules nor the view computation's reach
// lists, which are kept from move to move and from game to game.
#include "EngineFixture.h"
#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "XKSimplePl.h"

using namespace EngineFixture;

namespace {

class LaterGameTest : public EngineTest {};

// The built-in pairing, whose moves follow what the players see, in the
// small arena after a game in the big one.
TEST_F(LaterGameTest, SmallerArenaAfterABigOneMatchesItsTranscript) {
    GameModeRc mode = QuietMode();
    mode.showDetails = true;
    ZOLTInterface::PlayZOLT(ZOLTArenas::BigArena(), mode, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
    ASSERT_TRUE(Has(Out(), "\nTURN 30\n"));
    ZOLTInterface::PlayZOLT(ZOLTArenas::SmallArena(), mode, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
    ASSERT_NO_FATAL_FAILURE(ExpectGolden("builtin_small_details", Out()));
}

// A walled arena played after an open one of the same size: the reach lists
// of the open arena must not be used. A game of another size drops every
// list, so the walled game played right after one is the reference.
TEST_F(LaterGameTest, SameSizeArenaWithOtherWallsPlaysAsAfterAnotherSize) {
    GameModeRc mode = QuietMode();
    mode.showDetails = true;
    auto play = [&mode](GameConfRc conf) {
        ZOLTInterface::PlayZOLT(conf, mode, XKSimplePl::XKSimples, XKMoveInDir::XKMoveInDirs);
        return Out();
    };
    const GameConfRc walled = ConfOf(WALLED_4X5_ROWS, false, 11);
    play(ConfOf(OpenRows(3, 3), false, 5));
    const std::string reference = play(walled);
    ASSERT_TRUE(Has(reference, "\nTURN 30\n"));

    play(ConfOf(OpenRows(3, 3), false, 5));
    play(ConfOf(OpenRows(4, 5), false, 5));
    ExpectSameTranscript(reference, play(walled));
}

// The placed game (players, elements and a mine from the text, random order)
// after a game in a bigger arena: ids, counts and schedules start afresh.
TEST_F(LaterGameTest, PlacedGameAfterABigOneMatchesItsTranscript) {
    GameModeRc mode = QuietMode();
    mode.showDetails = true;
    ZOLTInterface::PlayZOLT(ZOLTArenas::BigArena(), mode, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
    ASSERT_TRUE(Has(Out(), "\nTURN 30\n"));
    mode.fullChaos = true;
    mode.showArenaInTextMode = true;
    ZOLTInterface::PlayZOLT(ConfOf(PLACED_4X5_ROWS, true, 23), mode, XKRandomPl::XKRandoms, XKRandomPl::XKRandoms);
    ASSERT_NO_FATAL_FAILURE(ExpectGolden("random_placed_full_chaos", Out()));
}

} // namespace
