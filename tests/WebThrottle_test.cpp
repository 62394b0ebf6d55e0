// The throttle of failed logins on a clock of the test's own: the delays
// doubling up to the cap, per name and per address, forgotten after a time
// or (for the name) a success, the bounded tables, and many threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ZOLTWebThrottle.h"

using namespace ZOLTWebThrottle;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

SettingsRc Settings() {
    SettingsRc settings;
    settings.first = seconds(1);
    settings.cap = seconds(8);
    settings.forget = std::chrono::minutes(10);
    return settings;
}

const ClockRc::time_point T0 = ClockRc::time_point() + std::chrono::hours(1);

TEST(WebThrottle, EachFailureInARowDoublesTheWaitUpToTheCap) {
    ThrottleAr throttle = Make(Settings());
    EXPECT_EQ(Delay(*throttle, "ann", "10.0.0.1", T0), milliseconds(0));
    const milliseconds waits[] = {seconds(1), seconds(2), seconds(4), seconds(8), seconds(8), seconds(8)};
    for (const milliseconds wait : waits) {
        Failed(*throttle, "ann", "10.0.0.1", T0);
        EXPECT_EQ(Delay(*throttle, "ann", "10.0.0.1", T0), wait);
    }
    // The wait runs from the last failure, and then a try is taken.
    EXPECT_EQ(Delay(*throttle, "ann", "10.0.0.1", T0 + seconds(3)), seconds(5));
    EXPECT_EQ(Delay(*throttle, "ann", "10.0.0.1", T0 + seconds(8)), milliseconds(0));
    EXPECT_EQ(RetryAfter(milliseconds(1)), "1");
    EXPECT_EQ(RetryAfter(milliseconds(4001)), "5");
}

TEST(WebThrottle, TheNameAndTheAddressAreSlowedEachOnItsOwn) {
    ThrottleAr throttle = Make(Settings());
    for (int i = 0; i < 3; i++) Failed(*throttle, "ann", "10.0.0.1", T0);
    struct CaseRc {
        const char* name;
        const char* address;
        milliseconds delay;
    };
    const CaseRc cases[] = {
        {"ann", "10.0.0.1", seconds(4)},
        {"ann", "10.0.0.2", seconds(4)}, // the name from elsewhere: guesses spread over addresses
        {"bob", "10.0.0.1", seconds(4)}, // another name from here: names tried one after another
        {"bob", "10.0.0.2", seconds(0)},
    };
    for (const CaseRc& c : cases) EXPECT_EQ(Delay(*throttle, c.name, c.address, T0), c.delay) << c.name << c.address;
}

TEST(WebThrottle, ASuccessForgetsTheNameAndTimeForgetsBoth) {
    ThrottleAr throttle = Make(Settings());
    for (int i = 0; i < 3; i++) Failed(*throttle, "ann", "10.0.0.1", T0);
    Succeeded(*throttle, "ann");
    EXPECT_EQ(Delay(*throttle, "ann", "10.0.0.2", T0), milliseconds(0));
    EXPECT_EQ(Delay(*throttle, "bob", "10.0.0.1", T0), seconds(4)); // the address is still slowed
    Failed(*throttle, "ann", "10.0.0.2", T0);
    EXPECT_EQ(Delay(*throttle, "ann", "10.0.0.2", T0), seconds(1)); // counted from the start again

    const ClockRc::time_point later = T0 + std::chrono::minutes(10);
    EXPECT_EQ(Delay(*throttle, "bob", "10.0.0.1", later), milliseconds(0));
    Failed(*throttle, "cid", "10.0.0.1", later);
    EXPECT_EQ(Delay(*throttle, "cid", "10.0.0.9", later), seconds(1));
    EXPECT_EQ(Delay(*throttle, "zed", "10.0.0.1", later), seconds(1)); // the address's old failures forgotten
}

TEST(WebThrottle, AFullTableGivesUpTheRecordThatFailedLongestAgo) {
    SettingsRc settings = Settings();
    settings.records = 2;
    ThrottleAr throttle = Make(settings);
    Failed(*throttle, "a", "1", T0);
    Failed(*throttle, "b", "2", T0 + milliseconds(10));
    Failed(*throttle, "b", "2", T0 + milliseconds(20));
    Failed(*throttle, "c", "3", T0 + milliseconds(30));
    const ClockRc::time_point now = T0 + milliseconds(30);
    EXPECT_EQ(Delay(*throttle, "a", "1", now), milliseconds(0));
    EXPECT_EQ(Delay(*throttle, "b", "2", now), seconds(2) - milliseconds(10));
    EXPECT_EQ(Delay(*throttle, "c", "3", now), seconds(1));
}

TEST(WebThrottle, FailuresFromManyThreadsAreAllCounted) {
    SettingsRc settings;
    settings.first = milliseconds(1);
    settings.cap = std::chrono::hours(1);
    ThrottleAr throttle = Make(settings);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&throttle, t] {
            for (int i = 0; i < 2; i++) {
                Failed(*throttle, "ann", "10.0.0." + std::to_string(t), T0);
                Delay(*throttle, "ann", "10.0.0." + std::to_string(t), T0);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(Delay(*throttle, "ann", "nowhere", T0), milliseconds(1 << 15)); // 16 failures in a row
    EXPECT_EQ(Delay(*throttle, "nobody", "10.0.0.3", T0), milliseconds(2));
}

} // namespace
