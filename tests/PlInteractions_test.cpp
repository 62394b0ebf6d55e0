// Meetings of players: the collision table for every pair of kinds in both
// camp orders, team-mates, killing a player and scattering its apples.
#include "EngineFixture.h"

using namespace EngineFixture;

namespace {

// Seen from the attacker. PlInteraction must answer true for the first two, which end its move,
// and false for DEFENDER_DIES, where the move goes on.
enum OutcomeEn { BLOCK, ATTACKER_DIES, DEFENDER_DIES };

// The names keep their trailing blank, so callers append "attacks " or "and " directly. Ghosts
// carry the number 1 because each camp has at most one here.
std::string PlName(CampEn camp, ObjectEn kind) {
    static const char* const KINDS[] = {"Eater ", "Ghost 1 ", "Hunter ", "Explorer "}; // ORDER PL-KIND
    return std::string(camp == WHITE ? "White " : "Black ") + KINDS[KindIndex(kind)];
}

class PlInteractionsTest : public EngineTest {};

TEST_F(PlInteractionsTest, CollisionTableBothWays) {
    const ObjectEn kinds[] = {EATER, GHOST, HUNTER, EXPLORER};
    // ORDER PL-KIND: attacker row, defender column
    const OutcomeEn expected[4][4] = {
        {BLOCK, ATTACKER_DIES, BLOCK, BLOCK}, // EATER
        {DEFENDER_DIES, BLOCK, ATTACKER_DIES, DEFENDER_DIES}, // GHOST
        {BLOCK, DEFENDER_DIES, BLOCK, BLOCK}, // HUNTER
        {BLOCK, ATTACKER_DIES, BLOCK, BLOCK}, // EXPLORER
    };
    for (CampEn attCamp : {WHITE, BLACK}) {
        const CampEn defCamp = OppositeCamp(attCamp);
        for (ObjectEn a : kinds) {
            for (ObjectEn d : kinds) {
                SCOPED_TRACE(PlName(attCamp, a) + "attacks " + PlName(defCamp, d));
                // Each pair starts from a fresh engine, since the points, statistics and player
                // list are checked as absolute values.
                Restart();
                gMode.showDetails = true;
                Build(OpenRows(6, 6));
                PlRc* att = AddPl(attCamp, a, 3, 2);
                PlRc* def = AddPl(defCamp, d, 3, 3);
                gPlNow = att;
                // Out() hands over the text so far and empties it, so the next call holds only
                // what PlInteraction printed.
                Out();
                const bool ended = PlInteraction(att, PosRc{3, 2}, RIGHT);
                const std::string out = Out();
                switch (expected[KindIndex(a)][KindIndex(d)]) {
                case BLOCK:
                    EXPECT_TRUE(ended);
                    EXPECT_EQ(out, "3, 3 Collision of " + PlName(attCamp, a) + "and " + PlName(defCamp, d) + "\n");
                    EXPECT_EQ(gPoints[WHITE] + gPoints[BLACK], 0u);
                    // A block moves nobody: both players stay registered where they were put.
                    EXPECT_EQ(gArena[3][2].pl, att);
                    EXPECT_EQ(gArena[3][3].pl, def);
                    break;
                case ATTACKER_DIES:
                    EXPECT_TRUE(ended);
                    EXPECT_EQ(out, "3, 3 " + PlName(attCamp, a) + "is killed by " + PlName(defCamp, d) + "\n");
                    EXPECT_EQ(gPoints[defCamp], 2u);
                    EXPECT_EQ(gPoints[attCamp], 0u);
                    // Statistics are indexed by the camp that scored and the kind that was killed,
                    // here the attacker's kind.
                    EXPECT_EQ(gStatistics.pointsScored[defCamp][a], 2u);
                    EXPECT_EQ(gArena[3][2].pl, nullptr);
                    // A killed ghost leaves the game: it is no longer the player now, its camp's
                    // count drops to 0 and the list starts with the defender. Only globals are
                    // read here, not att. Other kinds live on and go home.
                    if (a == GHOST) {
                        EXPECT_EQ(gPlNow, nullptr);
                        EXPECT_EQ(gNbrPl[attCamp][KindIndex(GHOST)], 0u);
                        EXPECT_EQ(gPls, def);
                    } else {
                        EXPECT_EQ(gPlNow, att);
                        // WHITE's homes lie in row 1, BLACK's in row 6, the last of this arena.
                        // The column is left open because either home cell will do.
                        EXPECT_EQ(att->prop.pos.x, attCamp == WHITE ? 1u : 6u);
                        EXPECT_TRUE(att->prop.wasKilled);
                        // path is a ring of 8 slots, and adding 7 modulo 8 steps back one: from
                        // slot 2 to 1, from 0 to 7. The slot before the home cell must hold the
                        // cell of death, not the start at (3, 2).
                        EXPECT_EQ(att->path[(att->currentPos + 7) % 8].x, 3u); // died at 3, 3
                        EXPECT_EQ(att->path[(att->currentPos + 7) % 8].y, 3u);
                    }
                    break;
                case DEFENDER_DIES:
                    EXPECT_FALSE(ended);
                    EXPECT_EQ(out, "3, 3 " + PlName(attCamp, a) + "kills " + PlName(defCamp, d) + "\n");
                    EXPECT_EQ(gPoints[attCamp], 2u);
                    EXPECT_EQ(gStatistics.pointsScored[attCamp][d], 2u);
                    // PlInteraction only empties the cell; moving the attacker into it is left to
                    // its caller.
                    EXPECT_EQ(gArena[3][3].pl, nullptr); // free for the attacker
                    if (d == GHOST) {
                        EXPECT_EQ(gNbrPl[defCamp][KindIndex(GHOST)], 0u);
                        EXPECT_EQ(gPls, att);
                        // With the defender's ghost gone, the attacker is the whole list.
                        EXPECT_EQ(att->next, nullptr);
                    } else {
                        EXPECT_EQ(def->prop.pos.x, defCamp == WHITE ? 1u : 6u);
                        EXPECT_TRUE(def->prop.wasKilled);
                    }
                    break;
                }
                gPlNow = nullptr;
            }
        }
    }
}

TEST_F(PlInteractionsTest, TeamMatesBlockOutsideHomeAndShareIt) {
    gMode.showDetails = true;
    Build(OpenRows(6, 6));
    PlRc* eater = AddPl(WHITE, EATER, 1, 2);
    AddPl(WHITE, HUNTER, 1, 1);
    PlRc* explorer = AddPl(WHITE, EXPLORER, 2, 2);
    gPlNow = eater;
    // The hunter stands in (1, 1), yet the step is allowed and silent, because team-mates may
    // share a home cell.
    EXPECT_FALSE(PlInteraction(eater, PosRc{1, 2}, LEFT)); // into the home cell
    EXPECT_EQ(Out(), "");
    // The same camp on (2, 2), no home, ends the move like any other collision, without points.
    EXPECT_TRUE(PlInteraction(eater, PosRc{1, 2}, DOWN));
    EXPECT_EQ(Out(), "2, 2 Collision of White Eater and White Explorer \n");
    EXPECT_EQ(gArena[2][2].pl, explorer);
    EXPECT_EQ(gPoints[WHITE] + gPoints[BLACK], 0u);
    EXPECT_FALSE(PlInteraction(eater, PosRc{1, 2}, RIGHT)); // nobody there
}

TEST_F(PlInteractionsTest, KilledEaterScattersItsApplesAndGoesHome) {
    gMode.showDetails = true;
    Build(OpenRows(6, 6));
    PlRc* eater = AddPl(BLACK, EATER, 3, 3);
    eater->prop.nbrApples = 3;
    // KillPl is called directly, without an attacker, so everything checked below is its own work.
    KillPl(eater);
    const std::string out = Out();
    // rfind from position 0 tests the start only; the places that follow are drawn at random.
    EXPECT_EQ(out.rfind("3, 3 3 apples scattered around: ", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
    // No apple may get lost here: all 13 cells within two steps of (3, 3) lie in the arena and
    // none is a home.
    EXPECT_EQ(gNbrEl[APPLE], 3u);
    for (uint32_t x = 1; x <= 6; x++)
        for (uint32_t y = 1; y <= 6; y++)
            if (gArena[x][y].el == APPLE) {
                EXPECT_LE(CalculateDistance({x, y}, {3, 3}), 2u) << x << "," << y;
            }
    EXPECT_EQ(eater->prop.nbrApples, 0u);
    EXPECT_TRUE(eater->prop.wasKilled);
    EXPECT_EQ(eater->prop.pos.x, 6u);
    EXPECT_TRUE(eater->prop.pos.y == 1 || eater->prop.pos.y == 6);
    EXPECT_EQ(gArena[3][3].pl, nullptr);
    // The points go to the camp opposite the victim's, even though no WHITE player exists.
    EXPECT_EQ(gPoints[WHITE], 2u);
}

// A corridor of one row: the cells within two steps of (1, 3) are the two
// homes and (1, 2), (1, 4). After 100 tries the apples without a place are lost.
TEST_F(PlInteractionsTest, ApplesWithoutRoomAreLost) {
    struct Case {
        bool leaveOneFree;
        uint32_t applesPlaced;
        const char* out;
    };
    // The bonus always blocks (1, 2). With the mine on (1, 4) too, no apple finds a place; without
    // it the first apple takes (1, 4) and the other four are lost.
    const Case cases[] = {
        {false, 0, "1, 3 5 apples scattered around: \n"},
        {true, 1, "1, 3 5 apples scattered around: 1, 4 \n"},
    };
    for (const Case& c : cases) {
        Restart();
        gMode.showDetails = true;
        Build(OpenRows(1, 5));
        // The eater occupies the centre, so (1, 3) cannot take an apple either.
        AddPl(WHITE, EATER, 1, 3);
        PutElInArena(BONUS, {1, 2});
        if (!c.leaveOneFree) PutElInArena(MINE, {1, 4});
        Out();
        ScatterApples(5, {1, 3});
        // The message gives the number asked for, 5, while the list after it names only the cells
        // that got an apple.
        EXPECT_EQ(Out(), c.out);
        EXPECT_EQ(gNbrEl[APPLE], c.applesPlaced);
    }
}

} // namespace
