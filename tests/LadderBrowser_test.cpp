// The ladder's pages used as an entrant uses them, in headless Chromium
// through the browser driver: registering, uploading the Python starter kit
// zipped, seeing it qualify, the standings and team pages kept up to date by
// their script, a game's replay, her own team's log and not the other's.
// Screenshots of the pages go into the build tree.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "BrowserDriver.h"
#include "LadderPagesFixture.h"

using namespace LadderPagesFixture;
using BrowserDriver::Passed;
using nlohmann::json;

namespace {

// Drives the ladder's pages with a real browser on top of the fixture that serves them and holds
// their store. The one test goes through three browser runs, with direct writes to the store after
// the first: these stand in for the games that would qualify the version and fill the standings.
// The account, password and game made early on are used by the later runs, so the order of the
// steps matters.
class LadderBrowser : public LadderFixture {
  protected:
    // The browser check comes ahead of the base's set-up, so a machine without a browser skips the
    // test before the ladder is prepared.
    void SetUp() override {
        ZOLT_SKIP_WITHOUT_BROWSER();
        LadderFixture::SetUp();
    }
    // The names are fixed, so a later run writes to the same paths: "submit" gives
    // ladder-submit.png in the build tree.
    std::string Shot(const std::string& name) const {
        return std::string(ZOLT_BINARY_DIR) + "/ladder-" + name + ".png";
    }
};

TEST_F(LadderBrowser, AnEntrantUploadsTheKitAndWatchesHerGames) {
    const std::string kit = folder + "/python-team.zip";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the zip before the browser is asked to upload it.
    std::ofstream(kit, std::ios::binary) << PythonKit();
    // Registering types this twice, and both later runs log in with it, so all three must share
    // the one value.
    const std::string password = "a password of some length";
    // The phone's width: every page must read there.
    const json first = {{"viewport", {{"width", 412}, {"height", 900}}},
                        {"steps",
                         {{{"goto", url() + "/register"}},
                          {{"type", "input[name=name]"}, {"text", "Ada"}},
                          {{"type", "input[name=password]"}, {"text", password}},
                          {{"type", "input[name=again]"}, {"text", password}},
                          {{"click", "#register"}},
                          {{"wait", "#team-file"}},
                          {{"type", "#team-name"}, {"text", "Walkers <b>"}},
                          {{"upload", "#team-file"}, {"file", kit}},
                          {{"click", "#submit"}},
                          {{"expect", "#notice"}, {"text", "Version 1 is in, qualifying."}},
                          {{"expect", "td.status"}, {"text", "qualifying"}},
                          {{"screenshot", Shot("submit")}}}}};
    const BrowserDriver::RunRc run = BrowserDriver::Run(first);
    // Fatal on failure, since everything below needs the account and the version that this run
    // created.
    ASSERT_TRUE(Passed(run));

    // What the games would have done: the version qualified, a game against Bea's team played.
    ZOLTStore::TeamRc team;
    // The lookup uses the name exactly as typed, markup included. The standings must later show
    // the same "<b>" as visible text, which fails if a page lets it through as a tag.
    ASSERT_TRUE(ZOLTStore::FindTeamByName(ladder.store, "Walkers <b>", team));
    std::vector<ZOLTStore::VersionRc> versions;
    ASSERT_TRUE(ZOLTStore::ListVersions(ladder.store, team.id, versions));
    // at(0) throws if the upload left no version, which also makes the plain versions[0] further
    // down valid. The list is not read again after this change, so only the ids in it are used
    // from here on.
    ASSERT_TRUE(ZOLTStore::SetVersionStatus(ladder.store, versions.at(0).id, ZOLTStore::QUALIFIED, "", "2 games won"));
    Entrant("Bea");
    const int64_t other = QualifiedVersion("Bea", "Runners");
    // Ada's version and log go first: her line is expected under /log/white, and Bea's is the one
    // refused under /log/black.
    const int64_t game = FinishedGame(versions[0].id, other, "Ada's own log line", "Bea's own log line");
    const std::string g = url() + "/game/" + std::to_string(game);

    // Logs in anew, then waits for data-updated before reading the sixth column, so that the
    // figure is checked after the script's own refresh. The replay's turn is likewise read only
    // once the viewer is no longer hidden.
    const json second = {{"viewport", {{"width", 412}, {"height", 900}}},
                         {"steps",
                          {{{"goto", url() + "/login"}},
                           {{"type", "input[name=name]"}, {"text", "Ada"}},
                           {{"type", "input[name=password]"}, {"text", password}},
                           {{"click", "#login"}},
                           {{"wait", "#team-file"}},
                           {{"goto", url() + "/"}},
                           {{"expect", "#standings tbody tr:first-child td:nth-child(2)"}, {"text", "Walkers <b>"}},
                           {{"wait", "#standings[data-updated]"}, {"note", "the script polled the standings"}},
                           {{"expect", "#standings tbody tr:first-child td:nth-child(6)"}, {"text", "1"}},
                           {{"screenshot", Shot("standings")}},
                           {{"click", "#standings tbody tr:first-child a"}},
                           {{"wait", "#rating-plot, #versions"}},
                           {{"expect", "#recent tbody"}, {"contains", "Runners v1"}},
                           {{"wait", "#versions[data-updated]"}, {"note", "the script polled the team"}},
                           {{"expect", "#versions tbody a"}, {"text", "v1"}},
                           {{"screenshot", Shot("team")}},
                           {{"goto", g}},
                           {{"wait", "#viewer:not([hidden])"}},
                           {{"expect", "#turn"}, {"text", "0"}},
                           {{"screenshot", Shot("game")}},
                           {{"goto", g + "/log/white"}},
                           {{"expect", "body"}, {"contains", "Ada's own log line"}}}}};
    ASSERT_TRUE(Passed(BrowserDriver::Run(second)));

    // The other camp's log: refused, and the refusal is the one error the page reports.
    const json third = {{"steps",
                         {{{"goto", url() + "/login"}},
                          {{"type", "input[name=name]"}, {"text", "Ada"}},
                          {{"type", "input[name=password]"}, {"text", password}},
                          {{"click", "#login"}},
                          {{"wait", "#team-file"}},
                          {{"goto", g + "/log/black"}},
                          {{"expect", "#refusal"}, {"text", "That log is another entrant's team's."}},
                          {{"read", ""}}}}};
    const BrowserDriver::RunRc refused = BrowserDriver::Run(third);
    // The 403 leaves an error in the report, so the steps' outcome and the list of errors are
    // checked separately here instead of through Passed.
    EXPECT_TRUE(refused.report["failure"].is_null()) << refused.report.dump();
    // Compares the whole array, so a second console error fails the test too. The wording is the
    // browser's own and has to match exactly.
    EXPECT_EQ(refused.report["errors"],
              json::array({"console: Failed to load resource: the server responded with a status of 403 (Forbidden)"}));
    // The read is the eighth step of this run, so a step added before it means changing the
    // number.
    EXPECT_EQ(BrowserDriver::ReadAt(refused, 8).find("Bea's own log line"), std::string::npos);
}

} // namespace
