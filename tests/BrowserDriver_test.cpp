// The browser driver of the page tests (tests/browser/drive.js through
// BrowserDriver.h), on small pages of its own: its steps act as a person
// would, and a page that reports an error, loads anything but itself, or
// shows other than the scenario expects fails with the step and what it saw.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>

#include "BrowserDriver.h"
#include "ProgramRun.h"

namespace {

using BrowserDriver::FileUrl;
using BrowserDriver::Passed;
using BrowserDriver::ReadAt;
using ProgramRun::Slurp;
using ProgramRun::TempPath;

// The body goes into a fixed shell with a charset and a title, and the path of the written page
// comes back. The caller removes the file when its run is over.
std::string WritePage(const std::string& name, const std::string& body) {
    const std::string path = TempPath(name);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the browser can be sent to the path.
    std::ofstream(path) << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>fixture</title></head><body>"
                        << body << "</body></html>";
    return path;
}

class BrowserDriverRun : public ::testing::Test {
  protected:
    // Runs before each test of this class. Ending here keeps the test's body from starting a
    // driver that cannot run.
    void SetUp() override { ZOLT_SKIP_WITHOUT_BROWSER(); }
};

// A form that echoes what is typed, and the keys with their modifiers.
TEST_F(BrowserDriverRun, StepsTypeClickPressAndReadAsAPersonWould) {
    // The page notes a key only when its target is the body, so what is typed into the input stays
    // out of #keys, and a bare Shift is left out too. The text of #late comes after 300 ms, so the
    // scenario has to wait for it.
    const std::string page = WritePage("form.html", R"(
<input id="name"> <button id="send">Send</button> <select id="pick"><option>a</option><option>b</option></select>
<p id="echo"></p><p id="keys"></p><p id="late"></p><canvas id="pad" width="100" height="50"></canvas><p id="at"></p>
<script>
  const $ = (id) => document.getElementById(id);
  $("send").onclick = () => { $("echo").textContent = "hello " + $("name").value; };
  $("pick").onchange = () => { $("echo").textContent = "picked " + $("pick").value; };
  document.addEventListener("keydown", (e) => {
    if (e.target === document.body && e.key !== "Shift") $("keys").textContent += (e.shiftKey ? "Shift+" : "") + e.key + " ";
  });
  $("pad").onclick = (e) => { const r = $("pad").getBoundingClientRect(); $("at").textContent = (e.clientX - r.left) + "," + (e.clientY - r.top); };
  setTimeout(() => { $("late").textContent = "arrived"; }, 300);
</script>)");
    const std::string shot = TempPath("form.png");
    // Steps count from 1 with the goto as step 1, so the reads checked below are steps 7, 8 and
    // 20; a step put in before them shifts those numbers. The click on #echo before the key
    // presses takes the focus off the select, or the page would not note the keys.
    const nlohmann::json scenario = {{"steps",
                                      {{{"goto", FileUrl(page)}},
                                       {{"type", "#name"}, {"text", "world"}},
                                       {{"click", "#send"}},
                                       {{"expect", "#echo"}, {"text", "hello world"}},
                                       {{"type", "#name"}, {"text", "there"}, {"replace", true}},
                                       {{"click", "#send"}},
                                       {{"read", "#echo"}},
                                       {{"read", "#name"}, {"property", "value"}},
                                       {{"select", "#pick"}, {"value", "b"}},
                                       {{"expect", "#echo"}, {"text", "picked b"}},
                                       {{"click", "#echo"}},
                                       {{"press", "ArrowRight"}},
                                       {{"press", "Shift+ArrowLeft"}},
                                       {{"press", "+"}},
                                       {{"expect", "#keys"}, {"text", "ArrowRight Shift+ArrowLeft + "}},
                                       {{"click", "#pad"}, {"at", {30, 20}}},
                                       {{"expect", "#at"}, {"text", "30,20"}},
                                       {{"waitText", "arrived"}},
                                       {{"expect", "#late"}, {"contains", "arr"}},
                                       {{"read", ""}},
                                       {{"screenshot", shot}}}}};
    const BrowserDriver::RunRc run = BrowserDriver::Run(scenario);
    ASSERT_TRUE(Passed(run));
    // The driver's count includes the goto, as does the size of the list: 21 on both sides.
    EXPECT_EQ(run.report["steps"], scenario["steps"].size());
    // The second type step replaces the text: had "world" stayed in the input, the greeting would
    // still hold it.
    EXPECT_EQ(ReadAt(run, 7), "hello there");
    EXPECT_EQ(ReadAt(run, 8), "there");
    // Step 20 names no element and reads the text of the page, which by then holds the echo of the
    // select.
    EXPECT_NE(ReadAt(run, 20).find("picked b"), std::string::npos) << ReadAt(run, 20);
    // The eight bytes with which every PNG file begins, so the screenshot is a real image and not
    // merely a file that exists.
    EXPECT_EQ(Slurp(shot).substr(0, 8), "\x89PNG\r\n\x1a\n");
    std::remove(page.c_str());
    std::remove(shot.c_str());
}

// Each page fails its scenario: the failing step named with what it saw, or
// the page's own error reported, though every step passed.
TEST_F(BrowserDriverRun, FailsWithTheStepAndWhatItSawOrThePagesError) {
    // The short timeouts are for steps that are bound to fail: without them each would wait for
    // the default limit of a step.
    const struct {
        const char* what;
        const char* body;
        nlohmann::json steps; // after the goto, which is step 1
        int failedStep; // 0: every step passed
        const char* said; // in the failure, or among the errors
    } CASES[] = {
        {"a text other than expected",
         "<p id=\"n\">0</p>",
         {{{"expect", "#n"}, {"text", "1"}, {"timeout", 300}}},
         2,
         "the text \"1\" expected of #n, saw \"0\""},
        {"no such element", "<p>x</p>", {{{"click", "#none"}, {"timeout", 300}}}, 2, "no element #none"},
        {"a hidden element",
         "<p id=\"h\" hidden>x</p>",
         {{{"wait", "#h"}, {"timeout", 300}}},
         2,
         "the element #h is not shown"},
        {"a text that never comes",
         "<p>here</p>",
         {{{"waitText", "there"}, {"timeout", 300}}},
         2,
         "no text \"there\" in the page, which reads \"here\""},
        {"a step the driver does not know", "<p>x</p>", {{{"fly", "#x"}}}, 2, "no such step"},
        {"a console error",
         "<script>console.error('broken here')</script>",
         {{{"read", ""}}},
         0,
         "console: broken here"},
        {"an uncaught exception", "<script>null.field = 1;</script>", {}, 0, "uncaught: "},
        {"a dialog", "<script>alert('hi')</script>", {}, 0, "dialog (alert): hi"},
        {"a request elsewhere",
         "<img src=\"http://127.0.0.1:9/x.png\">",
         {},
         0,
         "refused request: http://127.0.0.1:9/x.png"},
        {"a file beside the page", "<img src=\"beside.png\">", {}, 0, "beside.png"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        const std::string page = WritePage("failing.html", c.body);
        // The goto comes first, so a case's own first step is step 2, the number that the failing
        // cases expect. A case with no steps of its own only loads its page.
        nlohmann::json steps = nlohmann::json::array({{{"goto", FileUrl(page)}}});
        for (const nlohmann::json& step : c.steps) steps.push_back(step);
        const BrowserDriver::RunRc run = BrowserDriver::Run({{"steps", steps}});
        EXPECT_FALSE(run.ok);
        // A run without a report of the driver's own gets a failure object with step 0. It
        // therefore passes as neither kind of case: it is not null, and its step is not 2.
        const nlohmann::json& failure = run.report["failure"];
        if (c.failedStep == 0) {
            EXPECT_TRUE(failure.is_null()) << failure;
            EXPECT_EQ(run.report["steps"], steps.size());
            // The whole list is searched as JSON text, so the error may stand at any place in it.
            // A text with double quotes would not be found here, as the dump escapes them.
            EXPECT_NE(run.report["errors"].dump().find(c.said), std::string::npos) << run.report["errors"];
        } else {
            // Stops the test at once, since the lines below look up keys that only an object has.
            ASSERT_TRUE(failure.is_object()) << run.report;
            EXPECT_EQ(failure["step"], c.failedStep);
            EXPECT_NE(failure["what"].get<std::string>().find(c.said), std::string::npos) << failure["what"];
        }
        std::remove(page.c_str());
    }
}

// Needs no browser, so it stands outside the fixture and runs on machines where the other tests
// skip.
TEST(BrowserDriver, FileAddressesArePercentEncoded) {
    // Unencoded, # would start a fragment and ? a query, and the path would end there. For ?, byte
    // 0x3F, the high half gives 3 and the low half 15, so %3F; the slashes stay.
    EXPECT_EQ(FileUrl("/tmp/a b/#x?.html"), "file:///tmp/a%20b/%23x%3F.html");
    EXPECT_EQ(FileUrl("/tmp/plain-name_1.html"), "file:///tmp/plain-name_1.html");
}

} // namespace
