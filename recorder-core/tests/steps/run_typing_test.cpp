// A guided run's typing watch on the simulated desktop: focus moves and
// typing in the watched process are reported, nothing while no process is
// watched, and the watch's thread ends when the watch is dropped.

#include "recorder/steps/run_typing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "system/sim_scenario.hpp"

namespace recorder::steps {
namespace run_typing_test {

namespace desk = platform::desktop;
using namespace std::chrono_literals;

// Window 10 of process 7 in front with two fields; window 20 of process 8
// behind it with one.
constexpr const char* kScenario = R"({
  "ownProcess": 100,
  "foreground": 10,
  "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
  "windows": [
    {"id": 10, "process": 7, "visible": true, "bounds": [0, 0, 400, 300],
     "elements": [{"ref": "name", "type": 50004, "runtimeId": [5, 1], "bounds": [10, 10, 100, 30],
                   "process": 7, "focusable": true, "value": {"text": ""}},
                  {"ref": "save", "type": 50000, "runtimeId": [5, 2], "bounds": [10, 50, 100, 30],
                   "process": 7, "focusable": true}]},
    {"id": 20, "process": 8, "visible": true, "bounds": [500, 0, 400, 300],
     "elements": [{"ref": "note", "type": 50004, "runtimeId": [6, 1], "bounds": [510, 10, 100, 30],
                   "process": 8, "focusable": true, "value": {"text": ""}}]}]})";

class RunTypingWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_clock_for_tests(clock);
    auto made = capture::testing::sim_of(kScenario);
    sim = made.get();
    ASSERT_TRUE(desk::install(std::move(made)));
  }
  void TearDown() override {
    desk::uninstall_for_tests();
    platform::set_clock_for_tests(nullptr);
  }
  // Every report that came within `wait` of real time.
  std::vector<bool> reports_within(platform::threads::Receiver<bool>& rx, std::chrono::milliseconds wait) {
    std::vector<bool> got;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      while (auto r = rx.recv_for(0ms)) got.push_back(*r);
      std::this_thread::sleep_for(5ms);
    }
    return got;
  }
  // Reports until one equal to `awaited` came, at most 3 s of real time.
  std::vector<bool> reports_until(platform::threads::Receiver<bool>& rx, bool awaited) {
    std::vector<bool> got;
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
      while (auto r = rx.recv_for(0ms)) got.push_back(*r);
      if (std::find(got.begin(), got.end(), awaited) != got.end()) break;
      std::this_thread::sleep_for(5ms);
    }
    return got;
  }
  void act(const std::function<void()>& input) {
    input();
    sim->settle();
  }

  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>(1'800'000'000'000);
  desk::SimDesktop* sim = nullptr;
};

TEST_F(RunTypingWatch, ReportsFocusMovesAndTypingOfTheWatchedProcessOnly) {
  auto [tx, rx] = platform::threads::bounded_channel<bool>(kRunTypingReports);
  auto watch = start_typing_watch(std::move(tx));
  ASSERT_TRUE(watch);
  // No process watched: nothing is told.
  std::this_thread::sleep_for(150ms);
  act([&] { ASSERT_TRUE(sim->focus("name").ok()); });
  act([&] { sim->type_text("ab"); });
  EXPECT_TRUE(reports_within(rx, 300ms).empty());

  // Watching the app in front: its focused field's typing, then a move of
  // the focus to its button.
  const auto handlers = sim->handler_calls().added;
  watch->watch_process(7);
  // Once it listens to the focused field's text.
  for (int i = 0; i < 3000 && sim->handler_calls().added == handlers; ++i) std::this_thread::sleep_for(1ms);
  act([&] { sim->type_text("c"); });
  auto got = reports_until(rx, false);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got, std::vector<bool>(got.size(), false));
  act([&] { ASSERT_TRUE(sim->focus("save").ok()); });
  got = reports_until(rx, true);
  EXPECT_EQ(std::count(got.begin(), got.end(), true), 1);

  // The focus moving in another app in front is not the watched one's.
  act([&] { sim->set_foreground(20); });
  act([&] { ASSERT_TRUE(sim->focus("note").ok()); });
  got = reports_within(rx, 300ms);
  EXPECT_EQ(std::count(got.begin(), got.end(), true), 0);

  // Dropping the watch stops its thread within a pass.
  const auto start = std::chrono::steady_clock::now();
  watch.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(RunTypingWatch, AGoneRunAndAFullChannelDoNotHoldTheWatchUp) {
  auto [tx, rx] = platform::threads::bounded_channel<bool>(1);
  auto watch = start_typing_watch(std::move(tx));
  ASSERT_TRUE(watch);
  watch->watch_process(7);
  // Focus moves until the watch tells one, so that it follows process 7.
  bool heard = false;
  for (int i = 0; i < 30 && !heard; ++i) {
    act([&] { ASSERT_TRUE(sim->focus(i % 2 ? "save" : "name").ok()); });
    heard = !reports_within(rx, 100ms).empty();
  }
  ASSERT_TRUE(heard);
  act([&] { ASSERT_TRUE(sim->focus("save").ok()); });
  act([&] { ASSERT_TRUE(sim->focus("name").ok()); });
  act([&] { ASSERT_TRUE(sim->focus("save").ok()); });
  // Three moves into room for one: the first is kept, the rest let go.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(reports_within(rx, 50ms), std::vector<bool>{true});
  rx = platform::threads::Receiver<bool>();
  act([&] { sim->type_text("abc"); });
  act([&] { ASSERT_TRUE(sim->focus("save").ok()); });
  const auto start = std::chrono::steady_clock::now();
  watch.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(RunTypingWatch, NoWatchWhenItsThreadCannotStart) {
  auto [tx, rx] = platform::threads::bounded_channel<bool>(kRunTypingReports);
  platform::threads::fail_next_thread_starts_for_tests(1);
  EXPECT_FALSE(start_typing_watch(std::move(tx)));
}

}  // namespace run_typing_test
}  // namespace recorder::steps
