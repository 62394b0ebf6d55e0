// The arena as text and the path line: the printed example character for
// character, the smallest arena, walls that only one cell of a pair shows,
// wide points, and a path that wraps round the ring.
#include "EngineFixture.h"

using namespace EngineFixture;

namespace {

class TextOutputTest : public EngineTest {
  protected:
    static std::string Arena() {
        Console::TakeCaptured();
        WrArena();
        return Console::TakeCaptured();
    }
};

TEST_F(TextOutputTest, TheTwoByThreeExample) {
    Build({"+-+-+-+", "|     |", "+ + + +", "|     |", "+-+-+-+"});
    CreatePl(nullptr, WHITE, EATER, 1, 1);
    PutElInArena(APPLE, {2, 3});
    EXPECT_EQ(Arena(), "   1 2 3\n"
                       "  +-+-+-+  WHITE Points: 0\n"
                       " 1|E    |  BLACK Points: 0\n"
                       "  + + + +\n"
                       " 2|    a|\n"
                       "  +-+-+-+\n");
}

TEST_F(TextOutputTest, OneCell) {
    Build({"+-+", "| |", "+-+"});
    EXPECT_EQ(Arena(), "   1\n"
                       "  +-+  WHITE Points: 0\n"
                       " 1| |  BLACK Points: 0\n"
                       "  +-+\n");
}

TEST_F(TextOutputTest, NoWallsAtAll) {
    Build({"+ + +", "     ", "+ + +", "     ", "+ + +"});
    EXPECT_EQ(Arena(), "   1 2\n"
                       "  + + +  WHITE Points: 0\n"
                       " 1       BLACK Points: 0\n"
                       "  + + +\n"
                       " 2     \n"
                       "  + + +\n");
}

TEST_F(TextOutputTest, EachBorderComesFromOneSideAndPointsTakeTheirRoom) {
    Build({"+-+-+-+", "|     |", "+ + + +", "|     |", "+-+-+-+"});
    gArena[1][1].walls[DOWN] = true; // not shown: row 2's UP side draws that border
    gArena[1][2].walls[RIGHT] = true; // not shown: (1, 3)'s LEFT side draws it
    gArena[2][3].walls[UP] = true;
    gArena[2][2].walls[LEFT] = true;
    gPoints[WHITE] = 123;
    gPoints[BLACK] = 4567;
    CreatePl(nullptr, BLACK, EXPLORER, 2, 1);
    PutElInArena(BONUS, {2, 1}); // hidden under the explorer
    PutElInArena(MINE, {1, 2});
    EXPECT_EQ(Arena(), "   1 2 3\n"
                       "  +-+-+-+  WHITE Points: 123\n"
                       " 1|  m  |  BLACK Points: 4567\n"
                       "  + + +-+\n"
                       " 2|x|   |\n"
                       "  +-+-+-+\n");
}

TEST_F(TextOutputTest, WrWallCharacters) {
    Build({"+-+", "| |", "+-+"});
    gArena[1][1].walls[RIGHT] = false;
    const struct {
        DirEn dir;
        const char* text;
    } cases[] = {{UP, "-"}, {RIGHT, " "}, {DOWN, "-"}, {LEFT, "|"}};
    for (const auto& c : cases) {
        WrWall(1, 1, c.dir);
        EXPECT_EQ(Console::TakeCaptured(), c.text);
    }
}

TEST_F(TextOutputTest, PathLines) {
    Build({"+-+-+-+-+-+-+-+", "|             |", "+ + + + + + + +", "|             |", "+ + + + + + + +",
           "|             |", "+ + + + + + + +", "|             |", "+-+-+-+-+-+-+-+"});
    PlRc* eater = CreatePl(nullptr, WHITE, EATER, 3, 5);
    gPlNow = eater;
    MovePlInArena(eater, RIGHT);
    MovePlInArena(eater, DOWN);
    Console::TakeCaptured();
    WrPath(eater);
    EXPECT_EQ(Console::TakeCaptured(), "White Eater moves: 3, 5 => 3, 6 => 4, 6 \n");

    CreatePl(nullptr, BLACK, GHOST, 4, 1);
    PlRc* ghost = CreatePl(nullptr, BLACK, GHOST, 2, 2); // the camp's second ghost
    gPlNow = ghost;
    for (DirEn dir : {RIGHT, RIGHT, RIGHT, LEFT, LEFT, LEFT}) MovePlInArena(ghost, dir); // slots 1..6
    ghost->previousPos = ghost->currentPos; // a new turn begins at slot 6
    WrPath(ghost);
    EXPECT_EQ(Console::TakeCaptured(), "Black Ghost 2 moves: 2, 2 \n"); // has not moved yet
    for (DirEn dir : {DOWN, RIGHT, RIGHT}) MovePlInArena(ghost, dir); // slots 7, 0, 1
    WrPath(ghost);
    EXPECT_EQ(Console::TakeCaptured(), "Black Ghost 2 moves: 2, 2 => 3, 2 => 3, 3 => 3, 4 \n");
    gPlNow = nullptr;
}

} // namespace
