#pragma once
// The two clocks Opening Review reads: a monotonic one for its 2-second
// advance and the system clock in UTC for the times it records. Behind an
// interface so tests drive both by hand.

#include <chrono>

#include "json/instant.h"

namespace morvex::training {

using MonotonicTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonotonicTime monotonic_now() const = 0;
  virtual json::Instant utc_now() const = 0;
};

// The real clocks. Stateless; one shared instance serves every caller.
class SystemClock final : public Clock {
 public:
  MonotonicTime monotonic_now() const override { return std::chrono::steady_clock::now(); }
  json::Instant utc_now() const override {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  }
  static const SystemClock& instance();
};

// Both clocks stand still until advanced; for tests.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(json::Instant utc_start = json::Instant{}) : utc_(utc_start) {}
  MonotonicTime monotonic_now() const override { return monotonic_; }
  json::Instant utc_now() const override { return utc_; }
  void advance(std::chrono::nanoseconds step) {
    monotonic_ += step;
    utc_ += step;
  }

 private:
  MonotonicTime monotonic_{};
  json::Instant utc_;
};

}  // namespace morvex::training
