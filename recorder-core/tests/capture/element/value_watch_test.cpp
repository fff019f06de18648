#include "recorder/capture/element/value_watch.hpp"

#include <gtest/gtest.h>

#include "platform/desktop/sim.hpp"
#include "system/sim_scenario.hpp"
#include "testkit/testkit.hpp"

namespace recorder::capture::element {
namespace value_watch_test {

namespace desk = platform::desktop;
using namespace std::chrono_literals;

// Window 10 in front with a name field and a notes field; 20 behind it.
constexpr const char* kScenario = R"({
  "ownProcess": 100,
  "foreground": 10,
  "windows": [
    {"id": 10, "process": 7, "visible": true, "bounds": [0, 0, 400, 300],
     "children": [{"id": 11, "process": 7, "bounds": [10, 10, 100, 30]}],
     "elements": [{"ref": "name", "type": 50004, "runtimeId": [5, 1], "bounds": [10, 10, 100, 30],
                   "focusable": true, "value": {"text": ""}},
                  {"ref": "notes", "type": 50004, "runtimeId": [5, 2], "bounds": [10, 50, 100, 30],
                   "focusable": true, "value": {"text": ""}}]},
    {"id": 20, "process": 8, "visible": true, "bounds": [500, 0, 400, 300]}]})";

class ValueWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto sim = capture::testing::sim_of(kScenario);
    sim_ = sim.get();
    ASSERT_TRUE(desk::install(std::move(sim)));
  }
  void TearDown() override { desk::uninstall_for_tests(); }

  // The element of `ref`, with its runtime id, through the watch's own
  // automation.
  RuntimeElement element(ValueWatch& watch, const std::vector<std::int32_t>& id) {
    auto root = watch.automation->root();
    std::vector<desk::Element> stack{*root};
    while (!stack.empty()) {
      desk::Element e = stack.back();
      stack.pop_back();
      if (auto got = read_runtime_id(*watch.automation, e); got && got->runtime_id == id) return *got;
      for (auto c = watch.automation->first_child(e); c.ok() && *c; c = watch.automation->next_sibling(**c)) {
        stack.push_back(**c);
      }
    }
    ADD_FAILURE() << "no element";
    return {};
  }

  desk::SimDesktop* sim_ = nullptr;
};

TEST_F(ValueWatchTest, WaitingEventsComeAtOnceAndAnEmptyQueueAnswersNothingAfterTheTimeout) {
  auto watch = spawn_values_thread();
  ASSERT_TRUE(watch);
  EXPECT_TRUE(watch->pump);
  ASSERT_TRUE(sim_->focus("name").ok());
  sim_->value_changed(10, true, 0);
  sim_->settle();

  const auto start = std::chrono::steady_clock::now();
  auto events = take_values_results(*watch, 5s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, ValueEventKind::focus_change);
  ASSERT_TRUE(std::holds_alternative<desk::Element>(events[0].source));
  EXPECT_EQ(read_runtime_id(*watch->automation, std::get<desk::Element>(events[0].source))->runtime_id,
            (std::vector<std::int32_t>{5, 1}));
  EXPECT_EQ(events[1].kind, ValueEventKind::value_change);
  EXPECT_EQ(std::get<desk::WindowId>(events[1].source), 10u);

  const auto again = std::chrono::steady_clock::now();
  EXPECT_TRUE(take_values_results(*watch, 50ms).empty());
  EXPECT_GE(std::chrono::steady_clock::now() - again, 50ms);
}

TEST_F(ValueWatchTest, SixHundredChangesBetweenTwoTakesDeliverFiveHundredAndTwelve) {
  auto watch = spawn_values_thread();
  ASSERT_TRUE(watch);
  for (int i = 0; i < 600; ++i) sim_->value_changed(10, true, 0);
  sim_->settle();
  EXPECT_EQ(take_values_results(*watch, 0ms).size(), kMostWaitingValueEvents);
  EXPECT_TRUE(take_values_results(*watch, 0ms).empty());
}

TEST_F(ValueWatchTest, BackgroundWindowsAndChildObjectsQueueNothing) {
  auto watch = spawn_values_thread();
  ASSERT_TRUE(watch);
  sim_->value_changed(20, true, 0);
  sim_->value_changed(10, true, 3);
  sim_->value_changed(11, true, 0);
  sim_->settle();
  auto events = take_values_results(*watch, 0ms);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<desk::WindowId>(events[0].source), 11u);
}

TEST_F(ValueWatchTest, TheTextWatchMovesByRuntimeIdAndKeepsARegistrationForTheSameElement) {
  auto watch = spawn_values_thread();
  ASSERT_TRUE(watch);
  const auto before = sim_->handler_calls();
  watch_element_events(*watch, element(*watch, {5, 1}));
  EXPECT_EQ(sim_->handler_calls().added, before.added + 1);

  // The same element found again: neither removed nor added.
  watch_element_events(*watch, element(*watch, {5, 1}));
  EXPECT_EQ(sim_->handler_calls().added, before.added + 1);
  EXPECT_EQ(sim_->handler_calls().removed, before.removed);

  ASSERT_TRUE(sim_->text_changed("name").ok());
  ASSERT_TRUE(sim_->text_changed("notes").ok());
  sim_->settle();
  auto heard = take_values_results(*watch, 0ms);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].kind, ValueEventKind::value_change);
  EXPECT_EQ(read_runtime_id(*watch->automation, std::get<desk::Element>(heard[0].source))->runtime_id,
            (std::vector<std::int32_t>{5, 1}));

  watch_element_events(*watch, element(*watch, {5, 2}));
  EXPECT_EQ(sim_->handler_calls().removed, before.removed + 1);
  EXPECT_EQ(sim_->handler_calls().added, before.added + 2);

  // A refused registration leaves nothing watched.
  sim_->fail_subscriptions(desk::SimDesktop::SubscriptionKind::text, 1);
  watch_element_events(*watch, element(*watch, {5, 1}));
  EXPECT_FALSE(watch->watched);
  EXPECT_EQ(sim_->handler_calls().removed, before.removed + 2);

  watch_element_events(*watch, element(*watch, {5, 2}));
  watch_element_events(*watch, std::nullopt);
  EXPECT_FALSE(watch->watched);
  EXPECT_EQ(sim_->handler_calls().removed, before.removed + 3);
}

TEST_F(ValueWatchTest, ARefusedFocusRegistrationGivesNoWatch) {
  sim_->fail_subscriptions(desk::SimDesktop::SubscriptionKind::focus, 1);
  EXPECT_FALSE(spawn_values_thread());
  EXPECT_EQ(sim_->subscriptions().made, 0);
}

TEST_F(ValueWatchTest, AWatchWhoseValueThreadFailedStillHearsTheAutomationAndDropsWithoutPosting) {
  sim_->fail_subscriptions(desk::SimDesktop::SubscriptionKind::value, 1);
  {
    auto watch = spawn_values_thread();
    ASSERT_TRUE(watch);
    EXPECT_FALSE(watch->pump);
    ASSERT_TRUE(sim_->focus("notes").ok());
    sim_->value_changed(10, true, 0);
    sim_->settle();
    auto events = take_values_results(*watch, 0ms);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, ValueEventKind::focus_change);
  }
  EXPECT_EQ(sim_->subscriptions().made, 0);
  EXPECT_EQ(sim_->subscriptions().ended, 0);
}

TEST_F(ValueWatchTest, DroppingTheWatchRemovesItsHandlersAndHasEndedTheValueThreadWhenItReturns) {
  {
    auto watch = spawn_values_thread();
    ASSERT_TRUE(watch);
    ASSERT_TRUE(watch->pump);
    watch_element_events(*watch, element(*watch, {5, 1}));
    EXPECT_EQ(sim_->subscriptions().made, 1);
  }
  // Waited for, not eventually: the drop joined the value thread.
  EXPECT_EQ(sim_->subscriptions().ended, 1);
  const auto calls = sim_->handler_calls();
  EXPECT_EQ(calls.removed, calls.added);
  ASSERT_TRUE(sim_->focus("name").ok());
  sim_->settle();
}

}  // namespace value_watch_test
}  // namespace recorder::capture::element
