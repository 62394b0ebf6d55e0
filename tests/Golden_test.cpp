// Whole games compared with known-good transcripts in tests/golden/.
//
// Any change of a rule, a text or the order of the random draws shows up here.
// After a deliberate change, regenerate the files with
//     ZOLT_UPDATE_GOLDEN=1 zolt_tests --gtest_filter='Golden*'
// and read the difference before committing it.
#include "EngineFixture.h"
#include "XKRandomPl.h"

using namespace EngineFixture;

namespace {

struct GoldenCase {
    const char* name; // the file tests/golden/<name>.txt
    const std::vector<std::string>* rows;
    bool plElFromInput;
    uint32_t gameNbr;
    bool fullChaos;
    bool showArenaInTextMode;
};

const GoldenCase CASES[] = {
    {"random_walled_list_order", &WALLED_4X5_ROWS, false, 11, false, false},
    {"random_placed_full_chaos", &PLACED_4X5_ROWS, true, 23, true, true},
};

class GoldenTest : public EngineTest {};

TEST_F(GoldenTest, RandomTeamsMatchTheirTranscripts) {
    for (const GoldenCase& c : CASES) {
        SCOPED_TRACE(c.name);
        Restart();
        GameModeRc mode = QuietMode();
        mode.showDetails = true;
        mode.fullChaos = c.fullChaos;
        mode.showArenaInTextMode = c.showArenaInTextMode;
        ZOLTInterface::PlayZOLT(ConfOf(*c.rows, c.plElFromInput, c.gameNbr), mode, XKRandomPl::XKRandoms,
                                XKRandomPl::XKRandoms);
        const std::string transcript = Out();
        ASSERT_TRUE(Has(transcript, "\nTURN 30\n")) << transcript; // the description was accepted
        ASSERT_NO_FATAL_FAILURE(ExpectGolden(c.name, transcript));
    }
}

} // namespace
