// StandardLib: the reproducible generator (its arithmetic in RandomDraw.h),
// the platform's random source, the chronometer, the wait and the text helpers.
#include "StandardLib.h"

#include <chrono>
#include <random>
#include <thread>

#include "Console.h"
#include "RandomDraw.h"
#include "TextRoutines.h"

namespace StandardLib {

bool gPseudoRandom = true; // TRUE: the reproducible generator serves RandomCard

namespace {

uint32_t gSeed = RandomDraw::START_SEED; // the generator's state and last result

// The moment of the last StartChrono on the monotonic clock, which neither
// midnight nor a change of the wall clock moves.
std::chrono::steady_clock::time_point start{};

// The platform's random source, seeded from the clock at program start.
std::mt19937& PlatformSource() {
    static std::mt19937 source(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    return source;
}

} // namespace

uint32_t PseudoRandomCardGenerator() {
    gSeed = RandomDraw::Next(gSeed);
    return gSeed;
}

namespace {

__attribute__((cold, noinline)) uint32_t WrMinAboveMax(uint32_t min, uint32_t max) {
    Console::WrStr("ERROR calling RandomCardFromInterval: min ");
    Console::WrCard(min, 0);
    Console::WrStr(" is bigger than max ");
    Console::WrCard(max, 0);
    Console::WrLn();
    return min;
}

__attribute__((noinline)) uint32_t PlatformRandomCard(uint32_t min, uint32_t max) {
    const uint64_t n = uint64_t(max) - min + 1;
    std::uniform_int_distribution<uint64_t> uniform(0, n - 1);
    return uint32_t(min + uniform(PlatformSource()));
}

} // namespace

uint32_t RandomCard(uint32_t min, uint32_t max) {
    if (min > max) return WrMinAboveMax(min, max);
    if (!gPseudoRandom) return PlatformRandomCard(min, max);
    return RandomDraw::Draw(gSeed, min, max);
}

void SetSeed(uint32_t newSeed) { gSeed = newSeed; }
uint32_t GetSeed() { return gSeed; }

void ResetStandardLib() {
    gSeed = RandomDraw::START_SEED;
    gPseudoRandom = true;
}

void StartChrono() { start = std::chrono::steady_clock::now(); }

float StopChrono() { return std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count(); }

void Wait(float time) {
    if (time > 0.0f) {
        Console::Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(uint32_t(time * 1000.0f)));
    }
}

uint32_t MinCard(uint32_t c1, uint32_t c2) { return TextRoutines::MinCard(c1, c2); }

uint32_t StrLength(const char* str, size_t capacity) { return TextRoutines::StrLength(str, capacity); }

void StrConcatenate(char* strTo, size_t capacityTo, const char* strFrom, size_t capacityFrom) {
    TextRoutines::StrConcatenate(strTo, capacityTo, strFrom, capacityFrom);
}

bool InStr(char c, const char* str, size_t capacity) { return TextRoutines::InStr(c, str, capacity); }

} // namespace StandardLib
