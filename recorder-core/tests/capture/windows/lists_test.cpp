#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/print.hpp"
#include "recorder/capture/redact/marks.hpp"
#include "recorder/capture/windows/lists.hpp"
#include "recorder/capture/windows/once.hpp"

namespace recorder::capture::windows {
namespace lists_test {

TEST(TakeValidRects, SkipsNanAndNegativeAndStopsAtN) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Box> rects = {{0, nan, 1, 1}, {0, 0, -1, 1}, {1, 1, 0, 0}, {inf, 0, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  auto [two, found_two] = take_valid_rects(rects, 2);
  EXPECT_EQ(two, (std::vector<Box>{{1, 1, 0, 0}, {2, 2, 2, 2}}));
  EXPECT_TRUE(found_two);
  auto [all, found_five] = take_valid_rects(rects, 5);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_FALSE(found_five);
  EXPECT_TRUE(take_valid_rects(rects, 0).second);
}

TEST(ScalePresentRects, AbsentStayAbsent) {
  const std::vector<std::vector<std::optional<Box>>> items = {{Box{1, 2, 3, 4}, std::nullopt}, {}};
  auto scaled = scale_present_rects(items, 2, 0.5);
  ASSERT_EQ(scaled.size(), 2u);
  EXPECT_EQ(scaled[0][0], (Box{2, 1, 6, 2}));
  EXPECT_EQ(scaled[0][1], std::nullopt);
  EXPECT_TRUE(scaled[1].empty());
}

TEST(DisplayEntries, KeysSecondLinesAndTheirForm) {
  const std::vector<std::string> names = {"DELL U2720Q", "DELL U2720Q", "Built-in", "dell u2720q"};
  EXPECT_EQ(display_second_lines(names), (std::vector<std::optional<std::string>>{
                                             "Display 1", "Display 2", std::nullopt, std::nullopt}));
  EXPECT_EQ(display_key(""), 2166136261u);
  EXPECT_EQ(display_key("DP-1"), display_key(std::string("DP-") + "1"));
  EXPECT_NE(display_key("DP-1"), display_key("DP-2"));

  const std::vector<std::string> identities = {"DP-1", "DP-2", "eDP-1"};
  const auto subs = display_second_lines(names);
  const std::vector<records::Rect> tiles = {{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}};
  auto entries = display_entries(identities, names, subs, tiles);
  ASSERT_EQ(entries.size(), 3u);  // as many as the shortest list
  EXPECT_EQ(entries[1].identity, "DP-2");
  EXPECT_EQ(entries[1].entry.key, display_key("DP-2"));
  EXPECT_EQ(json::message_text(answers::build_message(entries[2].entry)),
            R"({"key":)" + std::to_string(display_key("eDP-1")) +
                R"(,"name":"Built-in","sub":null,"place":{"x":0.0,"y":0.0,"width":1.0,"height":1.0}})");
}

TEST(PresentLists, NumbersAndBoxes) {
  const std::vector<std::optional<std::uint32_t>> numbers = {3u, std::nullopt, 1u};
  EXPECT_EQ(present_numbers(numbers), (std::vector<std::uint32_t>{3, 1}));
  const std::vector<std::optional<ClickBoxes>> clicks = {
      ClickBoxes{{1, 1, 1, 1}, Box{2, 2, 2, 2}}, std::nullopt, ClickBoxes{{3, 3, 3, 3}, std::nullopt}};
  EXPECT_EQ(present_boxes(clicks), (std::vector<Box>{{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}}));
}

TEST(DisplaysOfOwnWindows, ShownWindowsWithAGeometryOnADisplay) {
  const std::vector<OwnWindow> windows = {{true, false, Box{10, 10, 100, 100}},
                                          {false, false, Box{10, 10, 100, 100}},
                                          {true, true, Box{10, 10, 100, 100}},
                                          {true, false, std::nullopt},
                                          {true, false, Box{5000, 0, 10, 10}},
                                          {true, false, Box{2000, 0, 10, 10}}};
  std::function<std::optional<std::string>(const Box&)> display_at = [](const Box& b) -> std::optional<std::string> {
    if (b.x < 1920) return "left";
    if (b.x < 3840) return "right";
    return std::nullopt;
  };
  EXPECT_EQ(displays_of_own_windows<std::string>(windows, display_at), (std::vector<std::string>{"left", "right"}));
}

TEST(OneTimeCells, OutlineClassAndApartment) {
  EXPECT_TRUE(register_outline_class("QuellmarkOutline"));
  EXPECT_TRUE(register_outline_class("QuellmarkOutline"));
  keep_mta_alive();
  keep_mta_alive();
}

struct Detection {
  std::vector<std::string> texts;
  records::Mark mark;
};

TEST(MarksOfDetections, KeepTheMarksInOrder) {
  std::vector<Detection> detections = {{{"a@b.c"}, {records::MarkKind::email, 1, 2, 3, 4}},
                                       {{"+1 555"}, {records::MarkKind::phone, 5, 6, 7, 8}}};
  EXPECT_EQ(redact::marks_of_detections(std::move(detections)),
            (std::vector<records::Mark>{{records::MarkKind::email, 1, 2, 3, 4}, {records::MarkKind::phone, 5, 6, 7, 8}}));
}

}  // namespace lists_test
}  // namespace recorder::capture::windows
