// Displays and windows on the simulated desktop: hit testing through child
// windows, activation, restoring, display affinity, closing, and the
// switches that make the display calls fail.

#include <gtest/gtest.h>

#include "sim_input_checks.hpp"

namespace sim_windows_test {

using namespace sim_core;

// Front to back: a topmost bar, a dialog over the editor, the editor with
// an edit child holding an inner child, a hidden and a minimized window
// over the place of the editor's edit, and a desktop-wide window behind.
constexpr const char* kWindows = R"({
  "windows": [
    {"id": 1, "process": 10, "visible": true, "topmost": true, "bounds": [0, 0, 1000, 20]},
    {"id": 2, "process": 20, "visible": true, "owner": 3, "bounds": [600, 400, 200, 100]},
    {"id": 4, "process": 40, "visible": false, "bounds": [0, 0, 1000, 1000]},
    {"id": 5, "process": 50, "visible": true, "minimized": true, "bounds": [0, 0, 1000, 1000]},
    {"id": 3, "process": 30, "visible": true, "bounds": [0, 0, 800, 600],
     "children": [{"id": 31, "bounds": [10, 30, 400, 300], "class": "Edit",
                   "children": [{"id": 311, "bounds": [20, 40, 50, 50], "process": 33}]},
                  {"id": 32, "bounds": [10, 30, 400, 300], "class": "Hidden behind 31"}]},
    {"id": 6, "process": 60, "visible": true, "bounds": [0, 0, 1000, 1000]}],
  "foreground": 3})";

TEST(SimWindows, HitTestingGoesThroughChildWindowsToTheirRoot) {
  auto desktop = desktop_of(kWindows);
  auto& d = *desktop;
  struct Case {
    Point point;
    std::optional<WindowId> window;
    std::optional<WindowId> root;
  } cases[] = {
      {{30, 50}, 311, 3},       // the inner child, past the hidden and minimized windows
      {{300, 200}, 31, 3},      // the first of two children at one place
      {{700, 100}, 3, 3},       // the editor beside its children
      {{5, 5}, 1, 1},           // the topmost bar
      {{650, 450}, 2, 2},       // the dialog over the editor
      {{900, 900}, 6, 6},       // only the window behind
      {{2000, 2000}, {}, {}},   // nothing there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.point.x << ", " << c.point.y << ")");
    auto window = d.window_from_point(c.point);
    EXPECT_EQ(window, c.window);
    if (window) {
      EXPECT_EQ(d.window_root(*window), c.root);
    }
  }
  EXPECT_EQ(d.window_parent(311), WindowId{31});
  EXPECT_EQ(d.window_parent(31), WindowId{3});
  EXPECT_EQ(d.window_parent(3), std::nullopt);
  EXPECT_EQ(d.window_root(99), std::nullopt);
  EXPECT_EQ(d.window_class(32), "Hidden behind 31");
  EXPECT_EQ(d.window_process(311), 33u);
  EXPECT_EQ(d.window_process(31), 30u);
  EXPECT_EQ(d.window_owner(2), WindowId{3});
  EXPECT_EQ(d.window_owner(3), std::nullopt);
  EXPECT_TRUE(d.window_exists(311));
  EXPECT_FALSE(d.window_exists(99));
}

TEST(SimWindows, ActivationRefusedThenForced) {
  auto desktop = desktop_of(kWindows);
  auto& d = *desktop;
  auto front = [&] {
    std::vector<WindowId> ids;
    for (const auto& w : d.top_level_windows()) ids.push_back(w.id);
    return ids;
  };
  ASSERT_TRUE(d.activate_window(6, Activation::normal).ok());
  EXPECT_EQ(d.foreground_window(), WindowId{6});
  // It goes to the front of the windows that are not topmost.
  EXPECT_EQ(front(), (std::vector<WindowId>{1, 6, 2, 4, 5, 3}));

  d.refuse_activation(true);
  ASSERT_TRUE(d.activate_window(3, Activation::normal).ok());
  EXPECT_EQ(d.foreground_window(), WindowId{6});
  ASSERT_TRUE(d.activate_window(31, Activation::forced).ok());  // a child brings its window
  EXPECT_EQ(d.foreground_window(), WindowId{3});
  EXPECT_EQ(front(), (std::vector<WindowId>{1, 3, 6, 2, 4, 5}));
  EXPECT_FALSE(d.activate_window(99, Activation::forced).ok());
  EXPECT_EQ(d.activations(), (std::vector<SimDesktop::ActivationCall>{{6, Activation::normal},
                                                                       {3, Activation::normal},
                                                                       {31, Activation::forced},
                                                                       {99, Activation::forced}}));
}

TEST(SimWindows, RestoreBringsAMinimizedWindowBack) {
  auto desktop = desktop_of(kWindows);
  auto& d = *desktop;
  ASSERT_TRUE(d.restore_window(5).ok());
  EXPECT_FALSE(d.top_level_windows()[3].minimized);
  EXPECT_EQ(d.window_from_point({900, 900}), WindowId{5});
  d.fail_restore(3);
  EXPECT_FALSE(d.restore_window(3).ok());
  EXPECT_FALSE(d.restore_window(99).ok());
  EXPECT_EQ(d.restores(), (std::vector<WindowId>{5, 3, 99}));
}

TEST(SimWindows, DisplayAffinityIsKeptPerTopLevelWindow) {
  auto desktop = desktop_of(kWindows);
  auto& d = *desktop;
  ASSERT_TRUE(d.set_display_affinity(3, true).ok());
  EXPECT_TRUE(d.affinity_of(3));
  EXPECT_FALSE(d.affinity_of(6));
  ASSERT_TRUE(d.set_display_affinity(3, false).ok());
  EXPECT_FALSE(d.affinity_of(3));
  d.fail_affinity(6);
  EXPECT_FALSE(d.set_display_affinity(6, true).ok());
  EXPECT_FALSE(d.affinity_of(6));
  EXPECT_FALSE(d.set_display_affinity(31, true).ok());  // a child window has none
  EXPECT_FALSE(d.set_display_affinity(99, true).ok());
  EXPECT_EQ(d.affinity_calls(), (std::vector<SimDesktop::AffinityCall>{
                                    {3, true, true}, {3, false, true}, {6, true, false}, {31, true, false},
                                    {99, true, false}}));
}

TEST(SimWindows, ClosingAWindowKeepsItsProcessAndQuittingAProcessTakesItsWindows) {
  auto desktop = desktop_of(kWindows);
  auto& d = *desktop;
  d.close_window(31);
  EXPECT_FALSE(d.window_exists(311));
  EXPECT_EQ(d.window_from_point({30, 50}), WindowId{32});
  d.close_window(3);
  EXPECT_FALSE(d.window_exists(3));
  EXPECT_EQ(d.foreground_window(), std::nullopt);
  EXPECT_EQ(d.process_state(30), ProcessState::ended);  // nothing shows it runs any more
  d.show_window(4, true);
  EXPECT_EQ(d.window_from_point({30, 50}), WindowId{4});
  d.show_window(4, false);

  EXPECT_EQ(d.process_state(60), ProcessState::running);
  d.quit_process(60);
  EXPECT_EQ(d.process_state(60), ProcessState::ended);
  EXPECT_FALSE(d.window_exists(6));
  EXPECT_EQ(d.window_from_point({900, 900}), std::nullopt);
}

TEST(SimWindows, ClosingAWindowWithAProcessOfItsOwnLeavesItRunning) {
  auto desktop = desktop_of(R"({"processes": [{"pid": 30}], "windows": [{"id": 3, "process": 30}]})");
  desktop->close_window(3);
  EXPECT_EQ(desktop->process_state(30), ProcessState::running);
}

TEST(SimDisplays, PathsAndCursorFailOnRequest) {
  SimDesktop d;
  Display display{"1", "Main", {0, 0, 800, 600}, {0, 0, 800, 560}, 1.0, true, std::nullopt};
  d.set_displays({display});
  EXPECT_EQ(*d.display_paths(), (std::vector<DisplayPath>{{"\\\\.\\DISPLAY1", std::nullopt, std::nullopt}}));
  d.fail_display_paths(true);
  EXPECT_FALSE(d.display_paths().ok());
  d.fail_display_paths(false);
  EXPECT_TRUE(d.display_paths().ok());

  d.set_cursor(Point{3, 4});
  EXPECT_EQ(d.cursor_position(), (Point{3, 4}));
  d.move({7, 8});
  EXPECT_EQ(d.cursor_position(), (Point{7, 8}));
  d.fail_cursor(true);
  EXPECT_EQ(d.cursor_position(), std::nullopt);

  d.set_double_click({250, 2, 3});
  EXPECT_EQ(d.double_click_settings(), (DoubleClick{250, 2, 3}));
}

}  // namespace sim_windows_test
