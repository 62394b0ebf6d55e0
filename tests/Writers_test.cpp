// The text writers: every word and letter, the player and property forms,
// failures for values outside a writer's table, and StringAr texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "Console.h"
#include "Failure.h"
#include "ZOLTInterface.h"

using namespace ZOLTInterface;

namespace {

// Pins the exact text of the writers, blanks included, by running them against a captured console.
// The fixture switches output to the capture buffer before a test and back to stdout after it, as
// that setting outlives the test. Written runs a closure and returns the text it produced, which
// the tests compare with literals. Prop builds the records for the player and property tests.
class WritersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Console::SetOutput(Console::TO_CAPTURE);
        Console::TakeCaptured();
    }
    void TearDown() override { Console::SetOutput(Console::TO_STDOUT); }
    static std::string Written(const std::function<void()>& write) {
        // Drops text left by earlier calls, so the result holds only what write puts out.
        Console::TakeCaptured();
        write();
        return Console::TakeCaptured();
    }
};

PropRc Prop(CampEn camp, ObjectEn plType, uint32_t id, uint32_t moves, uint32_t apples, bool killed) {
    PropRc prop{};
    prop.camp = camp;
    prop.plType = plType;
    prop.id = id;
    prop.pos = PosRc{1, 1};
    prop.nbrMoves = moves;
    prop.nbrApples = apples;
    prop.wasKilled = killed;
    return prop;
}

TEST_F(WritersTest, WordsAndLetters) {
    const char* const objects[] = {"no el ", "apple ", "bonus ", "mine ", "Eater ", "Ghost ", "Hunter ", "Explorer "};
    // The enum value is the index into the table, so the words must stand in enum order and
    // NBR_OBJECTS must not exceed their eight.
    for (uint32_t o = 0; o < NBR_OBJECTS; o++) EXPECT_EQ(Written([&] { WrObjectEn(ObjectEn(o)); }), objects[o]);
    for (uint32_t o = EATER; o <= EXPLORER; o++) EXPECT_EQ(Written([&] { WrPlTypeEn(ObjectEn(o)); }), objects[o]);

    const char* const dirs[] = {"up ", "right ", "down ", "left "};
    for (uint32_t d = 0; d < NBR_DIRS; d++) EXPECT_EQ(Written([&] { WrDirEn(DirEn(d)); }), dirs[d]);
    EXPECT_EQ(Written([] { WrCampEn(WHITE); }), "White ");
    EXPECT_EQ(Written([] { WrCampEn(BLACK); }), "Black ");

    EXPECT_EQ(Written([] {
                  for (uint32_t e = NO_EL; e <= MINE; e++) WrElEnChar(ObjectEn(e));
              }),
              " abm");
    // Case tells the camps apart: capitals for White, small letters for Black.
    EXPECT_EQ(Written([] {
                  for (CampEn camp : {WHITE, BLACK})
                      for (uint32_t k = EATER; k <= EXPLORER; k++) WrPlTypeEnChar(ObjectEn(k), camp);
              }),
              "EGHXeghx");
    EXPECT_EQ(Written([] { WrPosRc({4, 17}); }), "4, 17 ");
}

TEST_F(WritersTest, ValuesOutsideTheTableRaise) {
    // Values just past a table, such as 8 for eight objects, and valid objects of the wrong group:
    // an apple is no player type, an eater no element.
    const std::function<void()> bad[] = {
        [] { WrPlTypeEn(APPLE); },           [] { WrPlTypeEn(NO_EL); },       [] { WrElEnChar(EATER); },
        [] { WrPlTypeEnChar(MINE, WHITE); }, [] { WrObjectEn(ObjectEn(8)); }, [] { WrDirEn(DirEn(4)); },
        [] { WrCampEn(CampEn(2)); },
    };
    for (const auto& write : bad) {
        EXPECT_THROW(write(), Failure::Error);
        EXPECT_EQ(Console::TakeCaptured(), ""); // nothing half written
    }
}

TEST_F(WritersTest, PlayerAndProperties) {
    EXPECT_EQ(Written([] { WrPl(Prop(BLACK, GHOST, 3, 5, 0, false)); }), "Black Ghost 3 ");
    EXPECT_EQ(Written([] { WrPl(Prop(WHITE, HUNTER, 1, 5, 0, false)); }), "White Hunter ");
    EXPECT_EQ(Written([] { WrPropRc(Prop(WHITE, EATER, 1, 6, 2, false)); }), "White Eater #moves = 6 #apples = 2 ");
    EXPECT_EQ(Written([] { WrPropRc(Prop(BLACK, GHOST, 2, 5, 0, true)); }), "Black Ghost 2 #moves = 5 was killed! ");
    // A hunter's 7 apples stay unwritten, while the eater below shows its count even at 0.
    EXPECT_EQ(Written([] { WrPropRc(Prop(WHITE, HUNTER, 1, 5, 7, false)); }), "White Hunter #moves = 5 ");
    EXPECT_EQ(Written([] { WrPropRc(Prop(BLACK, EATER, 1, 12, 0, true)); }),
              "Black Eater #moves = 12 #apples = 0 was killed! ");
}

TEST_F(WritersTest, StringArTexts) {
    StringAr full;
    std::memset(full.s, 'z', STRING_LENGTH); // 50 characters and no NUL
    // With no NUL in the array, the writer has to stop at STRING_LENGTH.
    EXPECT_EQ(Written([&] { WrStr(full); }), std::string(STRING_LENGTH, 'z'));
    EXPECT_EQ(Written([] { WrStr(ToStringAr("Simple team")); }), "Simple team");

    StringAr a = ToStringAr("abc");
    StringAr b = ToStringAr("abc");
    b.s[10] = 'q'; // behind the end: not compared
    EXPECT_TRUE(SameString(a, b));
    EXPECT_FALSE(SameString(a, ToStringAr("abd")));
    // Differs only at index 3, NUL against 'd', so a common start is not enough.
    EXPECT_FALSE(SameString(a, ToStringAr("abcd")));
    EXPECT_TRUE(SameString(full, full));
    StringAr other = full;
    // Only the last character differs, so the comparison must run to the end of the array.
    other.s[STRING_LENGTH - 1] = 'y';
    EXPECT_FALSE(SameString(full, other));
}

} // namespace
