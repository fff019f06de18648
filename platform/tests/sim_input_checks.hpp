#pragma once

// What the simulated desktop's core tests share: a fake clock for the
// test's life, a sink that keeps what a hook heard, a hook running on its
// own thread as the program runs one, and test names made from a case's
// description.

#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "testkit/case_name.hpp"

namespace sim_core {

using namespace platform::desktop;

using NamedByWhat = testkit::NamedByWhat;

class FakeTime {
 public:
  FakeTime() : clock_(std::make_shared<platform::FakeClock>()) { platform::set_clock_for_tests(clock_); }
  ~FakeTime() { platform::set_clock_for_tests(nullptr); }
  platform::FakeClock& clock() { return *clock_; }
  void advance(std::chrono::milliseconds by) { clock_->advance(by); }

 private:
  std::shared_ptr<platform::FakeClock> clock_;
};

// One thing a hook heard, written so that a test can compare lists of them.
struct Heard {
  enum class Kind { mouse, key, raw, tick };
  Kind kind = Kind::tick;
  MouseKind mouse = MouseKind::other;
  Point point{};
  std::uint32_t time_ms = 0;
  KeyEvent key{};
  RawKind raw = RawKind::other;
  friend bool operator==(const Heard&, const Heard&) = default;
};

inline Heard mouse(MouseKind kind, Point point, std::uint32_t time_ms = 0) {
  return {Heard::Kind::mouse, kind, point, time_ms, {}, {}};
}
inline Heard key(std::uint8_t vk, bool down) { return {Heard::Kind::key, {}, {}, 0, {vk, down}, {}}; }
inline Heard raw(RawKind kind) { return {Heard::Kind::raw, {}, {}, 0, {}, kind}; }
inline Heard tick() { return {}; }

inline std::ostream& operator<<(std::ostream& out, const Heard& h) {
  switch (h.kind) {
    case Heard::Kind::mouse:
      return out << "mouse " << static_cast<int>(h.mouse) << " at (" << h.point.x << ", " << h.point.y << ") "
                 << h.time_ms << " ms";
    case Heard::Kind::key: return out << "key " << int(h.key.vk) << (h.key.down ? " down" : " up");
    case Heard::Kind::raw: return out << "raw " << static_cast<int>(h.raw);
    case Heard::Kind::tick: return out << "tick";
  }
  return out;
}

class RecordingSink final : public InputSink {
 public:
  void on_mouse(const MouseEvent& e) override { keep({Heard::Kind::mouse, e.kind, e.point, e.time_ms, {}, {}}); }
  void on_key(const KeyEvent& e) override { keep({Heard::Kind::key, {}, {}, 0, e, {}}); }
  void on_raw(const RawEvent& e) override { keep({Heard::Kind::raw, {}, {}, 0, {}, e.kind}); }
  void on_tick() override { keep(tick()); }

  // What was heard since the last take.
  std::vector<Heard> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(heard_, {});
  }

 private:
  void keep(Heard h) {
    std::lock_guard lock(mutex_);
    heard_.push_back(h);
  }
  std::mutex mutex_;
  std::vector<Heard> heard_;
};

// A hook opened and run on a thread of its own, as the program's hook
// thread does; the test injects input from its own thread.
class RunningHook {
 public:
  // Hooks hear into `sink` when one is given, else into their own.
  RunningHook(Desktop& desktop, InputHookOptions options, InputSink* sink = nullptr) {
    std::promise<bool> opened;
    auto was_opened = opened.get_future();
    thread_ = std::thread([&desktop, options, sink, this, opened = std::move(opened)]() mutable {
      auto hook = desktop.open_input_hook(options);
      if (!hook) {
        opened.set_value(false);
        return;
      }
      {
        std::lock_guard lock(mutex_);
        hook_ = hook->get();
      }
      opened.set_value(true);
      auto ran = (*hook)->run(sink ? *sink : sink_);
      std::lock_guard lock(mutex_);
      hook_ = nullptr;
      ended_ = true;
      ran_ok_ = ran.ok();
    });
    ok_ = was_opened.get();
  }
  ~RunningHook() { stop(); }

  bool opened() const { return ok_; }
  RecordingSink& sink() { return sink_; }
  std::vector<Heard> take() { return sink_.take(); }
  // Quits the hook (from this thread) and answers whether run() ended well.
  bool stop() {
    {
      std::lock_guard lock(mutex_);
      if (hook_) hook_->quit();
    }
    if (thread_.joinable()) thread_.join();
    return ran_ok_;
  }
  InputHook* hook() {
    std::lock_guard lock(mutex_);
    return hook_;
  }

 private:
  RecordingSink sink_;
  std::mutex mutex_;
  InputHook* hook_ = nullptr;
  bool ok_ = false;
  bool ended_ = false;
  bool ran_ok_ = false;
  std::thread thread_;
};

inline std::unique_ptr<SimDesktop> desktop_of(std::string_view scenario) {
  auto desktop = SimDesktop::from_scenario_text(scenario);
  EXPECT_TRUE(desktop.ok()) << (desktop.ok() ? "" : desktop.error().message);
  return desktop.ok() ? std::move(*desktop) : std::make_unique<SimDesktop>();
}

}  // namespace sim_core
