// The checked entry: every fault line of the arena reader with its text row
// and column, faults reported all in one run, sizes the text cannot hold,
// valid descriptions played, and the warning for a team playing itself.
#include <functional>

#include "EngineFixture.h"

using namespace EngineFixture;

namespace {

// WHITE has no explorer; BLACK has every kind.
const TeamRc WHITE_TEAM = Team("Whites", StandStill, StandStill, StandStill, nullptr);
// The two teams differ in the last behaviour, and the player cases lean on that: an 'X' from the
// text is a fault because WHITE has nullptr there, while an 'x' for BLACK is accepted.
const TeamRc BLACK_TEAM = Team("Blacks", StandStill, StandStill, StandStill, StandStill);

// Closes the output of a refused run, after the last fault line. The tests compare the whole
// output with ==, so a stray or missing line in between fails them too.
const char* const STOPPED = "Error in input: PlayZOLT stopped\n";

class ReaderTest : public EngineTest {
  protected:
    // Plays one quiet match of WHITE against BLACK on the given rows and returns what it printed.
    // ConfOf also gets the arena size from the rows, so a test that needs a size at odds with its
    // text has to build the configuration itself.
    std::string Check(const std::vector<std::string>& rows, bool plElFromInput) {
        ZOLTInterface::PlayZOLT(ConfOf(rows, plElFromInput, 3), QuietMode(), WHITE_TEAM, BLACK_TEAM);
        return Out();
    }
};

struct FaultCase {
    const char* what;
    // Edits the rows in place. The lambdas take auto&, which becomes a reference to the vector of
    // strings when they are stored here.
    std::function<void(std::vector<std::string>&)> change; // on an open 4 x 5 arena
    bool plElFromInput;
    // The order counts: faults come row by row and, within a row, column by column. A cell with
    // several faults gives first the missing behaviour, then the second player of a kind, then the
    // wrong home.
    const char* lines; // the fault lines, or "" when the description is valid
};

TEST_F(ReaderTest, EveryFaultLine) {
    // A 4 x 5 arena is 9 text rows of 11 characters. Cell (h, w) stands at row 2h+1, col 2w+1, so
    // the corner homes are at rows 1 and 7, cols 1 and 9, with WHITE's on top. Posts have both
    // numbers even; sides have one even and one odd. A row cut to 7 characters keeps cols 0 to 6,
    // so cols 7 to 10 are reported in turn as cell, side, cell and border.
    const FaultCase cases[] = {
        {"outer border blank on top", [](auto& r) { r[0][3] = ' '; }, false,
         "Error reading arena at row 0, col 3: expected a '-'\n"},
        {"outer border blank below", [](auto& r) { r[8][9] = ' '; }, false,
         "Error reading arena at row 8, col 9: expected a '-'\n"},
        {"outer border blank left", [](auto& r) { r[3][0] = ' '; }, false,
         "Error reading arena at row 3, col 0: expected a '|'\n"},
        {"outer border blank right", [](auto& r) { r[5][10] = ' '; }, false,
         "Error reading arena at row 5, col 10: expected a '|'\n"},
        {"a post missing", [](auto& r) { r[4][6] = ' '; }, false,
         "Error reading arena at row 4, col 6: expected a '+'\n"},
        {"a post on a side", [](auto& r) { r[2][3] = '+'; }, false,
         "Error reading arena at row 2, col 3: expected a '-' or a ' '\n"},
        {"a '-' on an upright side", [](auto& r) { r[1][2] = '-'; }, false,
         "Error reading arena at row 1, col 2: expected a '|' or a ' '\n"},
        {"a text row that ends early", [](auto& r) { r[5].resize(7); }, false,
         "Error reading arena at row 5, col 7: expected one of <EXHGexghbma >\n"
         "Error reading arena at row 5, col 8: expected a '|' or a ' '\n"
         "Error reading arena at row 5, col 9: expected one of <EXHGexghbma >\n"
         "Error reading arena at row 5, col 10: expected a '|'\n"},
        {"an unknown cell letter", [](auto& r) { r[3][3] = 'z'; }, true,
         "Error reading arena at row 3, col 3: expected one of <EXHGexghbma >\n"},
        {"an unknown letter also without players from the text", [](auto& r) { r[3][3] = 'Z'; }, false,
         "Error reading arena at row 3, col 3: expected one of <EXHGexghbma >\n"},
        {"a player of a kind the team lacks", [](auto& r) { r[3][3] = 'X'; }, true,
         "Error reading arena at row 3, col 3: White Explorer without behaviour proc given!\n"},
        {"a second hunter", [](auto& r) { r[3][3] = 'H', r[5][7] = 'H'; }, true,
         "Error reading arena at row 5, col 7: more than one White Hunter \n"},
        {"a BLACK eater in WHITE's home", [](auto& r) { r[1][1] = 'e'; }, true,
         "Error reading arena at row 1, col 1: Black Eater is in opponant home cell!\n"},
        {"a WHITE explorer twice in BLACK's home", [](auto& r) { r[7][1] = 'X', r[7][9] = 'X'; }, true,
         "Error reading arena at row 7, col 1: White Explorer without behaviour proc given!\n"
         "Error reading arena at row 7, col 1: White Explorer is in opponant home cell!\n"
         "Error reading arena at row 7, col 9: White Explorer without behaviour proc given!\n"
         "Error reading arena at row 7, col 9: more than one White Explorer \n"
         "Error reading arena at row 7, col 9: White Explorer is in opponant home cell!\n"},
        {"elements in home cells", [](auto& r) { r[1][9] = 'a', r[7][1] = 'm', r[7][9] = 'b'; }, true,
         "Error reading arena at row 1, col 9: element 'a' is in home cell!\n"
         "Error reading arena at row 7, col 1: element 'm' is in home cell!\n"
         "Error reading arena at row 7, col 9: element 'b' is in home cell!\n"},
        {"several faults in one run", [](auto& r) { r[0][1] = '+', r[2][2] = '-', r[7][5] = '?'; }, false,
         "Error reading arena at row 0, col 1: expected a '-'\n"
         "Error reading arena at row 2, col 2: expected a '+'\n"
         "Error reading arena at row 7, col 5: expected one of <EXHGexghbma >\n"},
        {"elements in home cells without players from the text", [](auto& r) { r[1][1] = 'a'; }, false, ""},
        {"players in their own homes, ghosts any number of times",
         [](auto& r) { r[1][1] = 'E', r[1][9] = 'G', r[3][3] = 'G', r[7][9] = 'x', r[5][5] = 'm'; }, true, ""},
        {"any letters without players from the text", [](auto& r) { r[1][1] = 'e', r[3][3] = 'H', r[3][5] = 'H'; },
         false, ""},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        // Built anew for each case, so that one case's damage does not reach the next.
        std::vector<std::string> rows = OpenRows(4, 5);
        c.change(rows);
        const std::string out = Check(rows, c.plElFromInput);
        if (*c.lines != '\0') {
            EXPECT_EQ(out, std::string(c.lines) + STOPPED);
            // The size is taken over before the text is checked, so it stays set after a text
            // fault. Players and turns are not: the run stops before either exists.
            EXPECT_EQ(gArenaHeight, 4u);
            EXPECT_EQ(gArenaWidth, 5u);
            EXPECT_EQ(gPls, nullptr);
            EXPECT_EQ(gTurnCtr, 0u);
        } else {
            // rfind with position 0 can match only at the very start, so this asks whether the
            // output begins with the text. A fault line printed ahead of it would fail the case.
            EXPECT_EQ(out.rfind("Start PlayZOLT\n", 0), 0u) << out;
            EXPECT_EQ(gTurnCtr, 30u);
        }
    }
}

TEST_F(ReaderTest, SizesTheTextCannotHoldAreFaults) {
    struct Case {
        uint32_t height, width;
        const char* lines;
    };
    // The values lie just outside the limits, at 0, 11 and 21. The last case breaks both limits
    // and expects two lines, height first; twice 4000000000 no longer fits in 32 bits, so a text
    // size worked out from it would wrap.
    const Case cases[] = {
        {0, 5, "Error reading arena: arenaHeight 0 is not within 1..10\n"},
        {11, 5, "Error reading arena: arenaHeight 11 is not within 1..10\n"},
        {4, 0, "Error reading arena: arenaWidth 0 is not within 1..20\n"},
        {4, 21, "Error reading arena: arenaWidth 21 is not within 1..20\n"},
        {4000000000u, 4000000000u,
         "Error reading arena: arenaHeight 4000000000 is not within 1..10\n"
         "Error reading arena: arenaWidth 4000000000 is not within 1..20\n"},
    };
    for (const Case& c : cases) {
        Restart();
        // The text itself stays a valid 4 x 5 arena and only the sizes are overwritten, so the
        // size lines are the only faults to expect.
        GameConfRc conf = ConfOf(OpenRows(4, 5), false, 3);
        conf.arenaHeight = c.height;
        conf.arenaWidth = c.width;
        ZOLTInterface::PlayZOLT(conf, QuietMode(), WHITE_TEAM, BLACK_TEAM);
        EXPECT_EQ(Out(), std::string(c.lines) + STOPPED);
        EXPECT_EQ(gArenaHeight, 0u); // not taken over
    }
}

TEST_F(ReaderTest, LargestArenaIsReadToItsLastCharacter) {
    std::vector<std::string> rows = OpenRows(10, 20);
    // 10 x 20 is the upper limit of both sizes, and its last character is at row 2*10 = 20, col
    // 2*20 = 40, a corner post. A check that ended one row or column early would miss the '*'.
    rows[20][40] = '*';
    EXPECT_EQ(Check(rows, false), std::string("Error reading arena at row 20, col 40: expected a '+'\n") + STOPPED);
    rows[20][40] = '+';
    // There is no Restart since the refused run, so a fault must not keep the next valid arena
    // from starting.
    EXPECT_EQ(Check(rows, false).rfind("Start PlayZOLT\n", 0), 0u);
}

TEST_F(ReaderTest, AnArenaAcceptedBeforeIsCheckedAgainWhenAnythingDiffers) {
    // The reader remembers the last text it accepted; any difference, or
    // players taken from the text, must bring back the whole check.
    std::vector<std::string> rows = OpenRows(4, 5);
    rows[3][3] = 'X'; // a cell letter, no player while plElFromInput is FALSE
    const std::string started = "Start PlayZOLT\n";
    // The first pass meets the text fresh, the second meets it as already accepted; both must
    // start the match.
    for (int time = 1; time <= 2; time++) {
        Restart();
        EXPECT_EQ(Check(rows, false).rfind(started, 0), 0u);
    }
    Restart();
    // The rows are the same as in the accepted runs and only the flag differs. The 'X' now stands
    // for a WHITE explorer, which that team lacks.
    EXPECT_EQ(Check(rows, true),
              std::string("Error reading arena at row 3, col 3: White Explorer without behaviour proc given!\n") +
                  STOPPED);
    // A copy, because the untouched rows are needed again for the last run. The one changed
    // character lies in the bottom border, so a comparison that stopped before the last row would
    // let it through.
    std::vector<std::string> changed = rows;
    changed[8][9] = ' ';
    Restart();
    EXPECT_EQ(Check(changed, false), std::string("Error reading arena at row 8, col 9: expected a '-'\n") + STOPPED);
    Restart();
    EXPECT_EQ(Check(OpenRows(4, 6), false).rfind(started, 0), 0u); // another size
    Restart();
    // Back to the first text after a refused one and one of another size: what was remembered in
    // between must not spoil it.
    EXPECT_EQ(Check(rows, false).rfind(started, 0), 0u);
}

TEST_F(ReaderTest, BuiltInArenasAreValid) {
    for (const GameConfRc& arena : {ZOLTArenas::SmallArena(), ZOLTArenas::MidArena(), ZOLTArenas::BigArena()}) {
        Restart();
        ZOLTInterface::PlayZOLT(arena, QuietMode(), WHITE_TEAM, BLACK_TEAM);
        EXPECT_EQ(Out().rfind("Start PlayZOLT\n", 0), 0u);
        GameConfRc withPlayers = arena;
        withPlayers.plElFromInput = true; // their letters are valid as players too
        // BLACK_TEAM plays both sides because it has a behaviour for every kind, so no letter can
        // fail for want of one.
        ZOLTInterface::PlayZOLT(withPlayers, QuietMode(), BLACK_TEAM, BLACK_TEAM);
        // Searched for anywhere in the output, since the warning about a team playing itself comes
        // before the start line.
        EXPECT_TRUE(Has(Out(), "Start PlayZOLT\n"));
    }
}

TEST_F(ReaderTest, SameTeamOnBothSidesIsWarnedAndPlayed) {
    // Queued before the call, because PlayZOLT asks for a key after the warning and would find
    // none otherwise.
    Console::PushKeys("x");
    ZOLTInterface::PlayZOLT(ConfOf(OpenRows(4, 5), false, 3), QuietMode(), WHITE_TEAM, WHITE_TEAM);
    const std::string out = Out();
    EXPECT_EQ(out.rfind("WARNING!! The same team (Whites) will play against itself!\n"
                        "This is possible, but be aware that they will use the same global variables...\n"
                        "Press any key to continue and see a strange match\n"
                        "Start PlayZOLT\n",
                        0),
              0u)
        << out;
    EXPECT_FALSE(Console::KeyPressed()); // the key was taken
    EXPECT_EQ(gTurnCtr, 30u);
}

} // namespace
