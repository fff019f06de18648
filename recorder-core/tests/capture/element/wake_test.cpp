// The wake-up of Chromium-class accessibility trees: the walk's limit, and
// the thread's apartment and awareness put back.

#include "recorder/capture/element/wake.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/desktop/desktop.hpp"
#include "platform/desktop/sim.hpp"
#include "system/sim_scenario.hpp"

namespace recorder::capture::element {
namespace wake_test {

namespace desk = platform::desktop;
using namespace std::chrono_literals;

// A tree of `count` elements: one root, the rest its children in rows.
std::string tree(const std::string& prefix, int count) {
  std::string children;
  for (int i = 1; i < count; ++i) {
    if (!children.empty()) children += ",";
    children += R"({"ref": ")" + prefix + std::to_string(i) + R"(", "type": 50020})";
  }
  return R"([{"ref": ")" + prefix + R"(0", "type": 50033, "children": [)" + children + "]}]";
}

std::string wake_scenario() {
  return R"({"ownProcess": 100,
    "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
    "windows": [
      {"id": 1, "process": 42, "class": "Chrome_WidgetWin_1", "visible": true, "bounds": [0, 0, 800, 600],
       "elements": )" + tree("a", 500) + R"(},
      {"id": 2, "process": 42, "class": "Chrome_WidgetWin_0", "visible": true, "bounds": [0, 0, 800, 600],
       "elements": )" + tree("b", 300) + R"(},
      {"id": 3, "process": 42, "class": "Chrome_WidgetWin_1", "visible": false, "bounds": [0, 0, 800, 600]},
      {"id": 4, "process": 43, "class": "Notepad", "visible": true, "bounds": [0, 0, 800, 600],
       "elements": )" + tree("c", 10) + R"(},
      {"id": 5, "process": 44, "class": "Chrome_WidgetWin_1", "visible": true, "bounds": [0, 0, 800, 600],
       "elements": )" + tree("d", 5) + R"(}]})";
}

class AccessibilityWake : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sim = capture::testing::sim_of(wake_scenario());
    sim_ = sim.get();
    ASSERT_TRUE(desk::install(std::move(sim)));
  }
  void TearDown() override { desk::uninstall_for_tests(); }
  // Runs the body on a thread of its own, as its starter does.
  bool wake(std::uint32_t pid, std::thread::id* on = nullptr) {
    bool answer = false;
    std::thread t([&] {
      if (on) *on = std::this_thread::get_id();
      answer = accessibility_wake_thread(pid);
    });
    t.join();
    return answer;
  }
  desk::SimDesktop* sim_ = nullptr;
};

TEST_F(AccessibilityWake, TakesAtMostTwoHundredElementsOfEachWindowSkippingWhatCannotBeFetched) {
  auto automation = sim_->open_automation({});
  ASSERT_TRUE(automation.ok());
  EXPECT_EQ(wake_window_tree(**automation, 1), 200u);
  EXPECT_EQ(wake_window_tree(**automation, 2), 200u) << "the count starts afresh for each window";
  EXPECT_EQ(wake_window_tree(**automation, 5), 6u) << "the window's own element and its five";
  EXPECT_EQ(wake_window_tree(**automation, 99), 0u) << "a window without an element";
  // The tree's root gives no children: the walk ends with it.
  sim_->delay_reads("d0", 10s);
  EXPECT_EQ(wake_window_tree(**automation, 5), 2u);
}

TEST_F(AccessibilityWake, AnswersWhetherTheProcessHasAShownChromiumWindowAndPutsTheThreadBack) {
  std::thread::id walker;
  EXPECT_TRUE(wake(42, &walker));
  const auto calls = sim_->thread_calls();
  using Kind = desk::SimDesktop::ThreadCall::Kind;
  // The listing of windows sets the awareness it needs on the way.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front().kind, Kind::join);
  EXPECT_TRUE(calls.front().ok);
  EXPECT_EQ(calls[1].kind, Kind::set_awareness);
  EXPECT_EQ(calls[1].awareness, desk::DpiAwareness::per_monitor_v2);
  EXPECT_EQ(calls[calls.size() - 2].kind, Kind::set_awareness);
  EXPECT_EQ(calls[calls.size() - 2].awareness, desk::DpiAwareness::unaware) << "the awareness it had before";
  EXPECT_EQ(calls.back().kind, Kind::leave);
  EXPECT_EQ(sim_->apartment_joins_of(walker), 0);
  EXPECT_EQ(sim_->awareness_of(walker), desk::DpiAwareness::unaware);

  for (std::uint32_t pid : {43u, 77u}) {  // no Chromium window; no window at all
    const auto before = sim_->thread_calls().size();
    EXPECT_FALSE(wake(pid, &walker));
    const auto after = sim_->thread_calls();
    ASSERT_GT(after.size(), before + 2);
    EXPECT_EQ(after[after.size() - 2].awareness, desk::DpiAwareness::unaware);
    EXPECT_EQ(after.back().kind, Kind::leave);
    EXPECT_EQ(sim_->apartment_joins_of(walker), 0);
  }
}

TEST_F(AccessibilityWake, PutsBackOnlyTheAwarenessItChanged) {
  sim_->refuse_awareness_changes(true);
  EXPECT_TRUE(wake(42));
  using Kind = desk::SimDesktop::ThreadCall::Kind;
  const auto calls = sim_->thread_calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front().kind, Kind::join);
  EXPECT_EQ(calls.back().kind, Kind::leave);
  for (const auto& call : calls) {
    EXPECT_NE(call.kind == Kind::set_awareness ? call.awareness : desk::DpiAwareness::per_monitor_v2,
              desk::DpiAwareness::unaware)
        << "no earlier awareness to put back";
  }
}

}  // namespace wake_test
}  // namespace recorder::capture::element
