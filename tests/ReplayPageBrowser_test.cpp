// The replay page used as a person uses it, in headless Chromium through the
// browser driver: a page that ZOLT wrote, opened from file:, its buttons
// clicked and its keys pressed, and what it shows after each (the turn, the
// move, both camps' points, a cell's players) checked against the replay.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp> // reads the replays in the tests only

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BrowserDriver.h"
#include "ProgramRun.h"
#include "ReplayPage.h"
#include "ZOLTGui.h"

namespace {

using BrowserDriver::FileUrl;
using BrowserDriver::Passed;
using nlohmann::json;
using ProgramRun::RunProgram;
using ProgramRun::Slurp;
using ProgramRun::TempPath;

// The positions a replay's page steps through, as the replay lays them out:
// the start, then each turn's births (where it has any, or no move at all)
// and each of its moves; a turn's end is its last position.
struct PositionsRc {
    std::vector<std::pair<int, int>> at; // (turn, move): move 0 before the turn's first move
    std::vector<size_t> turnEnd; // by turn, 0 the start
};

PositionsRc PositionsOf(const json& replay) {
    PositionsRc p;
    p.at.push_back({0, 0});
    p.turnEnd.push_back(0);
    for (const json& turn : replay["turns"]) {
        const int number = turn["turn"].get<int>();
        const size_t moves = turn["moves"].size();
        if (turn.value("events", json::array()).size() > 0 || moves == 0) p.at.push_back({number, 0});
        for (size_t k = 1; k <= moves; k++) p.at.push_back({number, int(k)});
        p.turnEnd.push_back(p.at.size() - 1);
    }
    return p;
}

// Every player the replay names, by serial: a player's camp, kind and id do not change.
std::map<int, json> PlayersOf(const json& replay) {
    std::map<int, json> players;
    const auto take = [&](const json& list) {
        for (const json& p : list) players.emplace(p["serial"].get<int>(), p);
    };
    take(replay["start"]["players"]);
    for (const json& turn : replay["turns"]) {
        take(turn["delta"].value("players", json::array()));
        take(turn["state"]["players"]);
    }
    return players;
}

std::string Who(const json& p) {
    return p["camp"].get<std::string>() + " " + p["kind"].get<std::string>() + " " + std::to_string(p["id"].get<int>());
}

// A page of the replay written by ZOLT itself, from the game it plays.
class ReplayPageDriven : public ::testing::Test {
  protected:
    void SetUp() override {
        ZOLT_SKIP_WITHOUT_BROWSER();
        const std::string replayPath = TempPath("driven.json");
        page = TempPath("driven.html");
        const ProgramRun::RunRc run =
            RunProgram("ZOLT", "--no-window --refresh 0 --arena big --replay " + replayPath + " --replay-page " + page);
        ASSERT_EQ(run.status, 0) << run.err;
        replay = json::parse(Slurp(replayPath));
        std::remove(replayPath.c_str());
        positions = PositionsOf(replay);
        players = PlayersOf(replay);
    }
    void TearDown() override {
        if (!page.empty()) std::remove(page.c_str());
    }

    // What the page says of a position: its line under the controls.
    std::string PositionLine(size_t index) const {
        const auto [turn, move] = positions.at[index];
        const std::string turns = std::to_string(replay["turns"].size());
        if (turn == 0) return "Turn 0: the start, before turn 1";
        const json& t = replay["turns"][size_t(turn - 1)];
        std::string line = "Turn " + std::to_string(turn) + " of " + turns;
        if (move == 0)
            line += ": the births, before the first move";
        else
            line += ", move " + std::to_string(move) + " of " + std::to_string(t["moves"].size()) + ": " +
                    Who(players.at(t["moves"][size_t(move - 1)]["serial"].get<int>()));
        if (positions.turnEnd[size_t(turn)] == index) line += " (the turn's end)";
        return line;
    }

    // The checks of a position shown: the turn, the position's line and, at a
    // turn's end, both camps' points as the replay recorded them.
    void ExpectShown(json& steps, size_t index, const std::string& after) const {
        const int turn = positions.at[index].first;
        steps.push_back({{"expect", "#turn"}, {"text", std::to_string(turn)}, {"note", after}});
        steps.push_back({{"expect", "#position"}, {"text", PositionLine(index)}, {"note", after}});
        if (positions.turnEnd[size_t(turn)] != index) return;
        const json points = turn == 0 ? json{{"WHITE", 0}, {"BLACK", 0}} : replay["turns"][size_t(turn - 1)]["points"];
        for (const char* camp : {"WHITE", "BLACK"})
            steps.push_back({{"expect", std::string("#score-") + (camp[0] == 'W' ? "white" : "black")},
                             {"text", std::to_string(points[camp].get<int>())},
                             {"note", after}});
    }

    std::string page;
    json replay;
    PositionsRc positions;
    std::map<int, json> players;
};

// Each control and key moves to the position the replay's moves put next,
// one after the other from the start, and the page shows it.
TEST_F(ReplayPageDriven, ButtonsKeysAndTheTurnFieldStepThroughTheReplaysMoves) {
    const size_t last = positions.at.size() - 1;
    const size_t turns = replay["turns"].size();
    ASSERT_GE(turns, 20u);
    const auto end = [&](size_t turn) { return positions.turnEnd[std::min(turn, turns)]; };
    ASSERT_GT(end(4) - end(3), 1u) << "turn 4 has a position before its end";
    const struct {
        json step;
        size_t to;
    } ACTIONS[] = {
        {{{"click", "#next-move"}}, 1},
        {{{"press", "ArrowRight"}}, 2},
        {{{"click", "#prev-move"}}, 1},
        {{{"press", "ArrowLeft"}}, 0},
        {{{"press", "ArrowLeft"}}, 0},
        {{{"click", "#next-turn"}}, end(1)},
        {{{"press", "Shift+ArrowRight"}}, end(2)},
        {{{"press", "PageDown"}}, end(3)},
        {{{"press", "ArrowRight"}}, end(3) + 1},
        {{{"press", "PageUp"}}, end(3)},
        {{{"press", "Shift+ArrowLeft"}}, end(2)},
        {{{"click", "#prev-turn"}}, end(1)},
        {{{"click", "#last"}}, last},
        {{{"click", "#next-move"}}, last},
        {{{"click", "#first"}}, 0},
        {{{"type", "#jump"}, {"text", "17"}, {"replace", true}}, 0}, // only typed
        {{{"click", "#go"}}, end(17)},
        {{{"type", "#jump"}, {"text", "40"}, {"replace", true}}, end(17)},
        {{{"press", "Enter"}}, last},
        {{{"focus", "#slider"}}, last},
        {{{"press", "ArrowLeft"}}, end(turns - 1)},
        {{{"press", "Home"}}, 0},
        {{{"click", "#title"}}, 0}, // the keys go to the page again
        {{{"press", "End"}}, last},
        {{{"press", "Home"}}, 0},
        {{{"goto", FileUrl(page) + "#turn=12"}}, end(12)}, // the address changed on the open page
        {{{"goto", FileUrl(page) + "#turn=4&move=1"}}, end(3) + 1 + (positions.at[end(3) + 1].second == 0)},
    };
    json steps = json::array({{{"goto", FileUrl(page) + "#turn=0"}}});
    ExpectShown(steps, 0, "the start");
    for (const auto& a : ACTIONS) {
        steps.push_back(a.step);
        ExpectShown(steps, a.to, "after " + a.step.dump());
    }
    const BrowserDriver::RunRc run = BrowserDriver::Run({{"steps", steps}});
    EXPECT_TRUE(Passed(run));
    EXPECT_EQ(run.report["steps"], steps.size());
}

// Play runs to the end on its own and stops there; space and the button
// play and pause; + and - choose among the speeds.
TEST_F(ReplayPageDriven, PlayRunsToTheEndAndTheSpeedKeysChooseTheSpeed) {
    const size_t last = positions.at.size() - 1, turns = replay["turns"].size();
    const auto speed = [](const char* value, const std::string& after) {
        return json{{"expect", "#speed"}, {"property", "value"}, {"text", value}, {"note", after}};
    };
    json steps = json::array({
        {{"goto", FileUrl(page) + "#turn=" + std::to_string(turns - 1)}},
        speed("5", "the page opened"),
        {{"press", "+"}},
        speed("10", "+"),
        {{"press", "+"}},
        {{"press", "+"}},
        speed("25", "+ past the fastest"),
        {{"press", "-"}},
        speed("10", "-"),
        {{"press", " "}},
        {{"expect", "#play"}, {"text", "Pause"}, {"note", "space"}},
    });
    ExpectShown(steps, last, "playing on from the last turn's start");
    steps.push_back({{"expect", "#play"}, {"text", "Play"}, {"note", "stopped at the end"}});
    // At the end, play starts again from the start; the button's own space pauses.
    steps.push_back({{"select", "#speed"}, {"value", "1"}});
    steps.push_back({{"click", "#play"}});
    steps.push_back({{"expect", "#play"}, {"text", "Pause"}, {"note", "the button"}});
    steps.push_back({{"press", " "}});
    steps.push_back({{"expect", "#play"}, {"text", "Play"}, {"note", "space on the focused button pauses once"}});
    steps.push_back({{"read", "#turn"}});
    const BrowserDriver::RunRc run = BrowserDriver::Run({{"steps", steps}});
    EXPECT_TRUE(Passed(run));
    EXPECT_EQ(run.report["steps"], steps.size());
    // At a move a second it paused long before the end: it started again from the start.
    const std::string paused = BrowserDriver::ReadAt(run, int(steps.size()));
    EXPECT_LT(std::atoi(paused.c_str()), int(turns) - 1) << paused;
}

// A cell clicked in the arena shows its walls, element and players as the
// replay's state has them, and follows them to the next turn.
TEST_F(ReplayPageDriven, AClickedCellShowsItsPlayersAndFollowsThemThroughTheTurns) {
    const int turn = 12;
    ASSERT_GT(replay["turns"].size(), size_t(turn));
    const json& state = replay["turns"][turn - 1]["state"];
    ASSERT_TRUE(state["owners"].empty() && replay["turns"][turn]["state"]["owners"].empty())
        << "no wall of the cells checked has an owner";
    const auto key = [](const json& pos) { return std::make_pair(pos[0].get<int>(), pos[1].get<int>()); };
    // A cell of players, one of an element alone and an empty one.
    std::vector<std::pair<int, int>> cells = {key(state["players"][0]["pos"])};
    for (const json& e : state["elements"])
        if (std::none_of(state["players"].begin(), state["players"].end(),
                         [&](const json& p) { return key(p["pos"]) == key(e["pos"]); })) {
            cells.push_back(key(e["pos"]));
            break;
        }
    for (int r = 1, found = 0; r <= replay["arena"]["height"].get<int>() && !found; r++)
        for (int c = 2; c < replay["arena"]["width"].get<int>() && !found; c++) {
            const bool taken = std::any_of(state["players"].begin(), state["players"].end(),
                                           [&](const json& p) { return key(p["pos"]) == std::make_pair(r, c); }) ||
                               std::any_of(state["elements"].begin(), state["elements"].end(),
                                           [&](const json& e) { return key(e["pos"]) == std::make_pair(r, c); });
            if (!taken) cells.push_back({r, c}), found = 1;
        }
    ASSERT_EQ(cells.size(), 3u);

    const int height = replay["arena"]["height"].get<int>();
    const json& moves = replay["rules"]["moves"];
    // What the page says of the cell in a state, a line after another.
    const auto described = [&](const json& s, std::pair<int, int> cell) {
        const auto [r, c] = cell;
        std::vector<std::string> lines;
        const bool home = (r == 1 || r == height) && (c == 1 || c == replay["arena"]["width"].get<int>());
        lines.push_back("Cell [" + std::to_string(r) + "," + std::to_string(c) + "]: row " + std::to_string(r) +
                        ", column " + std::to_string(c) +
                        (home ? (r == 1 ? " (WHITE's home)" : " (BLACK's home)") : ""));
        const std::string row = s["walls"][size_t(r - 1)].get<std::string>();
        const int mask = std::stoi(row.substr(size_t(c - 1), 1), nullptr, 16);
        std::string walls;
        const char* const SIDES[] = {"up", "right", "down", "left"}; // bits 1, 2, 4, 8
        for (int bit = 0; bit < 4; bit++)
            if (mask & (1 << bit)) walls += (walls.empty() ? "" : ", ") + std::string(SIDES[bit]);
        lines.push_back("Walls: " + (walls.empty() ? std::string("none") : walls));
        std::string element = "none";
        for (const json& e : s["elements"])
            if (key(e["pos"]) == cell) {
                element = e["el"].get<std::string>();
                std::transform(element.begin(), element.end(), element.begin(), ::tolower);
            }
        lines.push_back("Element: " + element);
        bool anyone = false;
        for (const json& p : s["players"]) {
            if (key(p["pos"]) != cell) continue;
            anyone = true;
            const int apples = p["apples"].get<int>(), wallsLeft = p["walls"].get<int>();
            lines.push_back(Who(p) + ": serial " + std::to_string(p["serial"].get<int>()) + ", carries " +
                            std::to_string(apples) + (apples == 1 ? " apple, " : " apples, ") +
                            std::to_string(wallsLeft) + (wallsLeft == 1 ? " wall" : " walls") + " to put, " +
                            std::to_string(moves[p["kind"].get<std::string>()].get<int>()) + " moves a turn");
        }
        if (!anyone) lines.push_back("No player.");
        return lines;
    };
    const int cell = int(ZOLTGui::CELL_SIZE), top = int(ZOLTGui::ARENA_TOP);
    for (const auto& at : cells) {
        SCOPED_TRACE("the cell [" + std::to_string(at.first) + ", " + std::to_string(at.second) + "]");
        json steps =
            json::array({{{"goto", FileUrl(page) + "#turn=" + std::to_string(turn)}},
                         {{"click", "#arena"},
                          {"at", {(at.second - 1) * cell + cell / 2, top + (at.first - 1) * cell + cell / 2}}}});
        const auto expectCell = [&](const json& s, const std::string& when) {
            for (const std::string& line : described(s, at))
                steps.push_back({{"expect", "#inspect"}, {"contains", line}, {"note", when}});
            steps.push_back({{"read", "#inspect"}, {"property", "childElementCount"}});
        };
        expectCell(state, "turn " + std::to_string(turn));
        const size_t shownAt = steps.size();
        steps.push_back({{"press", "PageDown"}});
        expectCell(replay["turns"][turn]["state"], "turn " + std::to_string(turn + 1));
        const BrowserDriver::RunRc run = BrowserDriver::Run({{"steps", steps}});
        EXPECT_TRUE(Passed(run));
        EXPECT_EQ(BrowserDriver::ReadAt(run, int(shownAt)), std::to_string(described(state, at).size()))
            << "one line each, no other";
        EXPECT_EQ(BrowserDriver::ReadAt(run, int(steps.size())),
                  std::to_string(described(replay["turns"][turn]["state"], at).size()));
    }
}

// Team names and a comment that are markup show as their text: no script
// runs, no element is made, nothing is fetched (the driver fails on any
// console error, dialog or request).
TEST_F(ReplayPageDriven, TeamNamesAndCommentsOfMarkupShowAsTextAndRunNothing) {
    const std::string white = "<script>console.error('ran')</script><img src=x onerror=\"alert('ran')\">";
    const std::string black = "<b>bold</b> & <i onmouseover=alert(1)>";
    const std::string comment = "<img src=y onerror=console.error('ran')><!-- & -->";
    json hostile = replay;
    hostile["teams"]["WHITE"]["name"] = white;
    hostile["teams"]["BLACK"]["name"] = black;
    // The turn's last word: after the last move, whose comment the panel shows.
    json& events = hostile["turns"][1]["moves"].back()["events"];
    if (events.is_null()) events = json::array();
    events.push_back({{"type", "comment"}, {"camp", "BLACK"}, {"text", comment}});
    const std::string hostilePage = TempPath("hostile.html");
    std::string error;
    ASSERT_TRUE(ReplayPage::WritePage(hostilePage, hostile.dump(), error)) << error;
    const json steps = json::array({
        {{"goto", FileUrl(hostilePage) + "#turn=2"}},
        {{"expect", "#name-white"}, {"text", white}},
        {{"expect", "#name-black"}, {"text", black}},
        {{"expect", "#title"}, {"text", white + " against " + black}},
        {{"expect", "title"}, {"text", "ZOLT replay: " + white + " against " + black}},
        {{"expect", "#comment-black"}, {"text", comment}},
        {{"expect", "#log"}, {"contains", "BLACK says: " + comment}},
        {{"read", "#name-white"}, {"property", "childElementCount"}},
        {{"read", "#name-black"}, {"property", "childElementCount"}},
        {{"read", "#comment-black"}, {"property", "childElementCount"}},
    });
    const BrowserDriver::RunRc run = BrowserDriver::Run({{"steps", steps}});
    EXPECT_TRUE(Passed(run));
    for (int read : {8, 9, 10}) EXPECT_EQ(BrowserDriver::ReadAt(run, read), "0") << "step " << read;
    std::remove(hostilePage.c_str());
}

} // namespace
