#pragma once

// Time comes in through this seam so that tests can move it forward.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time, milliseconds since the Unix epoch.
  virtual std::int64_t now_ms() const = 0;
  // Monotonic time for intervals.
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
};

// A clock that moves only when told.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t start_ms = 1'765'000'000'000) : wall_ms_(start_ms) {}
  std::int64_t now_ms() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  void advance(std::chrono::milliseconds by);
  void set_now_ms(std::int64_t ms);

 private:
  mutable std::mutex mutex_;
  std::int64_t wall_ms_;
  std::chrono::steady_clock::duration steady_{};
};

// The process's clock: the system clock unless a test installed another.
Clock& clock();
// Installs `c` for the process (tests); nullptr goes back to the system clock.
void set_clock_for_tests(std::shared_ptr<Clock> c);

}  // namespace platform
