// The three built-in arenas, exactly as the game has always shipped them.
#include "ZOLTArenas.h"

#include <cstring>

namespace ZOLTArenas {

using namespace ZOLTInterface;

namespace {

// clang-format off
const char* const SMALL_ROWS[] = {
    "+-+-+-+-+-+-+-+-+-+-+",
    "|E     g|   |      H|",
    "+ + + + + + + + + + +",
    "|  a a    |     |   |",
    "+ + + + +-+ + + + + +",
    "|g   b a b      |b b|",
    "+ + +-+-+ +-+-+ + + +",
    "|G    |b b b b b b b|",
    "+ + + + + + + + + + +",
    "|e x|  X  |m m      |",
    "+ + + + +-+ + + + + +",
    "|  a    |  m m      |",
    "+ + + + + + + + + + +",
    "|       |    h  |  a|",
    "+ + + + + + + + + + +",
    "|g    |     |       |",
    "+-+-+-+-+-+-+-+-+-+-+",
};
// clang-format on

// clang-format off
const char* const MID_ROWS[] = {
    "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+",
    "|   |a                |       |",
    "+ + + +-+-+ + +-+-+ + +-+-+ + +",
    "|   |     | |  a  | |  G      |",
    "+ + + + +-+ +-+-+ + +-+-+ + +-+",
    "| |G              |     |     |",
    "+ +-+-+-+-+-+ +-+-+-+-+ + + + +",
    "|   |  a    |E      |   |e|   |",
    "+ + + +-+-+ + +-+ + + + + + +-+",
    "| |    a  |  x    | | |   |   |",
    "+ + +-+-+ + +-+-+ + + +-+-+-+ +",
    "| | |   |   |     |         | |",
    "+ + + + + +-+ +-+-+ + +-+ +-+ +",
    "| |  G| |a   a  |   |G  | |   |",
    "+ + + + + + + + + + +-+ + + + +",
    "|  a  |     |     |     |   | |",
    "+ + +-+ +-+ +-+ +-+-+-+ + + + +",
    "|       |                     |",
    "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+",
};
// clang-format on

// clang-format off
const char* const BIG_ROWS[] = {
    "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+",
    "|       | |                       |     |",
    "+ + + + + + + + + + + + + + + + + + + + +",
    "|         |                E       m|   |",
    "+ + + + +-+ + + + + + + + + +-+-+ + + + +",
    "| |            b        |        m m|   |",
    "+ + +-+-+ + + + +-+ + + + + + +-+-+ + + +",
    "|     |   |             |m m            |",
    "+ + + + + + + +-+ + + + +-+-+ + + + + + +",
    "|   |     |              G   e          |",
    "+ + + + +-+ + + + + + + + +-+-+-+ + + + +",
    "|  a    |            x                  |",
    "+ + + + + + + +-+-+ + + + + + + + + + + +",
    "|       |       |  a                    |",
    "+ + + + + + + + + + + + + + + + +-+-+ + +",
    "|                       |     |         |",
    "+ + + + +-+-+ + + + + + + + + + + + + + +",
    "|       |        X            |     |   |",
    "+ + + + +-+ + + + + + + + + + + + +-+ + +",
    "|g               b b b b b b b          |",
    "+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+",
};
// clang-format on

template <size_t N>
GameConfRc MakeArena(const char* const (&rows)[N], uint32_t height, uint32_t width, uint32_t gameNbr) {
    GameConfRc conf{};
    conf.arenaHeight = height;
    conf.arenaWidth = width;
    SetArenaRows(conf, rows, N);
    conf.plElFromInput = false;
    conf.gameNbr = gameNbr;
    return conf;
}

} // namespace

void SetArenaRows(GameConfRc& conf, const char* const* rows, uint32_t nbrRows) {
    for (uint32_t r = 0; r < nbrRows && r < ARENA_TEXT_ROWS; r++) {
        std::strncpy(conf.arena[r], rows[r], ARENA_TEXT_COLS - 1);
        conf.arena[r][ARENA_TEXT_COLS - 1] = '\0';
    }
}

GameConfRc SmallArena() { return MakeArena(SMALL_ROWS, 8, 10, 34); }
GameConfRc MidArena() { return MakeArena(MID_ROWS, 9, 15, 46); }
GameConfRc BigArena() { return MakeArena(BIG_ROWS, 10, 20, 27); }

} // namespace ZOLTArenas
