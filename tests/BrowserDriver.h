// Pages driven in a real browser: a scenario of steps (goto, click, type,
// press, wait, expect, read, screenshot; tests/browser/drive.js lists them)
// run by the Node.js driver in headless Chromium, and its report read back.
// A test calls ZOLT_SKIP_WITHOUT_BROWSER() first: without chromium, node or
// the driver's packages (tools/setup.sh installs them) it skips, or fails
// under ZOLT_REQUIRE_ENVIRONMENT=1.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Deadlines.h"
#include "ProgramRun.h"
#include "RequiredEnvironment.h"

namespace BrowserDriver {

// A step's limit where the scenario gives none, on an unloaded machine.
constexpr int STEP_MILLISECONDS = 10000;
// The whole run's, browser start included.
constexpr uint32_t RUN_SECONDS = 120;

inline std::string Folder() { return std::string(ZOLT_SOURCE_DIR) + "/tests/browser"; }

// The word in single quotes for the shell, whatever it holds.
inline std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What the driver lacks on this machine, or "" when it can run.
inline std::string Missing() {
    const char* chromium = std::getenv("ZOLT_CHROMIUM");
    struct stat info;
    if (chromium != nullptr ? stat(chromium, &info) != 0 : std::system("command -v chromium >/dev/null 2>&1") != 0)
        return "chromium is not installed (tools/setup.sh installs it): the page was not driven";
    if (std::system("command -v node >/dev/null 2>&1") != 0) return "Node.js is not installed: the page was not driven";
    if (stat((Folder() + "/node_modules/puppeteer-core/package.json").c_str(), &info) != 0)
        return "the driver's packages are not installed (tools/setup.sh runs npm ci in tests/browser)";
    return "";
}

// The file: address of a local file, its path percent-encoded where it
// holds more than letters, digits and -._~/.
inline std::string FileUrl(const std::string& path) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            url += char(c);
        } else {
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 15];
        }
    }
    return url;
}

struct RunRc {
    bool ok = false; // every step passed and the page reported no error
    nlohmann::json report; // the driver's line: steps, reads, failure, errors, launchMs, ms
    std::string err; // what the driver wrote to standard error
};

// The scenario with its limits as Deadlines scales them.
inline nlohmann::json Scaled(nlohmann::json scenario) {
    scenario["timeout"] = Deadlines::Milliseconds(scenario.value("timeout", STEP_MILLISECONDS));
    for (nlohmann::json& step : scenario["steps"])
        if (step.contains("timeout")) step["timeout"] = Deadlines::Milliseconds(step["timeout"].get<int>());
    return scenario;
}

// The report of a run that never reached the driver's own, in its form.
inline nlohmann::json NoReport(const std::string& what) {
    return {{"ok", false},
            {"steps", 0},
            {"reads", nlohmann::json::array()},
            {"failure", {{"step", 0}, {"what", what}}},
            {"errors", nlohmann::json::array()}};
}

inline RunRc Run(const nlohmann::json& scenario) {
    using ProgramRun::TempPath;
    const std::string in = TempPath("scenario.json"), out = TempPath("driver-out.txt"),
                      err = TempPath("driver-err.txt");
    {
        std::FILE* file = std::fopen(in.c_str(), "w");
        if (file == nullptr) return RunRc{false, NoReport("cannot write " + in), ""};
        const std::string text = Scaled(scenario).dump();
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    // Past its deadline the driver is told to stop (it takes its browser
    // with it), and killed five seconds later.
    const std::string command = "timeout -k 5 " + std::to_string(Deadlines::Seconds(RUN_SECONDS)) + " node " +
                                Quoted(Folder() + "/drive.js") + " <" + Quoted(in) + " >" + Quoted(out) + " 2>" +
                                Quoted(err);
    const int status = std::system(command.c_str());
    RunRc run;
    run.err = ProgramRun::Slurp(err);
    const std::string text = ProgramRun::Slurp(out);
    const size_t start = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    const std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
    run.report = nlohmann::json::parse(line, nullptr, false);
    if (!run.report.is_object()) run.report = NoReport("the driver printed no report: " + text);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.report.value("ok", false);
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

// Passed, or the failing step and what it saw, the page's errors and the
// driver's own output.
inline ::testing::AssertionResult Passed(const RunRc& run) {
    if (run.ok) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    const nlohmann::json& f = run.report.value("failure", nlohmann::json());
    if (f.is_object()) failure << "step " << f.value("step", 0) << " failed: " << f.value("what", std::string());
    for (const nlohmann::json& e : run.report.value("errors", nlohmann::json::array()))
        failure << "\n  page error: " << e.get<std::string>();
    if (!run.err.empty()) failure << "\n  driver: " << run.err;
    return failure;
}

// The text that the scenario's step (from 1) read.
inline std::string ReadAt(const RunRc& run, int step) {
    for (const nlohmann::json& read : run.report.value("reads", nlohmann::json::array()))
        if (read.value("step", 0) == step) return read["text"].is_string() ? read["text"].get<std::string>() : "";
    return "(step " + std::to_string(step) + " read nothing)";
}

} // namespace BrowserDriver

// Ends the test where the driver cannot run: a skip, or a failure where the
// machine must provide it.
#define ZOLT_SKIP_WITHOUT_BROWSER()                                                                                    \
    do {                                                                                                               \
        const std::string missing = BrowserDriver::Missing();                                                          \
        if (!missing.empty()) ZOLT_SKIP_WITHOUT(missing);                                                              \
    } while (false)
