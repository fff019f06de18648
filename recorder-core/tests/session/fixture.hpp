#pragma once

#include <functional>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/system/files.hpp"
#include "recorder/session/engine.hpp"
#include "testkit/testkit.hpp"

namespace session_test {

namespace fs = std::filesystem;
using namespace recorder::session;
using recorder::manifest::EndReason;

struct Event {
  std::string name;
  json::Value payload;
};

// Neighbours that note every call the engine makes of them.
class FakeNeighbours : public SessionNeighbours {
 public:
  explicit FakeNeighbours(fs::path root) : root_(std::move(root)) {}

  void emit(AppHandle, const std::string& event, const json::Value& payload) override {
    if (on_emit) on_emit(event, payload);
    std::lock_guard lock(mutex);
    events.push_back({event, payload});
  }
  // Runs as each event is sent, before it is noted.
  std::function<void(const std::string&, const json::Value&)> on_emit;
  std::optional<TargetRefusal> resolve_live_target(AppHandle) override { return target_refusal; }
  std::optional<std::string> start_click_hook(AppHandle) override {
    note("start hook");
    if (hook_failures > 0) {
      --hook_failures;
      return std::string("The click hook could not start.");
    }
    return std::nullopt;
  }
  void stop_click_hook(AppHandle) override { note("stop hook"); }
  void sync_with_capture_worker(AppHandle) override { note("drain"); }
  void finish_capture_work(AppHandle app, const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                           const std::function<bool()>& cancelled) override {
    sync_with_capture_worker(app);
    if (finish_work) finish_work(progress, cancelled);
  }
  // What the capture worker does while a finish waits for it.
  std::function<void(const std::function<void(std::uint64_t, std::uint64_t)>&, const std::function<bool()>&)>
      finish_work;
  void show_recording_bar(AppHandle) override { note("show bar"); }
  void hide_recording_bar(AppHandle) override { note("hide bar"); }
  void show_main_window(AppHandle) override { note("show main"); }
  void hide_main_window(AppHandle) override { note("hide main"); }
  void show_home_window(AppHandle) override { note("show home"); }
  void hide_home_window(AppHandle) override { note("hide home"); }
  void hide_app_windows(AppHandle) override {}
  void note_windows_before_recording(AppHandle) override { note("note windows"); }
  void bring_back_windows(AppHandle) override { note("bring back windows"); }
  bool guided_run_active() override { return guided_run; }
  std::optional<recorder::manifest::Linked> take_pending_link(AppHandle) override { return std::nullopt; }
  void give_back_link(AppHandle, recorder::manifest::Linked) override {}
  void release_frame_url(const std::string& url) override { note("release " + url); }
  void capture_report_event(const std::string& name, const json::Ordered& fields) override {
    std::lock_guard lock(mutex);
    reports.push_back(name + " " + fields.dump());
  }
  recorder::storage::Stored<fs::path> recordings_root() override { return root_; }
  bool target_is_recorded(AppHandle) override { return recorded.has_value(); }
  std::optional<recorder::capture::targets::LiveTarget> live_target(AppHandle) override { return recorded; }

  void note(std::string what) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(what));
  }
  std::vector<Event> events_named(const std::string& name) {
    std::lock_guard lock(mutex);
    std::vector<Event> out;
    for (const auto& e : events)
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::size_t count_of(const std::string& call) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
  }

  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<Event> events;
  std::vector<std::string> reports;
  std::optional<TargetRefusal> target_refusal;
  int hook_failures = 0;
  bool guided_run = false;
  std::optional<recorder::capture::targets::LiveTarget> recorded;

 private:
  fs::path root_;
};

class SessionTest : public ::testing::Test {
  public:
  void SetUp() override {
    platform::set_clock_for_tests(clock);
    platform::system::install_files(files);
    register_readiness_latch_for_tests(&latch);
  }
  void TearDown() override {
    platform::system::install_files(nullptr);
    register_readiness_latch_for_tests(nullptr);
    platform::set_clock_for_tests(nullptr);
  }

  // Runs a start through its countdown on the fake clock.
  recorder::manifest::StartAnswer start() {
    auto answer = std::async(std::launch::async, [this] { return engine.start({}); });
    move_through_countdown(answer);
    return answer.get();
  }
  template <class F>
  void move_through_countdown(F& pending) {
    using namespace std::chrono_literals;
    const auto recording = static_cast<std::uint8_t>(SessionPhase::recording);
    for (int i = 0; i < 2000 && pending.wait_for(0ms) != std::future_status::ready; ++i) {
      // Once recording, the clock stays put: the recording's own side threads
      // are already asleep on it, and their waits are the tests' to move.
      const bool counting = flags.capture_phase.load() != recording;
      if (counting && (platform::fake_sleepers_for_tests() > 0 || flags.start_under_way.load())) clock->advance(100ms);
      std::this_thread::sleep_for(1ms);
    }
  }
  // Moves the clock on in small steps until the manifest saver has written
  // more than `before` times, however late its thread looks at the clock.
  bool run_saver_until_written(int before) {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (engine.saves_for_tests() == before) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      clock->advance(20ms);
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  RecordingSession& record() { return engine.record_for_tests(); }
  void set_free(std::optional<std::uint64_t> bytes) { files->free = bytes; }

  // A step as the intake keeps it, with its frame written into the folder.
  RecordedStep step_with_frame(std::uint64_t seq, std::uint64_t index) {
    RecordedStep step;
    step.seq = seq;
    step.index = index;
    step.wording.title = "Click " + std::to_string(seq);
    step.frame = "http://qmframe.localhost/f" + std::to_string(seq);
    const auto& folder = *record().folder;
    auto saved = recorder::storage::save_step_frame(folder, seq, "RIFF");
    step.framePath = saved && *saved ? **saved : folder.dir / recorder::storage::plain_frame_name(seq);
    return step;
  }

  testkit::TempFolder temp;
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>(1'800'000'000'000);
  std::shared_ptr<platform::system::FaultFiles> files = std::make_shared<platform::system::FaultFiles>();
  std::shared_ptr<FakeNeighbours> neighbours = std::make_shared<FakeNeighbours>(temp.path());
  ReadinessLatch latch;
  SessionFlags flags;
  Engine engine{neighbours, flags};
};

inline std::size_t folders_in(const fs::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec))
    if (entry.is_directory()) ++n;
  return n;
}

}  // namespace session_test
