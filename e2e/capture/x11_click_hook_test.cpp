// The recording's hook pair on the X11 desktop: clicks and a chord made
// through XTest on the fixture app reach the capture intake as the
// recorder's notes, in points, with the fixture's process.

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "harness.hpp"
#include "platform/x11/desktop.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/settings/store.hpp"
#include "recorder/steps/capture/hooks/click_hook.hpp"
#include "recorder/steps/intake.hpp"
#include "x_client.hpp"

namespace hooks = recorder::capture::hooks;
namespace steps = recorder::steps;

namespace x11_click_hook_test {

using namespace e2e::desktop;

struct Intake final : steps::CaptureIntake {
  std::mutex mutex;
  std::vector<steps::ClickIntake> clicks;
  std::vector<recorder::records::Point> releases;
  std::vector<steps::ChordIntake> chords;
  void queue_click(recorder::dispatch::AppHandle, const steps::ClickIntake& click) override {
    std::lock_guard lock(mutex);
    clicks.push_back(click);
  }
  void note_button_release(recorder::dispatch::AppHandle, recorder::records::Point point) override {
    std::lock_guard lock(mutex);
    releases.push_back(point);
  }
  void queue_key_chord(recorder::dispatch::AppHandle, const steps::ChordIntake& chord) override {
    std::lock_guard lock(mutex);
    chords.push_back(chord);
  }
};

struct Session final : recorder::session::Service {
  void count_dropped_click(recorder::dispatch::AppHandle, recorder::manifest::DropReason, std::uint64_t) override {}
  void end_recording_for_reason(recorder::dispatch::AppHandle, recorder::manifest::EndReason) override {}
  bool capture_running() const override { return true; }
  bool is_registered_chord(const recorder::records::Held&, std::string_view) const override { return false; }
};

// The threads of this process whose names start with `prefix`.
int threads_named(const std::string& prefix) {
  int count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return -1;
  while (auto* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind(prefix, 0) == 0) ++count;
  }
  ::closedir(tasks);
  return count;
}

platform::desktop::Point centre(const platform::desktop::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

TEST(X11ClickHook, XTestClicksAndAChordOnTheFixtureReachTheIntakeAndAStopEndsBothThreads) {
  e2e::XClient client;
  ASSERT_TRUE(client.connected());
  client.set_resources("");
  if (!platform::desktop::installed()) {
    ASSERT_TRUE(platform::desktop::install(platform::desktop::x11::make_x11_desktop()));
  }
  auto intake = std::make_shared<Intake>();
  steps::install_capture_intake(intake);
  Session session;
  recorder::dispatch::Services owners;
  owners.session = &session;
  recorder::startup::install_program({owners, {}, nullptr});
  (void)recorder::settings::set_shortcut_steps_preference("io.quellmark.e2e", true);

  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  ASSERT_NE(fixture->window("main"), 0u);
  auto content = fixture->where("content");
  ASSERT_TRUE(content);
  const auto p = centre(*content);
  const auto pid = static_cast<std::uint32_t>(fixture->pid());

  ASSERT_TRUE(hooks::start_click_hook(recorder::dispatch::AppHandle{}));
  EXPECT_TRUE(eventually([] { return threads_named("quellmark-click") == 2; }));
  // The desktop reads the pointer when the hook hears a press: each click
  // is heard before the next one moves it. The second comes well within
  // the desktop's double-click time.
  for (int button : {1, 1, 3}) {
    client.click(p.x, p.y, button);
    client.sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // As a hand presses a chord: the key state is read when the hook hears
  // the letter, so Ctrl is still down then.
  for (auto [keysym, down] : {std::pair{"Control_L", true}, {"s", true}, {"s", false}, {"Control_L", false}}) {
    client.key(keysym, down);
    client.sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  auto heard = [&] {
    std::lock_guard lock(intake->mutex);
    return intake->clicks.size() >= 3 && !intake->chords.empty();
  };
  const bool all_heard = eventually(heard);
  {
    std::lock_guard lock(intake->mutex);
    ASSERT_TRUE(all_heard) << intake->clicks.size() << " clicks, " << intake->chords.size() << " chords, "
                           << recorder::capture::displays::monitor_samples(platform::desktop::get()).size()
                           << " displays, dropped " << hooks::hook_drop_counter().load();
  }
  {
    std::lock_guard lock(intake->mutex);
    const recorder::records::Point at{double(p.x), double(p.y)};
    ASSERT_EQ(intake->clicks.size(), 3u);
    EXPECT_EQ(intake->clicks[0].count, 1u);
    EXPECT_EQ(intake->clicks[0].app, pid);
    EXPECT_EQ(intake->clicks[0].point, at);
    EXPECT_FALSE(intake->clicks[0].right);
    EXPECT_EQ(intake->clicks[1].count, 2u);
    EXPECT_TRUE(intake->clicks[2].right);
    EXPECT_EQ(intake->clicks[2].count, 1u);
    EXPECT_EQ(intake->clicks[2].app, pid);
    EXPECT_EQ(intake->releases.size(), 2u);
    ASSERT_EQ(intake->chords.size(), 1u);
    EXPECT_EQ(intake->chords[0].key, "S");
    EXPECT_TRUE(intake->chords[0].held.control);
  }

  hooks::stop_click_hook();
  EXPECT_FALSE(hooks::click_hook_running());
  // Both bodies have ended when the stop returns; the system takes the
  // threads down a moment later.
  EXPECT_TRUE(eventually([] { return threads_named("quellmark-click") == 0; }, std::chrono::seconds(1)));
  steps::install_capture_intake(nullptr);
  recorder::startup::install_program({});
}

}  // namespace x11_click_hook_test
