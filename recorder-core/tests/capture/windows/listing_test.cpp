// The window list on the simulated desktop, the app windows, the facts of
// a window's class, the windows that count as part of a recorded one and
// the cutting of one rectangle out of another.

#include "recorder/capture/windows/listing.hpp"

#include <gtest/gtest.h>

#include "system/sim_scenario.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::windows {
namespace windows_listing_test {

using capture::testing::sim_of;

constexpr char kDesk[] = R"({
  "ownProcess": 100,
  "displays": [{"id": "L", "bounds": [0, 0, 1920, 1080], "scale": 1},
               {"id": "R", "bounds": [1920, 0, 1920, 1080], "scale": 1.5}],
  "windows": [
    {"id": 1, "class": "Editor", "process": 200, "visible": true, "caption": true, "bounds": [100, 100, 800, 600]},
    {"id": 2, "class": "Editor", "process": 200, "visible": true, "cloaked": true, "bounds": [0, 0, 50, 50]},
    {"id": 3, "class": "Editor", "process": 200, "visible": true, "minimized": true, "bounds": [0, 0, 50, 50]},
    {"id": 4, "class": "Editor", "process": 200, "visible": true, "transparent": true, "bounds": [0, 0, 50, 50]},
    {"id": 5, "class": "Progman", "process": 200, "visible": true, "bounds": [0, 0, 1920, 1080]},
    {"id": 6, "class": "WorkerW", "process": 200, "visible": true, "bounds": [0, 0, 1920, 1080]},
    {"id": 7, "class": "Editor", "process": 200, "visible": false, "bounds": [0, 0, 50, 50]},
    {"id": 8, "class": "Editor", "process": 200, "visible": true},
    {"id": 10, "class": "Editor", "process": 100, "visible": true, "bounds": [0, 0, 50, 50]},
    {"id": 4294967307, "class": "Editor", "process": 200, "visible": true, "topmost": true,
     "bounds": [2220, 300, 300, 150]},
    {"id": 12, "class": "ApplicationFrameWindow", "process": 300, "hostedProcess": 301, "visible": true,
     "bounds": [-500, 100, 1200, 600]},
    {"id": 13, "class": "ApplicationFrameWindow", "process": 300, "hostedProcess": 300, "visible": true,
     "bounds": [0, 0, 50, 50]},
    {"id": 14, "class": "ApplicationFrameWindow", "process": 300, "visible": true, "bounds": [0, 0, 50, 50]},
    {"id": 15, "class": "Editor", "process": 200, "visible": true, "bounds": [-5000, -5000, 100, 100]},
    {"id": 16, "class": "Palette", "process": 200, "visible": true, "toolWindow": true, "owner": 1,
     "bounds": [10, 20, 30, 40]}]})";

TEST(VisibleWindows, FrontToBackInPointsWithoutHiddenDesktopOrOwnWindows) {
  auto desk = sim_of(kDesk);
  const std::vector<WindowEntry> expected = {
      {1, {100, 100, 800, 600}, false, 1, 200, true},
      // The monitor holding the corner converts the frame; the handle keeps
      // its high bits, the id is the low ones.
      {4294967307u, {2120, 200, 200, 100}, true, 11, 200, false},
      // The corner lies off every monitor, the centre on the left one; a
      // frame host answers the app it shows.
      {12, {-500, 100, 1200, 600}, false, 12, 301, false},
      {13, {0, 0, 50, 50}, false, 13, 300, false},
      {14, {0, 0, 50, 50}, false, 14, 300, false},
      {16, {10, 20, 30, 40}, true, 16, 200, false},
  };
  EXPECT_EQ(list_visible_windows(*desk), expected);

  auto areas = list_window_areas(*desk);
  ASSERT_EQ(areas.size(), expected.size());
  EXPECT_EQ(areas[1].window, 4294967307u);
  EXPECT_EQ(areas[1].process, 200u);
  EXPECT_EQ(areas[1].left, 2120);
  EXPECT_EQ(areas[1].height, 100);
  EXPECT_TRUE(areas[1].floating);
  EXPECT_FALSE(areas[0].floating);
  // Drawn with a title bar or without one.
  EXPECT_TRUE(areas[0].title_bar);
  EXPECT_FALSE(areas[1].title_bar);
}

TEST(VisibleWindows, TitlesAndProcessesByHandle) {
  auto desk = sim_of(R"({"windows": [
    {"id": 1, "class": "Editor", "process": 200, "title": "Notes"},
    {"id": 2, "class": "Editor", "process": 200, "title": ""},
    {"id": 3, "class": "ApplicationFrameWindow", "process": 300, "hostedProcess": 301,
     "children": [{"id": 30, "class": "Child", "process": 302}]}]})");
  EXPECT_EQ(window_title(*desk, 1), "Notes");
  EXPECT_EQ(window_title(*desk, 2), std::nullopt);
  EXPECT_EQ(window_title(*desk, 9), std::nullopt);
  EXPECT_EQ(app_process_of_window(*desk, 3), 301u);
  EXPECT_EQ(app_process_of_window(*desk, 30), 302u);
  EXPECT_EQ(app_process_of_window(*desk, 9), std::nullopt);
}

TEST(AppWindows, ShownWindowsAskingForTheTaskBarOrNeitherOwnedNorTools) {
  auto desk = sim_of(R"({"windows": [
    {"id": 1, "process": 200, "visible": true},
    {"id": 2, "process": 201, "visible": true, "owner": 1, "appWindow": true},
    {"id": 3, "process": 202, "visible": true, "owner": 1},
    {"id": 4, "process": 203, "visible": true, "toolWindow": true},
    {"id": 5, "process": 204, "visible": false, "appWindow": true},
    {"id": 6, "process": 200, "visible": true},
    {"id": 7, "class": "ApplicationFrameWindow", "process": 300, "hostedProcess": 301, "visible": true}]})");
  EXPECT_EQ(list_app_windows(*desk), (std::vector<std::uint32_t>{200, 201, 301}));
}

TEST(WindowClassFacts, ReadsTheClassStyleBitsAndOwner) {
  std::string accented;
  for (int i = 0; i < 70; ++i) accented += "\u00e9";
  auto desk = sim_of(std::string(R"({"windows": [
    {"id": 1, "class": "Main", "process": 200, "caption": true, "appWindow": true,
     "children": [{"id": 70, "class": "Edit"}]},
    {"id": 20, "class": "#32770", "process": 200, "caption": true, "owner": 1},
    {"id": 21, "class": "Palette", "process": 200, "caption": true, "toolWindow": true, "topmost": true},
    {"id": 22, "class": ")") +
                     accented + R"(", "process": 200}]})");

  WindowClassFacts dialog = window_class_facts(*desk, 20);
  EXPECT_EQ(dialog.class_name, "#32770");
  EXPECT_EQ(dialog.style, kCaptionStyle);
  EXPECT_EQ(dialog.extended_style, 0u);
  EXPECT_TRUE(dialog.has_owner);
  EXPECT_EQ(classify_opened_window(dialog, 20, {}), WindowKind::dialog);

  WindowClassFacts main = window_class_facts(*desk, 1);
  EXPECT_FALSE(main.has_owner);
  EXPECT_EQ(main.extended_style, kAppWindowStyle);
  EXPECT_EQ(classify_opened_window(main, 1, {}), WindowKind::window);

  WindowClassFacts palette = window_class_facts(*desk, 21);
  EXPECT_EQ(palette.extended_style, kToolWindowStyle | kTopmostStyle);
  EXPECT_EQ(classify_opened_window(palette, 21, {}), WindowKind::none);

  // The system's buffer holds 63 units and the NUL.
  std::string cut;
  for (int i = 0; i < 63; ++i) cut += "\u00e9";
  EXPECT_EQ(window_class_facts(*desk, 22).class_name, cut);

  EXPECT_EQ(window_class_facts(*desk, 70).class_name, "Edit");
  WindowClassFacts gone = window_class_facts(*desk, 999);
  EXPECT_EQ(gone.class_name, "");
  EXPECT_EQ(gone.style, 0u);
  EXPECT_FALSE(gone.has_owner);
}

struct BelongsCase {
  const char* what;
  settings::WindowArea found;
  bool belongs;
};

// The recorded window: (100, 100) to (500, 400), not floating, process 7.
const settings::WindowArea kRecorded{1, 7u, 100, 100, 400, 300, false};

class BelongsToRecordedWindow : public ::testing::TestWithParam<BelongsCase> {};

TEST_P(BelongsToRecordedWindow, Decides) {
  EXPECT_EQ(belongs_to_recorded_window(kRecorded, GetParam().found), GetParam().belongs);
}

INSTANTIATE_TEST_SUITE_P(
    Companions, BelongsToRecordedWindow,
    ::testing::Values(BelongsCase{"the window itself, wherever it is", {1, 9u, 5000, 5000, 1, 1, false}, true},
                      BelongsCase{"another process inside it", {2, 8u, 150, 150, 10, 10, false}, false},
                      BelongsCase{"a floating window of its process far away", {2, 7u, 5000, 5000, 10, 10, true}, true},
                      BelongsCase{"a drop-down hanging below its bottom", {2, 7u, 120, 380, 100, 200, false}, true},
                      BelongsCase{"left edge one point out", {2, 7u, 99, 150, 401, 10, false}, true},
                      BelongsCase{"left edge past the slack", {2, 7u, 98.9, 150, 10, 10, false}, false},
                      BelongsCase{"right edge past the slack", {2, 7u, 200, 150, 301.5, 10, false}, false},
                      BelongsCase{"top one point above", {2, 7u, 150, 99, 10, 10, false}, true},
                      BelongsCase{"top past the slack", {2, 7u, 150, 98.5, 10, 10, false}, false},
                      BelongsCase{"top on the bottom edge", {2, 7u, 150, 400, 10, 10, false}, false}),
    testkit::named_by_what);

TEST(BelongsToRecordedWindow, AFloatingTargetTakesNoFloatingWindowByItsFlag) {
  settings::WindowArea floating_target = kRecorded;
  floating_target.floating = true;
  EXPECT_FALSE(belongs_to_recorded_window(floating_target, {2, 7u, 5000, 5000, 10, 10, true}));
  EXPECT_TRUE(belongs_to_recorded_window(floating_target, {2, 7u, 150, 150, 10, 10, true}));
}

struct SubtractCase {
  const char* what;
  IntRect a;
  IntRect b;
  std::vector<IntRect> pieces;
};

class SubtractRect : public ::testing::TestWithParam<SubtractCase> {};

TEST_P(SubtractRect, GivesThePiecesInOrder) { EXPECT_EQ(subtract_rect(GetParam().a, GetParam().b), GetParam().pieces); }

INSTANTIATE_TEST_SUITE_P(
    Pieces, SubtractRect,
    ::testing::Values(SubtractCase{"a hole in the middle",
                                   {0, 0, 10, 10},
                                   {3, 4, 6, 7},
                                   {{0, 0, 10, 4}, {0, 7, 10, 10}, {0, 4, 3, 7}, {6, 4, 10, 7}}},
                      SubtractCase{"no overlap", {0, 0, 10, 10}, {10, 0, 20, 10}, {{0, 0, 10, 10}}},
                      SubtractCase{"covered whole", {2, 2, 4, 4}, {0, 0, 10, 10}, {}},
                      SubtractCase{"the left half cut away", {0, 0, 10, 10}, {-5, -5, 5, 15}, {{5, 0, 10, 10}}}),
    testkit::named_by_what);

}  // namespace windows_listing_test
}  // namespace recorder::capture::windows
