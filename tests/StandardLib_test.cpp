// The generator, RandomCard and the text helpers.
#include <gtest/gtest.h>

#include "Console.h"
#include "StandardLib.h"

using namespace StandardLib;

namespace {

class StandardLibTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetStandardLib();
        Console::SetOutput(Console::TO_CAPTURE);
        Console::TakeCaptured();
    }
    void TearDown() override {
        Console::SetOutput(Console::TO_STDOUT);
        ResetStandardLib();
    }
};

TEST_F(StandardLibTest, GeneratorFromStartSeed) {
    const uint32_t expected[] = {716, 230, 841, 546, 327, 446};
    for (uint32_t value : expected) EXPECT_EQ(PseudoRandomCardGenerator(), value);
}

TEST_F(StandardLibTest, RandomCardExamples) {
    const uint32_t small[] = {2, 0, 3, 2, 1, 1};
    for (uint32_t value : small) EXPECT_EQ(RandomCard(0, 3), value);
    ResetStandardLib();
    const uint32_t wide[] = {15, 5, 17, 11};
    for (uint32_t value : wide) EXPECT_EQ(RandomCard(1, 20), value);
}

TEST_F(StandardLibTest, SingleValueIntervalStillDraws) {
    EXPECT_EQ(RandomCard(5, 5), 5u);
    EXPECT_EQ(GetSeed(), 716u);
}

TEST_F(StandardLibTest, MinAboveMaxReportsAndDrawsNothing) {
    EXPECT_EQ(RandomCard(7, 3), 7u);
    EXPECT_EQ(Console::TakeCaptured(), "ERROR calling RandomCardFromInterval: min 7 is bigger than max 3\n");
    EXPECT_EQ(GetSeed(), 94u);
}

TEST_F(StandardLibTest, FixedPointStepsOn) {
    SetSeed(509);
    EXPECT_EQ(PseudoRandomCardGenerator(), 510u);
}

TEST_F(StandardLibTest, CycleCoversAllButFixedPoint) {
    bool seen[1013] = {};
    for (int i = 0; i < 1012; i++) {
        const uint32_t v = PseudoRandomCardGenerator();
        ASSERT_LT(v, 1013u);
        EXPECT_FALSE(seen[v]) << v;
        seen[v] = true;
    }
    EXPECT_FALSE(seen[509]);
}

TEST_F(StandardLibTest, LargeSeedDoesNotOverflow) {
    SetSeed(4000000000u);
    EXPECT_EQ(PseudoRandomCardGenerator(), uint32_t((4000000000ull * 351 + 138) % 1013));
}

TEST_F(StandardLibTest, WideIntervalNeverPassesMax) {
    for (uint32_t width : {258u, 259u, 1000u, 100000u}) {
        ResetStandardLib();
        for (int i = 0; i < 1013; i++) EXPECT_LE(RandomCard(10, 10 + width), 10 + width);
    }
}

// The draws by the formulas themselves, one division each, as the generator
// and RandomCard were first written: the tables must give the same draws.
uint32_t FormulaStep(uint32_t& seed) {
    const uint32_t old = seed;
    seed = uint32_t((uint64_t(seed) * 351u + 138u) % 1013u);
    if (seed == old) seed++;
    return seed;
}

uint32_t FormulaRandomCard(uint32_t& seed, uint32_t min, uint32_t max) {
    const float factor = float((double(max - min) + double(0.99999f)) / 1012.0);
    const uint32_t c = FormulaStep(seed);
    const uint64_t value = uint64_t(min) + uint64_t(double(c) * double(factor));
    return value > max ? max : uint32_t(value);
}

TEST_F(StandardLibTest, DrawsEqualTheFormulasOverMillionsOfDraws) {
    // Seeds as games set them (small and large gameNbrs, the fixed point, the
    // last 32-bit value) and every interval width up to past the tabled ones,
    // from several lower bounds, then some very wide intervals.
    const uint32_t seeds[] = {0, 1, 2, 94, 508, 509, 510, 1012, 1013, 1014, 4321, 12236373, 12236374, 0xFFFFFFFFu};
    uint64_t draws = 0;
    for (uint32_t seed : seeds) {
        uint32_t formulaSeed = seed;
        SetSeed(seed);
        for (uint32_t span = 0; span <= 1100; span++) {
            for (uint32_t min : {0u, 1u, 7u, 1000u}) {
                for (uint32_t i = 0; i < 30; i++) {
                    const uint32_t expected = FormulaRandomCard(formulaSeed, min, min + span);
                    ASSERT_EQ(RandomCard(min, min + span), expected) << "seed " << seed << " span " << span;
                    draws++;
                }
            }
        }
        for (uint32_t max : {5000u, 100000u, 0xFFFFFFFFu}) {
            ASSERT_EQ(RandomCard(0, max), FormulaRandomCard(formulaSeed, 0, max));
            draws++;
        }
        ASSERT_EQ(GetSeed(), formulaSeed);
    }
    EXPECT_GT(draws, 1000000u);
    // Every seed below the modulus, and a stretch above it, steps as the formula does.
    for (uint32_t seed = 0; seed < 3000; seed++) {
        uint32_t formulaSeed = seed;
        SetSeed(seed);
        ASSERT_EQ(PseudoRandomCardGenerator(), FormulaStep(formulaSeed)) << seed;
    }
}

TEST_F(StandardLibTest, StrLength) {
    char empty[50] = "";
    EXPECT_EQ(StrLength(empty), 0u);
    char full[50];
    for (char& c : full) c = 'x';
    EXPECT_EQ(StrLength(full), 49u);
    char abc[10] = "abc";
    EXPECT_EQ(StrLength(abc), 3u);
}

TEST_F(StandardLibTest, StrConcatenate) {
    char to[10] = "abc";
    const char from[4] = "def";
    StrConcatenate(to, from);
    EXPECT_STREQ(to, "abcdef");
    char tight[6] = "abc";
    const char longer[8] = "defghij";
    StrConcatenate(tight, longer);
    EXPECT_EQ(std::string(tight, 6), std::string("abcdef", 6)); // no NUL left
    char fullTo[4] = {'a', 'b', 'c', '\0'};
    StrConcatenate(fullTo, from);
    EXPECT_EQ(fullTo[3], 'd');
}

TEST_F(StandardLibTest, InStr) {
    const char empty[1] = "";
    EXPECT_FALSE(InStr('a', empty));
    const char cells[] = "EXHGexghbma ";
    EXPECT_TRUE(InStr(' ', cells));
    EXPECT_TRUE(InStr('E', cells));
    EXPECT_FALSE(InStr('z', cells));
    EXPECT_FALSE(InStr('\0', cells));
}

TEST_F(StandardLibTest, MinCard) {
    EXPECT_EQ(MinCard(3, 4), 3u);
    EXPECT_EQ(MinCard(4, 3), 3u);
}

// The chronometer counts elapsed time from its start, never less than was waited
// and never below 0, whatever the wall clock does meanwhile.
TEST_F(StandardLibTest, ChronoMeasuresElapsedTime) {
    StartChrono();
    EXPECT_GE(StopChrono(), 0.0f);
    StartChrono();
    Wait(0.02f);
    EXPECT_GE(StopChrono(), 0.019f);
}

} // namespace
