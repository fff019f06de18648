// The scenario's script: steps fire at their time, in the order of their
// times, as the fake clock passes them, and in real time under the system
// clock.

#include <gtest/gtest.h>

#include "sim_input_checks.hpp"
#include "testkit/testkit.hpp"

namespace sim_script_test {

using namespace sim_core;
using namespace std::chrono_literals;

constexpr const char* kScripted = R"({
  "windows": [{"id": 1, "process": 10, "visible": true, "bounds": [0, 0, 400, 300],
               "elements": [{"ref": "edit", "type": 50004, "name": "Old", "bounds": [10, 10, 100, 20],
                             "focusable": true, "value": {"pattern": true}}]},
              {"id": 2, "process": 20, "visible": true, "bounds": [0, 0, 800, 600]},
              {"id": 3, "process": 30, "visible": false, "bounds": [500, 0, 100, 100]}],
  "foreground": 1,
  "script": [{"at": 700, "close": 1},
             {"at": 100, "click": [20, 20]},
             {"at": 300, "key": "Ctrl+S"},
             {"at": 300, "type": "a"},
             {"at": 400, "show": 3},
             {"at": 500, "foreground": 2},
             {"at": 600, "set": {"ref": "edit", "property": "name", "value": "New"}},
             {"at": 800, "press": {"point": [550, 50], "button": "right"}}]})";

TEST(SimScript, StepsFireAtTheirTimeInOrder) {
  FakeTime time;
  auto desktop = desktop_of(kScripted);
  auto& d = *desktop;
  RunningHook hook(d, {.keyboard = true, .tick = 1000ms});
  auto automation = d.open_automation({});
  ASSERT_TRUE(automation.ok());
  auto edit = (*automation)->element_from_point({20, 20});
  ASSERT_TRUE(edit.ok() && *edit);
  auto name = [&] {
    auto read = (*automation)->read(**edit, Property::name, Form::current);
    return read.ok() ? std::get<std::string>(*read) : "(gone)";
  };

  time.advance(99ms);
  EXPECT_TRUE(hook.take().empty());
  time.advance(1ms);
  const Point at{20, 20};
  EXPECT_EQ(hook.take(), (std::vector<Heard>{mouse(MouseKind::left_down, at, 100), raw(RawKind::left_down),
                                             mouse(MouseKind::left_up, at, 100), raw(RawKind::other)}));
  // Two steps of one time play in the order given.
  time.advance(200ms);
  EXPECT_EQ(hook.take(), (std::vector<Heard>{key(17, true), key(83, true), key(83, false), key(17, false),
                                             key(65, true), key(65, false)}));
  time.advance(100ms);
  EXPECT_TRUE(d.top_level_windows()[2].visible);
  EXPECT_EQ(d.foreground_window(), WindowId{1});
  // One advance past several steps plays each of them.
  time.advance(250ms);
  EXPECT_EQ(d.foreground_window(), WindowId{2});
  EXPECT_EQ(d.top_level_windows()[0].id, WindowId{2});
  EXPECT_EQ(name(), "New");
  EXPECT_TRUE(d.window_exists(1));
  time.advance(50ms);
  EXPECT_FALSE(d.window_exists(1));
  time.advance(100ms);
  EXPECT_EQ(hook.take(), (std::vector<Heard>{mouse(MouseKind::right_down, {550, 50}, 800), raw(RawKind::right_down)}));
  // A hook's ticks and the steps interleave by their times.
  time.advance(200ms);
  EXPECT_EQ(hook.take(), std::vector<Heard>{tick()});
}

TEST(SimScript, PlaysInRealTimeUnderTheSystemClock) {
  auto desktop = desktop_of(R"({"windows": [{"id": 1}, {"id": 2}],
                                "script": [{"at": 20, "close": 1}, {"at": 10, "foreground": 2}]})");
  EXPECT_TRUE(testkit::wait_until([&] { return !desktop->window_exists(1); }));
  EXPECT_EQ(desktop->foreground_window(), WindowId{2});
}

TEST(SimScript, ADesktopThatGoesStopsItsScript) {
  auto desktop = desktop_of(R"({"windows": [{"id": 1}], "script": [{"at": 60000, "close": 1}]})");
  desktop.reset();  // does not wait for the step a minute away
}

}  // namespace sim_script_test
