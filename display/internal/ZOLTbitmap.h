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
void drawBitmap(int32_t x, int32_t y, const Bitmap& btmp, const myColorMap& colorMap);
void drawNumber(int32_t x, int32_t y, uint32_t number, uint32_t numberColor, uint32_t backColor);
void drawDigit(int32_t x, int32_t y, uint32_t digit, uint32_t digitColor, uint32_t backColor);

} // namespace ZOLTbitmap
