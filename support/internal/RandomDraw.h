// RandomDraw: the reproducible generator's arithmetic, the one RandomCard
// draws with. It stands in a header of its own so that a program that plays
// a team over the team protocol (zolt-team-host) can draw exactly as the
// engine would, from the state the engine sends it, without a round trip.
//
// The generator is seed := (seed * 351 + 138) MOD 1013, stepping once more at
// its fixed point 509. Its results lie in 0..1012; a draw spreads them over
// an interval with a 32-bit real factor, exactly as the game always has, so
// that replays of old games stay draw for draw the same.
//
// A draw divides nothing: the step from every seed below 1013 (all seeds but
// a gameNbr's first) and the factors of the intervals up to FACTOR_SPANS
// values wide stand in tables worked out at compile time, with the same
// arithmetic as the formulas.
#pragma once

#include <cstdint>

namespace RandomDraw {

constexpr uint32_t START_SEED = 94;
constexpr uint32_t GENERATOR_MODULUS = 1013;
constexpr uint32_t LARGEST_RESULT = 1012;
constexpr uint32_t FACTOR_SPANS = 1024; // widths max - min below this have a tabled factor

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

inline constexpr TablesRc TABLES = MakeTables();

// The generator's next state.
inline uint32_t Next(uint32_t seed) { return seed < GENERATOR_MODULUS ? TABLES.nextSeed[seed] : Step(seed); }

// A draw from min to max, min <= max, stepping `seed`.
inline uint32_t Draw(uint32_t& seed, uint32_t min, uint32_t max) {
    const uint32_t span = max - min;
    const double factor = span < FACTOR_SPANS ? TABLES.factor[span] : double(Factor(span));
    const uint32_t c = Next(seed);
    seed = c;
    // c * factor lies below 2^43, where a signed conversion truncates as an
    // unsigned one does, in one instruction.
    const uint64_t value = uint64_t(min) + uint64_t(int64_t(double(c) * factor));
    // For intervals wider than 258 the rounded factor can carry the largest
    // draw one past max; such a draw gives max.
    return value > max ? max : uint32_t(value);
}

} // namespace RandomDraw
