// The replay writer set against the sample replays in tests/replays/, byte
// for byte: the samples are what the page's tests and the viewers are tried
// on, so a field the writer changes (apples worth another number of points,
// a name, an order) must show here and not only in the viewers. Each sample
// is the game ZOLT writes with the options in its row, e.g.
//     ZOLT --no-window --refresh 0 --arena big --game-nbr 7 --replay big_game7_walls.json
// After a deliberate change of the document, regenerate them with
//     ZOLT_UPDATE_GOLDEN=1 zolt_tests --gtest_filter='ReplaySamples*'
// and read the difference before committing it.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "EngineFixture.h"
#include "XKMoveInDir.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTReplay.h"

using namespace EngineFixture;

namespace {

struct SampleCase {
    const char* file; // tests/replays/<file>
    GameConfRc (*arena)();
    uint32_t gameNbr; // 0: the arena's own
};

// The built-in pairing; the small and big games are the page's samples, the
// walled game the one of them whose camps put walls (owners in the states).
const SampleCase SAMPLES[] = {
    {"builtin_small.json", ZOLTArenas::SmallArena, 0},
    {"builtin_big.json", ZOLTArenas::BigArena, 0},
    {"big_game7_walls.json", ZOLTArenas::BigArena, 7},
};

std::string SamplePath(const char* file) { return std::string(ZOLT_SOURCE_DIR) + "/tests/replays/" + file; }

// The first line where written and sample part (the document's lines are a
// turn or a move each), with the place of the first different byte.
void ExpectSameReplay(const std::string& sample, const std::string& written, const char* file) {
    if (written == sample) return;
    const auto first = std::mismatch(sample.begin(), sample.end(), written.begin(), written.end());
    const size_t at = size_t(first.first - sample.begin());
    const size_t line = size_t(std::count(sample.begin(), first.first, '\n')) + 1;
    const size_t from = at < 60 ? 0 : at - 60;
    ADD_FAILURE() << file << " differs from line " << line << ", byte " << at << " on:"
                  << "\n  sample:  ..." << sample.substr(from, 120) << "\n  written: ..." << written.substr(from, 120);
}

class ReplaySamplesTest : public EngineTest {
  protected:
    void TearDown() override {
        ZOLTReplay::Record(false);
        EngineTest::TearDown();
    }
};

TEST_F(ReplaySamplesTest, TheWriterWritesTheSamplesByteForByte) {
    const char* update = std::getenv("ZOLT_UPDATE_GOLDEN");
    for (const SampleCase& c : SAMPLES) {
        Restart();
        ZOLTReplay::Record(true);
        ZOLTReplay::SetModulePaths("", "");
        ZOLTReplay::SetBatchGame(0);
        GameConfRc conf = c.arena();
        if (c.gameNbr != 0) conf.gameNbr = c.gameNbr;
        ZOLTInterface::PlayZOLT(conf, QuietMode(), XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples);
        ASSERT_TRUE(ZOLTReplay::Finished()) << c.file;
        const std::string& written = ZOLTReplay::Document();
        if (update != nullptr && std::string(update) == "1") {
            std::ofstream(SamplePath(c.file), std::ios::binary) << written;
            continue;
        }
        const std::string sample = ReadFile(SamplePath(c.file));
        ASSERT_FALSE(sample.empty()) << "missing " << SamplePath(c.file) << "; set ZOLT_UPDATE_GOLDEN=1 to write it";
        ExpectSameReplay(sample, written, c.file);
    }
}

} // namespace
