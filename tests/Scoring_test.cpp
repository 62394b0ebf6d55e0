// The end-of-game statistics: the winner, the exact columns of the table, the
// margin and the per-kind differences, and the comments for both teams.
#include "EngineFixture.h"

using namespace EngineFixture;

namespace {

class ScoringTest : public EngineTest {
  protected:
    // The base set-up runs first, then both names are filled in again, so a test can overwrite one
    // without affecting the next.
    void SetUp() override {
        EngineTest::SetUp();
        names[WHITE] = ToStringAr("The Whites");
        names[BLACK] = ToStringAr("The Blacks");
    }
    TeamNamesAr names;
};

TEST_F(ScoringTest, NothingScoredGoesToBlack) {
    // The wrong winner is put in beforehand, so the check below shows that WrStatistics decides
    // the winner itself. At 0 to 0 neither side is ahead, and the tie falls to BLACK.
    gStatistics.winnerCamp = WHITE;
    WrStatistics(names);
    EXPECT_EQ(gStatistics.winnerCamp, BLACK);
    EXPECT_EQ(Out(), "\n"
                     "The Blacks (Black ) wins with 0 points against The Whites (White ) (only 0 points)!!\n"
                     "The Blacks win with 0 points!!\n"
                     "The Whites loose with 0 points!?\n"
                     "\n"
                     "       #APPLES #EATERS #EXPL #GHOSTS #BONUS #BY MINE  TOTAL\n"
                     "       ------- ------ -------- ------- ----- -------  -----\n"
                     "White        0       0     0       0      0        0      0\n"
                     "Black        0       0     0       0      0        0      0\n"
                     "\n"
                     "TOTAL POINTS for The Blacks: 0\n"
                     "\n"
                     "These points are scored by:\n"
                     "--------------------------------\n"
                     "Eater:    0\n"
                     "Explorer: 0\n"
                     "Hunter:   0\n"
                     "Ghost:    0\n"
                     "Mines:    0\n");
}

// WHITE 14 = apples 3, a BLACK eater 2, a bonus 1, two ghosts 4, an explorer
// 2, a mine 2; BLACK 9 = apples 6, a bonus 1, a mine 2. The winner has fewer
// apple points than the loser.
TEST_F(ScoringTest, WhiteWinsFourteenToNine) {
    // w and b are references to the two rows, so the assignments below change gStatistics itself;
    // copies would leave the table at zero.
    uint32_t(&w)[NBR_OBJECTS] = gStatistics.pointsScored[WHITE];
    uint32_t(&b)[NBR_OBJECTS] = gStatistics.pointsScored[BLACK];
    w[APPLE] = 3, w[EATER] = 2, w[BONUS] = 1, w[GHOST] = 4, w[EXPLORER] = 2, w[MINE] = 2;
    b[APPLE] = 6, b[BONUS] = 1, b[MINE] = 2;
    gPoints[WHITE] = 14;
    gPoints[BLACK] = 9;
    // The margin is 14 - 9 = 5, and the lines under it split it up: Eater is apples 3 - 6 = -3,
    // Hunter is ghosts 4 - 0, Ghost is eaters and explorers together, 2 + 2, and -3 + 0 + 4 + 4 +
    // 0 gives 5 again. The counts are stored unsigned, so a negative difference has to be worked
    // out signed.
    WrStatistics(names);
    EXPECT_EQ(gStatistics.winnerCamp, WHITE);
    EXPECT_EQ(Out(), "\n"
                     "The Whites (White ) wins with 14 points against The Blacks (Black ) (only 9 points)!!\n"
                     "The Whites win with 14 points!!\n"
                     "The Blacks loose with 9 points!?\n"
                     "\n"
                     "       #APPLES #EATERS #EXPL #GHOSTS #BONUS #BY MINE  TOTAL\n"
                     "       ------- ------ -------- ------- ----- -------  -----\n"
                     "White        3       2     2       4      1        2     14\n"
                     "Black        6       0     0       0      1        2      9\n"
                     "\n"
                     "TOTAL POINTS for The Whites: 5\n"
                     "\n"
                     "These points are scored by:\n"
                     "--------------------------------\n"
                     "Eater:    -3\n"
                     "Explorer: 0\n"
                     "Hunter:   4\n"
                     "Ghost:    4\n"
                     "Mines:    0\n");
}

TEST_F(ScoringTest, NumbersEndUnderTheirHeadings) {
    uint32_t(&b)[NBR_OBJECTS] = gStatistics.pointsScored[BLACK];
    // Each figure has as many digits as its column has room for, such as 12345 under #EXPL, which
    // leaves a single blank between neighbours. The points set for BLACK are far below the sum of
    // these columns, so the row also shows that TOTAL is taken from gPoints and not added up.
    b[APPLE] = 1234567, b[EATER] = 1234567, b[EXPLORER] = 12345, b[GHOST] = 1234567;
    b[BONUS] = 123456, b[MINE] = 12345678;
    gPoints[BLACK] = 123456;
    WrStatistics(names);
    const std::string out = Out();
    const size_t heading = out.find("       #APPLES");
    const size_t row = out.find("Black  1234567");
    // find returns npos for a missing text, and substr would throw on that position, so the test
    // stops here instead.
    ASSERT_NE(heading, std::string::npos);
    ASSERT_NE(row, std::string::npos);
    const std::string headingLine = out.substr(heading, out.find('\n', heading) - heading);
    const std::string rowLine = out.substr(row, out.find('\n', row) - row);
    EXPECT_EQ(rowLine, "Black  1234567 1234567 12345 1234567 123456 12345678 123456");
    EXPECT_EQ(rowLine.size(), headingLine.size());
    // A column ends at the same place in both lines: index end - 1 is its last character and index
    // end the one after it. #APPLES ends at 14, after 7 blanks and 7 characters. The last end, 59,
    // is the length of the line, so no blank follows it.
    for (size_t end : {14u, 22u, 28u, 36u, 43u, 52u, 59u}) { // 1-based columns
        EXPECT_NE(headingLine[end - 1], ' ') << end;
        EXPECT_NE(rowLine[end - 1], ' ') << end;
        if (end < 59) {
            EXPECT_EQ(rowLine[end], ' ') << end;
        }
    }
    EXPECT_TRUE(Has(out, "The Blacks win with 1234 points!!\n")) << out; // four digits kept
}

TEST_F(ScoringTest, NameOfFiftyCharactersFitsTheComment) {
    // No points are set, so black wins the tie and the long name appears in the winner's comment
    // as well as in the opening line, which prints it whole.
    names[BLACK] = ToStringAr("ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ");
    WrStatistics(names);
    const std::string out = Out();
    // The name fills the 50-character buffer; every piece appended after it
    // overwrites the last character, the blank of " points!!" last.
    EXPECT_TRUE(Has(out, "\nABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHI \n")) << out;
    EXPECT_TRUE(Has(out, "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ (Black ) wins")) << out;
}

} // namespace
