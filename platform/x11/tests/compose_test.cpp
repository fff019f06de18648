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

TEST(Redirection, WindowsPartlyUnderOthersOrOffTheScreenAreTheOnesToRepaint) {
  Rect screen{0, 0, 1280, 800};
  std::vector<StackedWindow> stack{
      {{0, 0, 400, 300}, true, false},      // 0: under 2
      {{900, 600, 100, 100}, true, false},  // 1: in the clear
      {{300, 200, 200, 200}, true, false},  // 2: on top of 0, under nothing
      {{1200, 700, 200, 200}, true, false}, // 3: runs off the screen
      {{950, 650, 10, 10}, false, false},   // 4: unmapped, over 1
      {{-5, 500, 50, 50}, false, false},    // 5: unmapped and off the screen
  };
  EXPECT_EQ(partly_hidden(screen, stack), (std::vector<std::size_t>{0, 3}));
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
