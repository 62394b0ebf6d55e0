// Whole games of the built-in pairing compared with known-good transcripts in
// tests/golden/builtin_*.txt: the weighted-direction team (WHITE) against the
// simple team (BLACK) on the three built-in arenas with their own gameNbr,
// with and without details, the two teams swapped, and one game that prints
// the arena as text after every turn. Window off, no waits.
//
// Every line of these games comes from the engine and the two example teams
// together, so any change of a rule, a text, a team's decision or the order of
// the random draws shows up here. After a deliberate change, regenerate with
//     ZOLT_UPDATE_GOLDEN=1 zolt_tests --gtest_filter='BuiltinGolden*'
// and read the difference before committing it.
//
// Two checks do not depend on the files and so survive a careless
// regeneration: the opening turns, which were worked out by hand from the
// draws, the views and the teams' scores before the files were first kept;
// and the end-of-game table, whose columns, totals and breakdown must add up.
#include <algorithm>
#include <sstream>

#include "EngineFixture.h"
#include "XKMoveInDir.h"
#include "XKSimplePl.h"

using namespace EngineFixture;

namespace {

enum class ArenaEn { SMALL, MID, BIG };

struct BuiltinCase {
    const char* name; // the file tests/golden/<name>.txt
    ArenaEn arena;
    bool swapped; // XKSimples WHITE, XKMoveInDirs BLACK
    bool showDetails;
    bool showArenaInTextMode;
};

const BuiltinCase CASES[] = {
    {"builtin_small_details", ArenaEn::SMALL, false, true, false},
    {"builtin_small_plain", ArenaEn::SMALL, false, false, false},
    {"builtin_mid_details", ArenaEn::MID, false, true, false},
    {"builtin_mid_plain", ArenaEn::MID, false, false, false},
    {"builtin_big_details", ArenaEn::BIG, false, true, false},
    {"builtin_big_plain", ArenaEn::BIG, false, false, false},
    {"builtin_small_swapped_details", ArenaEn::SMALL, true, true, false},
    {"builtin_small_textarena_details", ArenaEn::SMALL, false, true, true},
};

class BuiltinGoldenTest : public EngineTest {
  protected:
    std::string Play(const BuiltinCase& c) {
        Restart();
        GameConfRc conf = c.arena == ArenaEn::SMALL ? ZOLTArenas::SmallArena()
                          : c.arena == ArenaEn::MID ? ZOLTArenas::MidArena()
                                                    : ZOLTArenas::BigArena();
        GameModeRc mode = QuietMode();
        mode.showDetails = c.showDetails;
        mode.showArenaInTextMode = c.showArenaInTextMode;
        if (c.swapped) {
            ZOLTInterface::PlayZOLT(conf, mode, XKSimplePl::XKSimples, XKMoveInDir::XKMoveInDirs);
        } else {
            ZOLTInterface::PlayZOLT(conf, mode, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
        }
        return Out();
    }
};

TEST_F(BuiltinGoldenTest, GamesMatchTheirTranscripts) {
    for (const BuiltinCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string transcript = Play(c);
        ASSERT_TRUE(Has(transcript, "\nTURN 30\n")) << transcript; // the description was accepted
        ASSERT_NO_FATAL_FAILURE(ExpectGolden(c.name, transcript));
    }
}

// The opening of the built-in game, worked out by hand: from seed 34 the set-up
// draws put the WHITE eater and hunter in (1, 10), the WHITE ghost and explorer
// in (1, 1) and all BLACK players in (8, 1), with both ghost births due in turn
// 3, and the simple team's mine sweep starts at (2, 5). Turn 1 lays the apple at
// (2, 8) (interval 1) and the bonus at (3, 9) (interval 4). The WHITE eater sees
// that apple at distance 3 (+20 down and left, the tie drawn left), then bumps
// against the wall left of (2, 9) and is turned away by the -50 on the way back.
// The BLACK eater flees the WHITE ghost at (6, 1), first by random draws, and
// the BLACK hunter goes for that ghost and kills it on its second step. Turn 2:
// a new WHITE ghost (id 2) and the apple at (4, 7) after two drawn cells were
// refused, a home cell and the BLACK hunter's cell.
const char* const SMALL_OPENING = "Start PlayZOLT\n"
                                  "Finished Initialisation\n"
                                  "Press (p)ause, (q)uit or e,L,d,s,+,-,i\n"
                                  "TURN 1\n"
                                  "2, 8 Birth of apple , next turn: 2\n"
                                  "3, 9 Birth of bonus , next turn: 5\n"
                                  " \n"
                                  "White Eater moves: 1, 10 => 1, 9 => 2, 9 => 2, 10 => 3, 10 => 3, 9 => 2, 9 \n"
                                  "White Ghost 1 moves: 1, 1 => 2, 1 => 3, 1 => 4, 1 => 5, 1 => 6, 1 \n"
                                  "White Hunter moves: 1, 10 => 2, 10 => 3, 10 => 3, 9 => 4, 9 => 4, 10 \n"
                                  "White Explorer moves: 1, 1 => 1, 2 => 1, 1 => 2, 1 => 2, 2 => 1, 2 => 1, 1 \n"
                                  " \n"
                                  "Black Eater moves: 8, 1 => 8, 2 => 8, 3 => 7, 3 => 7, 4 => 8, 4 => 8, 5 \n"
                                  "Black Ghost 1 moves: 8, 1 => 8, 2 => 7, 2 => 7, 3 => 7, 4 => 8, 4 \n"
                                  "6, 1 Black Hunter kills White Ghost 1 \n"
                                  "Black Hunter moves: 8, 1 => 7, 1 => 6, 1 => 5, 1 => 6, 1 => 6, 2 \n"
                                  "Black Explorer moves: 8, 1 => 8, 2 => 8, 3 => 7, 3 => 7, 2 => 7, 1 => 8, 1 \n"
                                  "XKMoveInDirs (WHITE) 0 points against The XK Simples (BLACK) 2 !!\n"
                                  "TURN 2\n"
                                  "Birth of White ghost, next turn: 5\n"
                                  "4, 7 Birth of apple , next turn: 5\n"
                                  " \n"
                                  "White Eater moves: 2, 9 => 2, 10 => 1, 10 => 1, 9 => 1, 8 => 1, 7 => 2, 7 \n"
                                  "White Ghost 2 moves: 1, 1 => 2, 1 => 3, 1 => 2, 1 => 2, 2 => 1, 2 \n";

// The same set-up with the teams swapped. The simple WHITE eater goes for the
// apple at (2, 8) along Calc_dir's first choices and eats it on its third
// step; its ghost, hunter and explorer see nothing within reach and walk at
// random. The weighted BLACK ghost is drawn up column 1 by the WHITE explorer
// at (1, 1) and the WHITE eater at (2, 7); the BLACK hunter follows its own
// eater.
const char* const SWAPPED_OPENING = "TURN 1\n"
                                    "2, 8 Birth of apple , next turn: 2\n"
                                    "3, 9 Birth of bonus , next turn: 5\n"
                                    " \n"
                                    "2, 8 White Eater eats apple, got 1 apples.\n"
                                    "White Eater moves: 1, 10 => 1, 9 => 1, 8 => 2, 8 => 2, 7 => 2, 8 => 2, 7 \n"
                                    "White Ghost 1 moves: 1, 1 => 1, 2 => 1, 3 => 2, 3 => 2, 4 => 2, 5 \n"
                                    "White Hunter moves: 1, 10 => 1, 9 => 2, 9 => 2, 10 => 3, 10 => 4, 10 \n"
                                    "White Explorer moves: 1, 1 => 1, 2 => 1, 3 => 2, 3 => 2, 2 => 1, 2 => 1, 1 \n"
                                    " \n"
                                    "Black Eater moves: 8, 1 => 8, 2 => 8, 3 => 7, 3 => 6, 3 => 5, 3 => 4, 3 \n"
                                    "Black Ghost 1 moves: 8, 1 => 7, 1 => 6, 1 => 5, 1 => 4, 1 => 3, 1 \n"
                                    "Black Hunter moves: 8, 1 => 7, 1 => 6, 1 => 6, 2 => 6, 3 => 5, 3 \n"
                                    "Black Explorer moves: 8, 1 => 8, 2 => 8, 3 => 7, 3 => 7, 4 => 8, 4 => 8, 5 \n"
                                    "The XK Simples (WHITE) 0 points against XKMoveInDirs (BLACK) 0 !!\n";

TEST_F(BuiltinGoldenTest, OpeningTurnsAreTheHandCheckedOnes) {
    const std::string small = Play(CASES[0]);
    EXPECT_EQ(small.substr(0, std::string(SMALL_OPENING).size()), SMALL_OPENING);
    const std::string swapped = Play(CASES[6]);
    const size_t turn1 = swapped.find("TURN 1\n");
    ASSERT_NE(turn1, std::string::npos);
    EXPECT_EQ(swapped.substr(turn1, std::string(SWAPPED_OPENING).size()), SWAPPED_OPENING);
}

// The numbers of the statistics rows end under the ends of the headings.
const size_t STAT_COLUMN_ENDS[] = {14, 22, 28, 36, 43, 52, 59}; // 1-based

// Reads "<prefix><signed number>" at the start of a line.
bool ReadAfter(const std::string& line, const std::string& prefix, long& value) {
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    std::istringstream in(line.substr(prefix.size()));
    return bool(in >> value);
}

TEST_F(BuiltinGoldenTest, EndOfGameTablesAddUp) {
    for (const BuiltinCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> lines = Lines(Play(c));
        const auto heading =
            std::find(lines.begin(), lines.end(), "       #APPLES #EATERS #EXPL #GHOSTS #BONUS #BY MINE  TOTAL");
        ASSERT_TRUE(heading - lines.begin() >= 7 && lines.end() - heading >= 4);
        long rows[2][7] = {};
        for (int camp = 0; camp < 2; camp++) {
            const std::string& row = *(heading + 2 + camp);
            ASSERT_EQ(row.substr(0, 6), camp == 0 ? "White " : "Black ");
            ASSERT_EQ(row.size(), STAT_COLUMN_ENDS[6]) << row;
            std::istringstream in(row.substr(6));
            long sum = 0;
            for (int i = 0; i < 7; i++) {
                const size_t end = STAT_COLUMN_ENDS[i] - 1; // 0-based index of the last digit
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(row[end]))) << row << " column " << end + 1;
                EXPECT_TRUE(end + 1 == row.size() || row[end + 1] == ' ') << row << " column " << end + 2;
                ASSERT_TRUE(bool(in >> rows[camp][i])) << row;
                if (i < 6) sum += rows[camp][i];
            }
            EXPECT_EQ(sum, rows[camp][6]) << row; // every point comes from one of the six columns
        }
        // The last score line agrees with the table.
        const std::string lastScore = heading[-7];
        EXPECT_TRUE(Has(lastScore, " (WHITE) " + std::to_string(rows[0][6]) + " points against ")) << lastScore;
        EXPECT_TRUE(Has(lastScore, " (BLACK) " + std::to_string(rows[1][6]) + " !!")) << lastScore;
        // A tie goes to BLACK; the margin and the five scored-by lines use the
        // winner's row minus the loser's.
        const int win = rows[1][6] >= rows[0][6] ? 1 : 0;
        const long* w = rows[win];
        const long* l = rows[1 - win];
        const std::string names[2] = {c.swapped ? "The XK Simples" : "XKMoveInDirs",
                                      c.swapped ? "XKMoveInDirs" : "The XK Simples"};
        const char* const campWords[2] = {"White ", "Black "};
        EXPECT_EQ(heading[-4], names[win] + " (" + campWords[win] + ") wins with " + std::to_string(w[6]) +
                                   " points against " + names[1 - win] + " (" + campWords[1 - win] + ") (only " +
                                   std::to_string(l[6]) + " points)!!");
        EXPECT_EQ(heading[-3], names[win] + " win with " + std::to_string(w[6]) + " points!!");
        EXPECT_EQ(heading[-2], names[1 - win] + " loose with " + std::to_string(l[6]) + " points!?");
        const auto total = std::find_if(heading, lines.end(),
                                        [](const std::string& s) { return s.rfind("TOTAL POINTS for ", 0) == 0; });
        ASSERT_NE(total, lines.end());
        const long margin = std::stol(total->substr(total->rfind(": ") + 2));
        EXPECT_EQ(margin, w[6] - l[6]);
        ASSERT_TRUE(lines.end() - total >= 9);
        EXPECT_EQ(total[2], "These points are scored by:");
        // Columns: 0 APPLES, 1 EATERS, 2 EXPL, 3 GHOSTS, 4 BONUS, 5 BY MINE.
        const struct {
            const char* prefix;
            long expected;
        } SCORED_BY[] = {
            {"Eater:    ", w[0] - l[0]}, // apples delivered
            {"Explorer: ", w[4] - l[4]}, // bonuses taken
            {"Hunter:   ", w[3] - l[3]}, // ghosts killed
            {"Ghost:    ", w[1] - l[1] + w[2] - l[2]}, // eaters and explorers killed
            {"Mines:    ", w[5] - l[5]}, // deaths on mines
        };
        long sum = 0;
        for (size_t i = 0; i < 5; i++) {
            long value = 0;
            ASSERT_TRUE(ReadAfter(total[4 + i], SCORED_BY[i].prefix, value)) << total[4 + i];
            EXPECT_EQ(value, SCORED_BY[i].expected) << total[4 + i];
            sum += value;
        }
        EXPECT_EQ(sum, margin); // the breakdown accounts for the whole margin
    }
}

} // namespace
