// Pixel counts on the window service's picture, for the tests of the service
// and of what the display draws on it.
#pragma once

#include <cstdint>

#include "Graph.h"

namespace PictureFixture {

// Pixels of colour c inside the rectangle (x1, y1)-(x2, y2).
inline uint32_t Count(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t c) {
    uint32_t n = 0;
    for (int32_t y = y1; y <= y2; y++)
        for (int32_t x = x1; x <= x2; x++) n += Graph::GetPixel(x, y) == c;
    return n;
}

} // namespace PictureFixture
