// The replay page: made from a replay, written by ZOLT and zolt-match, and
// opened in headless Chromium, where it shows the turn and the scores the
// replay holds, the arena in the window's pictures and colours, and a bad
// replay's message in place of the game.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp> // reads the replays in the tests only

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Deadlines.h"
#include "Graph.h"
#include "ProgramRun.h"
#include "ReplayPage.h"
#include "ReplayPageSources.h"
#include "RequiredEnvironment.h"
#include "ZOLTDisplay.h"
#include "ZOLTGui.h"
#include "ZOLTbitmap.h"

namespace {

using ProgramRun::RunMatch;
using ProgramRun::RunProgram;
using ProgramRun::RunRc;
using ProgramRun::Slurp;
using ProgramRun::TempPath;

std::string Sample(const char* name) { return Slurp(std::string(ZOLT_SOURCE_DIR) + "/tests/replays/" + name); }

// The text between <script id="ID" ...> and its </script>.
std::string ScriptBlock(const std::string& page, const std::string& id) {
    // The search expects id to be the first attribute of the tag. A missing block gives an empty
    // string, which the JSON parser then rejects, so the calling test still fails.
    const size_t start = page.find("<script id=\"" + id + "\"");
    if (start == std::string::npos) return "";
    // The text starts after the first > of the opening tag and stops at the first </script>, just
    // where an HTML parser would end the element. A replay that closed its block early would
    // therefore come back cut short here.
    const size_t open = page.find('>', start) + 1;
    return page.substr(open, page.find("</script>", open) - open);
}

TEST(ReplayPage, TheReplayStaysDataInItsScriptBlock) {
    // A team name and a comment that would end the block, open a comment or be markup.
    nlohmann::json replay = nlohmann::json::parse(Sample("builtin_small.json"));
    const std::string hostile = "</script><script>alert(1)</script><!-- <b>bold</b>";
    replay["teams"]["WHITE"]["name"] = hostile;
    // dump() leaves < as it is, so the escaping checked below has to come from MakePage.
    const std::string json = replay.dump();
    const std::string page = ReplayPage::MakePage(json);
    const std::string block = ScriptBlock(page, "replay");
    // Inside a script element the HTML parser reacts to nothing but <, so a block without one can
    // neither end early nor open a comment.
    EXPECT_EQ(block.find('<'), std::string::npos) << "every < is written as \\u003c";
    EXPECT_EQ(nlohmann::json::parse(block), replay) << "the block reads back as the same replay";
    // This looks at the whole page, so it also covers a name copied raw into a title or a heading
    // outside the block.
    EXPECT_EQ(page.find(hostile), std::string::npos);
    // The page's own files cannot end their blocks early and fetch nothing.
    using namespace ReplayPageSources;
    // The embedded files are bytes with a separate size, so the string is built from both and
    // needs no terminating zero.
    const std::string script(reinterpret_cast<const char*>(PAGE_JS), PAGE_JS_SIZE);
    const std::string style(reinterpret_cast<const char*>(PAGE_CSS), PAGE_CSS_SIZE);
    // Looking for any closing tag is stricter than looking for </script> or </style> and covers
    // both.
    EXPECT_EQ(script.find("</"), std::string::npos);
    EXPECT_EQ(style.find("</"), std::string::npos);
    // The space before src and href limits those two to attributes; script text such as image.src=
    // does not match. The search also runs over the replay's own text, so a sample that mentioned
    // one of these words would fail here.
    for (const char* fetch : {"http:", "https:", " src=", " href=", "url(", "@import", "fetch(", "XMLHttpRequest"})
        EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;
    for (const char* mark : {"<!--zolt:style-->", "<!--zolt:data-->", "<!--zolt:script-->"})
        EXPECT_EQ(page.find(mark), std::string::npos) << mark << " is replaced";
    // rfind with position 0 can match at index 0 alone, which makes it a test for how the page
    // starts.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
}

// A folder's page holds its replay as the single page does and opens
// nothing but the viewer's two files beside it; the viewer brings the same
// window tables and script as the single page.
TEST(ReplayPage, AFolderPageHoldsItsReplayAndOpensOnlyTheViewerBesideIt) {
    nlohmann::json replay = nlohmann::json::parse(Sample("builtin_small.json"));
    // Raw in the page's markup, this src would show up among the names gathered below. Inside the
    // JSON its quotes are escaped, as in src=\", and the pattern does not match it.
    const std::string hostile = "</script><script src=\"x.js\"></script><!-- <b>";
    replay["teams"]["BLACK"]["name"] = hostile;
    const std::string json = replay.dump();
    const std::string page = ReplayPage::MakeFolderPage(json), single = ReplayPage::MakePage(json);
    const std::string block = ScriptBlock(page, "replay");
    // Both kinds of page must hold the block byte for byte alike, so the escaping cannot differ
    // between them.
    EXPECT_EQ(block, ScriptBlock(single, "replay"));
    EXPECT_EQ(nlohmann::json::parse(block), replay);
    EXPECT_EQ(page.find(hostile), std::string::npos);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    const std::regex opened("(src|href)=\"([^\"]*)\"");
    std::vector<std::string> names;
    // A default-constructed sregex_iterator marks the end of the matches. Group 2 is the text
    // between the quotes, taken in the order of the page.
    for (std::sregex_iterator it(page.begin(), page.end(), opened), end; it != end; ++it) names.push_back((*it)[2]);
    // Comparing the whole vector checks count and order together: the style first, then the
    // script, and no third file.
    EXPECT_EQ(names, (std::vector<std::string>{ReplayPage::VIEWER_STYLE, ReplayPage::VIEWER_SCRIPT}));
    // src and href are missing from this list because the page needs them for the viewer.
    // window-data is on it because a folder page leaves the tables to the viewer's script.
    for (const char* fetch : {"http:", "https:", "url(", "@import", "fetch(", "XMLHttpRequest", "window-data"})
        EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;

    const std::string script = ReplayPage::ViewerScript();
    const std::string start = "var ZOLT_WINDOW_DATA = ";
    // The first semicolon followed by a newline ends the assignment. JSON cannot contain that pair
    // itself: a newline inside a string is written as \n, and a semicolon does not occur outside
    // strings.
    const size_t at = script.find(start), end = script.find(";\n", at);
    ASSERT_NE(at, std::string::npos);
    // The length leaves out the assignment's opening text: from at to end, less the size of start.
    // The tables are compared as values, so spacing does not matter.
    EXPECT_EQ(nlohmann::json::parse(script.substr(at + start.size(), end - at - start.size())),
              nlohmann::json::parse(ScriptBlock(single, "window-data")));
    using namespace ReplayPageSources;
    EXPECT_NE(script.find(std::string(reinterpret_cast<const char*>(PAGE_JS), PAGE_JS_SIZE)), std::string::npos);
    EXPECT_EQ(ReplayPage::ViewerStyle(), std::string(reinterpret_cast<const char*>(PAGE_CSS), PAGE_CSS_SIZE));
    for (const char* fetch : {"http:", "https:", "url(", "@import", "fetch(", "XMLHttpRequest"})
        EXPECT_EQ((script + ReplayPage::ViewerStyle()).find(fetch), std::string::npos) << fetch;
}

// The page draws with the window's own tables: palette, pictures, digits.
TEST(ReplayPage, WindowDataComesFromTheWindowsTables) {
    // An empty object will do as the replay here, because the tables under test come from the
    // window and not from the game.
    const nlohmann::json data = nlohmann::json::parse(ScriptBlock(ReplayPage::MakePage("{}"), "window-data"));
    // The size has to stop the test if it is wrong: data is const, and nlohmann's const operator[]
    // does not check an array index.
    ASSERT_EQ(data["palette"].size(), Graph::NBR_COLORS);
    // Eight bytes hold the # sign, six hex digits and the terminating zero.
    char red[8];
    std::snprintf(red, sizeof red, "#%02x%02x%02x", Graph::PALETTE[4][0], Graph::PALETTE[4][1], Graph::PALETTE[4][2]);
    EXPECT_EQ(data["palette"][4], red);
    // The pictures are read straight from ZOLTbitmap below, so they are initialised before the
    // table refers to them.
    ZOLTbitmap::initBitmap();
    // The name is the key in the page's data and can differ from the variable, as with apple and
    // food. The references avoid copying the tables.
    const struct {
        const char* name;
        const ZOLTbitmap::Bitmap& picture;
        const ZOLTbitmap::myColorMap& map;
    } pictures[] = {
        {"eater", ZOLTbitmap::eater, ZOLTbitmap::eaterMap},
        {"ghost", ZOLTbitmap::ghost, ZOLTbitmap::ghostMap},
        {"hunter", ZOLTbitmap::hunter, ZOLTbitmap::hunterMap},
        {"explorer", ZOLTbitmap::explorer, ZOLTbitmap::explorerMap},
        {"apple", ZOLTbitmap::food, ZOLTbitmap::foodMap},
        {"bonus", ZOLTbitmap::bonus, ZOLTbitmap::bonusMap},
        {"mine", ZOLTbitmap::mine, ZOLTbitmap::mineMap},
        {"explosion", ZOLTbitmap::explosion, ZOLTbitmap::explosionMap},
    };
    for (const auto& p : pictures) {
        const nlohmann::json& shown = data["pictures"][p.name];
        ASSERT_EQ(shown["rows"].size(), 32u) << p.name;
        for (uint32_t row = 0; row < 32; row++) EXPECT_EQ(shown["rows"][row], p.picture[row]) << p.name << row;
        // Entry 0 is left out of the comparison. For a player's picture that entry gives way to
        // the camp's background, as the screenshot test below works out.
        for (uint32_t i = 1; i < 8; i++) EXPECT_EQ(shown["colors"][i], p.map[i]) << p.name << " entry " << i;
    }
    // Wrapping the row in a string makes this a comparison of characters instead of pointers.
    EXPECT_EQ(data["digits"][7][0], std::string(ZOLTbitmap::digitIcons[7][0]));
    EXPECT_EQ(data["window"]["cellSize"], ZOLTGui::CELL_SIZE);
    EXPECT_EQ(data["window"]["playerBackground"], nlohmann::json::array({15, 0}));
}

TEST(ReplayPageProgram, WritesThePageBesideTheReplayAndRefusesAPathBeforeTheGame) {
    const std::string page = TempPath("game.html"), replay = TempPath("game.json");
    RunRc run = RunProgram("ZOLT", "--no-window --refresh 0 --arena big --replay " + replay + " --replay-page " + page);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = Slurp(page);
    // The expected page is made from the replay file of the same run, so this holds for whatever
    // game was played and ties the program to MakePage.
    EXPECT_EQ(text, ReplayPage::MakePage(Slurp(replay)));
    EXPECT_LE(text.size(), 400u * 1024) << "a big-arena game's page";
    std::remove(page.c_str());
    std::remove(replay.c_str());

    // The parent folders do not exist, so the page cannot be created. The empty output further
    // down shows that the path is tried before the game starts, not after it.
    run = RunProgram("ZOLT", "--no-window --refresh 0 --replay-page " + TempPath("no/such/folder.html"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot write the replay page"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "no game is played";
    // The option stands last without its value, which counts as a usage error with the same exit
    // status.
    run = RunProgram("ZOLT", "--replay-page");
    EXPECT_EQ(run.status, 2);
}

TEST(ReplayPageProgram, TheMatchRunnerWritesThePagesAndTheReportLinksThem) {
    const std::string folder = TempPath("kept");
    // The folder is removed first because a run that stopped early may have left its files, which
    // would then pass for this run's output.
    ASSERT_EQ(std::system(("rm -rf " + folder + " && mkdir -p " + folder + "/replays").c_str()), 0);
    // The report lies one level above the replays, which is why its links are expected to start
    // with replays/ and to hold no absolute path.
    const RunRc run = RunMatch("--arena big -n 2 --keep all --replays " + folder + "/replays --html " + folder +
                               "/report.html -w random -b weighted");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("each with its page beside it, game-N.html"), std::string::npos) << run.out;
    const std::string report = Slurp(folder + "/report.html");
    for (int game = 1; game <= 2; game++) {
        const std::string name = "game-" + std::to_string(game);
        const std::string replay = Slurp(folder + "/replays/" + name + ".json"),
                          page = Slurp(folder + "/replays/" + name + ".html");
        EXPECT_EQ(page, ReplayPage::MakeFolderPage(replay));
        // The allowance is 8192 bytes over the replay. The script and the window's tables are in
        // the shared viewer files, and copying them into each page would be wasteful for a long
        // batch.
        EXPECT_LE(page.size(), replay.size() + 8 * 1024) << "a kept game's page is its replay and a little HTML";
        EXPECT_NE(report.find("<a href=\"replays/" + name + ".html\">"), std::string::npos) << report;
    }
    EXPECT_EQ(Slurp(folder + "/replays/" + ReplayPage::VIEWER_SCRIPT), ReplayPage::ViewerScript());
    EXPECT_EQ(Slurp(folder + "/replays/" + ReplayPage::VIEWER_STYLE), ReplayPage::ViewerStyle());
    // The games lost by team 1 before the others.
    const size_t lost = report.find("<h3>lost by "), others = report.find("<h3>others</h3>");
    ASSERT_NE(lost, std::string::npos) << report;
    // The second heading may be absent; where it is present, it has to come after the lost games.
    EXPECT_TRUE(others == std::string::npos || lost < others);
    std::system(("rm -rf " + folder).c_str());
}

// ---- In headless Chromium -----------------------------------------------------------------

class ReplayPageBrowser : public ::testing::Test {
  protected:
    // gtest calls this before each test of the fixture. command -v gives a nonzero status when the
    // shell finds no such program.
    void SetUp() override {
        if (std::system("command -v chromium >/dev/null 2>&1") != 0)
            ZOLT_SKIP_WITHOUT("chromium is not installed (tools/setup.sh installs it): the page was not opened");
    }

    // Chromium on the page with the given fragment, with extra options; its profile is fresh.
    static void Chromium(const std::string& page, const std::string& fragment, const std::string& options,
                         const std::string& output) {
        // A profile of its own keeps cached state and locks of one browser run out of the next.
        const std::string profile = TempPath("chromium-profile");
        const std::string command =
            "timeout " + std::to_string(Deadlines::Seconds(120u)) +
            " chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
            "--disable-background-networking --disable-component-update --disable-sync --user-data-dir=" +
            profile + " " + options + " 'file://" + page + fragment + "' " + output + " 2>/dev/null";
        // A fatal assertion leaves this function alone, not the test that called it, so callers
        // that must stop have to check for it themselves.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::system(("rm -rf " + profile).c_str());
    }

    static std::string Dom(const std::string& page, const std::string& fragment) {
        const std::string dom = TempPath("dom.html");
        // --dump-dom prints the document after its scripts have run, so the text holds what the
        // viewer wrote into the elements and not the markup as stored.
        Chromium(page, fragment, "--dump-dom", ">" + dom);
        const std::string text = Slurp(dom);
        std::remove(dom.c_str());
        return text;
    }

    // The text of the element with the id, as the page's script left it.
    static std::string Shown(const std::string& dom, const std::string& id) {
        // The pattern skips the rest of the tag and takes the text up to the next <, so a child
        // element ends it. From id="turn" class="n">15< it takes 15. Characters such as & stay in
        // their HTML form.
        const std::regex element("id=\"" + id + "\"[^>]*>([^<]*)<");
        std::smatch match;
        // The marker for a missing element keeps it apart from an empty one, which matters where a
        // test expects an empty message.
        return std::regex_search(dom, match, element) ? match[1].str() : "(no element " + id + ")";
    }

    // A screenshot of the page at 1280 x 900, a pixel of the page a pixel of the picture.
    struct ShotRc {
        size_t width = 0, height = 0;
        // Three bytes a pixel, red, green and blue, row after row from the top.
        std::vector<unsigned char> rgb;
    };
    // The picture comes back through a parameter because gtest's ASSERT macros need a function
    // that returns void.
    static void Screenshot(const std::string& page, const std::string& fragment, ShotRc& shot) {
        const std::string png = TempPath("shot.png"), ppm = TempPath("shot.ppm");
        // A scale factor of 1 and hidden scrollbars keep page coordinates equal to picture
        // coordinates on any machine. The browser writes the file itself, so there is no output to
        // redirect.
        Chromium(page, fragment,
                 "--window-size=1280,900 --force-device-scale-factor=1 --hide-scrollbars --screenshot=" + png, "");
        // convert picks the formats by the file endings. A binary PPM is a short text header
        // followed by plain bytes, which needs no picture library to read.
        ASSERT_EQ(std::system(("convert " + png + " " + ppm).c_str()), 0);
        std::ifstream in(ppm, std::ios::binary);
        std::string magic;
        size_t depth = 0;
        in >> magic >> shot.width >> shot.height >> depth;
        // One whitespace byte separates the header from the pixels, and >> leaves it unread.
        // Without this step all the colours would be shifted by a byte.
        in.get();
        shot.rgb.assign(shot.width * shot.height * 3, 0);
        in.read(reinterpret_cast<char*>(shot.rgb.data()), std::streamsize(shot.rgb.size()));
        ASSERT_EQ(magic, "P6");
        // A read that comes up short sets the stream's fail bit, so this also proves that the file
        // held as many pixels as its header says.
        ASSERT_TRUE(in.good());
        std::remove(png.c_str());
        std::remove(ppm.c_str());
    }

    // The window's pixel (x, y) has the palette's colour; the arena's canvas
    // stands at the page's (8, 8).
    static ::testing::AssertionResult HasColour(const ShotRc& shot, int x, int y, uint32_t colour) {
        // For x = 17 and y = 0 in a picture 1280 wide this is (8 * 1280 + 25) * 3 = 30795. x has
        // to stay within the row, since a larger one would land in the next row.
        const size_t at = (size_t(y + 8) * shot.width + size_t(x + 8)) * 3;
        if (at + 2 >= shot.rgb.size())
            return ::testing::AssertionFailure() << "(" << x << ", " << y << ") lies outside the screenshot";
        const unsigned char* rgb = &shot.rgb[at];
        // The match is exact, without tolerance, which works because PNG and PPM keep colours
        // without loss.
        if (rgb[0] == Graph::PALETTE[colour][0] && rgb[1] == Graph::PALETTE[colour][1] &&
            rgb[2] == Graph::PALETTE[colour][2])
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << int(rgb[0]) << " " << int(rgb[1])
                                             << " " << int(rgb[2]) << ", not colour " << colour;
    }

    static std::string WritePage(const std::string& replay, const char* name) {
        const std::string page = TempPath(name);
        std::string error;
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. The
        // caller removes the file.
        EXPECT_TRUE(ReplayPage::WritePage(page, replay, error)) << error;
        return page;
    }
};

TEST_F(ReplayPageBrowser, ShowsTheTurnAndTheScoresTheReplayHolds) {
    const std::string json = Sample("builtin_big.json");
    const nlohmann::json replay = nlohmann::json::parse(json);
    const std::string page = WritePage(json, "big.html");
    for (int turn : {1, 15, 30}) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        const std::string dom = Dom(page, "#turn=" + std::to_string(turn));
        // Turns count from 1 and the array from 0, so turn 15 is at index 14.
        const nlohmann::json& points = replay["turns"][turn - 1]["points"];
        EXPECT_EQ(Shown(dom, "turn"), std::to_string(turn));
        EXPECT_EQ(Shown(dom, "score-white"), std::to_string(points["WHITE"].get<int>()));
        EXPECT_EQ(Shown(dom, "score-black"), std::to_string(points["BLACK"].get<int>()));
        // An empty message means that the viewer accepted the replay.
        EXPECT_EQ(Shown(dom, "message-text"), "");
        EXPECT_NE(Shown(dom, "name-white").find(replay["teams"]["WHITE"]["name"].get<std::string>()),
                  std::string::npos);
    }
    std::remove(page.c_str());
}

// A screenshot at the last turn: a wall, a home mark and a player's picture
// where the window puts them (the arena's canvas stands at the page's (8, 8)).
TEST_F(ReplayPageBrowser, TheScreenshotShowsTheArenaInTheWindowsPictures) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        ZOLT_SKIP_WITHOUT("ImageMagick's convert is not installed: the screenshot was not read");
    const std::string json = Sample("builtin_big.json");
    const nlohmann::json replay = nlohmann::json::parse(json);
    const std::string page = WritePage(json, "shot.html");
    ShotRc shot;
    // Without this wrapper a failed screenshot would not end the test, and the checks below would
    // run on an empty picture.
    ASSERT_NO_FATAL_FAILURE(Screenshot(page, "#turn=30", shot));
    const auto expectColour = [&](int x, int y, uint32_t colour, const std::string& what) {
        EXPECT_TRUE(HasColour(shot, x, y, colour)) << what;
    };
    const int top = int(ZOLTGui::ARENA_TOP), cell = int(ZOLTGui::CELL_SIZE);
    const int rows = replay["arena"]["height"].get<int>();
    // Index 29 is turn 30, the one the fragment asks for.
    const nlohmann::json& state = replay["turns"][29]["state"];
    // The low bit of the digit character equals that of the digit, since '0' has an even code. The
    // check below means something only if this wall is there, so a changed sample stops here.
    ASSERT_EQ(state["walls"][0].get<std::string>()[0] & 1, 1) << "the top left cell has a wall above";
    expectColour(17, top, ZOLTGui::WALL_COLOR, "the wall above the top left cell");
    // The first cell's pixels run from 0 to cell - 1, so x = cell is the first one to its right.
    expectColour(cell, top + (rows - 1) * cell + 17, 0, "BLACK's home mark right of the bottom left cell");
    // A player's picture, 4 pixels into it: the picture's letter in the player's colours.
    const nlohmann::json& player = state["players"][0];
    // pos holds the row first and the column second, both from 1. Here x is therefore the row and
    // gives the vertical place, while y gives the horizontal one.
    const int x = player["pos"][0].get<int>(), y = player["pos"][1].get<int>();
    const char* const kinds[] = {"EATER", "GHOST", "HUNTER", "EXPLORER"}; // ORDER the pictures
    // The search ends on a match alone, so the sample's first player must be one of the four
    // kinds. k then selects the picture by the same order.
    uint32_t k = 0;
    while (player["kind"] != kinds[k]) k++;
    const ZOLTbitmap::PictureSourceRc picture = ZOLTbitmap::PictureSource(k);
    const int camp = player["camp"] == "WHITE" ? 0 : 1;
    // Two pixels on the picture's diagonal are sampled, so the same number serves as row and
    // column.
    for (int at : {4, 12}) {
        // The letters count from a: an a gives 0, the background in the camp's colour, and a c
        // gives entry 2 of the picture's colours.
        const int letter = picture.rows[at][at] - 'a';
        const uint32_t colour = letter == 0 ? ZOLTGui::PLAYER_BACKGROUND[camp] : picture.colors[letter];
        // The picture starts 2 pixels inside its cell. For pos [1, 3] and at = 4 that is 2 * cell
        // + 6 across and top + 6 down.
        expectColour((y - 1) * cell + 2 + at, top + (x - 1) * cell + 2 + at, colour,
                     std::string("player ") + picture.name + " at its pixel " + std::to_string(at));
    }
    std::remove(page.c_str());
}

// Where several players share a cell, its picture carries their count: the
// window's digits in white on a red patch in the cell image's top right
// corner, one pixel of red around them. A cell of one player has none: the
// image's border of background there.
TEST_F(ReplayPageBrowser, ACellOfSeveralPlayersShowsHowManyStandThere) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        ZOLT_SKIP_WITHOUT("ImageMagick's convert is not installed: the screenshot was not read");
    constexpr uint32_t DIGITS = 15, PATCH = 4; // the page's colours of the count
    const nlohmann::json small = nlohmann::json::parse(Sample("builtin_small.json"));
    // Eleven players on WHITE's home at the start, and no turn played.
    nlohmann::json crowded = small;
    // With no turns left the viewer can show the start alone, which is why this case asks for turn
    // 0.
    crowded["turns"] = nlohmann::json::array();
    // The loop counts the players already in the sample and adds new ones, with serials of their
    // own from 1000, until there are 11.
    for (uint32_t serial = 1000; crowded["start"]["players"].size() < 11; serial++)
        crowded["start"]["players"].push_back({{"serial", serial},
                                               {"camp", "WHITE"},
                                               {"kind", "GHOST"},
                                               {"id", 1},
                                               {"pos", {1, 1}},
                                               {"apples", 0},
                                               {"walls", 0}});
    const struct {
        const char* what;
        const nlohmann::json& replay;
        int turn;
    } CASES[] = {
        {"the homes at the start", small, 0},
        {"a home at the end, beside the framed mover", small, 30},
        {"a count of two digits", crowded, 0},
    };
    const int top = int(ZOLTGui::ARENA_TOP), cell = int(ZOLTGui::CELL_SIZE);
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        const std::string page = WritePage(c.replay.dump(), "count.html");
        ShotRc shot;
        ASSERT_NO_FATAL_FAILURE(Screenshot(page, "#turn=" + std::to_string(c.turn), shot));
        // Turn 0 is the start state; a later turn's state is the one after its moves, at index
        // turn - 1.
        const nlohmann::json& state = c.turn == 0 ? c.replay["start"] : c.replay["turns"][c.turn - 1]["state"];
        // The expected counts come from the replay itself, keyed by row and column.
        std::map<std::pair<int, int>, uint32_t> counts;
        for (const nlohmann::json& p : state["players"]) counts[{p["pos"][0].get<int>(), p["pos"][1].get<int>()}]++;
        bool several = false;
        for (const auto& [pos, n] : counts) {
            // right is the last pixel of the cell's column, and patchTop lies one pixel below the
            // cell's upper edge.
            const int right = pos.second * cell - 1, patchTop = (pos.first - 1) * cell + top + 1;
            const std::string at = "the cell [" + std::to_string(pos.first) + ", " + std::to_string(pos.second) +
                                   "] of " + std::to_string(n);
            if (n == 1) {
                // One pixel in the corner is enough here: a patch would have coloured it.
                EXPECT_TRUE(HasColour(shot, right, patchTop, ZOLTGui::BACKGROUND)) << at;
                continue;
            }
            several = true;
            const std::string digits = std::to_string(n);
            // A digit is 8 pixels wide and the border adds one on either side. For 11 players left
            // is right - 17, a patch of 18 columns; for a single digit it is right - 9, or 10
            // columns.
            const int left = right - int(digits.size()) * 8 - 1;
            for (int y = patchTop; y <= patchTop + 9; y++)
                for (int x = left; x <= right; x++) {
                    // Both are counted from the first digit's corner, so the border gives -1, or
                    // the first value past the digits.
                    const int row = y - patchTop - 1, column = x - left - 1;
                    const bool inDigits = row >= 0 && row < 8 && column >= 0 && column < int(digits.size()) * 8;
                    // inDigits comes first so that a border pixel never indexes the digit's rows.
                    // Column 9 of a two-digit count falls in the second digit (9 / 8 = 1) at its
                    // column 1, and a b there means ink.
                    const bool ink =
                        inDigits &&
                        ZOLTbitmap::DigitSource(uint32_t(digits[size_t(column / 8)] - '0'))[row][column % 8] == 'b';
                    // A fatal check stops at the first wrong pixel, where a shifted patch of two
                    // digits could otherwise report up to 180.
                    ASSERT_TRUE(HasColour(shot, x, y, ink ? DIGITS : PATCH)) << at;
                }
        }
        // Guards against a sample in which no cell is shared, where the loop would pass without
        // having looked at a single digit.
        EXPECT_TRUE(several) << "a cell of several players in the case";
        std::remove(page.c_str());
    }
}

// zolt-match's kept pages in their folder show their games through the one
// viewer; a page whose folder lost the viewer's script says so.
TEST_F(ReplayPageBrowser, KeptPagesShowTheirGamesThroughTheFoldersViewer) {
    const std::string folder = TempPath("kept-pages");
    ASSERT_EQ(std::system(("rm -rf " + folder + " && mkdir -p " + folder).c_str()), 0);
    const RunRc run = RunMatch("--arena big -n 2 --keep all --replays " + folder + " -w random -b weighted");
    ASSERT_EQ(run.status, 0) << run.err;
    for (int game : {1, 2}) {
        SCOPED_TRACE("game " + std::to_string(game));
        const std::string name = folder + "/game-" + std::to_string(game);
        const nlohmann::json replay = nlohmann::json::parse(Slurp(name + ".json"));
        const std::string dom = Dom(name + ".html", "#turn=15");
        const nlohmann::json& points = replay["turns"][14]["points"];
        EXPECT_EQ(Shown(dom, "message-text"), "");
        EXPECT_EQ(Shown(dom, "turn"), "15");
        EXPECT_EQ(Shown(dom, "score-white"), std::to_string(points["WHITE"].get<int>()));
        EXPECT_EQ(Shown(dom, "score-black"), std::to_string(points["BLACK"].get<int>()));
        // Only the beginning is compared, as the heading goes on after the batch's number.
        EXPECT_EQ(Shown(dom, "game").rfind("game " + std::to_string(game) + " of the batch", 0), 0u);
    }
    // The replays and pages stay in place, so the message read next has to come from the page
    // itself without help from the viewer.
    std::remove((folder + "/" + ReplayPage::VIEWER_SCRIPT).c_str());
    const std::string dom = Dom(folder + "/game-1.html", "");
    EXPECT_NE(Shown(dom, "message-text").find(std::string("the viewer's script ") + ReplayPage::VIEWER_SCRIPT),
              std::string::npos)
        << Shown(dom, "message-text");
    std::system(("rm -rf " + folder).c_str());
}

TEST_F(ReplayPageBrowser, TheHeadingNamesTheBatchsGameBesideTheGameNbr) {
    nlohmann::json replay = nlohmann::json::parse(Sample("builtin_small.json"));
    const std::string gameNbr = std::to_string(replay["gameNbr"].get<uint32_t>());
    // This text is taken before batchGame is added, so the two cases differ in that field alone.
    const std::string own = replay.dump();
    replay["batchGame"] = 221;
    const struct {
        const char* what;
        std::string replay;
        std::string heading;
    } CASES[] = {
        {"a game of ZOLT's own", own, "game " + gameNbr + " \u00b7 8 x 10 arena"},
        {"a kept game of a batch", replay.dump(), "game 221 of the batch, gameNbr " + gameNbr + " \u00b7 8 x 10 arena"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        const std::string page = WritePage(c.replay, "heading.html");
        const std::string shown = Shown(Dom(page, ""), "game");
        // A prefix is enough, because the page may add more after the arena's size.
        EXPECT_EQ(shown.rfind(c.heading, 0), 0u) << shown;
        std::remove(page.c_str());
    }
}

TEST_F(ReplayPageBrowser, ABadReplayShowsWhatIsWrongInPlaceOfTheGame) {
    const std::string good = Sample("builtin_small.json");
    // The three copies are taken before any field is changed, so each document carries a single
    // fault.
    nlohmann::json outside = nlohmann::json::parse(good), order = outside, format = outside, version = outside;
    // Rows count from 1, so row 0 is outside the arena although column 3 is within it.
    outside["turns"][2]["state"]["players"][0]["pos"] = {0, 3};
    // Index 4 should hold turn 5, which is the number the message expects.
    order["turns"][4]["turn"] = 7;
    format["format"] = "other-game";
    version["version"] = 2;
    nlohmann::json jump = nlohmann::json::parse(good);
    nlohmann::json& path = jump["turns"][0]["moves"][0]["path"];
    // path refers into jump, and writing to index 1 of a shorter array would add an element
    // instead of repeating a step.
    ASSERT_GE(path.size(), 2u);
    path[1] = path[0]; // a step that goes nowhere
    // The same move with its player listed in the delta on its start cell, and then
    // left out of the delta with its path a cell short: the first against its path,
    // the second against the turn's state.
    nlohmann::json elsewhere = nlohmann::json::parse(good), shortPath = elsewhere;
    const nlohmann::json& move = elsewhere["turns"][0]["moves"][0];
    // This stays null when no player has the move's serial, and the check after the loop then
    // stops the test.
    nlohmann::json mover;
    for (const nlohmann::json& p : elsewhere["start"]["players"])
        if (p["serial"] == move["serial"]) mover = p;
    ASSERT_TRUE(mover.is_object());
    mover["pos"] = move["path"][0];
    // The delta now says that the player stayed on the first cell, while the path beside it leads
    // elsewhere.
    elsewhere["turns"][0]["moves"][0]["delta"]["players"] = nlohmann::json::array({mover});
    nlohmann::json& cut = shortPath["turns"][0]["moves"][0];
    // The same move was checked above to have at least two cells, so one remains.
    cut["path"].erase(cut["path"].size() - 1);
    // If the delta still listed the mover, its old end cell would contradict the shorter path and
    // the fault would be reported at the delta. Without it the fault first shows when the moves
    // are compared with the turn's state.
    if (cut.contains("delta") && cut["delta"].contains("players")) {
        nlohmann::json others = nlohmann::json::array();
        for (const nlohmann::json& p : cut["delta"]["players"])
            if (p["serial"] != cut["serial"]) others.push_back(p);
        cut["delta"]["players"] = others;
    }
    // A message that breaks off stands for its beginning; what follows it, such as a cell or a
    // serial, depends on the sample.
    const struct {
        const char* what;
        std::string replay;
        const char* message;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "the document ends early (the file is cut short)"},
        {"another format", format.dump(), "format: the format is \"other-game\", not \"zolt-replay\""},
        {"another version", version.dump(), "version: version 2 is not known here (this reader reads 1)"},
        {"a turn out of order", order.dump(), "turns[4].turn: turn 5 expected here, found turn 7"},
        {"a step that is no step", jump.dump(), "turns[0].moves[0].path[1]: the step from "},
        {"a delta against its path", elsewhere.dump(), "turns[0].moves[0].delta: the delta puts player "},
        {"a path against the state", shortPath.dump(), "turns[0].state: the moves do not lead to this state (player "},
        {"a player outside the arena", outside.dump(),
         "turns[2].state.players[0].pos: [0, 3] lies outside the 8 x 10 arena"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = WritePage(c.replay, "bad.html");
        // Turn 3 is asked for although one case has its fault only in turns[4]. The viewer must
        // therefore refuse the whole replay, not show the turns before the fault.
        const std::string dom = Dom(page, "#turn=3");
        EXPECT_NE(Shown(dom, "message-text").find(c.message), std::string::npos) << Shown(dom, "message-text");
        // This matches the tag as text, so hidden has to follow the id directly.
        EXPECT_NE(dom.find("<main id=\"viewer\" hidden"), std::string::npos) << "no game shown";
        std::remove(page.c_str());
    }
}

} // namespace
