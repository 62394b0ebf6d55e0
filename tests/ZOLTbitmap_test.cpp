// The pictures, their colour maps and the digit font, drawn on the
// off-screen picture.
#include <gtest/gtest.h>

#include <cstring>

#include "Graph.h"
#include "PictureFixture.h"
#include "ZOLTbitmap.h"

namespace {

using namespace ZOLTbitmap;
using PictureFixture::Count;

class BitmapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Graph::InitOffscreen(200, 120));
        initBitmap();
    }
    void TearDown() override { Graph::Close(); }

    // The digit's icon drawn with its top left pixel at (x, y): "b" in colour c.
    static void ExpectDigitAt(int32_t x, int32_t y, uint32_t digit, uint32_t c, uint32_t other) {
        for (int32_t i = 0; i < 8; i++)
            for (int32_t j = 0; j < 8; j++)
                ASSERT_EQ(Graph::GetPixel(x + j, y + i), digitIcons[digit][i][j] == 'b' ? c : other)
                    << "digit " << digit << " row " << i << " column " << j;
    }
};

TEST_F(BitmapTest, ColourMapsAndLettersOfEveryPicture) {
    struct Case {
        const char* name;
        const Bitmap& picture;
        const myColorMap& map;
        uint32_t colors[8];
        const char* letters; // the letters the picture may use
    };
    const Case cases[] = {
        {"hunter", hunter, hunterMap, {15, 14, 0, 4, 8, 15, 6, 15}, "abcdefg"},
        {"eater", eater, eaterMap, {15, 1, 15, 0, 15, 15, 15, 15}, "abde"},
        {"ghost", ghost, ghostMap, {15, 15, 0, 15, 15, 15, 15, 15}, "abc"},
        {"explorer", explorer, explorerMap, {15, 1, 4, 0, 15, 15, 15, 15}, "abcde"},
        {"food", food, foodMap, {2, 15, 4, 0, 1, 15, 15, 15}, "acdf"},
        {"bonus", bonus, bonusMap, {2, 14, 15, 15, 0, 15, 15, 15}, "abe"},
        {"mine", mine, mineMap, {2, 8, 15, 8, 4, 15, 15, 15}, "abcdef"},
        {"explosion", explosion, explosionMap, {2, 0, 4, 15, 14, 0, 0, 0}, "abcde"},
    };
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(c.map[i], c.colors[i]) << c.name << " entry " << i;
        bool used[8] = {};
        for (uint32_t row = 0; row < 32; row++) {
            ASSERT_EQ(std::strlen(c.picture[row]), 32u) << c.name << " row " << row;
            for (uint32_t col = 0; col < 32; col++) {
                const char letter = c.picture[row][col];
                ASSERT_NE(std::strchr(c.letters, letter), nullptr)
                    << c.name << " uses " << letter << " at " << row << "," << col;
                used[letter - 'a'] = true;
            }
        }
        // Every stated letter shows up: the picture has all its parts.
        for (const char* l = c.letters; *l != '\0'; l++) EXPECT_TRUE(used[*l - 'a']) << c.name << " " << *l;
    }
}

TEST_F(BitmapTest, DrawBitmapPlotsEveryPixelOneInside) {
    Graph::SetBkColor(9);
    Graph::ClearScreen(0);
    drawBitmap(10, 20, food, foodMap);
    // The 32 x 32 square from (11, 21) is covered, background letters included.
    EXPECT_EQ(Count(11, 21, 42, 52, 9), 0u);
    EXPECT_EQ(Count(10, 20, 43, 20, 9), 34u);
    EXPECT_EQ(Count(10, 20, 10, 53, 9), 34u);
    EXPECT_EQ(Count(43, 20, 43, 53, 9), 34u);
    // The apple as printed: the stalk's top (row 2, letters 21-24), a highlight
    // (row 11, letters 20-21), the red body and the empty rows at the bottom.
    for (int32_t j = 21; j <= 24; j++) EXPECT_EQ(Graph::GetPixel(10 + j, 20 + 2), 0u);
    EXPECT_EQ(Graph::GetPixel(10 + 20, 20 + 11), 15u);
    EXPECT_EQ(Graph::GetPixel(10 + 21, 20 + 11), 15u);
    EXPECT_EQ(Graph::GetPixel(10 + 16, 20 + 16), 4u);
    EXPECT_EQ(Count(11, 20 + 25, 42, 20 + 32, 2), 32u * 8u);
}

TEST_F(BitmapTest, DrawNumberCentresItsDigits) {
    // 7 at (100, 50) with a background colour covers exactly x 97..104, y 47..54.
    drawNumber(100, 50, 7, 0, 4);
    EXPECT_EQ(Count(0, 0, 199, 119, 0) - Count(97, 47, 104, 54, 0), 200u * 120u - 64u); // nothing outside
    EXPECT_EQ(Count(97, 47, 104, 54, 0) + Count(97, 47, 104, 54, 4), 64u);
    ExpectDigitAt(97, 47, 7, 0, 4);

    // 10 without background: 1 and 0 side by side, 16 pixels wide, centred on x.
    Graph::ClearScreen(0);
    drawNumber(100, 50, 10, 14, 16);
    ExpectDigitAt(93, 47, 1, 14, 0);
    ExpectDigitAt(101, 47, 0, 14, 0);
    EXPECT_EQ(Count(0, 0, 199, 119, 14), Count(93, 47, 108, 54, 14));

    // 0 is one digit.
    Graph::ClearScreen(0);
    drawNumber(100, 50, 0, 14, 16);
    ExpectDigitAt(97, 47, 0, 14, 0);
    EXPECT_EQ(Count(0, 0, 199, 119, 14), Count(97, 47, 104, 54, 14));

    // The largest count has ten digits, 80 pixels wide.
    Graph::ClearScreen(0);
    drawNumber(100, 50, 4294967295u, 14, 16);
    ExpectDigitAt(61, 47, 4, 14, 0);
    ExpectDigitAt(133, 47, 5, 14, 0);
}

TEST_F(BitmapTest, DigitWithoutBackgroundLeavesItsGaps) {
    Graph::SetBkColor(9);
    Graph::ClearScreen(0);
    drawDigit(20, 30, 8, 0, 16);
    ExpectDigitAt(21, 31, 8, 0, 9);
    drawDigit(20, 30, 12, 0, 4); // no such digit: nothing drawn
    ExpectDigitAt(21, 31, 8, 0, 9);
}

} // namespace
