#include "compose.hpp"
#include "grab_format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using platform::desktop::Rect;

namespace compose_test {

using namespace platform::desktop::x11;

using Step = RepaintStep;
constexpr auto kBack = RepaintStep::kBackground;

std::int64_t area_of(const std::vector<Rect>& rects) {
  std::int64_t total = 0;
  for (const auto& r : rects) total += std::int64_t{r.width} * r.height;
  return total;
}

TEST(ExclusionRepaint, NothingToDoWithoutAnExcludedWindowInTheGrab) {
  Rect grab{0, 0, 1920, 1080};
  std::vector<StackedWindow> plain{{{10, 10, 100, 100}, true, false}};
  EXPECT_TRUE(repaint_plan(grab, plain).empty());
  std::vector<StackedWindow> elsewhere{{{2000, 0, 300, 300}, true, true}};  // on the other monitor
  EXPECT_TRUE(repaint_plan(grab, elsewhere).empty());
  std::vector<StackedWindow> hidden{{{10, 10, 100, 100}, false, true}};
  EXPECT_TRUE(repaint_plan(grab, hidden).empty());
}

TEST(ExclusionRepaint, PaintsTheBackgroundThenEveryOtherWindowBottomToTop) {
  Rect grab{0, 0, 800, 600};
  std::vector<StackedWindow> stack{
      {{0, 0, 400, 300}, true, false},     // 0: under the excluded one, partly
      {{500, 500, 50, 50}, true, false},   // 1: elsewhere
      {{100, 100, 200, 200}, true, true},  // 2: excluded
      {{250, 150, 100, 50}, true, false},  // 3: lies over it, partly
      {{120, 120, 10, 10}, false, false},  // 4: unmapped
  };
  EXPECT_EQ(repaint_plan(grab, stack), (std::vector<Step>{{kBack, {100, 100, 200, 200}},
                                                          {0, {100, 100, 200, 200}},
                                                          {3, {250, 150, 50, 50}}}));
}

TEST(ExclusionRepaint, CutsTheRectangleToTheGrabbedMonitor) {
  Rect grab{1920, 0, 1280, 1024};
  std::vector<StackedWindow> stack{{{1800, -20, 300, 200}, true, true}, {{0, 0, 3200, 1024}, true, false}};
  // The desktop-wide window lies above in the stack and is painted too.
  EXPECT_EQ(repaint_plan(grab, stack),
            (std::vector<Step>{{kBack, {1920, 0, 180, 180}}, {1, {1920, 0, 180, 180}}}));
}

TEST(ExclusionRepaint, OverlappingExcludedWindowsPaintEachPixelOnce) {
  Rect grab{0, 0, 1000, 1000};
  std::vector<StackedWindow> stack{{{0, 0, 1000, 1000}, true, false},
                                   {{100, 100, 300, 300}, true, true},
                                   {{200, 200, 300, 300}, true, true},
                                   {{150, 150, 100, 100}, true, true}};  // inside the first
  auto area = excluded_area(grab, stack);
  EXPECT_EQ(area_of(area), 300 * 300 * 2 - 200 * 200);
  for (std::size_t i = 0; i < area.size(); ++i)
    for (std::size_t j = i + 1; j < area.size(); ++j) EXPECT_EQ(intersect(area[i], area[j]), Rect{});
  // The window beneath is painted over the same area, and only it.
  std::int64_t painted = 0;
  for (const auto& step : repaint_plan(grab, stack)) {
    ASSERT_TRUE(step.source == kBack || step.source == 0);
    if (step.source == 0) painted += std::int64_t{step.area.width} * step.area.height;
  }
  EXPECT_EQ(painted, area_of(area));
}

TEST(ExclusionRepaint, IntersectsAtTheEdgesOfTheCoordinateRange) {
  EXPECT_EQ(intersect({0, 0, 10, 10}, {10, 0, 5, 5}), Rect{});  // touching is not meeting
  EXPECT_EQ(intersect({2147483600, 0, 47, 10}, {2147483640, 5, 100, 100}), (Rect{2147483640, 5, 7, 5}));
}

TEST(Redirection, TheCoveredPartsOfEachWindowInItsOwnCoordinatesAreTheOnesToRepaint) {
  std::vector<StackedWindow> stack{
      {{0, 0, 400, 300}, true, false},       // 0: under 2 and 3
      {{900, 600, 100, 100}, true, false},   // 1: under nothing mapped
      {{300, 200, 200, 200}, true, false},   // 2: over 0
      {{350, 250, 100, 100}, true, false},   // 3: over 0 and 2, inside 2 where it meets 0
      {{950, 650, 10, 10}, false, false},    // 4: unmapped, over 1
  };
  const std::vector<Rect> under_two{{300, 200, 100, 100}};
  EXPECT_EQ(covered_parts(stack, 0), under_two) << "3 lies over 0 only where 2 does";
  EXPECT_TRUE(covered_parts(stack, 1).empty());
  EXPECT_EQ(covered_parts(stack, 2), (std::vector<Rect>{{50, 50, 100, 100}}));
  EXPECT_TRUE(covered_parts(stack, 3).empty());
  EXPECT_TRUE(covered_parts(stack, 4).empty()) << "an unmapped window has no picture";
}

TEST(ExclusionRepaint, DrawingInsideALeftOutWindowWithNothingShownAboveItChangesNoPicture) {
  // Bottom to top: an app over the whole screen, the program's bar on it,
  // another app's window above the bar's right end, a hidden one over all.
  const std::vector<StackedWindow> stack{{{0, 0, 1920, 1080}, true, false},
                                         {{800, 0, 320, 40}, true, true},
                                         {{1100, 0, 200, 200}, true, false},
                                         {{0, 0, 1920, 1080}, false, false}};
  struct Case {
    const char* what;
    Rect drawn;
    bool unseen;
  } cases[] = {
      {"the bar's own dot", {810, 10, 16, 16}, true},
      {"the whole bar", {800, 0, 300, 40}, true},
      {"past the bar's edge", {790, 10, 20, 16}, false},
      {"where a window above the bar meets it", {1090, 10, 20, 16}, false},
      {"the app beneath", {100, 100, 200, 20}, false},
      {"nothing drawn", {810, 10, 0, 0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(drawn_only_on_excluded(c.drawn, stack), c.unseen) << c.what;
  // Where the bar is hidden, its drawing shows nothing and the app does.
  std::vector<StackedWindow> hidden = stack;
  hidden[1].mapped = false;
  EXPECT_FALSE(drawn_only_on_excluded({810, 10, 16, 16}, hidden));
}

TEST(Redirection, WhatAWindowDrawsIsTakenOffItsParts) {
  const std::vector<Rect> parts{{0, 0, 100, 50}, {0, 50, 40, 50}};
  EXPECT_EQ(less(parts, {200, 200, 10, 10}), parts);
  EXPECT_TRUE(less(parts, {0, 0, 100, 100}).empty());
  auto rest = less(parts, {0, 0, 100, 60});  // all but the bottom of the second
  EXPECT_EQ(rest, (std::vector<Rect>{{0, 60, 40, 40}}));
}

TEST(ExclusionPixels, BlackFillsOnlyWhatLiesInsideThePicture) {
  // A 3 × 2 picture of root (10, 20) onwards, rows 16 bytes apart.
  std::vector<std::uint8_t> picture(16 * 2, 7);
  fill_black(picture.data(), 16, {10, 20, 3, 2}, {12, 19, 5, 2});
  const std::array<std::uint8_t, 4> black{0, 0, 0, 255}, kept{7, 7, 7, 7};
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = picture.data() + y * 16 + x * 4;
    return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(2, 0), black);
  EXPECT_EQ(pixel(1, 0), kept);
  EXPECT_EQ(pixel(2, 1), kept);
  EXPECT_EQ(picture[12], 7) << "the row's padding";
}

TEST(ExclusionPixels, OpaqueCopySetsAlphaAndBlendKeepsWhatShowsThrough) {
  std::array<std::uint8_t, 8> src{10, 20, 30, 0, 40, 50, 60, 7}, dst{};
  copy_opaque(dst.data(), src.data(), 2);
  EXPECT_EQ(dst, (std::array<std::uint8_t, 8>{10, 20, 30, 255, 40, 50, 60, 255}));

  // Premultiplied: a half-covering red over blue, a clear pixel, a solid one.
  std::array<std::uint8_t, 12> over{0, 0, 128, 128, 0, 0, 0, 0, 1, 2, 3, 255};
  std::array<std::uint8_t, 12> under{255, 0, 0, 255, 9, 9, 9, 255, 200, 200, 200, 255};
  blend_over(under.data(), over.data(), 3);
  EXPECT_EQ(under, (std::array<std::uint8_t, 12>{127, 0, 128, 255, 9, 9, 9, 255, 1, 2, 3, 255}));
}

TEST(DisplayFormat, OnlyLittleEndianEightBitBlueGreenRedIsTheReadableOne) {
  EXPECT_EQ(display_format({24, 32, true, 0xFF0000, 0xFF00, 0xFF}), kFormatBgra8);
  EXPECT_EQ(display_format({32, 32, true, 0xFF0000, 0xFF00, 0xFF}), kFormatBgra8);
  EXPECT_NE(display_format({24, 32, false, 0xFF0000, 0xFF00, 0xFF}), kFormatBgra8);  // big-endian server
  EXPECT_NE(display_format({24, 32, true, 0xFF, 0xFF00, 0xFF0000}), kFormatBgra8);   // red and blue swapped
  EXPECT_NE(display_format({24, 24, true, 0xFF0000, 0xFF00, 0xFF}), kFormatBgra8);   // packed three bytes
  EXPECT_EQ(display_format({16, 16, true, 0xF800, 0x7E0, 0x1F}), kFormatB5G6R5);
  EXPECT_EQ(display_format({30, 32, true, 0x3FF00000, 0xFFC00, 0x3FF}), kFormatR10G10B10A2);
}

}  // namespace compose_test
