// ZOLTWebThrottle: failed logins slowed down, per account name and per
// client address, each on its own record. After a key's n-th failure in a
// row it must wait first * 2^(n-1), at most the cap; a key that has not
// failed for the forget time is forgotten. A login succeeding forgets its
// name's record, not its address's: a client that holds one account of its
// own cannot wipe its address's record by logging into it between guesses.
//
// The caller is told the time still to wait and answers 429 with a
// Retry-After for it, without trying the password: waiting in the handler
// would hold a thread of the server's pool, and a burst of guesses would
// then stall every page. The tables are bounded: when one is full, the
// forgotten records go first, then the one that failed longest ago.
// Thread-safe: one mutex a throttle.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace ZOLTWebThrottle {

using ClockRc = std::chrono::steady_clock;

struct SettingsRc {
    std::chrono::milliseconds first{1000}; // the wait after a key's first failure
    std::chrono::milliseconds cap{std::chrono::minutes(5)}; // the longest wait
    std::chrono::milliseconds forget{std::chrono::minutes(30)}; // a key's record after its last failure
    size_t records = 100000; // per table, names and addresses
};

struct ThrottleRc;
struct ThrottleEnd {
    void operator()(ThrottleRc* throttle) const;
};
using ThrottleAr = std::unique_ptr<ThrottleRc, ThrottleEnd>;

// ZOLTWebThrottle.cpp
ThrottleAr Make(const SettingsRc& settings);
// How long the name and the address must still wait before a try is taken:
// zero when they may try now.
std::chrono::milliseconds Delay(ThrottleRc& throttle, const std::string& name, const std::string& address,
                                ClockRc::time_point now);
void Failed(ThrottleRc& throttle, const std::string& name, const std::string& address, ClockRc::time_point now);
void Succeeded(ThrottleRc& throttle, const std::string& name);
// The Retry-After value of a delay: whole seconds, rounded up.
std::string RetryAfter(std::chrono::milliseconds delay);

} // namespace ZOLTWebThrottle
