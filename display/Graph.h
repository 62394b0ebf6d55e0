// Graph: the raster window service the display draws through.
//
// The truth is an off-screen picture of colour indexes 0..15 (the palette
// below); a window, when one is open, shows it scaled to fit and is repainted
// from it by the service's own thread. Calls come from the program's thread,
// are serialised, and are visible when they return. Keys pressed in the
// window reach the console's key queue; closing the window acts as "q".
// Text is written on a grid of 13 x 16 pixel cells with an embedded font.
//
// Without a picture (nothing opened, or Init failed) every drawing call does
// nothing, the sizes read 0 and GetPixel reads 255.
#pragma once

#include <cstdint>
#include <vector>

namespace Graph {

struct VideoConfig {
    uint32_t numxpixels, numypixels, numtextcols, numtextrows, numcolors, bitsperpixel, numvideopages, mode, adapter,
        monitor, memory;
};
struct TextCoords {
    uint32_t row, col;
};

enum FillMaskEn : uint8_t { PATSYM_SOLID, PATSYM_DENSE1, PATSYM_DIAG1, PATSYM_DIAG2 };

constexpr uint32_t CHAR_WIDTH = 13;
constexpr uint32_t CHAR_HEIGHT = 16;
// A glyph's pixels lie in the columns GLYPH_INK_LEFT .. GLYPH_INK_LEFT + GLYPH_INK_WIDTH - 1
// of its cell, so a text can be centred on what it shows rather than on its cells.
constexpr uint32_t GLYPH_INK_LEFT = 1;
constexpr uint32_t GLYPH_INK_WIDTH = 10;
constexpr uint32_t NBR_COLORS = 16;
constexpr uint32_t NO_PIXEL = 255; // GetPixel outside the picture
constexpr uint32_t PUT_COPY = 3; // PutImage mode: copy unchanged
extern const uint8_t PALETTE[NBR_COLORS][3]; // R, G, B

// ---- The service (GraphPicture.cpp) ---------------------------------------------

// Set by tests: Init then makes the off-screen picture alone and never opens a window.
extern bool gWindowless;

// Opens the window with its picture; FALSE when no display can be opened
// (then there is no picture either). Afterwards background and picture are
// colour 0, text colour 15, fill solid, background mix opaque.
bool Init(int32_t x, int32_t y, uint32_t width, uint32_t height);
bool InitOffscreen(uint32_t width, uint32_t height); // the picture alone, no window
bool IsOpen(); // a picture is there to draw on, with or without a window
void Close(); // closes the window and drops the picture and images; the program's end does it too

bool SetVideoMode(uint32_t mode);
void GetVideoConfig(VideoConfig& info);
void SetGraphWindowTitle(const char* text);
uint32_t SetBkColor(uint32_t c);
uint32_t GetBkColor();
void ClearScreen(uint32_t area);
void Plot(int32_t x, int32_t y, uint32_t c);
void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c);
void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c, bool fill);
void SetStdFillMask(FillMaskEn m);
void SetBkMix(bool opaque);
uint32_t SetTextColor(uint32_t c);
TextCoords SetTextPosition(uint32_t column, uint32_t row);
void OutText(const char* text);
// Text off the grid: the first cell's top left at pixel (x, y), the next cells to its right;
// the text position stays. Each cell is painted from its pixel row firstRow down (0: whole),
// so the rows above keep what lies there, a picture standing right above the text.
void OutTextAt(int32_t x, int32_t y, const char* text, uint32_t firstRow);
uint32_t GetImage(int32_t x1, int32_t y1, int32_t x2, int32_t y2); // a new image's handle, 0: none
void PutImage(int32_t x, int32_t y, uint32_t handle, uint32_t mode);

uint32_t Width();
uint32_t Height();
uint32_t Columns();
uint32_t Rows();

uint32_t GetPixel(int32_t x, int32_t y); // colour index; NO_PIXEL outside the picture
bool SavePicture(const char* path); // the picture as a PPM file, for tests and captures

// ---- Between the picture and the window layer (GraphPicture.cpp) ----------------

// Copies the picture's indexes under the picture's lock; returns its version,
// which changes with every drawing call. FALSE-like 0 size when there is none.
uint64_t CopyPicture(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height);
uint64_t PictureVersion();
void CopyWindowTitle(char* title, uint32_t capacity); // NUL-ended

// ---- The window layer (GraphSDL.cpp, or GraphNoWindow.cpp without SDL2) ----------

// Starts the window's thread and waits until the window is up or has failed.
bool OpenWindow(int32_t x, int32_t y, uint32_t width, uint32_t height);
void CloseWindow(); // stops the thread; nothing when no window is open
bool HasWindow();
void WindowTitleChanged(); // the window takes the new title on its next round

} // namespace Graph
