#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "recorder/records/capture/targets/zoom.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::targets {
namespace zoom_test {

using records::PercentBox;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ZoomCase {
  const char* what;
  std::optional<PercentBox> target;
  std::optional<PercentPoint> click;
  std::optional<PercentBox> region;
};

class ZoomAroundTarget : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomAroundTarget, Region) {
  EXPECT_EQ(zoom_region_around_target(GetParam().target, GetParam().click), GetParam().region);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomAroundTarget,
    ::testing::Values(
        ZoomCase{"centred on a small target", PercentBox{50, 50, 10, 5}, std::nullopt, PercentBox{35, 32.5, 40, 40}},
        ZoomCase{"target at the right edge", PercentBox{95, 10, 10, 10}, std::nullopt, PercentBox{60, 0, 40, 40}},
        ZoomCase{"wide target", PercentBox{10, 10, 90, 20}, std::nullopt, PercentBox{0, 0, 100, 40}},
        ZoomCase{"target wider than 84", PercentBox{8, 40, 85, 10}, std::nullopt, PercentBox{0, 25, 100, 40}},
        ZoomCase{"flat target falls back to the click", PercentBox{10, 10, 0, 5}, PercentPoint{10, 90},
                 PercentBox{0, 60, 40, 40}},
        ZoomCase{"target start not a number", PercentBox{kNaN, 50, 10, 10}, std::nullopt, PercentBox{0, 35, 40, 40}},
        ZoomCase{"click near the left", std::nullopt, PercentPoint{5, 50}, PercentBox{0, 30, 40, 40}},
        ZoomCase{"click near the right", std::nullopt, PercentPoint{95, 50}, PercentBox{60, 30, 40, 40}},
        ZoomCase{"click not a number", std::nullopt, PercentPoint{kNaN, 30.006}, PercentBox{0, 10.01, 40, 40}},
        ZoomCase{"nothing", std::nullopt, std::nullopt, std::nullopt}),
    testkit::named_by_what);

TEST(ClampZoomRegion, KeepsAHandSetRegionInside) {
  EXPECT_EQ(clamp_zoom_region(PercentBox{-5, 97, 5, 50.555}), (PercentBox{0, 49.45, 10, 50.55}));
  EXPECT_EQ(clamp_zoom_region(PercentBox{20, 20, 300, 40}), (PercentBox{0, 20, 100, 40}));
  EXPECT_EQ(clamp_zoom_region(PercentBox{std::numeric_limits<double>::infinity(), 0, 10, 10}), std::nullopt);
  EXPECT_EQ(clamp_zoom_region(PercentBox{0, 0, kNaN, 10}), std::nullopt);
}

}  // namespace zoom_test
}  // namespace recorder::capture::targets
