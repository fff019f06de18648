#include "platform/clock.hpp"

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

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

struct FakeClock::ListenerEntry {
  std::recursive_mutex calling;  // held while the listener runs
  bool removed = false;
  std::thread::id caller;  // the thread running the listener, while it runs
  AdvanceFn fn;
};

FakeClock::Listener& FakeClock::Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    reset();
    entry_ = std::move(other.entry_);
  }
  return *this;
}

FakeClock::Listener::~Listener() { reset(); }

void FakeClock::Listener::reset() {
  if (!entry_) return;
  AdvanceFn dropped;
  {
    std::lock_guard lock(entry_->calling);
    entry_->removed = true;
    // What the listener holds goes with its removal, unless the removal comes
    // from inside the call: that call still runs on it.
    if (entry_->caller != std::this_thread::get_id()) dropped = std::move(entry_->fn);
  }
  entry_.reset();
}

FakeClock::Listener FakeClock::on_advance(AdvanceFn fn) {
  auto entry = std::make_shared<ListenerEntry>();
  entry->fn = std::move(fn);
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
  listeners_.push_back(entry);
  return Listener(std::move(entry));
}

void FakeClock::advance(std::chrono::milliseconds by) {
  std::vector<std::shared_ptr<ListenerEntry>> hearing;
  {
    std::lock_guard lock(mutex_);
    wall_ms_ += by.count();
    steady_ += by;
    std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : listeners_) {
      if (auto entry = weak.lock()) hearing.push_back(std::move(entry));
    }
  }
  for (const auto& entry : hearing) {
    std::lock_guard lock(entry->calling);
    if (entry->removed || !entry->fn) continue;
    // A listener that advances the clock hears itself again on this thread;
    // the outer call's caller comes back when the inner one ends.
    struct Calling {
      ListenerEntry& entry;
      std::thread::id outer;
      ~Calling() { entry.caller = outer; }
    } calling{*entry, entry->caller};
    entry->caller = std::this_thread::get_id();
    entry->fn(by);
  }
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

std::uint64_t wall_ms_since_epoch() {
  const auto ms = clock().now_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void set_clock_for_tests(std::shared_ptr<Clock> c) {
  std::lock_guard lock(installed_mutex);
  installed = std::move(c);
}

namespace {
std::atomic<int> fake_sleepers{0};
}  // namespace

void sleep_for(std::chrono::milliseconds time) {
  std::shared_ptr<Clock> held;
  {
    std::lock_guard lock(installed_mutex);
    held = installed;
  }
  auto* fake = dynamic_cast<FakeClock*>(held.get());
  if (!fake) {
    std::this_thread::sleep_for(time);
    return;
  }
  // The clock is held for the wait, so a test that puts another clock in
  // place does not pull this one away under a waiting thread.
  struct Wake {
    std::mutex mutex;
    std::condition_variable moved;
  };
  auto wake = std::make_shared<Wake>();
  auto listener = fake->on_advance([wake](std::chrono::milliseconds) {
    std::lock_guard lock(wake->mutex);
    wake->moved.notify_all();
  });
  const auto until = fake->steady_now() + time;
  ++fake_sleepers;
  {
    std::unique_lock lock(wake->mutex);
    wake->moved.wait(lock, [&] { return fake->steady_now() >= until; });
  }
  --fake_sleepers;
}

int fake_sleepers_for_tests() { return fake_sleepers.load(); }

}  // namespace platform
