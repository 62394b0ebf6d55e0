// Births of ghosts and elements: due dates, the rebirth of a camp's last
// ghost, the limits and their messages, and the message of a full arena
// that is printed whatever the switches.
#include "EngineFixture.h"

using namespace EngineFixture;

namespace {

// Each test sets gTurnCtr and the due turns by hand and calls BirthOfGhostsAndEls directly, so no
// moves or kills disturb the counts.
class BirthsTest : public EngineTest {
  protected:
    // An open arena of h rows and w columns with the two teams' players.
    void SetUpGame(uint32_t h, uint32_t w, TeamRc white, TeamRc black) {
        teams[WHITE] = white;
        teams[BLACK] = black;
        EngineTest::SetUpGame(OpenRows(h, w), teams);
        // Drops what the set-up printed, so a later Out() holds only the text of births.
        Out();
    }
    // Takes a player out as a kill of a ghost does.
    static void RemovePl(PlRc* pl) {
        // Without a predecessor the player is the head of the list, so gPls itself must move on.
        if (pl->prev != nullptr)
            pl->prev->next = pl->next;
        else
            gPls = pl->next;
        if (pl->next != nullptr) pl->next->prev = pl->prev;
        SetCellPl(CellAt(pl->prop.pos), nullptr);
        // The count has to fall together with the list: a count of zero is what brings the early
        // rebirth.
        gNbrPl[pl->prop.camp][KindIndex(pl->prop.plType)]--;
        delete pl;
    }
    static PlRc* FirstOf(CampEn camp, ObjectEn kind) {
        for (PlRc* pl = gPls; pl != nullptr; pl = pl->next)
            if (pl->prop.camp == camp && pl->prop.plType == kind) return pl;
        return nullptr;
    }
    TeamsAr teams{};
};

TEST_F(BirthsTest, ElementsAtOnceInTurnOne) {
    SetUpGame(8, 10, IdleTeam(true, false, false, false), IdleTeam(false, false, false, true));
    gMode.showDetails = true;
    gTurnCtr = 1;
    // Taken after the set-up has made its own draws, so the replay starts exactly where the births
    // start.
    const uint32_t seed = StandardLib::GetSeed();
    BirthOfGhostsAndEls(teams);
    EXPECT_EQ(gNbrEl[APPLE], 1u);
    EXPECT_EQ(gNbrEl[BONUS], 1u);

    // Replay: the apple's interval, its cell search, then the bonus's.
    StandardLib::SetSeed(seed);
    std::string expected;
    for (ObjectEn el : {APPLE, BONUS}) {
        // The interval is drawn before the cell, and the replay must keep that order. In turn 1
        // the next birth falls in turns 2 to 5.
        const uint32_t next = 1 + StandardLib::RandomCard(1, 4);
        PosRc pos;
        // Refused cells use up draws too, so the replay repeats them: after (1, 10), a home, a
        // fresh row and column are drawn.
        do {
            pos.x = StandardLib::RandomCard(1, 8);
            pos.y = StandardLib::RandomCard(1, 10);
        } while ((pos.x == 1 || pos.x == 8) && (pos.y == 1 || pos.y == 10)); // homes; the rest is empty
        EXPECT_EQ(CellAt(pos).el, el);
        EXPECT_EQ(gBirthOfEl[el].birthTurn, next);
        expected += std::to_string(pos.x) + ", " + std::to_string(pos.y) + " Birth of " +
                    (el == APPLE ? "apple " : "bonus ") + ", next turn: " + std::to_string(next) + "\n";
    }
    EXPECT_EQ(Out(), expected);
}

// An explorer in one camp is enough for bonuses, while apples need an eater in either camp.
TEST_F(BirthsTest, NoEaterNoApples) {
    SetUpGame(8, 10, IdleTeam(false, false, false, true), IdleTeam(false, false, false, false));
    gTurnCtr = 1;
    BirthOfGhostsAndEls(teams);
    EXPECT_EQ(gNbrEl[APPLE], 0u);
    EXPECT_EQ(gNbrEl[BONUS], 1u);
    EXPECT_EQ(Out(), ""); // details off
}

TEST_F(BirthsTest, LastGhostKilledIsRebornNextTurn) {
    SetUpGame(8, 10, IdleTeam(false, true, false, false), IdleTeam(false, false, false, false));
    gMode.showDetails = true;
    RemovePl(FirstOf(WHITE, GHOST));
    // Far beyond turn 6, so only the lack of a living ghost can cause the birth below.
    gBirthOfGhosts[WHITE].birthTurn = 25;
    gTurnCtr = 6;
    BirthOfGhostsAndEls(teams);
    PlRc* ghost = FirstOf(WHITE, GHOST);
    ASSERT_NE(ghost, nullptr);
    // Numbering goes on after the dead ghost's 1; ids are not reused.
    EXPECT_EQ(ghost->prop.id, 2u);
    EXPECT_EQ(ghost->turn, 0u); // plays in its birth turn
    // Only the row is checked, because WHITE has a home at both ends of row 1.
    EXPECT_EQ(ghost->prop.pos.x, 1u);
    // The old due turn 25 is replaced by 6 + 3.
    EXPECT_EQ(gBirthOfGhosts[WHITE].birthTurn, 9u);
    EXPECT_EQ(Out(), "Birth of White ghost, next turn: 9\n");

    // With one ghost alive again the due turn counts, so turns 7 and 8 bring none.
    for (gTurnCtr = 7; gTurnCtr <= 8; gTurnCtr++) BirthOfGhostsAndEls(teams);
    EXPECT_EQ(gNbrPl[WHITE][KindIndex(GHOST)], 1u);
    gTurnCtr = 9;
    BirthOfGhostsAndEls(teams);
    EXPECT_EQ(gNbrPl[WHITE][KindIndex(GHOST)], 2u);
    EXPECT_EQ(gBirthOfGhosts[WHITE].birthTurn, 12u);
    EXPECT_EQ(gNbrPl[BLACK][KindIndex(GHOST)], 0u); // BLACK has no ghost procedure
}

TEST_F(BirthsTest, TenGhostsAtMost) {
    SetUpGame(8, 10, IdleTeam(false, false, false, false), IdleTeam(false, true, false, false));
    while (gNbrPl[BLACK][KindIndex(GHOST)] < 10) CreatePl(Idle<GHOST>, BLACK, GHOST, 0, 0);
    gTurnCtr = 4;
    gBirthOfGhosts[BLACK].birthTurn = 4;
    BirthOfGhostsAndEls(teams);
    EXPECT_EQ(Out(), ""); // details off: silent
    // A birth refused by the limit still moves the due turn on, 4 + 3, so the next attempt comes
    // in turn 7 and not in every turn.
    EXPECT_EQ(gBirthOfGhosts[BLACK].birthTurn, 7u);

    gMode.showDetails = true;
    gTurnCtr = 7;
    BirthOfGhostsAndEls(teams);
    EXPECT_EQ(Out(), "Maximal number of Black Ghosts is reached!\n");
    EXPECT_EQ(gNbrPl[BLACK][KindIndex(GHOST)], 10u);
    EXPECT_EQ(gBirthOfGhosts[BLACK].birthTurn, 10u);
}

TEST_F(BirthsTest, NoEmptyCellIsReportedAlways) {
    SetUpGame(1, 2, IdleTeam(true, false, false, true), IdleTeam(false, false, false, false)); // both cells are homes
    gTurnCtr = 3;
    const uint32_t seed = StandardLib::GetSeed();
    BirthOfGhostsAndEls(teams);
    StandardLib::SetSeed(seed);
    const uint32_t appleNext = 3 + StandardLib::RandomCard(1, 4);
    // Each cell takes two draws, row and column. Only the generator's progress matters here, so
    // the range (1, 1) serves for both.
    for (int i = 0; i < 2000; i++) StandardLib::RandomCard(1, 1); // 1000 draws of a cell
    const uint32_t bonusNext = 3 + StandardLib::RandomCard(1, 4);
    // Details are off here, yet both lines appear. Each interval was drawn before its search, so a
    // failed birth is also put off by 1 to 4 turns.
    EXPECT_EQ(Out(), "No birth of apple  because no empty pos found, next turn: " + std::to_string(appleNext) +
                         "\nNo birth of bonus  because no empty pos found, next turn: " + std::to_string(bonusNext) +
                         "\n");
    EXPECT_EQ(gNbrEl[APPLE] + gNbrEl[BONUS], 0u);
}

TEST_F(BirthsTest, TwentyElementsAtMost) {
    SetUpGame(8, 10, IdleTeam(true, false, false, false), IdleTeam(false, false, false, false));
    gMode.showDetails = true;
    // Offers 24 cells away from the corner homes and stops at 20 apples: columns 2 to 7 take 18,
    // column 8 the last two.
    for (uint32_t y = 2; y <= 9; y++)
        for (uint32_t x = 2; x <= 4; x++)
            if (gNbrEl[APPLE] < 20) PutElInArena(APPLE, {x, y});
    gTurnCtr = 5;
    // One turn ahead, so that turn 5 tests the waiting and turn 6 the limit.
    gBirthOfEl[APPLE].birthTurn = 6;
    BirthOfGhostsAndEls(teams); // not due: apples lie in the arena
    EXPECT_EQ(Out(), "");
    gTurnCtr = 6;
    BirthOfGhostsAndEls(teams);
    EXPECT_EQ(Out(), "Maximal number of apple  is reached!\n");
    EXPECT_EQ(gNbrEl[APPLE], 20u);
    // The refused birth draws a new interval of 1 to 4, giving 6 + 1 to 6 + 4.
    EXPECT_GE(gBirthOfEl[APPLE].birthTurn, 7u);
    EXPECT_LE(gBirthOfEl[APPLE].birthTurn, 10u);
}

} // namespace
