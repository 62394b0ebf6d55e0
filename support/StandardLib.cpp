// StandardLib: the reproducible generator, the platform's random source,
// the chronometer, the wait and the text helpers.
//
// The generator is seed := (seed * 351 + 138) MOD 1013, stepping once more at
// its fixed point 509. Its results lie in 0..1012; RandomCard spreads them
// over an interval with a 32-bit real factor, exactly as the game always has,
// so that replays of old games stay draw for draw the same.
//
// A draw divides nothing: the step from every seed below 1013 (all seeds but
// a gameNbr's first) and the factors of the intervals up to FACTOR_SPANS
// values wide stand in tables worked out at compile time, with the same
// arithmetic as the formulas.
#include "StandardLib.h"

#include <chrono>
#include <random>
#include <thread>

#include "Console.h"

namespace StandardLib {

bool gPseudoRandom = true; // TRUE: the reproducible generator serves RandomCard

namespace {

constexpr uint32_t START_SEED = 94;
constexpr uint32_t GENERATOR_MODULUS = 1013;
constexpr uint32_t LARGEST_RESULT = 1012;

constexpr uint32_t FACTOR_SPANS = 1024; // widths max - min below this have a tabled factor

uint32_t gSeed = START_SEED; // the generator's state and last result

// One step of the generator, in 64 bits: a seed above 12,236,373 (a large
// gameNbr) would overflow 32 bits; the result is the true remainder for every seed.
constexpr uint32_t Step(uint32_t seed) {
    const uint32_t next = uint32_t((uint64_t(seed) * 351u + 138u) % GENERATOR_MODULUS);
    return next == seed ? next + 1 : next;
}

// The factor that spreads the results over max - min = span.
constexpr float Factor(uint32_t span) { return float((double(span) + double(0.99999f)) / double(LARGEST_RESULT)); }

struct TablesRc {
    uint16_t nextSeed[GENERATOR_MODULUS]; // Step of every seed below the modulus
    double factor[FACTOR_SPANS]; // Factor of every span below FACTOR_SPANS, widened as a draw uses it
};

constexpr TablesRc MakeTables() {
    TablesRc tables{};
    for (uint32_t seed = 0; seed < GENERATOR_MODULUS; seed++) tables.nextSeed[seed] = uint16_t(Step(seed));
    for (uint32_t span = 0; span < FACTOR_SPANS; span++) tables.factor[span] = Factor(span);
    return tables;
}

constexpr TablesRc TABLES = MakeTables();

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
    const uint32_t old = gSeed;
    gSeed = old < GENERATOR_MODULUS ? TABLES.nextSeed[old] : Step(old);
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
    const uint32_t span = max - min;
    const double factor = span < FACTOR_SPANS ? TABLES.factor[span] : double(Factor(span));
    const uint32_t old = gSeed;
    const uint32_t c = old < GENERATOR_MODULUS ? TABLES.nextSeed[old] : Step(old);
    gSeed = c;
    // c * factor lies below 2^43, where a signed conversion truncates as an
    // unsigned one does, in one instruction.
    const uint64_t value = uint64_t(min) + uint64_t(int64_t(double(c) * factor));
    // For intervals wider than 258 the rounded factor can carry the largest
    // draw one past max; such a draw gives max.
    return value > max ? max : uint32_t(value);
}

void SetSeed(uint32_t newSeed) { gSeed = newSeed; }
uint32_t GetSeed() { return gSeed; }

void ResetStandardLib() {
    gSeed = START_SEED;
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

uint32_t MinCard(uint32_t c1, uint32_t c2) { return c2 < c1 ? c2 : c1; }

uint32_t StrLength(const char* str, size_t capacity) {
    uint32_t i = 0;
    while (i + 1 < capacity && str[i] != '\0') i++;
    return i;
}

void StrConcatenate(char* strTo, size_t capacityTo, const char* strFrom, size_t capacityFrom) {
    const uint32_t l = StrLength(strTo, capacityTo);
    const uint32_t n = MinCard(uint32_t(capacityTo - 1 - l), uint32_t(capacityFrom - 1));
    for (uint32_t i = 0; i <= n; i++) strTo[l + i] = strFrom[i];
}

bool InStr(char c, const char* str, size_t capacity) {
    const uint32_t length = StrLength(str, capacity);
    for (uint32_t i = 0; i < length; i++)
        if (str[i] == c) return true;
    return false;
}

} // namespace StandardLib
