// Team services: mine requests with their three error lines and their limit,
// comments with and without the window and outside a turn, and the copies of
// the configuration, switches and points, and the turn being played.
#include "EngineFixture.h"

using namespace EngineFixture;

namespace {

// The small built-in arena, without a window.
class TeamServicesTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        gConf = ZOLTArenas::SmallArena(); // 8 x 10
        InitialiseGameVariables();
        CreateArena();
        Out();
    }
};

TEST_F(TeamServicesTest, PutMineMisuseAndLimit) {
    PutMine({4, 4});
    EXPECT_EQ(Out(), "ERROR for team code outside a player's turn calling PutMine(): player is not an EXPLORER!\n");

    gPlNow = CreatePl(nullptr, WHITE, EATER, 0, 0);
    PutMine({4, 4});
    EXPECT_EQ(Out(), "ERROR for White Eater calling PutMine(): player is not an EXPLORER!\n");
    EXPECT_EQ(gNbrMinePos, 0u);

    gPlNow = CreatePl(nullptr, BLACK, EXPLORER, 0, 0);
    PutMine({9, 4}); // row 9 lies outside this arena of 8 rows
    EXPECT_EQ(Out(), "ERROR for Black Explorer calling PutMine(): pos (9, 4 ) not in arena!\n");
    PutMine({0, 4});
    EXPECT_EQ(Out(), "ERROR for Black Explorer calling PutMine(): pos (0, 4 ) not in arena!\n");
    EXPECT_EQ(gNbrMinePos, 0u);

    for (uint32_t i = 1; i <= 6; i++) PutMine({i, i + 1});
    EXPECT_EQ(Out(), "");
    PutMine({7, 7});
    EXPECT_EQ(Out(), "ERROR for Black Explorer calling PutMine(): call it maximal NBR_MOVES_EXPLORER times!\n");
    ASSERT_EQ(gNbrMinePos, 6u);
    for (uint32_t i = 1; i <= 6; i++) { // kept in order, from slot 1
        EXPECT_EQ(gMinePos[i].x, i);
        EXPECT_EQ(gMinePos[i].y, i + 1);
    }
}

TEST_F(TeamServicesTest, CommentsWithoutWindow) {
    GiveComment("hello from start");
    EXPECT_EQ(Out(), "hello from start\n");
    gPlNow = CreatePl(nullptr, WHITE, HUNTER, 0, 0);
    GiveComment("I see you");
    EXPECT_EQ(Out(), "White  says I see you\n");
    gPlNow = CreatePl(nullptr, BLACK, GHOST, 0, 0);
    GiveComment("boo");
    EXPECT_EQ(Out(), "Black  says boo\n");
}

TEST_F(TeamServicesTest, CommentsForTheWindow) {
    gMode.dontShowGUI = false;
    GiveComment("nobody's line");
    EXPECT_EQ(Out(), ""); // no turn in progress: dropped
    gPlNow = CreatePl(nullptr, BLACK, EATER, 0, 0);
    GiveComment("on the comment line");
    EXPECT_EQ(Out().find("says"), std::string::npos); // the camp's line, no console prefix
}

TEST_F(TeamServicesTest, CopiesOfTheGameState) {
    gPoints[BLACK] = 14;
    EXPECT_EQ(GetPoints(BLACK), 14u);
    EXPECT_EQ(GetPoints(WHITE), 0u);
    gMode.showDetails = true; // as the details key does during play
    EXPECT_TRUE(GetGameMode().showDetails);
    GameConfRc conf = GetGameConf();
    EXPECT_EQ(conf.arenaHeight, 8u);
    EXPECT_EQ(conf.gameNbr, 34u);
    conf.arenaHeight = 3; // a copy: the game keeps its own
    EXPECT_EQ(gConf.arenaHeight, 8u);
}

// GetTurnNbr, as each of a team's procedures sees it in a whole game.
std::string gTurnsSeen; // "init 0", "eater 1", ..., "end 30"

void SeeTurn(const char* who) { gTurnsSeen += std::string(who) + " " + std::to_string(GetTurnNbr()) + ","; }
void InitSeeing(CampEn, StringAr) { SeeTurn("init"); }
void EndSeeing(bool) { SeeTurn("end"); }
MoveLL EaterSeeing(PropRc prop, ViewLL view) {
    SeeTurn("eater");
    return StandStill(prop, view);
}

TEST_F(TeamServicesTest, TheTurnBeingPlayed) {
    gTurnsSeen.clear();
    const TeamRc seeing = TeamRc{ToStringAr("seeing"), {EaterSeeing, nullptr, nullptr, nullptr}, InitSeeing, EndSeeing};
    PlayZOLT(ZOLTArenas::SmallArena(), QuietMode(), seeing, IdleTeam(true, false, false, false));
    std::string expected = "init 0,";
    for (uint32_t turn = 1; turn <= NBR_TURNS; turn++) expected += "eater " + std::to_string(turn) + ",";
    EXPECT_EQ(gTurnsSeen, expected + "end 30,");
}

} // namespace
