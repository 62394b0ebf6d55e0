// The throttle's two tables of failures, names and addresses, under one
// mutex. A record holds its failures in a row and the time of the last one;
// its wait is computed from them when asked.
#include "ZOLTWebThrottle.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace ZOLTWebThrottle {

namespace {

struct FailuresRc {
    unsigned failures = 0; // in a row
    ClockRc::time_point last; // the last one
};
using TableAr = std::unordered_map<std::string, FailuresRc>;

} // namespace

struct ThrottleRc {
    SettingsRc settings;
    std::mutex mutex; // over both tables
    TableAr names;
    TableAr addresses;
};

namespace {

std::chrono::milliseconds WaitOf(const SettingsRc& settings, unsigned failures) {
    if (failures == 0) return std::chrono::milliseconds(0);
    std::chrono::milliseconds wait = settings.first;
    for (unsigned i = 1; i < failures && wait < settings.cap; i++) wait *= 2; // doubled until past the cap, no overflow
    return std::min(wait, settings.cap);
}

bool IsForgotten(const SettingsRc& settings, const FailuresRc& record, ClockRc::time_point now) {
    return now - record.last >= settings.forget;
}

std::chrono::milliseconds DelayOf(const SettingsRc& settings, TableAr& table, const std::string& key,
                                  ClockRc::time_point now) {
    const auto found = table.find(key);
    if (found == table.end()) return std::chrono::milliseconds(0);
    if (IsForgotten(settings, found->second, now)) {
        table.erase(found);
        return std::chrono::milliseconds(0);
    }
    const auto until = found->second.last + WaitOf(settings, found->second.failures);
    if (until <= now) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(until - now);
}

// Room for one more record: the forgotten ones go first, then the oldest.
void MakeRoom(const SettingsRc& settings, TableAr& table, ClockRc::time_point now) {
    if (table.size() < settings.records) return;
    for (auto record = table.begin(); record != table.end();) { // erase returns the next: removing while walking
        record = IsForgotten(settings, record->second, now) ? table.erase(record) : std::next(record);
    }
    if (table.size() < settings.records || table.empty()) return;
    table.erase(std::min_element(table.begin(), table.end(),
                                 [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
}

void Fail(const SettingsRc& settings, TableAr& table, const std::string& key, ClockRc::time_point now) {
    auto found = table.find(key);
    if (found != table.end() && IsForgotten(settings, found->second, now)) found->second.failures = 0;
    if (found == table.end()) {
        MakeRoom(settings, table, now);
        found = table.emplace(key, FailuresRc{}).first;
    }
    found->second.failures = std::min(found->second.failures + 1, 64u);
    found->second.last = now;
}

} // namespace

void ThrottleEnd::operator()(ThrottleRc* throttle) const { delete throttle; }

ThrottleAr Make(const SettingsRc& settings) {
    ThrottleAr throttle(new ThrottleRc);
    throttle->settings = settings;
    throttle->settings.records = std::max<size_t>(settings.records, 1);
    return throttle;
}

std::chrono::milliseconds Delay(ThrottleRc& throttle, const std::string& name, const std::string& address,
                                ClockRc::time_point now) {
    std::lock_guard<std::mutex> lock(throttle.mutex);
    return std::max(DelayOf(throttle.settings, throttle.names, name, now),
                    DelayOf(throttle.settings, throttle.addresses, address, now));
}

void Failed(ThrottleRc& throttle, const std::string& name, const std::string& address, ClockRc::time_point now) {
    std::lock_guard<std::mutex> lock(throttle.mutex);
    Fail(throttle.settings, throttle.names, name, now);
    Fail(throttle.settings, throttle.addresses, address, now);
}

void Succeeded(ThrottleRc& throttle, const std::string& name) {
    std::lock_guard<std::mutex> lock(throttle.mutex);
    throttle.names.erase(name);
}

std::string RetryAfter(std::chrono::milliseconds delay) {
    return std::to_string(std::max<long long>((delay.count() + 999) / 1000, 1));
}

} // namespace ZOLTWebThrottle
