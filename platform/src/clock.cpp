#include "platform/clock.hpp"


namespace platform {

std::int64_t SystemClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point SystemClock::steady_now() const {
  return std::chrono::steady_clock::now();
}

std::int64_t FakeClock::now_ms() const {
  std::lock_guard lock(mutex_);
  return wall_ms_;
}

std::chrono::steady_clock::time_point FakeClock::steady_now() const {
  std::lock_guard lock(mutex_);
  return std::chrono::steady_clock::time_point(steady_);
}

void FakeClock::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  wall_ms_ += by.count();
  steady_ += by;
}

void FakeClock::set_now_ms(std::int64_t ms) {
  std::lock_guard lock(mutex_);
  wall_ms_ = ms;
}

namespace {
std::shared_ptr<Clock> installed;
std::mutex installed_mutex;
}  // namespace

Clock& clock() {
  static SystemClock system;
  std::lock_guard lock(installed_mutex);
  return installed ? *installed : system;
}

void set_clock_for_tests(std::shared_ptr<Clock> c) {
  std::lock_guard lock(installed_mutex);
  installed = std::move(c);
}

}  // namespace platform
