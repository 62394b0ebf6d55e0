// The failure mechanism: guarded calls that turn faults and overlong calls
// into failures, and the ends of a program that a failure or a fault brings.
#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <stdexcept>
#include <string>

#include "ChildProcess.h"
#include "Console.h"
#include "EngineFixture.h"
#include "Failure.h"

// Faults made on purpose: the sanitizers must let them happen.
#define DELIBERATE_FAULT __attribute__((noinline, no_sanitize("undefined", "address")))

namespace {

// The test program is a main program that starts the failure handlers for
// its whole run, before any test: many tests guard calls outside a game.
const bool gHandlersInstalled = (Failure::InstallHandlers(), true);

using EngineFixture::HeaderLine;

int* volatile gNullPointer = nullptr;
volatile int gZero = 0;
volatile int gSeven = 7;
volatile bool gForever = true;

DELIBERATE_FAULT void FollowNull() { *gNullPointer = 1; }

DELIBERATE_FAULT void DivideByZero() {
    volatile int result = gSeven / gZero;
    (void)result;
}

DELIBERATE_FAULT int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    if (gNullPointer != nullptr) return 0; // never: keeps the compiler from calling this endless
    return Recurse(depth + 1) + frame[0];
}
void RecurseWithoutEnd() { Recurse(0); }

void IllegalInstruction() {
#if defined(__x86_64__)
    __builtin_trap();
#else
    raise(SIGILL);
#endif
}

void BusFault() { raise(SIGBUS); }

void LoopForever() {
    while (gForever) {}
}

void SleepForever() {
    const timespec longSleep{3600, 0};
    nanosleep(&longSleep, nullptr);
}

// What a guarded call raised, or "" when it returned.
std::string GuardedFailure(void (*call)(), bool timeLimited, const char* what = "team code") {
    try {
        Failure::Guarded([](void* p) { reinterpret_cast<void (*)()>(p)(); }, reinterpret_cast<void*>(call), timeLimited,
                         what);
    } catch (const Failure::Error& failure) {
        return failure.what();
    }
    return "";
}

// Sets the time limit for one test.
class GuardTest : public ::testing::Test {
  protected:
    void TearDown() override { Failure::gTeamCallTimeLimit = 10.0f; }
};

TEST_F(GuardTest, FaultsBecomeFailuresAgainAndAgain) {
    struct FaultCaseRc {
        void (*fault)();
        const char* description;
    };
    const FaultCaseRc cases[] = {
        {FollowNull, "memory fault (SIGSEGV) in team code: an empty or invalid pointer was followed"},
        {DivideByZero, "arithmetic fault (SIGFPE) in team code: an integer division by zero or an arithmetic overflow"},
        {RecurseWithoutEnd, "stack overflow in team code: a recursion without end, or one too deep"},
        {IllegalInstruction, "illegal instruction (SIGILL) in team code: the code reached an invalid instruction"},
        {BusFault, "memory fault (SIGBUS) in team code: an invalid or misaligned address was used"},
    };
    // Twice each: a guard that got a signal must leave it unblocked.
    for (int round = 0; round < 2; round++)
        for (const FaultCaseRc& c : cases) EXPECT_EQ(GuardedFailure(c.fault, round == 1), c.description);
}

TEST_F(GuardTest, ExceptionsPassUnchanged) {
    Failure::Error raised("own description");
    raised.headerPrinted = true;
    auto raiseError = [&raised] { throw raised; };
    try {
        Failure::Guarded(raiseError, true);
        FAIL() << "no failure";
    } catch (const Failure::Error& failure) {
        EXPECT_STREQ(failure.what(), "own description");
        EXPECT_TRUE(failure.headerPrinted);
    }
    auto raiseOther = [] { throw std::out_of_range("index 11"); };
    EXPECT_THROW(Failure::Guarded(raiseOther, false), std::out_of_range);
    // The guards are gone: a fault now is taken by a new guard.
    EXPECT_EQ(GuardedFailure(FollowNull, false, "later code"),
              "memory fault (SIGSEGV) in later code: an empty or invalid pointer was followed");
}

TEST_F(GuardTest, TimeLimitStopsLoopsAndWaits) {
    Failure::gTeamCallTimeLimit = 0.3f;
    EXPECT_EQ(GuardedFailure(LoopForever, true), "team code did not return within 0.3 seconds");
    EXPECT_EQ(GuardedFailure(SleepForever, true, "the behaviour procedure"),
              "the behaviour procedure did not return within 0.3 seconds");
    // Calls that return in time, many of them, are left alone.
    int calls = 0;
    auto quick = [&calls] { calls++; };
    for (int i = 0; i < 100000; i++) Failure::Guarded(quick, true);
    EXPECT_EQ(calls, 100000);
    // Without a time limit a call may take longer.
    auto slow = [] {
        const timespec wait{0, 600 * 1000 * 1000};
        nanosleep(&wait, nullptr);
    };
    EXPECT_NO_THROW(Failure::Guarded(slow, false));
}

TEST_F(GuardTest, GuardsNest) {
    // A fault goes to the innermost guard; the outer call goes on.
    std::string inner;
    bool outerWentOn = false;
    auto outer = [&] {
        inner = GuardedFailure(FollowNull, false, "inner code");
        outerWentOn = true;
    };
    Failure::Guarded(outer, true, "outer code");
    EXPECT_EQ(inner, "memory fault (SIGSEGV) in inner code: an empty or invalid pointer was followed");
    EXPECT_TRUE(outerWentOn);

    // The time limit goes to the guard that started the clock, through an inner one.
    Failure::gTeamCallTimeLimit = 0.3f;
    auto outerLoop = [] {
        auto innerLoop = [] { LoopForever(); };
        Failure::Guarded(innerLoop, true, "inner code");
    };
    try {
        Failure::Guarded(outerLoop, true, "outer code");
        FAIL() << "no failure";
    } catch (const Failure::Error& failure) {
        EXPECT_STREQ(failure.what(), "outer code did not return within 0.3 seconds");
    }
    EXPECT_EQ(GuardedFailure(DivideByZero, false, "later code"),
              "arithmetic fault (SIGFPE) in later code: an integer division by zero or an arithmetic overflow");
}

// ---- Program ends ------------------------------------------------------------------------

TEST(FailureEndTest, UncaughtFailureEndsWithItsDescription) {
    const std::string header = HeaderLine();
    struct EndCaseRc {
        const char* name;
        void (*body)();
        std::string expected; // after "before "
    };
    const EndCaseRc cases[] = {
        {"failure", [] { Failure::Raise("the description"); }, header + "the description\n"},
        {"reported failure",
         [] {
             Failure::Error failure("reported already");
             failure.headerPrinted = true;
             throw failure;
         },
         "reported already\n"},
        {"other exception", [] { throw std::out_of_range("index 11"); }, header + "index 11\n"},
        {"fault outside any guard", FollowNull,
         header + "memory fault (SIGSEGV) in the program: an empty or invalid pointer was followed\n"},
        {"abort", [] { abort(); }, header + "abort (SIGABRT) in the program: the program was aborted\n"},
        {"abort inside a guard",
         [] {
             auto aborting = [] { abort(); };
             Failure::Guarded(aborting, true);
         },
         header + "abort (SIGABRT) in team code: the program was aborted\n"},
        {"call that shuts out the time-limit signal",
         [] {
             Failure::gTeamCallTimeLimit = 0.2f;
             auto deaf = [] {
                 sigset_t alarm;
                 sigemptyset(&alarm);
                 sigaddset(&alarm, SIGALRM);
                 pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
                 LoopForever();
             };
             Failure::Guarded(deaf, true);
         },
         header + "team code did not return within 0.2 seconds\n"},
    };
    for (const EndCaseRc& c : cases) {
        const ChildProcess::ResultRc result = ChildProcess::Run([&c] {
            Console::WrStr("before "); // still in the buffer
            c.body();
        });
        EXPECT_TRUE(ChildProcess::ExitedWith(result, Failure::FAILURE_EXIT_STATUS)) << c.name;
        EXPECT_EQ(result.output, "before " + c.expected) << c.name;
    }
}

TEST(FailureEndTest, OutputIsFlushedAtEveryEnd) {
    const ChildProcess::ResultRc normal = ChildProcess::Run([] {
        Console::WrStr("unfinished line");
        std::exit(0);
    });
    EXPECT_TRUE(ChildProcess::ExitedWith(normal, 0));
    EXPECT_EQ(normal.output, "unfinished line");

    const ChildProcess::ResultRc quit = ChildProcess::Run([] {
        Console::WrStr("quit");
        Console::Exit(9);
    });
    EXPECT_TRUE(ChildProcess::ExitedWith(quit, 9));
    EXPECT_EQ(quit.output, "quit");

    const ChildProcess::ResultRc interrupted = ChildProcess::Run([] {
        Console::WrStr("interrupted");
        raise(SIGINT);
    });
    EXPECT_TRUE(ChildProcess::KilledBy(interrupted, SIGINT));
    EXPECT_EQ(interrupted.output, "interrupted");
}

TEST(FailureEndTest, CapturedOutputIsShownAtTheEnd) {
    const ChildProcess::ResultRc result = ChildProcess::Run([] {
        Console::SetOutput(Console::TO_CAPTURE);
        Console::WrStr("report of the failure");
        Console::WrLn();
        Failure::Raise("the description");
    });
    EXPECT_TRUE(ChildProcess::ExitedWith(result, Failure::FAILURE_EXIT_STATUS));
    EXPECT_EQ(result.output, "report of the failure\n" + HeaderLine() + "the description\n");
}

} // namespace
