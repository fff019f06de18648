#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/capture/windows/display_names.hpp"

namespace recorder::capture::windows {
namespace display_names_test {

namespace desk = platform::desktop;

class DisplayFriendlyNames : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_clock_for_tests(clock_); }
  void TearDown() override {
    sim_.reset();
    platform::set_clock_for_tests(nullptr);
  }
  desk::SimDesktop& load(const std::string& displays) {
    auto sim = desk::SimDesktop::from_scenario_text(R"({"displays": )" + displays + "}");
    EXPECT_TRUE(sim.ok()) << sim.error().message;
    sim_ = std::move(*sim);
    return *sim_;
  }

  std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
  std::unique_ptr<desk::SimDesktop> sim_;
};

TEST_F(DisplayFriendlyNames, KeepsTextsAsGivenAndLeavesBlankOnesOut) {
  const std::string sixty_four(64, 'M');
  auto& sim = load(R"([
    {"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true, "device": "\\\\.\\DISPLAY1",
     "paths": [{"monitorPath": " \\\\?\\DISPLAY#DEL4321 ", "friendlyName": "   "},
               {"monitorPath": "\t", "friendlyName": ")" + sixty_four + R"("}]},
    {"id": "2", "bounds": [1920, 0, 1280, 1024], "device": " Display Two ", "paths": [{}]},
    {"id": "3", "bounds": [3200, 0, 800, 600], "paths": []}])");
  auto names = display_friendly_names(sim);
  ASSERT_TRUE(names.ok()) << names.error().message;
  const std::vector<DisplayPathNames> expected{
      {"\\\\.\\DISPLAY1", " \\\\?\\DISPLAY#DEL4321 ", std::nullopt},
      {"\\\\.\\DISPLAY1", std::nullopt, sixty_four},
      {" Display Two ", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(*names, expected);
}

TEST_F(DisplayFriendlyNames, OneFailingPathFailsTheWholeList) {
  auto& sim = load(R"([{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true,
                        "paths": [{"friendlyName": "Dell"}, {"friendlyName": "LG"}]}])");
  sim.fail_display_paths(true);
  EXPECT_FALSE(display_friendly_names(sim).ok());
  sim.fail_display_paths(false);
  auto names = display_friendly_names(sim);
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(names->size(), 2u);
}

TEST_F(DisplayFriendlyNames, NoActivePathsGiveAnEmptyList) {
  auto& sim = load(R"([{"id": "1", "bounds": [0, 0, 1920, 1080], "paths": []}])");
  auto names = display_friendly_names(sim);
  ASSERT_TRUE(names.ok());
  EXPECT_TRUE(names->empty());
}

desk::Display display(desk::Rect bounds, desk::Rect work, double scale, bool primary) {
  desk::Display d;
  d.bounds = bounds;
  d.work_area = work;
  d.scale = scale;
  d.primary = primary;
  return d;
}

TEST(LogicalDisplayLayout, DividesByTheScaleAndMarksEveryDisplayAtThePrimaryPosition) {
  const std::vector<desk::Display> displays{
      display({-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}, 1.5, false),
      display({0, 0, 2560, 1440}, {0, 30, 2560, 1410}, 2.0, true),
      display({0, 0, 2560, 1440}, {0, 0, 2560, 1440}, 1.0, false),
  };
  auto laid_out = logical_display_layout(displays);
  ASSERT_EQ(laid_out.size(), 3u);
  EXPECT_EQ(laid_out[0], (LogicalDisplay{false, -1280, 0, 1280, 720, -1280, 0, 1280, 1040 / 1.5}));
  EXPECT_EQ(laid_out[1], (LogicalDisplay{true, 0, 0, 1280, 720, 0, 15, 1280, 705}));
  // A mirror of the primary shares its place and counts as primary too.
  EXPECT_TRUE(laid_out[2].primary);
  EXPECT_EQ(laid_out[2].width, 2560);
}

TEST(LogicalDisplayLayout, WithoutAPrimaryNoneIsPrimary) {
  const std::vector<desk::Display> displays{display({0, 0, 100, 100}, {0, 0, 100, 100}, 1, false),
                                            display({100, 0, 100, 100}, {100, 0, 100, 100}, 1, false)};
  for (const auto& d : logical_display_layout(displays)) EXPECT_FALSE(d.primary);
  EXPECT_TRUE(logical_display_layout({}).empty());
}

TEST(LogicalDisplayLayout, AScaleThatIsNoPositiveNormalNumberCountsAsOne) {
  const double bad[] = {0.0, -0.0, -1.5, std::numeric_limits<double>::denorm_min(),
                        std::numeric_limits<double>::infinity(), std::nan("")};
  for (double scale : bad) {
    SCOPED_TRACE(scale);
    const std::vector<desk::Display> displays{display({-300, 10, 600, 400}, {-300, 10, 600, 380}, scale, true)};
    EXPECT_EQ(logical_display_layout(displays).at(0), (LogicalDisplay{true, -300, 10, 600, 400, -300, 10, 600, 380}));
  }
}

}  // namespace display_names_test
}  // namespace recorder::capture::windows
