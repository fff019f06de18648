// The displays read from the simulated desktop: points and pixels, mirrors,
// names, keys, presence, the chooser's layout, the cursor and the program's
// own menus.

#include "recorder/capture/displays/displays.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/hash.hpp"
#include "system/sim_scenario.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::displays {
namespace displays_test {

using capture::testing::sim_of;
using platform::desktop::DpiAwareness;
using platform::desktop::SimDesktop;

constexpr char kSideBySide[] = R"({
  "ownProcess": 100,
  "displays": [{"id": "L", "bounds": [0, 0, 1920, 1080], "scale": 1},
               {"id": "R", "bounds": [1920, 0, 1920, 1080], "scale": 1.5},
               {"id": "X", "bounds": [3840, 0, 800, 600], "scale": 0}],
  "windows": [{"id": 5, "class": "#32768", "process": 100, "visible": true, "bounds": [2220, 300, 150, 150]},
              {"id": 6, "class": "#32768", "process": 200, "visible": true, "bounds": [100, 100, 100, 100]},
              {"id": 7, "class": "Notepad", "process": 100, "visible": true, "bounds": [400, 400, 100, 100]}]})";

TEST(Displays, AScaledMonitorKeepsItsCornerAndDividesItsSize) {
  auto desk = sim_of(kSideBySide);
  auto displays = list_displays(*desk);
  // The monitor whose scale cannot be read is in no list.
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].logical, (Box{0, 0, 1920, 1080}));
  EXPECT_EQ(displays[1].logical, (Box{1920, 0, 1280, 720}));
  EXPECT_EQ(displays[1].physical, (Box{1920, 0, 1920, 1080}));
  EXPECT_EQ(displays[1].identity, "\\\\.\\DISPLAY2");
  EXPECT_EQ(list_monitors(*desk), (std::vector<MonitorArea>{{{0, 0, 1920, 1080}, 0, 0}, {{1920, 0, 1280, 720}, 0, 0}}));

  // A monitor whose record fails is left out as well.
  desk->fail_monitor_info("R");
  ASSERT_EQ(list_displays(*desk).size(), 1u);
  EXPECT_EQ(list_monitors(*desk).size(), 1u);
}

TEST(Displays, TheCursorIsInPointsOfTheMonitorWhoseHalfOpenRectangleHoldsIt) {
  auto desk = sim_of(kSideBySide);
  desk->set_cursor(platform::desktop::Point{1920 + 300, 300});
  EXPECT_EQ(cursor_position_in_points(*desk), (Point{2120, 200}));
  // The right edge of the left monitor is the right monitor's first column.
  desk->set_cursor(platform::desktop::Point{1920, 300});
  EXPECT_EQ(cursor_position_in_points(*desk), (Point{1920, 200}));
  desk->set_cursor(platform::desktop::Point{1919, 300});
  EXPECT_EQ(cursor_position_in_points(*desk), (Point{1919, 300}));
  desk->set_cursor(platform::desktop::Point{5000, 0});
  EXPECT_EQ(cursor_position_in_points(*desk), std::nullopt);
  desk->set_cursor(platform::desktop::Point{10, 10});
  desk->fail_cursor(true);
  EXPECT_EQ(cursor_position_in_points(*desk), std::nullopt);
}

TEST(Displays, ReadsInPhysicalPixelsAndPutsTheThreadsAwarenessBack) {
  auto desk = sim_of(kSideBySide);
  const auto me = std::this_thread::get_id();
  ASSERT_EQ(desk->awareness_of(me), DpiAwareness::unaware);
  desk->set_cursor(platform::desktop::Point{10, 10});
  ASSERT_TRUE(cursor_position_in_points(*desk));
  EXPECT_EQ(desk->awareness_of(me), DpiAwareness::unaware);
  bool set_per_monitor = false;
  for (const auto& call : desk->thread_calls()) {
    if (call.kind == SimDesktop::ThreadCall::Kind::set_awareness && call.awareness == DpiAwareness::per_monitor_v2) {
      set_per_monitor = true;
    }
  }
  EXPECT_TRUE(set_per_monitor);
}

TEST(Displays, OnlyTheProgramsOwnPopupMenuUnderThePointCounts) {
  auto desk = sim_of(kSideBySide);
  // Points on the scaled monitor reach the menu only when turned into its
  // pixels: (2130, 210) is pixel (2235, 315).
  EXPECT_TRUE(own_menu_at_logical_point(*desk, 2130, 210));
  EXPECT_FALSE(own_menu_at_logical_point(*desk, 150, 150));    // another process's popup
  EXPECT_FALSE(own_menu_at_logical_point(*desk, 450, 450));    // our own window, but no menu
  EXPECT_FALSE(own_menu_at_logical_point(*desk, 1000, 1000));  // nothing there
  EXPECT_FALSE(own_menu_at_logical_point(*desk, -10, -10));    // on no monitor
  EXPECT_FALSE(own_menu_at_logical_point(*desk, std::nan(""), 0));
}

constexpr char kDuplicated[] = R"({
  "displays": [{"bounds": [0, 0, 1920, 1080], "scale": 1.25,
                "paths": [{"monitorPath": "DEL#A0B1#1", "friendlyName": "  Dell \t  U2720Q  "},
                          {"monitorPath": "SAM#C2#2", "friendlyName": "Projector"}]},
               {"bounds": [1920, 0, 1280, 1024], "paths": [{"monitorPath": "  ", "friendlyName": "   "}]}]})";

TEST(Displays, ADuplicatedMonitorMakesAMirrorThatSummariesLeaveOut) {
  auto desk = sim_of(kDuplicated);
  auto displays = list_displays(*desk);
  ASSERT_EQ(displays.size(), 3u);
  EXPECT_EQ(displays[0].mirror_of, std::nullopt);
  EXPECT_EQ(displays[0].identity, "DEL#A0B1#1");
  EXPECT_EQ(displays[1].mirror_of, 0u);
  EXPECT_EQ(displays[1].identity, "SAM#C2#2");
  EXPECT_EQ(displays[1].friendly_name, "Projector");
  EXPECT_EQ(displays[1].device_name, "\\\\.\\DISPLAY1");
  // Blank path texts are absent: the device names the display.
  EXPECT_EQ(displays[2].identity, "\\\\.\\DISPLAY2");
  EXPECT_EQ(displays[2].friendly_name, std::nullopt);

  auto summaries = list_display_summaries(*desk);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].identity, "DEL#A0B1#1");
  EXPECT_EQ(name_display_summaries(summaries), (std::vector<std::string>{"Dell U2720Q", "Display 2"}));
  EXPECT_EQ(display_names(summaries, 3), (std::vector<std::string>{"Dell U2720Q", "Display 5"}));

  EXPECT_EQ(display_bounds_by_key(*desk, display_key("SAM#C2#2")), (Box{0, 0, 1536, 864}));
  EXPECT_EQ(display_presence(*desk, display_key("SAM#C2#2")), Presence::present);
  EXPECT_EQ(display_presence(*desk, display_key("ACR#77#1")), Presence::absent);
  EXPECT_EQ(display_bounds_by_key(*desk, display_key("ACR#77#1")), std::nullopt);
}

TEST(Displays, WithoutPathsIdentitiesAreDeviceNamesAndPresenceIsUndetermined) {
  auto desk = sim_of(kDuplicated);
  desk->fail_display_paths(true);
  auto displays = list_displays(*desk);
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].identity, "\\\\.\\DISPLAY1");
  EXPECT_EQ(displays[0].mirror_of, std::nullopt);
  EXPECT_EQ(display_presence(*desk, display_key("DEL#A0B1#1")), Presence::undetermined);
  EXPECT_EQ(display_presence(*desk, display_key("ACR#77#1")), Presence::undetermined);
  EXPECT_EQ(display_bounds_by_key(*desk, display_key("\\\\.\\DISPLAY2")), (Box{1920, 0, 1280, 1024}));

  // A monitor without a device name cannot be matched to its paths: the
  // list falls back, and it is missing from the fallback.
  auto nameless = sim_of(R"({"displays": [{"bounds": [0, 0, 800, 600], "device": null},
                                          {"bounds": [800, 0, 800, 600], "device": "B"}]})");
  displays = list_displays(*nameless);
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].identity, "B");
  EXPECT_EQ(display_presence(*nameless, display_key("B")), Presence::undetermined);

  auto none = sim_of(R"({"displays": []})");
  EXPECT_TRUE(list_displays(*none).empty());
  EXPECT_EQ(display_presence(*none, display_key("B")), Presence::undetermined);
}

TEST(Displays, SummariesSortByPhysicalXThenY) {
  auto desk = sim_of(R"({"displays": [{"id": "a", "bounds": [1920, 0, 100, 100], "device": "A"},
                                      {"id": "b", "bounds": [0, 1080, 100, 100], "device": "B"},
                                      {"id": "c", "bounds": [0, 0, 100, 100], "device": "C"}]})");
  std::vector<std::string> order;
  for (const auto& s : list_display_summaries(*desk)) order.push_back(s.identity);
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"}));
}

TEST(DisplayKeys, BaseIdentitiesDropOnlyATrailingConnectorNumber) {
  EXPECT_EQ(base_identity("A#B#12"), "A#B");
  EXPECT_EQ(base_identity("A#"), "A#");
  EXPECT_EQ(base_identity("A#1x"), "A#1x");
  EXPECT_EQ(base_identity("A"), "A");
  EXPECT_EQ(base_identity("#7"), "");
  EXPECT_EQ(display_key("").full, 2166136261u);
  EXPECT_EQ(display_key("#7").base, 2166136261u);
}

struct KeyCase {
  const char* what;
  DisplayKey key;
  std::optional<std::size_t> index;
};

class FindDisplay : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FindDisplay, ByFullHashThenByAnUnambiguousBase) {
  const DisplayInfo displays[] = {
      {std::nullopt, "MON#A#1", std::nullopt, "\\\\.\\DISPLAY1", {}, {}},
      {std::nullopt, "MON#A#2", std::nullopt, "\\\\.\\DISPLAY2", {}, {}},
      {std::nullopt, "OTHER#5", std::nullopt, "\\\\.\\DISPLAY3", {}, {}},
  };
  EXPECT_EQ(find_display_index(displays, GetParam().key), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Keys, FindDisplay,
                         ::testing::Values(KeyCase{"its own identity", display_key("MON#A#2"), 1},
                                           KeyCase{"a base two displays share", display_key("MON#A#9"), std::nullopt},
                                           KeyCase{"a base one display has", display_key("OTHER#6"), 2},
                                           KeyCase{"the hash of a device name",
                                                   DisplayKey{json::fnv1a_32("\\\\.\\DISPLAY3"), 0}, 2},
                                           KeyCase{"nothing like it", display_key("ELSE#1"), std::nullopt}),
                         testkit::named_by_what);

void expect_box(const Box& box, double x, double y, double w, double h) {
  EXPECT_NEAR(box.x, x, 1e-12);
  EXPECT_NEAR(box.y, y, 1e-12);
  EXPECT_NEAR(box.width, w, 1e-12);
  EXPECT_NEAR(box.height, h, 1e-12);
}

TEST(DisplayLayout, FitsTheArrangementInto84PercentOfTheCanvas) {
  const Box one[] = {{0, 0, 1920, 1080}};
  auto boxes = layout_display_boxes(one, 256, 160);
  ASSERT_EQ(boxes.size(), 1u);
  expect_box(boxes[0], 0.08, 0.122, 0.84, 0.756);

  // Side by side, the width decides; NaN numbers stay out of the extent.
  const Box two[] = {{0, 0, 1000, 500}, {1000, 0, 1000, 500}, {std::nan(""), std::nan(""), 0, 0}};
  boxes = layout_display_boxes(two, 200, 200);
  ASSERT_EQ(boxes.size(), 3u);
  expect_box(boxes[0], 0.08, 0.395, 0.42, 0.21);
  expect_box(boxes[1], 0.5, 0.395, 0.42, 0.21);

  EXPECT_TRUE(layout_display_boxes({}, 256, 160).empty());
  for (auto [w, h] : {std::pair{0.0, 160.0}, std::pair{256.0, -1.0}}) {
    EXPECT_EQ(layout_display_boxes(one, w, h), (std::vector<Box>{{0.5, 0.5, 0, 0}}));
  }
  const Box flat[] = {{5, 5, 0, 100}, {5, 5, 0, 50}};
  EXPECT_EQ(layout_display_boxes(flat, 256, 160), (std::vector<Box>(2, Box{0.5, 0.5, 0, 0})));
}

}  // namespace displays_test
}  // namespace recorder::capture::displays
