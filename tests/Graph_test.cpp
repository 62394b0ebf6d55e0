// The window service on its off-screen picture: primitives, clipping, fill
// masks, the text grid, images, and calls without a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Graph.h"
#include "PictureFixture.h"

namespace {

using PictureFixture::Count;

class GraphTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Graph::InitOffscreen(100, 50)); }
    void TearDown() override { Graph::Close(); }

    static uint32_t CountAll(uint32_t c) {
        return Count(0, 0, int32_t(Graph::Width()) - 1, int32_t(Graph::Height()) - 1, c);
    }
};

TEST_F(GraphTest, StartsBlackWithItsGrid) {
    EXPECT_TRUE(Graph::IsOpen());
    EXPECT_EQ(Graph::Width(), 100u);
    EXPECT_EQ(Graph::Height(), 50u);
    EXPECT_EQ(Graph::Columns(), 7u); // 100 DIV 13
    EXPECT_EQ(Graph::Rows(), 3u); // 50 DIV 16
    EXPECT_EQ(CountAll(0), 100u * 50u);
    EXPECT_EQ(Graph::GetBkColor(), 0u);
    EXPECT_EQ(Graph::SetTextColor(4), 15u);
    EXPECT_TRUE(Graph::SetVideoMode(2));
    Graph::VideoConfig info{};
    Graph::GetVideoConfig(info);
    EXPECT_EQ(info.numxpixels, 100u);
    EXPECT_EQ(info.numypixels, 50u);
    EXPECT_EQ(info.numtextcols, 7u);
    EXPECT_EQ(info.numtextrows, 3u);
    EXPECT_EQ(info.numcolors, 16u);
    EXPECT_EQ(info.mode, 2u);
}

TEST_F(GraphTest, ClipsEverythingOutsideThePicture) {
    Graph::Plot(-1, 0, 4);
    Graph::Plot(100, 49, 4);
    Graph::Plot(0, 50, 4);
    EXPECT_EQ(CountAll(4), 0u);
    EXPECT_EQ(Graph::GetPixel(-1, 0), Graph::NO_PIXEL);
    EXPECT_EQ(Graph::GetPixel(100, 0), Graph::NO_PIXEL);
    EXPECT_EQ(Graph::GetPixel(0, 50), Graph::NO_PIXEL);
    Graph::Line(-50, 10, 200, 10, 4); // crosses the whole width
    EXPECT_EQ(Count(0, 10, 99, 10, 4), 100u);
    EXPECT_EQ(CountAll(4), 100u);
    Graph::Rectangle(-10, -10, 1000, 1000, 5, true);
    EXPECT_EQ(CountAll(5), 100u * 50u);
}

TEST_F(GraphTest, LinesIncludeBothEnds) {
    struct Case {
        int32_t x1, y1, x2, y2;
        uint32_t pixels;
    };
    const Case cases[] = {
        {10, 5, 20, 5, 11}, // horizontal
        {20, 5, 10, 5, 11}, // the same, drawn backwards
        {7, 3, 7, 12, 10}, // vertical
        {0, 0, 9, 9, 10}, // diagonal
        {30, 30, 30, 30, 1}, // a single point
    };
    for (const Case& c : cases) {
        Graph::ClearScreen(0);
        Graph::Line(c.x1, c.y1, c.x2, c.y2, 14);
        EXPECT_EQ(CountAll(14), c.pixels) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
        EXPECT_EQ(Graph::GetPixel(c.x1, c.y1), 14u);
        EXPECT_EQ(Graph::GetPixel(c.x2, c.y2), 14u);
    }
}

TEST_F(GraphTest, RectangleOutlineAndFillMasks) {
    Graph::Rectangle(10, 10, 20, 15, 4, false);
    EXPECT_EQ(CountAll(4), 2u * 11u + 2u * 4u);
    EXPECT_EQ(Count(11, 11, 19, 14, 0), 9u * 4u); // the inside stays

    struct Case {
        Graph::FillMaskEn mask;
        bool (*set)(int32_t x, int32_t y); // where the mask draws the colour
    };
    // clang-format off
    const Case cases[] = {
        {Graph::PATSYM_SOLID, [](int32_t, int32_t) { return true; }},
        {Graph::PATSYM_DIAG1, [](int32_t x, int32_t y) { return (x + y) % 4 == 0; }},
        {Graph::PATSYM_DIAG2, [](int32_t x, int32_t y) { return (x - y + 400) % 4 == 0; }},
        {Graph::PATSYM_DENSE1,
         [](int32_t x, int32_t y) { return (x + y) % 4 == 0 || (x - y + 400) % 4 == 0; }},
    };
    // clang-format on
    for (bool opaque : {true, false})
        for (const Case& c : cases) {
            Graph::SetBkColor(0);
            Graph::ClearScreen(0);
            Graph::SetBkColor(2);
            Graph::SetBkMix(opaque);
            Graph::SetStdFillMask(c.mask);
            Graph::Rectangle(10, 10, 30, 20, 4, true);
            for (int32_t y = 11; y <= 19; y++)
                for (int32_t x = 11; x <= 29; x++) {
                    const uint32_t expected = c.set(x, y) ? 4u : (opaque ? 2u : 0u);
                    ASSERT_EQ(Graph::GetPixel(x, y), expected)
                        << "mask " << int(c.mask) << " opaque " << opaque << " at " << x << "," << y;
                }
            EXPECT_EQ(Count(10, 10, 30, 10, 4), 21u); // the outline is solid whatever the mask
            EXPECT_EQ(Graph::GetPixel(31, 15), 0u);
        }
}

TEST_F(GraphTest, TextGoesOnTheGridInItsColours) {
    Graph::SetBkColor(2);
    Graph::SetTextColor(15);
    const Graph::TextCoords old = Graph::SetTextPosition(2, 2);
    EXPECT_EQ(old.row, 1u);
    EXPECT_EQ(old.col, 1u);
    Graph::OutText("I");
    // The cell (13..25, 16..31) is painted: background, with the glyph in white.
    EXPECT_EQ(Count(13, 16, 25, 31, 2) + Count(13, 16, 25, 31, 15), 13u * 16u);
    EXPECT_GT(Count(13, 16, 25, 31, 15), 20u);
    EXPECT_EQ(Count(13, 16, 25, 16, 15), 0u); // the cell's top row stays background
    EXPECT_EQ(Count(0, 0, 12, 49, 2), 0u); // the first column is untouched
    EXPECT_EQ(Count(26, 0, 99, 49, 2), 0u);

    // Off the grid goes to the nearest edge; the previous position comes back.
    Graph::SetTextPosition(0, 99);
    const Graph::TextCoords clamped = Graph::SetTextPosition(1, 1);
    EXPECT_EQ(clamped.col, 1u);
    EXPECT_EQ(clamped.row, 3u);
    Graph::SetTextPosition(50, 1);
    EXPECT_EQ(Graph::SetTextPosition(1, 1).col, 7u);
}

// The pixels of one character: TRUE where its glyph is drawn in its 13 x 16 cell.
std::vector<bool> Glyph(char ch) {
    Graph::SetBkColor(0);
    Graph::ClearScreen(0);
    Graph::SetTextColor(15);
    Graph::SetTextPosition(1, 1);
    const char text[] = {ch, '\0'};
    Graph::OutText(text);
    std::vector<bool> ink;
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 13; x++) ink.push_back(Graph::GetPixel(x, y) == 15);
    return ink;
}

// The cell's first and last pixel rows holding ink; 16 and -1 for a blank glyph.
std::pair<int32_t, int32_t> InkRows(const std::vector<bool>& ink) {
    int32_t top = 16, bottom = -1;
    for (int32_t i = 0; i < 16 * 13; i++)
        if (ink[size_t(i)]) {
            top = std::min(top, i / 13);
            bottom = std::max(bottom, i / 13);
        }
    return {top, bottom};
}

// g, j, p, q and y reach the cell's last pixel row, below the line every other
// glyph stands on; g, p, q and y start at the small letters' height (that of "a"),
// where "9" has long begun: "g" and "q" are no "9".
TEST_F(GraphTest, LettersWithDescendersAreNoNines) {
    const int32_t baseline = InkRows(Glyph('a')).second;
    const int32_t xHeight = InkRows(Glyph('a')).first;
    EXPECT_EQ(baseline, 14);
    const std::string descenders = "gjpqy";
    for (char ch = ' '; ch <= '~'; ch++) {
        const std::pair<int32_t, int32_t> rows = InkRows(Glyph(ch));
        if (descenders.find(ch) == std::string::npos) {
            EXPECT_LE(rows.second, baseline) << ch;
            continue;
        }
        EXPECT_EQ(rows.second, 15) << ch; // the cell's last row
        EXPECT_GE(rows.first, ch == 'j' ? 1 : xHeight) << ch; // j has its dot, as i
    }
    const std::vector<bool> nine = Glyph('9');
    EXPECT_LT(InkRows(nine).first, xHeight - 2);
    for (char ch : {'g', 'q'}) {
        const std::vector<bool> letter = Glyph(ch);
        uint32_t differ = 0;
        for (size_t i = 0; i < nine.size(); i++) differ += letter[i] != nine[i];
        EXPECT_GE(differ, 40u) << ch; // far more than a stroke's width apart
    }
    EXPECT_NE(Glyph('g'), Glyph('q'));
}

// Text off the grid: cells from any pixel, the rows above firstRow kept, the text position kept.
TEST_F(GraphTest, TextOffTheGridKeepsTheRowsAboveFirstRow) {
    Graph::SetBkColor(2);
    Graph::SetTextColor(15);
    Graph::SetTextPosition(3, 2);
    Graph::Rectangle(0, 0, 99, 49, 4, true);
    Graph::OutTextAt(5, 7, "88", 2);
    EXPECT_EQ(Count(5, 7, 30, 8, 4), 26u * 2u); // rows 0 and 1 of the cells: untouched
    EXPECT_EQ(Count(5, 9, 30, 22, 2) + Count(5, 9, 30, 22, 15), 26u * 14u);
    EXPECT_GT(Count(5, 9, 17, 22, 15), 20u); // an "8" in each cell
    EXPECT_GT(Count(18, 9, 30, 22, 15), 20u);
    EXPECT_EQ(Count(31, 0, 99, 49, 4), 69u * 50u); // nothing right of the text
    EXPECT_EQ(Count(0, 23, 30, 49, 4), 31u * 27u); // nor below it
    const Graph::TextCoords pos = Graph::SetTextPosition(1, 1);
    EXPECT_EQ(pos.col, 3u);
    EXPECT_EQ(pos.row, 2u);
    Graph::OutTextAt(-20, 40, "888888888888", 0); // clipped at every edge, never an error
    EXPECT_GT(Count(0, 40, 99, 49, 15), 0u);
}

TEST_F(GraphTest, TextIsCutAtTheRightEdge) {
    Graph::SetBkColor(2);
    Graph::SetTextPosition(6, 1);
    Graph::OutText("ABCDEF");
    // Columns 6 and 7 (x 65..90) are written, nothing beyond the last whole column.
    EXPECT_EQ(Count(65, 0, 90, 15, 0), 0u);
    EXPECT_EQ(Count(91, 0, 99, 49, 0), 9u * 50u);
    EXPECT_EQ(Count(0, 0, 64, 49, 0), 65u * 50u);
}

TEST_F(GraphTest, ClearScreenPaintsTheBackgroundAndHomesTheText) {
    Graph::SetTextPosition(4, 3);
    EXPECT_EQ(Graph::SetBkColor(9), 0u);
    Graph::ClearScreen(0);
    EXPECT_EQ(CountAll(9), 100u * 50u);
    const Graph::TextCoords pos = Graph::SetTextPosition(1, 1);
    EXPECT_EQ(pos.col, 1u);
    EXPECT_EQ(pos.row, 1u);
}

TEST_F(GraphTest, ImagesAreCopiedBackUnchanged) {
    Graph::Plot(5, 5, 4);
    Graph::Plot(6, 7, 14);
    const uint32_t handle = Graph::GetImage(5, 5, 8, 8);
    ASSERT_NE(handle, 0u);
    Graph::PutImage(50, 20, handle, Graph::PUT_COPY);
    EXPECT_EQ(Graph::GetPixel(50, 20), 4u);
    EXPECT_EQ(Graph::GetPixel(51, 22), 14u);
    EXPECT_EQ(Count(50, 20, 53, 23, 0), 14u);
    EXPECT_EQ(CountAll(4), 2u);

    // A capture that leaves the picture puts back only what it saw; at an
    // edge, the image is clipped.
    Graph::Rectangle(0, 0, 3, 3, 6, true);
    const uint32_t corner = Graph::GetImage(-2, -2, 1, 1);
    Graph::ClearScreen(0);
    Graph::PutImage(98, 48, corner, Graph::PUT_COPY);
    EXPECT_EQ(Count(0, 0, 99, 49, 6), 0u); // its seen part (2 x 2) lies outside again
    Graph::PutImage(10, 10, corner, Graph::PUT_COPY);
    EXPECT_EQ(Count(10, 10, 13, 13, 6), 4u);
    EXPECT_EQ(Count(12, 12, 13, 13, 6), 4u);

    Graph::PutImage(0, 0, 0, Graph::PUT_COPY); // no image
    Graph::PutImage(0, 0, 999, Graph::PUT_COPY);
    EXPECT_EQ(CountAll(6), 4u);
}

TEST_F(GraphTest, SavesThePictureAsPpm) {
    Graph::Plot(0, 0, 2);
    Graph::Plot(99, 49, 14);
    const std::string path = ::testing::TempDir() + "graph_test.ppm";
    ASSERT_TRUE(Graph::SavePicture(path.c_str()));
    std::ifstream file(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string header = "P6\n100 50\n255\n";
    ASSERT_EQ(data.size(), header.size() + 100u * 50u * 3u);
    EXPECT_EQ(data.substr(0, header.size()), header);
    EXPECT_EQ(data.substr(header.size(), 3), std::string("\x00\xb0\x00", 3)); // green
    EXPECT_EQ(data.substr(data.size() - 3), std::string("\xff\xff\x00", 3)); // yellow
    std::remove(path.c_str());
}

TEST(GraphNoPicture, EveryCallDoesNothing) {
    Graph::Close();
    EXPECT_FALSE(Graph::IsOpen());
    Graph::ClearScreen(0);
    Graph::Plot(1, 1, 4);
    Graph::Line(0, 0, 10, 10, 4);
    Graph::Rectangle(0, 0, 10, 10, 4, true);
    Graph::SetTextPosition(3, 3);
    Graph::OutText("text");
    EXPECT_EQ(Graph::GetImage(0, 0, 3, 3), 0u);
    Graph::PutImage(0, 0, 1, Graph::PUT_COPY);
    EXPECT_EQ(Graph::Width(), 0u);
    EXPECT_EQ(Graph::Columns(), 0u);
    EXPECT_EQ(Graph::Rows(), 0u);
    EXPECT_EQ(Graph::GetPixel(1, 1), Graph::NO_PIXEL);
    EXPECT_FALSE(Graph::SavePicture("/nonexistent/never.ppm"));
    EXPECT_FALSE(Graph::InitOffscreen(0, 10));
    EXPECT_FALSE(Graph::IsOpen());
}

// With no display to open, Init fails and leaves no picture behind.
TEST(GraphNoPicture, InitFailsWithoutADisplay) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display != nullptr ? display : "";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string savedWayland = wayland != nullptr ? wayland : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    Graph::gWindowless = false;
    const bool opened = Graph::Init(0, 0, 200, 100);
    Graph::Close();
    if (display != nullptr) setenv("DISPLAY", saved.c_str(), 1);
    if (wayland != nullptr) setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(Graph::IsOpen());
}

} // namespace
