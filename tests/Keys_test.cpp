// The keys of a running game: pause, quit, the switches, the animation speed
// and the hand-over of the current player.
#include "EngineFixture.h"

using namespace EngineFixture;

namespace {

class KeysTest : public EngineTest {};

// A press of + takes 0.05 off the interval as long as it is still above 0, even when that carries
// it below. From 0.2 the presses give 0.15, 0.1, 0.05, a remainder of about 7.5e-9 and then -0.05,
// where + stops working and - still adds 0.05.
TEST_F(KeysTest, PlusFromPointTwoFiveTimesThenNothing) {
    gMode.GUI_RefreshInterval = 0.2f;
    const float expected[] = {0.15f, 0.1f, 0.05f, 7.5e-9f, -0.05f};
    for (float value : expected) {
        CheckKey('+', false, true);
        EXPECT_NEAR(gMode.GUI_RefreshInterval, value, 1e-8f);
        // Out() hands over what was printed since its last call, so each press is checked against
        // its own line alone.
        EXPECT_EQ(Out(), "Faster GUI animation\n");
    }
    EXPECT_GT(gMode.GUI_RefreshInterval, -0.0500001f);
    const float below = gMode.GUI_RefreshInterval;
    CheckKey('+', false, true);
    // Compared exactly, since a refused press must not touch the value; it prints just a blank and
    // a line end.
    EXPECT_EQ(gMode.GUI_RefreshInterval, below);
    EXPECT_EQ(Out(), " \n");
    CheckKey('-', false, true);
    EXPECT_NEAR(gMode.GUI_RefreshInterval, 0.0f, 1e-8f);
    EXPECT_EQ(Out(), "Slower GUI animation\n");
}

// The tolerance of 1e-8 in the test above would accept an exact 0 after the fourth press as well.
// The strict bound here pins down the float rounding that the fifth press depends on.
TEST_F(KeysTest, FourthPlusLeavesATinyPositiveRemainder) {
    gMode.GUI_RefreshInterval = 0.2f;
    for (int i = 0; i < 4; i++) CheckKey('+', false, true);
    EXPECT_GT(gMode.GUI_RefreshInterval, 0.0f); // so the fifth press still subtracts
    EXPECT_LT(gMode.GUI_RefreshInterval, 1e-7f);
}

TEST_F(KeysTest, SwitchesToggleBothWays) {
    struct Case {
        char key;
        bool GameModeRc::*flag;
        const char* set;
        const char* reset;
    };
    const Case cases[] = {
        {'d', &GameModeRc::showDetails, "Set showDetails", "Reset showDetails"},
        {'D', &GameModeRc::showDetails, "Set showDetails", "Reset showDetails"},
        {'e', &GameModeRc::pushEnterToContinue, "Set pushEnterToContinue", "Reset pushEnterToContinue"},
        {'E', &GameModeRc::pushEnterToContinue, "Set pushEnterToContinue", "Reset pushEnterToContinue"},
        {'l', &GameModeRc::showPlByPl, "Set showPlByPl", "Reset showPlByPl"},
        {'L', &GameModeRc::showPlByPl, "Set showPlByPl", "Reset showPlByPl"},
        {'s', &GameModeRc::onlyShowStatistics, "Set onlyShowStatistics", "Reset onlyShowStatistics"},
        {'S', &GameModeRc::onlyShowStatistics, "Set onlyShowStatistics", "Reset onlyShowStatistics"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The two calls differ in both of their other arguments, so a switch has to toggle
        // whatever these are. Each row leaves its flag off again, which the capital letter's row
        // needs as its starting point.
        CheckKey(c.key, false, false);
        EXPECT_TRUE(gMode.*c.flag);
        EXPECT_EQ(Out(), std::string(c.set) + "\n");
        CheckKey(c.key, true, true);
        EXPECT_FALSE(gMode.*c.flag);
        EXPECT_EQ(Out(), std::string(c.reset) + "\n");
    }
}

TEST_F(KeysTest, OtherKeysGetTheHelpOnlyWhenAsked) {
    // With the second argument false, 'p' and the blank start no pause and count as unknown keys.
    // Capital 'I' is unknown too, as the interactive switch is the small letter only.
    for (char key : {'x', 'I', 'p', ' ', '\0', '\r'}) {
        CheckKey(key, false, true);
        EXPECT_EQ(Out(), "(p)ause, (q)uit or e,L,d,s,+,-,i\n") << int(key);
        CheckKey(key, false, false);
        EXPECT_EQ(Out(), "") << int(key);
    }
}

// The pause swallows 'p' and 'P' and then handles the first other key as if it had been pressed in
// play: of "pPd" the 'd' sets showDetails, and the queue is left empty.
TEST_F(KeysTest, PauseHoldsUntilAKeyOtherThanP) {
    Console::PushKeys("pPd");
    CheckKey('P', true, true);
    EXPECT_EQ(Out(), "Game PAUSED ... any key\nSet showDetails\n");
    EXPECT_TRUE(gMode.showDetails);
    EXPECT_FALSE(Console::KeyPressed());

    Console::PushKeys(" "); // a blank read during the pause is no new pause
    CheckKey(' ', true, true);
    EXPECT_EQ(Out(), "Game PAUSED ... any key\n(p)ause, (q)uit or e,L,d,s,+,-,i\n");
    EXPECT_FALSE(Console::KeyPressed());
}

TEST_F(KeysTest, InteractiveSwitchNeedsACurrentPlayer) {
    Build(OpenRows(4, 4));
    // Without a current player the key is still recognised: it prints nothing, not even the help
    // asked for by the last argument, and changes no camp's flags.
    CheckKey('i', false, true);
    EXPECT_EQ(Out(), "");
    for (const auto& camp : gMode.playInteractively)
        for (bool flag : camp) EXPECT_FALSE(flag);

    gPlNow = AddPl(BLACK, HUNTER, 4, 4);
    CheckKey('i', true, false);
    // The flag belongs to the camp and kind of the current player, not to that one player.
    EXPECT_TRUE(gMode.playInteractively[BLACK][KindIndex(HUNTER)]);
    EXPECT_EQ(Out(), "Set current player interactive\n");
    CheckKey('i', false, true);
    EXPECT_FALSE(gMode.playInteractively[BLACK][KindIndex(HUNTER)]);
    EXPECT_EQ(Out(), "Reset current player interactive\n");
}

// Quitting ends the program at once; it runs in a child process.
TEST(KeysDeathTest, QuitKeysEndWithStatusNine) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (char key : {'q', 'Q', 'a', 'A'}) {
        // Should CheckKey return, the child ends with status 0, which fails the expected exit
        // status.
        EXPECT_EXIT(
            {
                Console::SetOutput(Console::TO_NOWHERE);
                CheckKey(key, false, true);
                std::_Exit(0); // not reached
            },
            ::testing::ExitedWithCode(QUIT_EXIT_STATUS), "")
            << key;
    }
    // The 'p' keeps the pause going and the 'q' after it must quit from inside; keys come from the
    // queue alone, so the child does not depend on a terminal.
    EXPECT_EXIT(
        {
            Console::SetOutput(Console::TO_NOWHERE);
            Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
            Console::PushKeys("pq"); // quit from a pause
            CheckKey(' ', true, true);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(QUIT_EXIT_STATUS), "");
}

} // namespace
