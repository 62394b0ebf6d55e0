// Whole games compared with known-good transcripts in tests/golden/.
//
// Any change of a rule, a text or the order of the random draws shows up here.
// After a deliberate change, regenerate the files with
//     ZOLT_UPDATE_GOLDEN=1 zolt_tests --gtest_filter='Golden*'
// and read the difference before committing it.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "RulesFixture.h"
#include "XKRandomPl.h"

using namespace RulesFixture;

namespace {

// A small walled arena of 4 x 5 cells.
const std::vector<std::string> WALLED_ROWS = {
    "+-+-+-+-+-+",
    "|   |     |",
    "+ + + +-+ +",
    "|   |     |",
    "+ +-+ + + +",
    "|       | |",
    "+ + + +-+ +",
    "|         |",
    "+-+-+-+-+-+",
};

// The same walls with players, elements and a mine placed from the text.
const std::vector<std::string> PLACED_ROWS = {
    "+-+-+-+-+-+",
    "|E  |G   H|",
    "+ + + +-+ +",
    "|  a|X m  |",
    "+ +-+ + + +",
    "|  b x  |h|",
    "+ + + +-+ +",
    "|e   g    |",
    "+-+-+-+-+-+",
};

struct GoldenCase {
    const char* name; // the file tests/golden/<name>.txt
    const std::vector<std::string>* rows;
    bool plElFromInput;
    uint32_t gameNbr;
    bool fullChaos;
    bool showArenaInTextMode;
};

const GoldenCase CASES[] = {
    {"random_walled_list_order", &WALLED_ROWS, false, 11, false, false},
    {"random_placed_full_chaos", &PLACED_ROWS, true, 23, true, true},
};

std::string GoldenPath(const char* name) { return std::string(ZOLT_SOURCE_DIR) + "/tests/golden/" + name + ".txt"; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class GoldenTest : public RulesTest {};

TEST_F(GoldenTest, RandomTeamsMatchTheirTranscripts) {
    const char* update = std::getenv("ZOLT_UPDATE_GOLDEN");
    const bool updating = update != nullptr && std::string(update) == "1";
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
        if (updating) {
            std::ofstream(GoldenPath(c.name), std::ios::binary) << transcript;
            continue;
        }
        const std::string golden = ReadFile(GoldenPath(c.name));
        ASSERT_FALSE(golden.empty()) << "missing " << GoldenPath(c.name) << "; set ZOLT_UPDATE_GOLDEN=1 to write it";
        if (transcript == golden) continue;
        // Name the first line that differs rather than dumping both transcripts.
        size_t at = 0;
        while (at < transcript.size() && at < golden.size() && transcript[at] == golden[at]) at++;
        const size_t lineStart = golden.rfind('\n', at == 0 ? 0 : at - 1);
        const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
        const size_t line = size_t(std::count(golden.begin(), golden.begin() + long(from), '\n')) + 1;
        ADD_FAILURE() << "transcript differs from line " << line << "\n  golden: "
                      << golden.substr(from, golden.find('\n', from) - from) << "\n  now:    "
                      << transcript.substr(from, transcript.find('\n', from) - from);
    }
}

} // namespace
