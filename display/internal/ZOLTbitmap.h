// ZOLTbitmap: the players' and elements' pictures, their colour maps and the
// 8 x 8 digit font, drawn pixel by pixel through the window service.
// A picture is 32 rows of 32 letters "a".."h"; a colour map turns each letter
// into a palette colour. Letter "a" is the background.
#pragma once

#include <cstdint>

namespace ZOLTbitmap {

constexpr uint32_t BITMAP_SIZE = 32; // a picture's rows and letters a row
using Bitmap = char[BITMAP_SIZE][BITMAP_SIZE + 1]; // 32 rows of 32 letters, each NUL-ended
using myColorMap = uint32_t[8]; // by letter "a".."h"
using IconMap = char[8][9]; // "a" background, "b" digit

extern Bitmap eater, ghost, hunter, explorer, food, bonus, mine, explosion;
extern myColorMap eaterMap, ghostMap, hunterMap, explorerMap, foodMap, bonusMap, mineMap, explosionMap;
extern IconMap digitIcons[10];

void initBitmap();

// The source tables that initBitmap copies, read-only: for a picture drawn
// elsewhere than the window (the replay page), so that both show the same.
// The eight pictures in the order of the window's image kinds (eater, ghost,
// hunter, explorer, apple, bonus, mine, explosion); a player's entry "a" is
// the window's default, the camp's colour replaces it.
struct PictureSourceRc {
    const char* name;
    const char* const* rows; // BITMAP_SIZE rows of BITMAP_SIZE letters
    const uint32_t* colors; // the colour map's entries "a".."h"
};
constexpr uint32_t NBR_PICTURES = 8;
constexpr uint32_t DIGIT_SIZE = 8; // a digit icon's rows and letters a row
PictureSourceRc PictureSource(uint32_t k); // k below NBR_PICTURES
const char* const* DigitSource(uint32_t digit); // DIGIT_SIZE rows; digit below 10
void drawBitmap(int32_t x, int32_t y, const Bitmap& btmp, const myColorMap& colorMap);
void drawNumber(int32_t x, int32_t y, uint32_t number, uint32_t numberColor, uint32_t backColor);
void drawDigit(int32_t x, int32_t y, uint32_t digit, uint32_t digitColor, uint32_t backColor);

} // namespace ZOLTbitmap
