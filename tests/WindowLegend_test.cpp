// The README's legend of the window (its section "What the window shows")
// read against what the window draws: a row for every picture the window
// bakes, and the colours, bars and lines told as the display's constants
// make them, the replay page's count of players as the page's script draws it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Graph.h"
#include "ReplayPageSources.h"
#include "ZOLTEngine.h"
#include "ZOLTDisplay.h"
#include "ZOLTGui.h"
#include "ZOLTbitmap.h"

namespace {

using namespace ZOLTInterface;

// The README's section, from its heading to the next one.
std::string Legend() {
    std::ifstream in(std::string(ZOLT_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string readme = text.str();
    const size_t start = readme.find("\n## What the window shows\n");
    if (start == std::string::npos) return "";
    return readme.substr(start, readme.find("\n## ", start + 1) - start);
}

// The section's table rows below its heading row, each cut into its cells.
std::vector<std::vector<std::string>> Rows(const std::string& section) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(section);
    std::string line;
    bool heading = true;
    while (std::getline(in, line)) {
        if (line.rfind("| ", 0) != 0) continue;
        if (heading) { // the columns' names; the |---| line follows without a blank
            heading = false;
            continue;
        }
        std::vector<std::string> cells;
        for (size_t from = 2; from < line.size();) {
            const size_t to = line.find(" |", from);
            if (to == std::string::npos) break;
            cells.push_back(line.substr(from, to - from));
            from = to + 3;
        }
        rows.push_back(cells);
    }
    return rows;
}

// The palette's colours by the names the documents use; ORDER Graph::PALETTE.
const char* ColourName(uint32_t colour) {
    static const char* const NAMES[Graph::NBR_COLORS] = {"black",      "blue",           "green",        "cyan",
                                                         "red",        "magenta",        "brown",        "light grey",
                                                         "dark grey",  "bright blue",    "bright green", "bright cyan",
                                                         "bright red", "bright magenta", "yellow",       "white"};
    return colour < Graph::NBR_COLORS ? NAMES[colour] : "no colour";
}

TEST(WindowLegend, EveryPictureOfTheWindowHasItsRow) {
    const std::vector<std::vector<std::string>> rows = Rows(Legend());
    ASSERT_FALSE(rows.empty()) << "the README's section \"What the window shows\" with its table";
    for (uint32_t k = 0; k < ZOLTbitmap::NBR_PICTURES; k++) {
        const std::string name = ZOLTbitmap::PictureSource(k).name;
        uint32_t found = 0;
        for (const std::vector<std::string>& row : rows)
            found += row.size() == 2 && row[0].rfind("**" + name + "**: ", 0) == 0 && !row[1].empty();
        EXPECT_EQ(found, 1u) << "one row for the picture " << name;
    }
}

TEST(WindowLegend, TellsTheColoursAndNumbersTheWindowDrawsWith) {
    using namespace ZOLTGui;
    const std::string legend = Legend();
    ASSERT_FALSE(legend.empty());
    // The pictures' background, letter "a": a player's is its camp's square (the players'
    // pictures come first), an element's the arena's.
    for (uint32_t k = NBR_PL_KINDS; k < ZOLTbitmap::NBR_PICTURES; k++)
        EXPECT_EQ(ZOLTbitmap::PictureSource(k).colors[0], BACKGROUND) << ZOLTbitmap::PictureSource(k).name;
    // The page's count of the players on a cell, from its script's colours.
    using namespace ReplayPageSources;
    const std::string script(reinterpret_cast<const char*>(PAGE_JS), PAGE_JS_SIZE);
    std::smatch count;
    ASSERT_TRUE(std::regex_search(script, count, std::regex("COUNT_DIGITS = ([0-9]+), COUNT_PATCH = ([0-9]+);")));
    const std::string phrases[] = {
        "WHITE's on a " + std::string(ColourName(PLAYER_BACKGROUND[WHITE])) + " square, BLACK's on a " +
            ColourName(PLAYER_BACKGROUND[BLACK]) + " square",
        "on the arena's " + std::string(ColourName(BACKGROUND)) + " as every element",
        "| a " + std::string(ColourName(WALL_COLOR)) + " line on a cell's side | a wall;",
        "WHITE's the two top corners (" + std::string(ColourName(PLAYER_BACKGROUND[WHITE])) +
            " lines), BLACK's the two bottom ones (" + ColourName(PLAYER_BACKGROUND[BLACK]) + " lines)",
        "(" + std::string(ColourName(uint32_t(std::stoul(count[1])))) + " digits on " +
            ColourName(uint32_t(std::stoul(count[2]))) + ")",
        "each with a hatched bar, full at " + std::to_string(FULL_BAR_POINTS) + " points",
        "out of " + std::to_string(ZOLTEngine::NBR_TURNS),
        std::string(NBR_LEGEND_PICTURES == 6 ? "six" : "?") + " pictures (apple, eater, explorer, ghost, bonus, mine)",
        "The last three lines are the comments: WHITE's in " + std::string(ColourName(COMMENT_COLORS[0])) +
            ", BLACK's in " + ColourName(COMMENT_COLORS[1]) + ", the engine's in " +
            ColourName(COMMENT_COLORS[ENGINE_LINE]),
    };
    std::string flowing = legend; // the prose's line ends read as blanks
    for (char& c : flowing)
        if (c == '\n') c = ' ';
    for (const std::string& phrase : phrases)
        EXPECT_NE(flowing.find(phrase), std::string::npos) << "the legend needs: " << phrase;
}

} // namespace
