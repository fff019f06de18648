// The program's own surfaces on a display at scale 2: its windows, reported
// in pixels, come back in the points clicks are given in.

#include <gtest/gtest.h>

#include "recorder/program/windows/tray_icon_rect.hpp"
#include "recorder/steps/capture_worker.hpp"
#include "system/sim_scenario.hpp"

namespace recorder::steps {
namespace own_surfaces_test {

TEST(OwnSurfaceRects, WindowsInPointsAtScaleTwoThenTheTrayIcon) {
  auto desk = capture::testing::sim_of(R"({"ownProcess": 100,
    "displays": [{"id": "1", "bounds": [0, 0, 3840, 2160], "scale": 2}],
    "windows": [
      {"id": 1, "class": "Bar", "process": 100, "visible": true, "bounds": [200, 400, 600, 100]},
      {"id": 2, "class": "Hidden", "process": 100, "visible": false, "bounds": [0, 0, 100, 100]},
      {"id": 3, "class": "Editor", "process": 200, "visible": true, "bounds": [0, 0, 3840, 2000]}]})");
  windows::store_tray_icon_rect(windows::TrayIconRect{1800, 1050, 24, 24});
  const auto rects = own_surface_rects(*desk);
  windows::store_tray_icon_rect(std::nullopt);
  EXPECT_EQ(rects, (std::vector<Box>{{100, 200, 300, 50}, {1800, 1050, 24, 24}}));
}

}  // namespace own_surfaces_test
}  // namespace recorder::steps
