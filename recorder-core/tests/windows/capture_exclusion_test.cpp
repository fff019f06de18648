// The guard that keeps the program's windows out of the desktop's grabs:
// what it leaves out, what its release gives back and when, and windows
// built while a guard lives.

#include "recorder/system/capture_exclusion.hpp"

#include <thread>

#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/system/setup.hpp"
#include "system/sim_scenario.hpp"
#include "windows/windows_fixture.hpp"

namespace windows_test {
namespace capture_exclusion_test {

namespace desk = platform::desktop;
using platform::shell::HeadlessShell;
using recorder::system::capture_exclusions_alive;
using recorder::system::exclude_own_windows_from_capture;
using recorder::system::ExcludedWindow;
using namespace std::chrono_literals;

// The headless shell numbers its windows in the order they are made.
constexpr desk::WindowId kBar = HeadlessShell::kFirstNativeWindow;
constexpr desk::WindowId kHome = HeadlessShell::kFirstNativeWindow + 1;
constexpr desk::WindowId kLibrary = HeadlessShell::kFirstNativeWindow + 2;

std::string scenario() {
  std::string windows;
  for (desk::WindowId id : {kBar, kHome, kLibrary}) {
    if (!windows.empty()) windows += ",";
    windows += R"({"id": )" + std::to_string(id) + R"(, "process": 100, "visible": true, "bounds": [0, 0, 100, 100]})";
  }
  return R"({"ownProcess": 100, "windows": [)" + windows + "]}";
}

class CaptureExclusionTest : public WindowsTest {
 protected:
  // Real time only bounds a wait for threads to get round to it; on a busy
  // machine that can take seconds.
  static constexpr auto kPatience = 60s;

  void SetUp() override {
    WindowsTest::SetUp();
    recorder::system::reset_capture_exclusion_for_tests();
    platform::set_clock_for_tests(clock_);
    auto sim = recorder::capture::testing::sim_of(scenario());
    sim_ = sim.get();
    ASSERT_TRUE(desk::install(std::move(sim)));
    make_window("bar");
    make_window("home");
  }
  void TearDown() override {
    // Reset threads still to come or asleep wake, post and end before the
    // clock goes. A thread counts as in flight from its start, before it
    // falls asleep, so the clock moves on until none is left; the loop runs
    // first what a release posted, which starts them.
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      loop.on_loop([] {});
      if (recorder::system::capture_resets_in_flight_for_tests() == 0 || std::chrono::steady_clock::now() > give_up)
        break;
      clock_->advance(1s);
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(recorder::system::capture_resets_in_flight_for_tests(), 0);
    EXPECT_EQ(platform::fake_sleepers_for_tests(), 0);
    desk::uninstall_for_tests();
    platform::set_clock_for_tests(nullptr);
    recorder::system::reset_capture_exclusion_for_tests();
    WindowsTest::TearDown();
  }

  // Moves the clock on once `sleepers` reset threads wait; when that ends
  // their wait (`wakes`), lets them post and the loop run what they posted.
  void pass_delay(std::chrono::milliseconds by, int sleepers, bool wakes = true) {
    ASSERT_TRUE(testkit::wait_until([&] { return platform::fake_sleepers_for_tests() == sleepers; }, kPatience))
        << platform::fake_sleepers_for_tests() << " threads asleep";
    clock_->advance(by);
    if (wakes) {
      ASSERT_TRUE(testkit::wait_until(
          [] { return recorder::system::capture_resets_in_flight_for_tests() == 0; }, kPatience));
    }
    loop.on_loop([] {});
  }
  bool excluded(desk::WindowId id) const { return sim_->affinity_of(id); }

  std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
  desk::SimDesktop* sim_ = nullptr;
};

TEST_F(CaptureExclusionTest, AReleaseDuringAnotherGuardGivesNothingBackUntilTheLastOneGoes) {
  auto recording = exclude_own_windows_from_capture(app());
  EXPECT_EQ(recording.windows(), (std::vector<ExcludedWindow>{{"bar", kBar}, {"home", kHome}}));
  EXPECT_TRUE(excluded(kBar) && excluded(kHome));
  {
    auto preview = exclude_own_windows_from_capture(app());
    EXPECT_EQ(capture_exclusions_alive(), 2);
  }
  EXPECT_EQ(capture_exclusions_alive(), 1);
  pass_delay(250ms, 2);
  EXPECT_TRUE(excluded(kBar) && excluded(kHome)) << "the recording's guard still holds them";

  recording.release();
  EXPECT_EQ(capture_exclusions_alive(), 0);
  pass_delay(249ms, 2, false);
  EXPECT_TRUE(excluded(kBar) && excluded(kHome)) << "not before 250 ms";
  pass_delay(1ms, 2);
  EXPECT_FALSE(excluded(kBar));
  EXPECT_FALSE(excluded(kHome));
}

TEST_F(CaptureExclusionTest, AHiddenWindowStaysOutUntilAReleaseFindsItShown) {
  loop.on_loop([&] { ASSERT_TRUE(shell().hide("home")); });
  {
    auto guard = exclude_own_windows_from_capture(app());
  }
  pass_delay(250ms, 1);
  EXPECT_FALSE(excluded(kBar));
  EXPECT_TRUE(excluded(kHome));

  // Shown again, it comes back with the next guard's release.
  loop.on_loop([&] { ASSERT_TRUE(shell().show("home")); });
  {
    auto guard = exclude_own_windows_from_capture(app());
  }
  pass_delay(250ms, 2);
  EXPECT_FALSE(excluded(kHome));
}

TEST_F(CaptureExclusionTest, AGuardIsReleasedOnceWhateverIsMovedOrReleasedTwice) {
  auto first = exclude_own_windows_from_capture(app());
  auto moved = std::move(first);
  EXPECT_FALSE(first.active());
  first.release();
  EXPECT_EQ(capture_exclusions_alive(), 1) << "a moved-from guard releases nothing";
  auto other = exclude_own_windows_from_capture(app());
  moved = std::move(other);  // releases what `moved` held
  EXPECT_EQ(capture_exclusions_alive(), 1);
  moved.release();
  moved.release();
  EXPECT_EQ(capture_exclusions_alive(), 0);
}

TEST_F(CaptureExclusionTest, AWindowWithoutANativeIdOrRefusingTheCallIsPassedOver) {
  shell().fail_call("home", "native_window");
  sim_->fail_affinity(kBar);
  auto guard = exclude_own_windows_from_capture(app());
  // The refusal is ignored: the bar is kept, to be given back later.
  EXPECT_EQ(guard.windows(), (std::vector<ExcludedWindow>{{"bar", kBar}}));
  EXPECT_FALSE(excluded(kHome));
  bool asked_for_home = false;
  for (const auto& call : sim_->affinity_calls()) asked_for_home |= call.window == kHome;
  EXPECT_FALSE(asked_for_home);
}

TEST_F(CaptureExclusionTest, WindowsBuiltUnderAGuardAreLeftOutAndGivenBackAfterTheLastRelease) {
  {
    auto guard = exclude_own_windows_from_capture(app());
    bool opened = false;
    loop.on_loop([&] { opened = recorder::windows::open_window_by_label(app(), "library"); });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(excluded(kLibrary));
  }
  pass_delay(250ms, 3);
  EXPECT_FALSE(excluded(kLibrary));

  // A panel built while no guard lives is left alone.
  recorder::system::PanelSpec panel;
  panel.label = "flyout";
  loop.on_loop([&] { ASSERT_TRUE(recorder::system::build_panel_window(shell(), panel)); });
  EXPECT_EQ(sim_->affinity_calls().size(), 6u) << "three out, three back, none for the flyout";
}

}  // namespace capture_exclusion_test
}  // namespace windows_test
