// Keys on a real terminal (a pseudo-terminal): single keys without Enter and
// without echo, arrow keys as 0 and a scan code, and the terminal's settings
// put back however the program ends, also when none of its code runs at the end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "ChildProcess.h"
#include "Console.h"
#include "Failure.h"
#include "RequiredEnvironment.h"

namespace {

// How the child ends once it has read its keys.
enum EndingEn { NORMAL_END, QUIT_END, FAILURE_END, INTERRUPT_END, UNGUARDED_END, DEFAULT_FAULT_END, KILLED_END };

// Reads keys and prints their codes, one line each, until a 'x'; then ends as told.
void ReadKeysThenEnd(EndingEn ending) {
    Console::KeyPressed(); // the first key read: the terminal is in key mode from here
    Console::WrStr("READY"); // written only by the flush before the wait
    for (;;) {
        const char c = Console::RdKey();
        if (c == 'x') break;
        Console::WrStr("K");
        Console::WrCard(static_cast<unsigned char>(c), 0);
        Console::WrLn();
    }
    switch (ending) {
    case NORMAL_END:
        std::exit(0);
    case QUIT_END:
        Console::Exit(9);
    case FAILURE_END:
        Failure::Raise("a failure ends the game");
    case INTERRUPT_END:
        for (;;) Console::RdKey(); // until Ctrl-C
    case UNGUARDED_END:
        _exit(0); // no atexit handler, no restoring of its own
    case DEFAULT_FAULT_END: {
        // Team code that put back the default action, then faults: no handler of ours runs.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
        _exit(0);
    }
    case KILLED_END:
        raise(SIGKILL);
        _exit(0);
    }
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(TerminalTest, SingleKeysWithoutEnterOrEcho) {
    ChildProcess::PtyChildRc child;
    if (!ChildProcess::PtyStart(child, [] { ReadKeysThenEnd(NORMAL_END); })) ZOLT_SKIP_WITHOUT("no terminal to be had");
    const termios start = child.start;
    ASSERT_TRUE(ChildProcess::PtyWaitFor(child, "READY"));
    const termios keyMode = ChildProcess::PtySettings(child);
    EXPECT_EQ(keyMode.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_FALSE(SameSettings(start, keyMode)); // the check of every end below can tell
    EXPECT_NE(keyMode.c_lflag & ISIG, 0u); // Ctrl-C still interrupts

    ChildProcess::PtySend(child, "a");
    ASSERT_TRUE(ChildProcess::PtyWaitFor(child, "K97\r\n")); // no Enter needed
    ChildProcess::PtySend(child, "\x1b[A");
    ASSERT_TRUE(ChildProcess::PtyWaitFor(child, "K72\r\n"));
    ChildProcess::PtySend(child, "\x1bOD\r");
    ASSERT_TRUE(ChildProcess::PtyWaitFor(child, "K13\r\n"));
    ChildProcess::PtySend(child, "\x1b"); // Escape on its own, after a pause
    ASSERT_TRUE(ChildProcess::PtyWaitFor(child, "K27\r\n"));
    ChildProcess::PtySend(child, "x");
    ChildProcess::PtyFinish(child);
    const termios end = ChildProcess::PtySettings(child);
    ChildProcess::PtyClose(child);

    EXPECT_TRUE(ChildProcess::ExitedWith(child.result, 0));
    // Nothing echoed: the output holds only what the child wrote.
    EXPECT_EQ(ChildProcess::WithoutCR(child.output), "READYK97\nK0\nK72\nK0\nK75\nK13\nK27\n");
    EXPECT_TRUE(SameSettings(start, end));
}

TEST(TerminalTest, SettingsComeBackAtEveryEnd) {
    struct CaseRc {
        const char* name;
        EndingEn ending;
        const char* lastKeys; // what the parent sends to end the child
        bool restored;
    };
    const CaseRc cases[] = {
        {"normal end", NORMAL_END, "x", true},
        {"quit key", QUIT_END, "x", true},
        {"failure", FAILURE_END, "x", true},
        {"Ctrl-C", INTERRUPT_END, "x\x03", true},
        // Ends that run no code of the program's: the keeper process restores.
        {"_exit", UNGUARDED_END, "x", true},
        {"fault with the default action", DEFAULT_FAULT_END, "x", true},
        {"SIGKILL", KILLED_END, "x", true},
    };
    for (const CaseRc& c : cases) {
        ChildProcess::PtyChildRc child;
        const EndingEn ending = c.ending;
        if (!ChildProcess::PtyStart(child, [ending] { ReadKeysThenEnd(ending); }))
            ZOLT_SKIP_WITHOUT("no terminal to be had");
        const termios start = child.start;
        ASSERT_TRUE(ChildProcess::PtyWaitFor(child, "READY")) << c.name;
        ChildProcess::PtySend(child, "a");
        ASSERT_TRUE(ChildProcess::PtyWaitFor(child, "K97\r\n")) << c.name;
        ChildProcess::PtySend(child, c.lastKeys);
        ChildProcess::PtyFinish(child);
        const termios end = ChildProcess::PtySettings(child);
        ChildProcess::PtyClose(child);
        EXPECT_EQ(SameSettings(start, end), c.restored) << c.name;
        switch (c.ending) {
        case NORMAL_END:
        case UNGUARDED_END:
            EXPECT_TRUE(ChildProcess::ExitedWith(child.result, 0)) << c.name;
            break;
        case QUIT_END:
            EXPECT_TRUE(ChildProcess::ExitedWith(child.result, 9)) << c.name;
            break;
        case FAILURE_END:
            EXPECT_TRUE(ChildProcess::ExitedWith(child.result, Failure::FAILURE_EXIT_STATUS)) << c.name;
            EXPECT_NE(child.output.find("a failure ends the game"), std::string::npos);
            break;
        case INTERRUPT_END:
            EXPECT_TRUE(ChildProcess::KilledBy(child.result, SIGINT)) << c.name;
            break;
        case DEFAULT_FAULT_END:
            EXPECT_TRUE(ChildProcess::KilledBy(child.result, SIGSEGV)) << c.name;
            break;
        case KILLED_END:
            EXPECT_TRUE(ChildProcess::KilledBy(child.result, SIGKILL)) << c.name;
            break;
        }
    }
}

} // namespace
