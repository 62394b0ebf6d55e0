// ZOLTDeadline: the time limit of one call of a team program, as its waits
// on descriptors count it down.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace ZOLTProtocol {

class Deadline {
  public:
    explicit Deadline(float seconds)
        : limited_(seconds > 0.0f), seconds_(limited_ ? std::min(seconds, 2.0e6f) : 0.0f),
          end_(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(std::min(seconds, 2.0e6f)))) {}
    // Milliseconds left for poll: -1 without a limit, 0 once passed.
    int LeftMs() const {
        if (!limited_) return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
        return int(std::max<int64_t>(0, left.count() + 1));
    }
    bool Limited() const { return limited_; }
    float Seconds() const { return seconds_; }
    // TRUE the first time only: the first wait of a call starts with the
    // whole limit still to go.
    bool FirstWait() {
        const bool first = !waited_;
        waited_ = true;
        return first;
    }

  private:
    bool limited_;
    float seconds_; // 0: no limit
    bool waited_ = false;
    std::chrono::steady_clock::time_point end_;
};

} // namespace ZOLTProtocol
