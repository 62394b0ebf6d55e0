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

} // namespace
