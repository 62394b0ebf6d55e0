// Deadlines of the tests. A test that waits for something (a child process,
// a window, a page in the browser, a game in the match runner) gives up at a
// deadline, written as what an unloaded machine needs with a wide margin. A
// slow machine (a sanitizer build, other builds on the same cores) raises
// them all at once with ZOLT_TEST_DEADLINE_SCALE in the environment, a factor
// of at least 1 (default 1): ZOLT_TEST_DEADLINE_SCALE=4 gives every deadline
// four times as long. A deadline that a test expects to pass (a team that
// never returns, a game that is far too slow) needs no scaling: it passes
// all the same on a slow machine.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace Deadlines {

inline double Scale() {
    static const double scale = [] {
        const char* value = std::getenv("ZOLT_TEST_DEADLINE_SCALE");
        const double factor = value == nullptr ? 1.0 : std::strtod(value, nullptr);
        return factor >= 1.0 ? factor : 1.0; // not a number, or below 1: as given by the test
    }();
    return scale;
}

inline uint32_t Seconds(uint32_t seconds) { return uint32_t(std::ceil(seconds * Scale())); }
inline float Seconds(float seconds) { return float(seconds * Scale()); }
inline int Milliseconds(int milliseconds) { return int(milliseconds * Scale()); }
inline std::chrono::milliseconds Of(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(int64_t(double(limit.count()) * Scale()));
}

} // namespace Deadlines
