// Running the built programs (ZOLT, zolt-match) from a test: the exit status,
// standard output and standard error of one run, standard input /dev/null.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace ProgramRun {

struct RunRc {
    int status; // the exit status, -1 when the program did not exit
    std::string out, err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file name of this test process's own: ctest runs tests in parallel.
inline std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "zolt_run_" + std::to_string(getpid()) + "_" + name;
}

// Runs a program of the build folder with the arguments (a shell word list).
inline RunRc RunProgram(const std::string& program, const std::string& args) {
    const std::string out = TempPath("out.txt"), err = TempPath("err.txt");
    const std::string command =
        std::string(ZOLT_BINARY_DIR) + "/" + program + " " + args + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    RunRc run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

// A golden transcript's game as ZOLT prints it: the key wait at the end shows too.
inline std::string GoldenGame(const char* name) {
    return Slurp(std::string(ZOLT_SOURCE_DIR) + "/tests/golden/" + name + ".txt") + "Any key to finish game\n";
}

// Runs zolt-match with the arguments.
inline RunRc RunMatch(const std::string& args) { return RunProgram("zolt-match", args); }

// A team module built for the tests (tests/modules).
inline std::string Module(const std::string& name) {
    return std::string(ZOLT_BINARY_DIR) + "/tests/modules/" + name + ".so";
}

inline size_t LineCount(const std::string& text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

} // namespace ProgramRun
