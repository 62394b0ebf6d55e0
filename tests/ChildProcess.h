// Child processes for the tests of the ways a program ends.
//
// Run() forks, puts a pipe on the child's standard input and output, runs the
// body there and collects what it printed and how it ended. The Pty* calls do
// the same on a pseudo-terminal, step by step: wait for a text, send keys.
// The body never returns into the test framework: it ends with
// Console::Exit(0), and an exception that leaves it ends the child as an
// uncaught exception ends a program (std::terminate).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "Deadlines.h"
#include "Console.h"

namespace ChildProcess {

constexpr int DEFAULT_TIMEOUT_MS = 20000;

struct ResultRc {
    std::string output; // everything the child wrote on standard output
    int status = 0; // as waitpid gives it
    bool timedOut = false; // the child was killed after the timeout
};

inline bool ExitedWith(const ResultRc& result, int code) {
    return !result.timedOut && WIFEXITED(result.status) && WEXITSTATUS(result.status) == code;
}

inline bool KilledBy(const ResultRc& result, int signal) {
    return !result.timedOut && WIFSIGNALED(result.status) && WTERMSIG(result.status) == signal;
}

inline int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] inline void RunBody(const std::function<void()>& body) noexcept {
    body();
    Console::Exit(0);
}

// Reads from fd into output until fd ends (FALSE: the deadline came first)
// or, when `until` is not empty, until output holds it.
inline bool ReadFrom(int fd, std::string& output, int64_t deadline, const std::string& until = "") {
    for (;;) {
        if (!until.empty() && output.find(until) != std::string::npos) return true;
        const int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, int(left)) <= 0) continue;
        char bytes[4096];
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n > 0)
            output.append(bytes, size_t(n));
        else if (n == 0 || errno != EINTR)
            return until.empty();
    }
}

// fd moved to a number above the standard streams' (a test run with standard
// input closed hands out 0 for the next pipe).
inline int HighFd(int fd) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

inline void Prepare() {
    Console::Flush();
    std::fflush(nullptr);
}

// Runs body in a child whose standard input holds `input` (a pipe's worth at
// most; closed after it unless keepInputOpen) and whose standard output is
// collected.
inline ResultRc Run(const std::function<void()>& body, const std::string& input = "", bool keepInputOpen = false,
                    int timeoutMs = DEFAULT_TIMEOUT_MS) {
    int out[2], in[2];
    ResultRc result;
    if (pipe(out) != 0 || pipe(in) != 0) {
        result.timedOut = true;
        return result;
    }
    for (int* fd : {&out[0], &out[1], &in[0], &in[1]}) *fd = HighFd(*fd);
    if (!input.empty()) {
        // Written before the child starts, so that it is there at its first look.
        const ssize_t written = write(in[1], input.data(), input.size());
        (void)written;
    }
    Prepare();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(in[0], STDIN_FILENO);
        close(out[0]);
        close(out[1]);
        close(in[0]);
        close(in[1]);
        Console::ResetConsole();
        RunBody(body);
    }
    close(out[1]);
    close(in[0]);
    if (!keepInputOpen) close(in[1]);
    result.timedOut = !ReadFrom(out[0], result.output, NowMs() + Deadlines::Milliseconds(timeoutMs));
    if (result.timedOut) kill(pid, SIGKILL);
    waitpid(pid, &result.status, 0);
    if (keepInputOpen) close(in[1]);
    close(out[0]);
    return result;
}

// ---- On a pseudo-terminal ----------------------------------------------------

struct PtyChildRc {
    pid_t pid = -1;
    int master = -1; // the terminal's other side: what the child prints, the keys it gets
    termios start{}; // the terminal's settings before the child began
    std::string output; // read so far; lines end in CR LF on a terminal
    ResultRc result;
};

// Starts body in a child whose standard streams are a new terminal; FALSE when
// no terminal can be had.
inline bool PtyStart(PtyChildRc& child, const std::function<void()>& body) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    child.master = HighFd(master);
    slave = HighFd(slave);
    tcgetattr(slave, &child.start);
    const int testErrors = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
    Prepare();
    child.pid = fork();
    if (child.pid == 0) {
        close(child.master);
        if (login_tty(slave) != 0) _exit(127);
        // Standard error stays the test's: a sanitizer's notes do not mix with the output.
        dup2(testErrors, STDERR_FILENO);
        Console::ResetConsole();
        RunBody(body);
    }
    close(slave);
    close(testErrors);
    return child.pid > 0;
}

inline bool PtyWaitFor(PtyChildRc& child, const std::string& text, int timeoutMs = DEFAULT_TIMEOUT_MS) {
    return ReadFrom(child.master, child.output, NowMs() + Deadlines::Milliseconds(timeoutMs), text);
}

inline void PtySend(PtyChildRc& child, const std::string& bytes) {
    const ssize_t written = write(child.master, bytes.data(), bytes.size());
    (void)written;
}

inline termios PtySettings(const PtyChildRc& child) {
    termios settings{};
    tcgetattr(child.master, &settings);
    return settings;
}

// Reads to the child's end and waits for it; the master stays open, so the
// terminal's settings can still be read.
inline void PtyFinish(PtyChildRc& child, int timeoutMs = DEFAULT_TIMEOUT_MS) {
    child.result.timedOut = !ReadFrom(child.master, child.output, NowMs() + Deadlines::Milliseconds(timeoutMs));
    if (child.result.timedOut) kill(child.pid, SIGKILL);
    waitpid(child.pid, &child.result.status, 0);
    child.result.output = child.output;
}

inline void PtyClose(PtyChildRc& child) {
    if (child.master >= 0) close(child.master);
    child.master = -1;
}

// The output without the terminal's CRs.
inline std::string WithoutCR(const std::string& text) {
    std::string plain;
    for (char c : text)
        if (c != '\r') plain += c;
    return plain;
}

} // namespace ChildProcess
