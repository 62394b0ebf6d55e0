// ZOLTGui, the side panel: turn, points, score and turn bars and the per-kind
// statistics in the band above the arena; the three comment lines in the
// window's last three text rows; and the current player's view on the arena.
//
// The panel is drawn over what was there, nothing is erased first: a number
// that gets shorter leaves its old last digit behind, as the panel always did.
// The statistics stand in text rows 3 and 4, each count centred under its
// legend picture; the pictures reach into row 3's top pixel row, which the
// counts leave alone.
#include <cstring>

#include "ZOLTDisplay.h"
#include "ZOLTGui.h"
#include "ZOLTbitmap.h"

namespace ZOLTGui {

using namespace ZOLTEngine;
using namespace ZOLTInterface;

namespace {

constexpr uint32_t NUMBER_DIGITS = 4; // numbers are cut to their first four digits

// The statistics columns, under the legend pictures, left to right.
const ObjectEn STATS_ORDER[] = {
    APPLE, //    apple
    EATER, //    eater
    EXPLORER, // explorer
    GHOST, //    ghost
    BONUS, //    bonus
    MINE, //     mine
};

static_assert(sizeof STATS_ORDER / sizeof STATS_ORDER[0] == NBR_LEGEND_PICTURES, "one column a legend picture");

void WriteNumber(uint32_t c, uint32_t r, uint32_t value, uint32_t color) {
    char text[NUMBER_DIGITS + 1] = {};
    Console::CardToStr(value, text, NUMBER_DIGITS);
    DisplayText(c, r, text, color, false);
}

// A count in text row r, its digits centred under legend picture k.
void WriteCountUnder(uint32_t k, uint32_t r, uint32_t value, uint32_t color) {
    char text[NUMBER_DIGITS + 1] = {};
    Console::CardToStr(value, text, NUMBER_DIGITS);
    const int32_t length = int32_t(std::strlen(text));
    const int32_t size = int32_t(ZOLTbitmap::BITMAP_SIZE);
    const int32_t inkWidth = (length - 1) * int32_t(Graph::CHAR_WIDTH) + int32_t(Graph::GLYPH_INK_WIDTH);
    const int32_t inkLeft = LegendLeft(k) + 1 + (size - inkWidth) / 2;
    const int32_t top = int32_t((r - 1) * Graph::CHAR_HEIGHT);
    const int32_t legendBottom = LEGEND_TOP + size; // the pictures' last pixel row
    const uint32_t firstRow = legendBottom >= top ? uint32_t(legendBottom - top + 1) : 0;
    const uint32_t oldColor = Graph::SetTextColor(color);
    Graph::OutTextAt(inkLeft - int32_t(Graph::GLYPH_INK_LEFT), top, text, firstRow);
    Graph::SetTextColor(oldColor);
}

} // namespace

void DisplayStats() {
    if (!IsDrawing()) return;
    const uint32_t windowWidth = Graph::Width();
    const uint64_t bar_w = windowWidth / 3;
    const int32_t white = int32_t(gPoints[WHITE] * bar_w / FULL_BAR_POINTS);
    const int32_t black = int32_t(gPoints[BLACK] * bar_w / FULL_BAR_POINTS);
    const int32_t turn = int32_t(uint64_t(windowWidth) * gTurnCtr / NBR_TURNS);
    const int32_t frameEnd = int32_t(bar_w + 42);

    WriteNumber(1, 3, gPoints[WHITE], 15);
    WriteNumber(1, 4, gPoints[BLACK], 0);
    DisplayText(1, 1, "Turn ", 15, false);
    WriteNumber(6, 1, gTurnCtr, 4);

    Graph::SetBkMix(true);
    Graph::SetStdFillMask(Graph::PATSYM_DIAG2);
    Graph::Rectangle(40, 34, frameEnd, 46, 15, false);
    Graph::Rectangle(41, 35, white + 41, 44, 15, true);
    Graph::SetStdFillMask(Graph::PATSYM_DIAG1);
    Graph::Rectangle(40, 49, frameEnd, 61, 15, false);
    Graph::Rectangle(41, 50, black + 41, 59, 0, true);
    Graph::SetStdFillMask(Graph::PATSYM_SOLID);
    Graph::Rectangle(turn + 1, 99, int32_t(windowWidth), 103, 7, true);
    Graph::Rectangle(0, 99, turn, 103, 4, true);

    for (CampEn camp : {WHITE, BLACK})
        for (uint32_t k = 0; k < NBR_LEGEND_PICTURES; k++)
            WriteCountUnder(k, camp == WHITE ? 3 : 4, gStatistics.pointsScored[camp][STATS_ORDER[k]],
                            camp == WHITE ? 15 : 0);
}

// Without a window to draw in, whether switched off or never opened, the
// comment is a console line: the engine's prompts ("Any key to finish game")
// must reach the watcher somewhere.
void PutComment(uint32_t line, const char* comment) {
    if (comment == nullptr) comment = "";
    if (!ShowsGame()) return ZOLTDisplay::PrintComment(line, comment);
    if (line > ENGINE_LINE) line = ENGINE_LINE;
    const uint32_t row = Graph::Rows() - (ENGINE_LINE - line);
    Graph::SetStdFillMask(Graph::PATSYM_SOLID);
    Graph::Rectangle(1, int32_t((row - 1) * Graph::CHAR_HEIGHT), int32_t(Graph::Width()),
                     int32_t(row * Graph::CHAR_HEIGHT), BACKGROUND, true);
    DisplayText(1, row, comment, COMMENT_COLORS[line], true);
}

// While the arena is hidden (statistics only) the marks are left out; the cells
// are marked all the same.
void ShowViewOfPl() {
    if (ShowsArena()) {
        if (gPlNow != nullptr) PlotBorder(gPlNow->prop.pos.x, gPlNow->prop.pos.y, gPlNow->prop.camp == WHITE ? 0 : 15);
        for (uint32_t r = 1; r <= gArenaHeight && r <= MAX_ARENA_HEIGHT; r++)
            for (uint32_t c = 1; c <= gArenaWidth && c <= MAX_ARENA_WIDTH; c++)
                if (gArena[r][c].inView) PlotCenter(r, c);
    }
    ZOLTDisplay::MarkViewCells(); // the next update removes the dots
}

void PlotBorder(uint32_t row, uint32_t col, uint32_t color) {
    const int32_t x0 = int32_t((col - 1) * CELL_SIZE + 1);
    const int32_t y0 = int32_t((row - 1) * CELL_SIZE + ARENA_TOP + 1);
    Graph::Rectangle(x0, y0, x0 + 32, y0 + 32, color, false);
    Graph::Rectangle(x0 + 1, y0 + 1, x0 + 31, y0 + 31, color, false);
}

void PlotCenter(uint32_t row, uint32_t col) {
    const int32_t x = int32_t(col * CELL_SIZE) - 17;
    const int32_t y = int32_t(row * CELL_SIZE) + 90;
    Graph::Plot(x, y, 0);
    Graph::Plot(x + 1, y, 0);
    Graph::Plot(x, y + 1, 0);
    Graph::Plot(x + 1, y + 1, 0);
}

} // namespace ZOLTGui
