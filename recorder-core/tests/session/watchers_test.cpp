#include "recorder/session/watchers.hpp"

#include <gtest/gtest.h>

#include "system/sim_scenario.hpp"
#include "fixture.hpp"
#include "testkit/case_name.hpp"

namespace session_test {
namespace watchers_test {

using recorder::capture::displays::display_key;
using recorder::capture::displays::Presence;
using recorder::capture::targets::LiveTarget;
using namespace std::chrono_literals;

constexpr char kDesk[] = R"({
  "cursor": [100, 100],
  "displays": [{"bounds": [0, 0, 1000, 800]}, {"bounds": [1000, 0, 1000, 800]}],
  "processes": [{"pid": 10}, {"pid": 20}],
  "windows": [{"id": 1, "class": "Editor", "process": 10, "visible": true, "bounds": [0, 0, 300, 200]},
              {"id": 2, "class": "Mail", "process": 20, "visible": true, "bounds": [400, 0, 300, 200]}]})";

const LiveTarget kSecondDisplay{LiveTarget::Display{display_key("\\\\.\\DISPLAY2")}};

struct CheckRun {
  std::string what;
  std::vector<Presence> looks;
  std::vector<bool> paused;
  std::optional<std::size_t> ends_at;
};

class DisplayChecks : public ::testing::TestWithParam<CheckRun> {};

TEST_P(DisplayChecks, EndOnlyOnTheThirdMissingLookInARow) {
  const auto& run = GetParam();
  std::uint32_t misses = 0;
  std::optional<std::size_t> ended;
  for (std::size_t i = 0; i < run.looks.size() && !ended; ++i) {
    const bool paused = i < run.paused.size() && run.paused[i];
    if (judge_target_check(kSecondDisplay, {run.looks[i], true, true}, paused, misses) == EndReason::displayDisconnected)
      ended = i;
  }
  EXPECT_EQ(ended, run.ends_at);
}

constexpr auto A = Presence::absent;
constexpr auto P = Presence::present;
constexpr auto U = Presence::undetermined;

INSTANTIATE_TEST_SUITE_P(
    Watchers, DisplayChecks,
    ::testing::Values(CheckRun{"three missing looks", {A, A, A}, {}, 2},
                      CheckRun{"unplugged for two looks and back", {A, A, P, A, A, P}, {}, std::nullopt},
                      CheckRun{"an undecided look keeps the count", {A, U, A, U, A}, {}, 4},
                      CheckRun{"missing while paused never ends", {A, A, A, A}, {true, true, true, true}, std::nullopt},
                      CheckRun{"after a pause three more are needed", {A, A, A, A, A, A}, {false, false, true}, 5}),
    testkit::named_by_what);

class WatcherTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    auto sim = recorder::capture::testing::sim_of(kDesk);
    desk = sim.get();
    ASSERT_TRUE(platform::desktop::install(std::move(sim)).ok());
    recorder::capture::source::install_ocr_primer([this](const recorder::capture::RgbaPicture&) { ++pictures; });
  }
  void TearDown() override {
    if (record().live.phase == SessionPhase::recording) (void)engine.finish_session({});
    // The side threads see the stop at their next look.
    for (int i = 0; i < 200 && platform::fake_sleepers_for_tests() > 0; ++i) {
      clock->advance(500ms);
      std::this_thread::sleep_for(1ms);
    }
    recorder::capture::source::install_ocr_primer({});
    platform::desktop::uninstall_for_tests();
    SessionTest::TearDown();
  }
  void record_target(LiveTarget target) {
    neighbours->recorded = target;
    ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(start()));
    // The watcher and the opening picture wait on the clock.
    for (int i = 0; i < 2000 && platform::fake_sleepers_for_tests() < 2; ++i) std::this_thread::sleep_for(1ms);
  }
  // Moves the clock on until the recording stopped, or for at most `limit`.
  std::chrono::milliseconds run_until_stopped(std::chrono::milliseconds limit = 5000ms) {
    std::chrono::milliseconds moved{0};
    while (moved < limit && record().live.phase == SessionPhase::recording) {
      clock->advance(50ms);
      moved += 50ms;
      // Long enough for a woken watcher to look, even on a busy machine.
      for (int i = 0; i < 100 && record().live.phase == SessionPhase::recording; ++i) std::this_thread::sleep_for(1ms);
    }
    return moved;
  }

  platform::desktop::SimDesktop* desk = nullptr;
  std::atomic<int> pictures{0};
};

TEST_F(WatcherTest, TheLiveCallsTellWhatIsGone) {
  auto& d = *desk;
  EXPECT_EQ(check_target_alive(d, kSecondDisplay).display, Presence::present);
  EXPECT_EQ(check_target_alive(d, LiveTarget{LiveTarget::App{0}}).process_runs, false);
  d.close_window(2);
  EXPECT_EQ(check_target_alive(d, LiveTarget{LiveTarget::Window{2, 20}}), (TargetAlive{Presence::present, true, false}));
  d.quit_process(10);
  EXPECT_EQ(check_target_alive(d, LiveTarget{LiveTarget::App{10}}).process_runs, false);
  EXPECT_EQ(check_target_alive(d, LiveTarget{LiveTarget::WholeScreen{}}), TargetAlive{});
}

TEST_F(WatcherTest, AnAppThatQuitsEndsTheRecordingAsAppQuit) {
  record_target(LiveTarget{LiveTarget::App{10}});
  EXPECT_EQ(run_until_stopped(1000ms), 1000ms);
  desk->quit_process(10);
  EXPECT_LE(run_until_stopped(), 600ms);
  EXPECT_EQ(record().ended_because, EndReason::appQuit);
}

TEST_F(WatcherTest, AWindowClosedWhileItsProcessRunsEndsAsWindowClosed) {
  record_target(LiveTarget{LiveTarget::Window{2, 20}});
  desk->close_window(2);
  (void)run_until_stopped();
  EXPECT_EQ(record().ended_because, EndReason::windowClosed);
}

TEST_F(WatcherTest, AnUnpluggedDisplayEndsAfterThreeLooks) {
  record_target(kSecondDisplay);
  auto displays = desk->displays();
  desk->set_displays({displays[0]});
  const auto moved = run_until_stopped();
  EXPECT_GE(moved, 1500ms);
  EXPECT_LE(moved, 2000ms);
  EXPECT_EQ(record().ended_because, EndReason::displayDisconnected);
}

TEST_F(WatcherTest, AWatcherOfAnEarlierRecordingEndsNothing) {
  record_target(LiveTarget{LiveTarget::App{10}});
  const auto generation = flags.target_generation.load();
  flags.target_generation.fetch_add(1);
  desk->quit_process(10);
  EXPECT_EQ(run_until_stopped(1500ms), 1500ms);
  EXPECT_EQ(record().live.phase, SessionPhase::recording);
  flags.target_generation.store(generation);
}

TEST_F(WatcherTest, TheOpeningPictureIsSentOnceHalfASecondInAndNotAfterAStop) {
  record_target(LiveTarget{LiveTarget::WholeScreen{}});
  clock->advance(499ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(pictures.load(), 0);
  clock->advance(1ms);
  for (int i = 0; i < 2000 && pictures.load() == 0; ++i) std::this_thread::sleep_for(1ms);
  (void)run_until_stopped(1000ms);
  EXPECT_EQ(pictures.load(), 1);

  (void)engine.finish_session({});
  (void)engine.discard({});
  record_target(LiveTarget{LiveTarget::WholeScreen{}});
  (void)engine.finish_session({});
  clock->advance(500ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pictures.load(), 1);
}

}  // namespace watchers_test
}  // namespace session_test
