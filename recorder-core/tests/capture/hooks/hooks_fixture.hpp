#pragma once

// What the hook tests share: a simulated desktop on a fake clock, a
// headless shell, a session and window owner that record what they are
// asked, and an intake that records every note.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/runs_service.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/program/windows_service.hpp"
#include "recorder/steps/capture/hooks/click_hook.hpp"
#include "recorder/steps/capture/hooks/typing.hpp"
#include "recorder/steps/intake.hpp"
#include "recorder/system/capture_exclusion.hpp"
#include "system/sim_scenario.hpp"
#include "testkit/testkit.hpp"

namespace hooks_test {

using recorder::dispatch::AppHandle;

class Seen {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t size() const { return lines().size(); }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline std::string app_text(const std::optional<std::uint32_t>& app) { return app ? std::to_string(*app) : "?"; }
inline std::string point_text(const recorder::records::Point& p) {
  auto number = [](double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  };
  return number(p.x) + "," + number(p.y);
}

struct FakeIntake final : recorder::steps::CaptureIntake {
  Seen seen;
  std::mutex mutex;
  std::vector<recorder::steps::ClickJob> jobs;
  bool accept = true;
  std::atomic<bool> stuck{false};

  // Presses as the hook's thread told them (point and time), and each
  // click's press time.
  std::vector<std::pair<std::string, std::uint32_t>> presses;
  std::vector<std::optional<std::uint32_t>> click_times;
  void press_heard(AppHandle, recorder::records::Point p, std::uint32_t at) override {
    std::lock_guard lock(mutex);
    presses.emplace_back(point_text(p), at);
  }
  void queue_click(AppHandle, const recorder::steps::ClickIntake& c) override {
    {
      std::lock_guard lock(mutex);
      click_times.push_back(c.pressed_at);
    }
    seen.add(std::string(c.right ? "right" : "left") + " " + std::to_string(c.count) + " at " + point_text(c.point) +
             " app " + app_text(c.app) + (c.held.control ? " ctrl" : ""));
  }
  void note_button_release(AppHandle, recorder::records::Point p) override { seen.add("release at " + point_text(p)); }
  void queue_key_chord(AppHandle, const recorder::steps::ChordIntake& c) override {
    seen.add("chord " + c.key + " app " + app_text(c.app));
  }
  void queue_key_record(AppHandle, recorder::steps::TypingRecord r) override {
    seen.add("typing " + std::to_string(r.field.started_at.value_or(0)));
  }
  bool offer_capture_job(recorder::steps::ClickJob job) override {
    std::lock_guard lock(mutex);
    if (!accept) return false;
    jobs.push_back(std::move(job));
    return true;
  }
  void run_typing_watcher(AppHandle, std::shared_ptr<const std::atomic<bool>> stop,
                          std::shared_ptr<const std::atomic<bool>> discard) override {
    seen.add("watcher started");
    while (!stop->load() || stuck.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // As the real watcher does at its end: the last typing is handed over
    // unless it is to be dropped.
    std::optional<recorder::steps::TypingRecord> last;
    {
      std::lock_guard lock(recorder::steps::typing_lock());
      last = recorder::capture::hooks::take_typing_and_reset(recorder::steps::typing_state());
    }
    if (last && !discard->load()) seen.add("last typing handed over");
    seen.add("watcher ended");
  }
};

struct FakeSession final : recorder::session::Service {
  Seen seen;
  std::atomic<bool> running{true};
  void count_dropped_click(AppHandle, recorder::manifest::DropReason reason, std::uint64_t count) override {
    if (!running) return;
    seen.add("dropped " + std::string(recorder::manifest::name_of(reason)) + " " + std::to_string(count));
  }
  void end_recording_for_reason(AppHandle, recorder::manifest::EndReason reason) override {
    seen.add("end " + std::string(recorder::manifest::name_of(reason)));
  }
  bool capture_running() const override { return running; }
  bool is_registered_chord(const recorder::records::Held& held, std::string_view key) const override {
    return held.control && held.shift && key == "R";
  }
  void open_setup_window(AppHandle) override { seen.add("open_setup_window"); }
};

struct FakeWindows final : recorder::windows::Service {
  Seen seen;
  void show_home_when_ready(AppHandle, std::uint8_t hold) override {
    seen.add("show_home_when_ready " + std::to_string(hold));
  }
  void raise_window(AppHandle, const std::string& label) override { seen.add("raise_window " + label); }
  void dismiss_pane_card(AppHandle) override { seen.add("dismiss_pane_card"); }
};

struct FakeRuns final : recorder::runs::Service {
  Seen seen;
  void close_run_screenshot(AppHandle) override { seen.add("close_run_screenshot"); }
};

inline constexpr const char* kScenario = R"({
  "ownProcess": 900,
  "displays": [{"id": "L", "bounds": [0, 0, 1920, 1080], "scale": 1},
               {"id": "R", "bounds": [1920, 0, 1920, 1080], "scale": 1.5}],
  "processes": [{"pid": 300}, {"pid": 400, "integrity": 16384}, {"pid": 900}],
  "windows": [{"id": 11, "class": "Editor", "process": 300, "visible": true, "bounds": [100, 100, 400, 300]},
              {"id": 12, "class": "Admin", "process": 400, "visible": true, "bounds": [600, 100, 300, 300]}],
  "foreground": 11,
  "doubleClick": {"ms": 500, "width": 4, "height": 4}
})";

class HooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock_for_tests(clock);
    platform::desktop::uninstall_for_tests();
    auto sim = recorder::capture::testing::sim_of(kScenario);
    desktop = sim.get();
    ASSERT_TRUE(platform::desktop::install(std::move(sim)));
    recorder::dispatch::Services owners;
    owners.session = &session;
    owners.windows = &windows;
    owners.runs = &runs;
    recorder::startup::install_program({owners, {}, nullptr});
    recorder::steps::install_capture_intake(intake);
    recorder::system::reset_capture_exclusion_for_tests();
  }
  void TearDown() override {
    recorder::capture::hooks::reset_click_hooks_for_tests();
    recorder::capture::hooks::reset_typing_for_tests();
    recorder::steps::install_capture_intake(nullptr);
    recorder::startup::install_program({});
    platform::desktop::uninstall_for_tests();
    platform::set_clock_for_tests(nullptr);
  }
  AppHandle app() { return AppHandle{&loop.shell()}; }

  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  platform::desktop::SimDesktop* desktop = nullptr;
  std::shared_ptr<FakeIntake> intake = std::make_shared<FakeIntake>();
  FakeSession session;
  FakeWindows windows;
  FakeRuns runs;
  testkit::LoopThread loop;
};

}  // namespace hooks_test
