#pragma once

// Time comes in through this seam so that tests can move it forward.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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

  // Hears every advance: called on the advancing thread after the clock
  // moved and outside the clock's lock, so it may read the clock (or
  // advance it again, and then hears that advance too). Dropping the
  // listener removes it and lets go of what it holds; a removal from another
  // thread waits for a call under way, one from inside the call does not.
  struct ListenerEntry;
  class [[nodiscard]] Listener {
   public:
    Listener() = default;
    explicit Listener(std::shared_ptr<ListenerEntry> entry) : entry_(std::move(entry)) {}
    Listener(Listener&&) noexcept = default;
    Listener& operator=(Listener&& other) noexcept;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();
    void reset();

   private:
    std::shared_ptr<ListenerEntry> entry_;
  };
  using AdvanceFn = std::function<void(std::chrono::milliseconds by)>;
  Listener on_advance(AdvanceFn fn);

 private:
  mutable std::mutex mutex_;
  std::int64_t wall_ms_;
  std::chrono::steady_clock::duration steady_{};
  std::vector<std::weak_ptr<ListenerEntry>> listeners_;
};

// The process's clock: the system clock unless a test installed another.
Clock& clock();
// The process clock's wall time as milliseconds since the Unix epoch, a
// clock set before 1970 read as the epoch itself.
std::uint64_t wall_ms_since_epoch();
// Installs `c` for the process (tests); nullptr goes back to the system clock.
void set_clock_for_tests(std::shared_ptr<Clock> c);

// Waits `time` on the process's clock: in real time on the system clock;
// on a fake clock until the clock has been moved on by `time` (however many
// advances that takes), never in real time.
void sleep_for(std::chrono::milliseconds time);
// Tests: how many threads are waiting in `sleep_for` on a fake clock now.
int fake_sleepers_for_tests();

}  // namespace platform
