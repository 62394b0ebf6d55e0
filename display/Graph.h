// Graph: the raster window service the display draws through.
//
// The truth is an off-screen picture of colour indexes 0..15 (the palette
// below); a window, when one is open, shows it scaled to fit and is repainted
// from it by the service's own thread. Calls come from the program's thread,
// are serialised, and are visible when they return. Keys pressed in the
// window reach the console's key queue; closing the window acts as "q".
// Text is written on a grid of 13 x 16 pixel cells with an embedded font.
#pragma once

#include <cstdint>

namespace Graph {

struct VideoConfig {
    uint32_t numxpixels, numypixels, numtextcols, numtextrows, numcolors, bitsperpixel,
        numvideopages, mode, adapter, monitor, memory;
};
struct TextCoords {
    uint32_t row, col;
};

enum FillMaskEn : uint8_t { PATSYM_SOLID, PATSYM_DENSE1, PATSYM_DIAG1, PATSYM_DIAG2 };

constexpr uint32_t CHAR_WIDTH = 13;
constexpr uint32_t CHAR_HEIGHT = 16;
constexpr uint32_t NBR_COLORS = 16;
extern const uint8_t PALETTE[NBR_COLORS][3]; // R, G, B

// Opens the window; FALSE when no display can be opened. With windowless set
// (tests), only the off-screen picture is made.
bool Init(int32_t x, int32_t y, uint32_t width, uint32_t height);
bool InitOffscreen(uint32_t width, uint32_t height); // the picture alone, no window
bool IsOpen();
void Close(); // closes the window; the program's end does it too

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
uint32_t GetImage(int32_t x1, int32_t y1, int32_t x2, int32_t y2); // a new image's handle
void PutImage(int32_t x, int32_t y, uint32_t handle, uint32_t mode);

uint32_t Width();
uint32_t Height();
uint32_t Columns();
uint32_t Rows();

uint32_t GetPixel(int32_t x, int32_t y); // colour index; 255 outside the picture
bool SavePicture(const char* path); // the picture as a PPM file, for tests and captures

} // namespace Graph
