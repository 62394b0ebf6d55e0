// Graph, the picture: the off-screen picture of colour indexes, the drawing
// primitives, the text grid with its embedded font, and the captured images.
//
// Every public call takes the picture's lock for its whole work, so the
// window's thread never copies a half-drawn call, and bumps the picture's
// version when it changed something. Without a picture every call returns
// at once. Coordinates outside the picture are clipped, never an error.
#include "Graph.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace Graph {

const uint8_t PALETTE[NBR_COLORS][3] = {
    // R    G    B      colour
    {0, 0, 0}, //       0 black
    {0, 0, 176}, //     1 blue
    {0, 176, 0}, //     2 green
    {0, 128, 128}, //   3 cyan
    {176, 0, 0}, //     4 red
    {128, 0, 128}, //   5 magenta
    {176, 96, 0}, //    6 brown
    {192, 192, 192}, // 7 light grey
    {128, 128, 128}, // 8 dark grey
    {0, 0, 255}, //     9 bright blue
    {0, 255, 0}, //     10 bright green
    {0, 255, 255}, //   11 bright cyan
    {255, 0, 0}, //     12 bright red
    {255, 0, 255}, //   13 bright magenta
    {255, 255, 0}, //   14 yellow
    {255, 255, 255}, // 15 white
};

bool gWindowless = false;

namespace {

// ---- The font --------------------------------------------------------------------
// 5 x 7 glyphs for the characters " " to "~", drawn doubled (10 x 14) with a
// 1-pixel margin left and top inside the 13 x 16 cell; the cell's top pixel
// row stays background, so a band cleared one pixel into the next row never
// touches that row's letters. The letters with descenders (g, j, p, q, y) are
// drawn from pixel rows of their own (DESCENDERS): their bodies stand at the
// small letters' height and their tails reach the cell's last pixel row, below
// the line every other glyph stands on, so that "g" and "q" never read as "9".

constexpr uint32_t GLYPH_W = 5, GLYPH_H = 7, GLYPH_SCALE = 2, GLYPH_LEFT = 1, GLYPH_TOP = 1;
constexpr uint32_t TALL_GLYPH_H = CHAR_HEIGHT - GLYPH_TOP; // pixel rows of a descender letter
constexpr char FIRST_GLYPH = ' ', LAST_GLYPH = '~';
constexpr uint32_t NBR_GLYPHS = uint32_t(LAST_GLYPH - FIRST_GLYPH + 1);
static_assert(GLYPH_LEFT + GLYPH_W * GLYPH_SCALE <= CHAR_WIDTH, "glyph fits its cell");
static_assert(GLYPH_TOP + GLYPH_H * GLYPH_SCALE <= CHAR_HEIGHT, "glyph fits its cell");
static_assert(GLYPH_LEFT == GLYPH_INK_LEFT && GLYPH_W * GLYPH_SCALE == GLYPH_INK_WIDTH,
              "the glyphs' columns as Graph.h tells them");

using GlyphRows = const char* [GLYPH_H];
using TallGlyphRows = const char* [TALL_GLYPH_H];

const GlyphRows FONT[NBR_GLYPHS] = {
    // rows top to bottom                                                 character
    {".....", ".....", ".....", ".....", ".....", ".....", "....."}, // space
    {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}, // !
    {".#.#.", ".#.#.", ".....", ".....", ".....", ".....", "....."}, // "
    {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}, // #
    {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."}, // $
    {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}, // %
    {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}, // &
    {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}, // '
    {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}, // (
    {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}, // )
    {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."}, // *
    {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}, // +
    {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}, // ,
    {".....", ".....", ".....", "#####", ".....", ".....", "....."}, // -
    {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}, // .
    {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}, // /
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}, // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}, // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}, // 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}, // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}, // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}, // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}, // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}, // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}, // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}, // 9
    {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}, // :
    {".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."}, // ;
    {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."}, // <
    {".....", ".....", "#####", ".....", "#####", ".....", "....."}, // =
    {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}, // >
    {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}, // ?
    {".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###."}, // @
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}, // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}, // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}, // C
    {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}, // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}, // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}, // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}, // G
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}, // H
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}, // I
    {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}, // J
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}, // K
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}, // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}, // M
    {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}, // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}, // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}, // P
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}, // Q
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}, // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."}, // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}, // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}, // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}, // V
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}, // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}, // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}, // Y
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}, // Z
    {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."}, // [
    {".....", "#....", ".#...", "..#..", "...#.", "....#", "....."}, // backslash
    {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."}, // ]
    {"..#..", ".#.#.", "#...#", ".....", ".....", ".....", "....."}, // ^
    {".....", ".....", ".....", ".....", ".....", ".....", "#####"}, // _
    {".#...", "..#..", "...#.", ".....", ".....", ".....", "....."}, // `
    {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}, // a
    {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."}, // b
    {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."}, // c
    {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}, // d
    {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}, // e
    {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}, // f
    {".....", ".....", ".....", ".....", ".....", ".....", "....."}, // g (DESCENDERS)
    {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}, // h
    {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}, // i
    {".....", ".....", ".....", ".....", ".....", ".....", "....."}, // j (DESCENDERS)
    {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}, // k
    {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}, // l
    {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"}, // m
    {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}, // n
    {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}, // o
    {".....", ".....", ".....", ".....", ".....", ".....", "....."}, // p (DESCENDERS)
    {".....", ".....", ".....", ".....", ".....", ".....", "....."}, // q (DESCENDERS)
    {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}, // r
    {".....", ".....", ".###.", "#....", ".###.", "....#", "####."}, // s
    {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."}, // t
    {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}, // u
    {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}, // v
    {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}, // w
    {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}, // x
    {".....", ".....", ".....", ".....", ".....", ".....", "....."}, // y (DESCENDERS)
    {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}, // z
    {"...#.", "..#..", "..#..", ".#...", "..#..", "..#..", "...#."}, // {
    {"..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}, // |
    {".#...", "..#..", "..#..", "...#.", "..#..", "..#..", ".#..."}, // }
    {".....", ".....", ".#...", "#.#.#", "...#.", ".....", "....."}, // ~
};
static_assert(sizeof FONT / sizeof FONT[0] == NBR_GLYPHS, "one glyph per printable character");

// Shown for a byte outside the font (a character of another alphabet).
const GlyphRows UNKNOWN_GLYPH = {"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"};

// The letters with descenders, one string a pixel row from the cell's second
// row down, each column two pixels wide.
struct TallGlyphRc {
    char ch;
    TallGlyphRows rows;
};
// clang-format off
const TallGlyphRc DESCENDERS[] = {
    // character, then pixel rows 1 to 15 of the cell
    {'g', {".....", ".....", ".....", ".....", ".####", ".####", "#...#", "#...#", "#...#", "#...#",
           ".####", ".####", "....#", ".###.", ".###."}},
    {'j', {"...#.", "...#.", ".....", ".....", "..##.", "..##.", "...#.", "...#.", "...#.", "...#.",
           "...#.", "...#.", "#..#.", ".##..", ".##.."}},
    {'p', {".....", ".....", ".....", ".....", "####.", "####.", "#...#", "#...#", "#...#", "#...#",
           "####.", "####.", "#....", "#....", "#...."}},
    {'q', {".....", ".....", ".....", ".....", ".####", ".####", "#...#", "#...#", "#...#", "#...#",
           ".####", ".####", "....#", "....#", "....#"}},
    {'y', {".....", ".....", ".....", ".....", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#",
           ".####", ".####", "....#", ".###.", ".###."}},
};
// clang-format on

// The pixel rows of ch when it has a descender; nullptr otherwise.
const TallGlyphRows* TallGlyph(char ch) {
    for (const TallGlyphRc& tall : DESCENDERS)
        if (tall.ch == ch) return &tall.rows;
    return nullptr;
}

// ---- The picture's state ----------------------------------------------------------

struct ImageRc {
    uint32_t w, h;
    std::vector<uint8_t> pixels; // row by row; NO_PIXEL where the capture left the picture
};

std::mutex gPictureMutex; // guards everything below
std::vector<uint8_t> gPixels; // the picture, row by row; empty: no picture
uint32_t gW = 0, gH = 0; // the picture's size
uint32_t gBkColor = 0; // background of clearing, text cells and hatch gaps
uint32_t gTextColor = 15;
FillMaskEn gFillMask = PATSYM_SOLID;
bool gBkOpaque = true; // hatch gaps painted in the background colour
uint32_t gTextCol = 1, gTextRow = 1; // the text position
uint32_t gVideoMode = 0;
std::vector<ImageRc> gImages; // handle h is gImages[h - 1]
char gTitle[128] = "";
std::atomic<uint64_t> gVersion{1}; // changes with every drawing call

inline bool HasPicture() { return !gPixels.empty(); }
inline void Changed() { gVersion.fetch_add(1, std::memory_order_release); }
inline uint8_t ColorIndex(uint32_t c) { return uint8_t(c % NBR_COLORS); }

inline void PutPixel(int32_t x, int32_t y, uint8_t c) {
    if (x < 0 || y < 0 || uint32_t(x) >= gW || uint32_t(y) >= gH) return;
    gPixels[size_t(y) * gW + size_t(x)] = c;
}

// TRUE where the fill mask draws the colour; elsewhere the background (opaque mix) or nothing.
bool MaskSet(int32_t x, int32_t y) {
    switch (gFillMask) {
    case PATSYM_SOLID:
        return true;
    case PATSYM_DENSE1:
        return ((x + y) & 3) == 0 || ((x - y) & 3) == 0;
    case PATSYM_DIAG1:
        return ((x + y) & 3) == 0; // rising: up to the right
    case PATSYM_DIAG2:
        return ((x - y) & 3) == 0; // falling: down to the right
    }
    return true;
}

void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t c) {
    const int64_t dx = x2 > x1 ? int64_t(x2) - x1 : int64_t(x1) - x2;
    const int64_t dy = y2 > y1 ? int64_t(y2) - y1 : int64_t(y1) - y2;
    const int32_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int64_t err = dx - dy;
    int32_t x = x1, y = y1;
    for (;;) {
        PutPixel(x, y, c);
        if (x == x2 && y == y2) return;
        const int64_t e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

uint32_t NbrColumns() { return gW / CHAR_WIDTH; }
uint32_t NbrRows() { return gH / CHAR_HEIGHT; }

// One character in the cell with its top left at (x0, y0). The cell is
// painted in the background colour from its pixel row firstRow down; the rows
// above keep what lies there.
void DrawChar(int32_t x0, int32_t y0, char ch, uint32_t firstRow) {
    const uint8_t bk = ColorIndex(gBkColor), fg = ColorIndex(gTextColor);
    for (uint32_t y = firstRow; y < CHAR_HEIGHT; y++)
        for (uint32_t x = 0; x < CHAR_WIDTH; x++) PutPixel(x0 + int32_t(x), y0 + int32_t(y), bk);
    const bool known = ch >= FIRST_GLYPH && ch <= LAST_GLYPH;
    const GlyphRows& glyph = known ? FONT[ch - FIRST_GLYPH] : UNKNOWN_GLYPH;
    const TallGlyphRows* tall = TallGlyph(ch);
    for (uint32_t py = 0; py < TALL_GLYPH_H; py++) { // the cell's pixel rows below its top one
        const uint32_t y = GLYPH_TOP + py;
        if (y < firstRow) continue;
        const uint32_t gy = py / GLYPH_SCALE;
        const char* row = tall != nullptr ? (*tall)[py] : (gy < GLYPH_H ? glyph[gy] : nullptr);
        if (row == nullptr) continue;
        for (uint32_t gx = 0; gx < GLYPH_W; gx++) {
            if (row[gx] != '#') continue;
            for (uint32_t sx = 0; sx < GLYPH_SCALE; sx++)
                PutPixel(x0 + int32_t(GLYPH_LEFT + gx * GLYPH_SCALE + sx), y0 + int32_t(y), fg);
        }
    }
}

// Makes a fresh picture in the start state; the lock is held.
void MakePicture(uint32_t width, uint32_t height) {
    gW = width;
    gH = height;
    gPixels.assign(size_t(width) * height, 0);
    gBkColor = 0;
    gTextColor = 15;
    gFillMask = PATSYM_SOLID;
    gBkOpaque = true;
    gTextCol = 1;
    gTextRow = 1;
    gVideoMode = 0;
    gImages.clear();
    Changed();
}

} // namespace

// ---- Opening and closing -------------------------------------------------------------

bool InitOffscreen(uint32_t width, uint32_t height) {
    Close();
    if (width == 0 || height == 0) return false;
    std::lock_guard<std::mutex> lock(gPictureMutex);
    MakePicture(width, height);
    return true;
}

bool Init(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    if (!InitOffscreen(width, height)) return false;
    if (gWindowless) return true;
    if (OpenWindow(x, y, width, height)) return true;
    Close();
    return false;
}

bool IsOpen() {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    return HasPicture();
}

void Close() {
    CloseWindow();
    std::lock_guard<std::mutex> lock(gPictureMutex);
    gPixels.clear();
    gPixels.shrink_to_fit();
    gW = gH = 0;
    gImages.clear();
    Changed();
}

// ---- Settings ----------------------------------------------------------------------------

bool SetVideoMode(uint32_t mode) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    gVideoMode = mode;
    return true;
}

void GetVideoConfig(VideoConfig& info) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    info = VideoConfig{};
    info.numxpixels = gW;
    info.numypixels = gH;
    info.numtextcols = NbrColumns();
    info.numtextrows = NbrRows();
    info.numcolors = NBR_COLORS;
    info.bitsperpixel = 4;
    info.numvideopages = 1;
    info.mode = gVideoMode;
    info.memory = uint32_t((uint64_t(gW) * gH / 2 + 1023) / 1024); // Kbytes at 4 bits a pixel
}

void SetGraphWindowTitle(const char* text) {
    {
        std::lock_guard<std::mutex> lock(gPictureMutex);
        std::snprintf(gTitle, sizeof gTitle, "%s", text != nullptr ? text : "");
    }
    WindowTitleChanged();
}

uint32_t SetBkColor(uint32_t c) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    const uint32_t old = gBkColor;
    gBkColor = ColorIndex(c);
    return old;
}

uint32_t GetBkColor() {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    return gBkColor;
}

void SetStdFillMask(FillMaskEn m) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    gFillMask = m;
}

void SetBkMix(bool opaque) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    gBkOpaque = opaque;
}

uint32_t SetTextColor(uint32_t c) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    const uint32_t old = gTextColor;
    gTextColor = ColorIndex(c);
    return old;
}

TextCoords SetTextPosition(uint32_t column, uint32_t row) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    const TextCoords old{gTextRow, gTextCol};
    const uint32_t columns = NbrColumns() > 0 ? NbrColumns() : 1;
    const uint32_t rows = NbrRows() > 0 ? NbrRows() : 1;
    gTextCol = column < 1 ? 1 : (column > columns ? columns : column);
    gTextRow = row < 1 ? 1 : (row > rows ? rows : row);
    return old;
}

// ---- Drawing -------------------------------------------------------------------------------

void ClearScreen(uint32_t /*area*/) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (!HasPicture()) return;
    std::memset(gPixels.data(), ColorIndex(gBkColor), gPixels.size());
    gTextCol = 1;
    gTextRow = 1;
    Changed();
}

void Plot(int32_t x, int32_t y, uint32_t c) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (!HasPicture()) return;
    PutPixel(x, y, ColorIndex(c));
    Changed();
}

void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (!HasPicture()) return;
    DrawLine(x1, y1, x2, y2, ColorIndex(c));
    Changed();
}

void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c, bool fill) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (!HasPicture()) return;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const uint8_t color = ColorIndex(c), bk = ColorIndex(gBkColor);
    if (fill) {
        // Only the inside that lies in the picture is visited.
        const int32_t xa = x1 + 1 < 0 ? 0 : x1 + 1, ya = y1 + 1 < 0 ? 0 : y1 + 1;
        const int32_t xb = x2 - 1 >= int32_t(gW) ? int32_t(gW) - 1 : x2 - 1;
        const int32_t yb = y2 - 1 >= int32_t(gH) ? int32_t(gH) - 1 : y2 - 1;
        for (int32_t y = ya; y <= yb; y++)
            for (int32_t x = xa; x <= xb; x++) {
                if (MaskSet(x, y))
                    PutPixel(x, y, color);
                else if (gBkOpaque)
                    PutPixel(x, y, bk);
            }
    }
    DrawLine(x1, y1, x2, y1, color);
    DrawLine(x1, y2, x2, y2, color);
    DrawLine(x1, y1, x1, y2, color);
    DrawLine(x2, y1, x2, y2, color);
    Changed();
}

void OutText(const char* text) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (!HasPicture() || text == nullptr) return;
    // Whole cells only: a text reaching the right edge is cut after the last column.
    for (const char* p = text; *p != '\0' && gTextCol <= NbrColumns(); p++) {
        const int32_t x = int32_t((gTextCol - 1) * CHAR_WIDTH);
        DrawChar(x, int32_t((gTextRow - 1) * CHAR_HEIGHT), *p, 0);
        gTextCol++;
    }
    Changed();
}

void OutTextAt(int32_t x, int32_t y, const char* text, uint32_t firstRow) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (!HasPicture() || text == nullptr) return;
    for (const char* p = text; *p != '\0' && x < int32_t(gW); p++) {
        DrawChar(x, y, *p, firstRow);
        x += int32_t(CHAR_WIDTH);
    }
    Changed();
}

uint32_t GetImage(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (!HasPicture()) return 0;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    ImageRc image;
    image.w = uint32_t(int64_t(x2) - x1 + 1);
    image.h = uint32_t(int64_t(y2) - y1 + 1);
    if (uint64_t(image.w) * image.h > uint64_t(gW) * gH * 4) return 0; // no picture is that big
    image.pixels.assign(size_t(image.w) * image.h, uint8_t(NO_PIXEL));
    for (uint32_t j = 0; j < image.h; j++)
        for (uint32_t i = 0; i < image.w; i++) {
            const int64_t x = int64_t(x1) + i, y = int64_t(y1) + j;
            if (x >= 0 && y >= 0 && x < int64_t(gW) && y < int64_t(gH))
                image.pixels[size_t(j) * image.w + i] = gPixels[size_t(y) * gW + size_t(x)];
        }
    gImages.push_back(std::move(image));
    return uint32_t(gImages.size());
}

void PutImage(int32_t x, int32_t y, uint32_t handle, uint32_t /*mode*/) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (!HasPicture() || handle == 0 || handle > gImages.size()) return;
    const ImageRc& image = gImages[handle - 1];
    for (uint32_t j = 0; j < image.h; j++)
        for (uint32_t i = 0; i < image.w; i++) {
            const uint8_t c = image.pixels[size_t(j) * image.w + i];
            if (c != NO_PIXEL) PutPixel(int32_t(int64_t(x) + i), int32_t(int64_t(y) + j), c);
        }
    Changed();
}

// ---- Reading --------------------------------------------------------------------------------

uint32_t Width() {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    return gW;
}

uint32_t Height() {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    return gH;
}

uint32_t Columns() {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    return NbrColumns();
}

uint32_t Rows() {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    return NbrRows();
}

uint32_t GetPixel(int32_t x, int32_t y) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (!HasPicture() || x < 0 || y < 0 || uint32_t(x) >= gW || uint32_t(y) >= gH) return NO_PIXEL;
    return gPixels[size_t(y) * gW + size_t(x)];
}

bool SavePicture(const char* path) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (!HasPicture() || path == nullptr) return false;
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "P6\n%u %u\n255\n", gW, gH);
    std::vector<uint8_t> rgb(gPixels.size() * 3);
    for (size_t i = 0; i < gPixels.size(); i++) std::memcpy(&rgb[i * 3], PALETTE[gPixels[i] % NBR_COLORS], 3);
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    return std::fclose(file) == 0 && written;
}

// ---- For the window layer ----------------------------------------------------------------------

uint64_t CopyPicture(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    pixels = gPixels;
    width = gW;
    height = gH;
    return gVersion.load(std::memory_order_acquire);
}

uint64_t PictureVersion() { return gVersion.load(std::memory_order_acquire); }

void CopyWindowTitle(char* title, uint32_t capacity) {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (capacity > 0) std::snprintf(title, capacity, "%s", gTitle);
}

} // namespace Graph
