// Game set-up: counters and random source, walls from the arena text, birth
// schedules, and the player list in turn order, from home cells or from the
// letters of the text. Random draws are checked against a replay of the
// generator, so their order is checked too.
#include "EngineFixture.h"

using namespace EngineFixture;

namespace {

// The procedures of an IdleTeam's players by kind.
const BehaviourProc PROCS[NBR_PL_KINDS] = {Idle<EATER>, Idle<GHOST>, Idle<HUNTER>, Idle<EXPLORER>}; // ORDER PL-KIND

class SetupTest : public EngineTest {
  protected:
    // Walks the list from gPls in turn order and checks on the way that every prev points back to
    // the player just visited, with nullptr for the first. The pointers returned still belong to
    // the list and are invalid once DisposePls has run.
    static std::vector<PlRc*> List() {
        std::vector<PlRc*> list;
        const PlRc* prev = nullptr;
        for (PlRc* pl = gPls; pl != nullptr; pl = pl->next) {
            EXPECT_EQ(pl->prev, prev);
            prev = pl;
            list.push_back(pl);
        }
        return list;
    }
};

TEST_F(SetupTest, EightPlayersInTurnOrderInTheirHomes) {
    const TeamsAr teams = {IdleTeam(true, true, true, true), IdleTeam(true, true, true, true)};
    SetUpGame(OpenRows(8, 10), teams);
    // The replay below moves the same generator, so the seed that set-up left behind must be saved
    // before it starts.
    const uint32_t seedAfterSetUp = StandardLib::GetSeed();

    StandardLib::ResetStandardLib(); // replay: a home column per player, then the ghost births
    uint32_t column[8];
    // A draw of 0 means column 1 and a draw of 1 the last column, here 10. The draws are made in
    // list order, the four white players before the four black ones.
    for (uint32_t& c : column) c = StandardLib::RandomCard(0, 1) == 0 ? 1 : 10;
    // The two schedules are drawn after all the home columns, white before black. Separate
    // statements keep that order fixed; swapping them would exchange the two expected values.
    const uint32_t whiteGhostBirth = StandardLib::RandomCard(1, 7);
    const uint32_t blackGhostBirth = StandardLib::RandomCard(1, 7);

    const std::vector<PlRc*> list = List();
    ASSERT_EQ(list.size(), 8u);
    const uint32_t moves[NBR_PL_KINDS] = {6, 5, 5, 6};
    // The index gives both camp and kind: i = 6 is in the second half, so BLACK, and 6 % 4 = 2 is
    // HUNTER. This needs the kinds to follow one another from EATER on, in the order used by PROCS
    // and moves.
    for (uint32_t i = 0; i < 8; i++) {
        const PlRc* pl = list[i];
        const CampEn camp = i < 4 ? WHITE : BLACK;
        const ObjectEn kind = ObjectEn(EATER + i % 4);
        EXPECT_EQ(pl->prop.camp, camp) << i;
        EXPECT_EQ(pl->prop.plType, kind) << i;
        EXPECT_EQ(pl->prop.id, 1u) << i;
        EXPECT_EQ(pl->prop.pos.x, camp == WHITE ? 1u : 8u) << i;
        EXPECT_EQ(pl->prop.pos.y, column[i]) << i;
        EXPECT_EQ(pl->prop.nbrMoves, moves[i % 4]) << i;
        EXPECT_EQ(pl->behaviourProc, PROCS[i % 4]) << i;
        EXPECT_EQ(pl->turn, 0u);
        EXPECT_EQ(pl->path[0].y, column[i]);
        EXPECT_EQ(pl->prevPos.y, column[i]);
        EXPECT_EQ(gNbrPl[camp][i % 4], 1u);
        // The cell names the first player created in it.
        const PlRc* first = nullptr;
        // A camp has four players but two home cells, so some of them must share one. The search
        // runs from the start of the list up to the player itself, so it finds a match at the
        // latest at j = i and first is never null.
        for (uint32_t j = 0; j <= i && first == nullptr; j++)
            if (list[j]->prop.pos.x == pl->prop.pos.x && list[j]->prop.pos.y == pl->prop.pos.y) first = list[j];
        EXPECT_EQ(CellAt(pl->prop.pos).pl, first) << i;
    }
    for (CampEn camp : {WHITE, BLACK}) {
        EXPECT_TRUE(gBirthOfGhosts[camp].do_);
        EXPECT_EQ(gBirthOfGhosts[camp].timer, 3u);
    }
    EXPECT_EQ(gBirthOfGhosts[WHITE].birthTurn, whiteGhostBirth);
    EXPECT_EQ(gBirthOfGhosts[BLACK].birthTurn, blackGhostBirth);
    EXPECT_EQ(StandardLib::GetSeed(), seedAfterSetUp); // nothing drawn beyond these
    // Unlike the ghosts' birth turns, these stay 0 here and use no draw, which is why the seed
    // above already matches.
    for (ObjectEn el : {APPLE, BONUS}) {
        EXPECT_TRUE(gBirthOfEl[el].do_);
        EXPECT_EQ(gBirthOfEl[el].timer, 2u);
        EXPECT_EQ(gBirthOfEl[el].birthTurn, 0u);
    }
    EXPECT_EQ(gNbrEl[APPLE] + gNbrEl[BONUS] + gNbrEl[MINE], 0u); // elements come by births only
}

TEST_F(SetupTest, SameDrawsAsTheReplay) {
    const TeamsAr teams = {IdleTeam(true, true, false, false), IdleTeam(false, true, true, true)};
    SetUpGame(OpenRows(8, 10), teams, false, 77);
    const uint32_t seedAfterSetUp = StandardLib::GetSeed();
    StandardLib::SetSeed(77);
    // The white team brings two players and the black team three, and both have a ghost. The
    // values are thrown away, as this test compares just the state in which the generator ends.
    for (int i = 0; i < 5; i++) StandardLib::RandomCard(0, 1); // five players
    for (int i = 0; i < 2; i++) StandardLib::RandomCard(1, 7); // two ghost schedules
    EXPECT_EQ(seedAfterSetUp, StandardLib::GetSeed());
}

TEST_F(SetupTest, KindsATeamLacksHaveNoBirths) {
    // White has an eater and a hunter, black a ghost. One eater on either side is enough for apple
    // births, while bonuses have none because neither team has an explorer.
    const TeamsAr teams = {IdleTeam(true, false, true, false), IdleTeam(false, true, false, false)};
    SetUpGame(OpenRows(8, 10), teams);
    EXPECT_EQ(List().size(), 3u);
    EXPECT_FALSE(gBirthOfGhosts[WHITE].do_);
    EXPECT_TRUE(gBirthOfGhosts[BLACK].do_);
    EXPECT_TRUE(gBirthOfEl[APPLE].do_);
    EXPECT_FALSE(gBirthOfEl[BONUS].do_);
    EXPECT_EQ(gNbrPl[WHITE][KindIndex(GHOST)], 0u);
}

TEST_F(SetupTest, PlayersAndElementsFromTheText) {
    std::vector<std::string> rows = OpenRows(4, 5);
    // Reading order: row 1: G . a G . ; row 2: E m g . b ; row 3: . G . . a ; row 4: x . . . .
    const char* cells[4] = {"G aG ", "Emg b", " G  a", "x    "};
    for (uint32_t x = 0; x < 4; x++)
        for (uint32_t y = 0; y < 5; y++) rows[2 * x + 1][2 * y + 1] = cells[x][y];
    // Capital letters make white players and small g and x black ones, while a, b and m are
    // elements. Cell (x, y), counted from 1, stands at rows[2x - 1][2y - 1], with the characters
    // between cells left for walls: the b of cell (2, 5) is rows[3][9].
    const TeamsAr teams = {IdleTeam(true, true, false, false), IdleTeam(false, true, false, true)};
    SetUpGame(rows, teams, true, 5);
    const uint32_t seedAfterSetUp = StandardLib::GetSeed();

    // Replay the draws in reading order: ghost letters 1..7, apple/bonus 1 + 1..4.
    StandardLib::SetSeed(5);
    // Results that nothing checks must still be drawn, since each letter uses up its draw even
    // when a later one replaces its schedule. E, m and x draw nothing and have no line here.
    StandardLib::RandomCard(1, 7); // G (1,1)
    StandardLib::RandomCard(1, 4); // a (1,3)
    StandardLib::RandomCard(1, 7); // G (1,4)
    const uint32_t blackGhost = StandardLib::RandomCard(1, 7); // g (2,3)
    const uint32_t bonus = 1 + StandardLib::RandomCard(1, 4); // b (2,5)
    const uint32_t ghost3 = StandardLib::RandomCard(1, 7); // G (3,2)
    const uint32_t apple = 1 + StandardLib::RandomCard(1, 4); // a (3,5)
    EXPECT_EQ(StandardLib::GetSeed(), seedAfterSetUp);

    const std::vector<PlRc*> list = List();
    ASSERT_EQ(list.size(), 6u);
    struct Expected {
        CampEn camp;
        ObjectEn kind;
        uint32_t id, x, y;
    };
    // The order is that of the turns, not of the text: the eater of cell (2, 1) is read after two
    // ghosts but comes first. Players of the same camp and kind keep their reading order, which
    // also numbers the white ghosts 1 to 3.
    const Expected expected[] = {
        {WHITE, EATER, 1, 2, 1}, {WHITE, GHOST, 1, 1, 1}, {WHITE, GHOST, 2, 1, 4},
        {WHITE, GHOST, 3, 3, 2}, {BLACK, GHOST, 1, 2, 3}, {BLACK, EXPLORER, 1, 4, 1},
    };
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(list[i]->prop.camp, expected[i].camp) << i;
        EXPECT_EQ(list[i]->prop.plType, expected[i].kind) << i;
        EXPECT_EQ(list[i]->prop.id, expected[i].id) << i;
        EXPECT_EQ(list[i]->prop.pos.x, expected[i].x) << i;
        EXPECT_EQ(list[i]->prop.pos.y, expected[i].y) << i;
        EXPECT_EQ(CellAt(list[i]->prop.pos).pl, list[i]) << i;
    }
    EXPECT_EQ(gNbrPl[WHITE][KindIndex(GHOST)], 3u);
    EXPECT_EQ(gLastGhostId[WHITE], 3u);
    EXPECT_EQ(gBirthOfGhosts[WHITE].birthTurn, ghost3); // the last letter decides
    EXPECT_EQ(gBirthOfGhosts[BLACK].birthTurn, blackGhost);
    EXPECT_EQ(gBirthOfEl[APPLE].birthTurn, apple);
    EXPECT_EQ(gBirthOfEl[BONUS].birthTurn, bonus);
    EXPECT_EQ(gNbrEl[APPLE], 2u);
    EXPECT_EQ(gNbrEl[BONUS], 1u);
    EXPECT_EQ(gNbrEl[MINE], 1u);
    EXPECT_EQ(CellAt({2, 2}).el, MINE);
    EXPECT_EQ(CellAt({1, 3}).el, APPLE);
}

TEST_F(SetupTest, NoGhostLetterNoGhostBirths) {
    std::vector<std::string> rows = OpenRows(3, 3);
    // This is cell (1, 2). Both teams do have a ghost procedure, so it is the missing g, not the
    // team, that leaves black without births.
    rows[1][3] = 'G';
    const TeamsAr teams = {IdleTeam(true, true, false, false), IdleTeam(true, true, false, false)};
    SetUpGame(rows, teams, true);
    EXPECT_TRUE(gBirthOfGhosts[WHITE].do_);
    EXPECT_FALSE(gBirthOfGhosts[BLACK].do_);
    EXPECT_EQ(List().size(), 1u); // with letters, only the letters make players
}

TEST_F(SetupTest, WallsFromTheText) {
    Build({
        "+-+-+-+",
        "| |   |", // a wall between (1, 1) and (1, 2)
        "+ +-+ +", // a wall between (1, 2) and (2, 2)
        "|     |",
        "+-+-+-+",
    });
    struct Case {
        uint32_t x, y;
        bool up, right, down, left;
    };
    // A wall between two cells must be set on both of them: the one to the right of (1, 1) is also
    // the one to the left of (1, 2). The outer border counts as walls too.
    const Case cases[] = {
        {1, 1, true, true, false, true},  {1, 2, true, false, true, true},  {1, 3, true, true, false, false},
        {2, 1, false, false, true, true}, {2, 2, true, false, true, false}, {2, 3, false, true, true, false},
    };
    for (const Case& c : cases) {
        const CellRc& cell = gArena[c.x][c.y];
        EXPECT_EQ(cell.walls[UP], c.up) << c.x << "," << c.y;
        EXPECT_EQ(cell.walls[RIGHT], c.right) << c.x << "," << c.y;
        EXPECT_EQ(cell.walls[DOWN], c.down) << c.x << "," << c.y;
        EXPECT_EQ(cell.walls[LEFT], c.left) << c.x << "," << c.y;
        EXPECT_TRUE(cell.hasChanged);
        EXPECT_EQ(cell.el, NO_EL);
    }
    EXPECT_EQ(gArenaHeight, 2u);
    EXPECT_EQ(gArenaWidth, 3u);
}

TEST_F(SetupTest, ASmallerArenaKeepsNoOldPlayer) {
    const TeamsAr teams = {IdleTeam(true, true, true, true), IdleTeam(true, true, true, true)};
    SetUpGame(OpenRows(10, 20), teams);
    // Cell (5, 5) lies outside the 2 by 3 arena built next, so clearing just the new arena's cells
    // would leave this apple behind. The same goes for the black homes in row 10.
    PutElInArena(APPLE, {5, 5});
    DisposePls(gPls);
    gPls = nullptr;
    Build(OpenRows(2, 3));
    // The bounds are inclusive and go up to the largest arena, so cells beyond the current height
    // and width are checked as well, and index 0 with them.
    for (uint32_t x = 0; x <= MAX_ARENA_HEIGHT; x++)
        for (uint32_t y = 0; y <= MAX_ARENA_WIDTH; y++) {
            EXPECT_EQ(gArena[x][y].pl, nullptr) << x << "," << y;
            EXPECT_EQ(gArena[x][y].el, NO_EL) << x << "," << y;
        }
    EXPECT_EQ(gNbrPl[BLACK][KindIndex(HUNTER)], 0u);
}

TEST_F(SetupTest, ListOrderWhateverTheCreationOrder) {
    Build(OpenRows(8, 10));
    struct Step {
        CampEn camp;
        ObjectEn kind;
    };
    // The steps mix camps and kinds on purpose. The list must sort them by camp, then by kind,
    // then by creation: the white ghosts are steps 1, 4 and 7 and stay in that order, between the
    // white eater of step 5 and the hunter of step 3.
    const Step steps[] = {{BLACK, EXPLORER}, {WHITE, GHOST}, {BLACK, EATER}, {WHITE, HUNTER},   {WHITE, GHOST},
                          {WHITE, EATER},    {BLACK, GHOST}, {WHITE, GHOST}, {BLACK, EXPLORER}, {WHITE, EXPLORER}};
    std::vector<PlRc*> created;
    for (const Step& s : steps) created.push_back(CreatePl(nullptr, s.camp, s.kind, 4, 4));
    const std::vector<PlRc*> expected = {created[5], created[1], created[4], created[7], created[3],
                                         created[9], created[2], created[6], created[0], created[8]};
    EXPECT_EQ(List(), expected);
    EXPECT_EQ(created[7]->prop.id, 3u); // ghosts numbered per camp in creation order
    EXPECT_EQ(created[6]->prop.id, 1u);
    // All ten stand in one cell, and it names the player created first, although that black
    // explorer is only ninth in the list.
    EXPECT_EQ(CellAt({4, 4}).pl, created[0]);
}

TEST_F(SetupTest, TwoPlayersInOneHomeCell) {
    Build(OpenRows(8, 10));
    PlRc* first = CreatePl(Idle<EATER>, WHITE, EATER, 1, 1);
    // Cleared by hand, so that any marking of the cell by the second creation would show.
    CellAt({1, 1}).hasChanged = false;
    PlRc* second = CreatePl(Idle<HUNTER>, WHITE, HUNTER, 1, 1);
    EXPECT_EQ(CellAt({1, 1}).pl, first);
    EXPECT_FALSE(CellAt({1, 1}).hasChanged); // the cell is left as it was
    EXPECT_EQ(List(), (std::vector<PlRc*>{first, second}));
    EXPECT_EQ(gNbrPl[WHITE][KindIndex(EATER)], 1u);
    EXPECT_EQ(gNbrPl[WHITE][KindIndex(HUNTER)], 1u);
}

TEST_F(SetupTest, PositionOutOfRangeRaisesAndLeavesNoTrace) {
    Build(OpenRows(8, 10));
    // One valid ghost comes first, so the counter, the last id and the list hold something that a
    // refused creation could spoil.
    CreatePl(nullptr, WHITE, GHOST, 2, 2);
    // The arena has 8 rows and 10 columns. The first pair has a wrong row, the second a wrong
    // column and the third both, so each coordinate must be checked for itself, before the id, the
    // counter or the list is touched.
    const std::pair<uint32_t, uint32_t> bad[] = {{11, 3}, {3, 21}, {100, 100}};
    for (const auto& pos : bad) {
        EXPECT_THROW(CreatePl(nullptr, WHITE, GHOST, pos.first, pos.second), Failure::Error);
    }
    EXPECT_EQ(gNbrPl[WHITE][KindIndex(GHOST)], 1u);
    EXPECT_EQ(gLastGhostId[WHITE], 1u);
    EXPECT_EQ(gPls->next, nullptr);
    EXPECT_EQ(StandardLib::GetSeed(), 94u);
}

TEST_F(SetupTest, InitialiseGameVariables) {
    // Every variable checked below gets a value other than zero first; otherwise a reset that did
    // nothing would pass.
    gPoints[WHITE] = 9;
    gStatistics.pointsScored[BLACK][GHOST] = 4;
    gNbrPl[BLACK][3] = 2;
    gNbrEl[MINE] = 3;
    gTurnCtr = 30;
    StandardLib::SetSeed(400);

    gConf.gameNbr = 0;
    gMode.realRandom = false;
    InitialiseGameVariables();
    EXPECT_EQ(StandardLib::GetSeed(), 400u); // gameNbr 0 goes on from where the generator stands
    EXPECT_TRUE(StandardLib::gPseudoRandom);
    EXPECT_EQ(gPoints[WHITE], 0u);
    EXPECT_EQ(gStatistics.pointsScored[BLACK][GHOST], 0u);
    EXPECT_EQ(gNbrPl[BLACK][3], 0u);
    EXPECT_EQ(gNbrEl[MINE], 0u);
    EXPECT_EQ(gTurnCtr, 0u);

    // A number other than 0 becomes the seed itself, so 27 replaces the 400 kept by the first
    // call. gPseudoRandom is the opposite of realRandom, and the seed is set even when real
    // randomness is asked for.
    gConf.gameNbr = 27;
    gMode.realRandom = true;
    InitialiseGameVariables();
    EXPECT_EQ(StandardLib::GetSeed(), 27u);
    EXPECT_FALSE(StandardLib::gPseudoRandom);
}

} // namespace
