#include "recorder/system/geometry.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/desktop/sim.hpp"
#include "testkit/testkit.hpp"
#include "neighbour_fakes.hpp"

namespace recorder::system {
namespace geometry_test {

using platform::desktop::Display;
using platform::desktop::Rect;
using platform::desktop::SimDesktop;

Display display(std::string id, Rect bounds, Rect work, double scale, bool primary = false) {
  return Display{std::move(id), "", bounds, work, scale, primary};
}

TEST(DisplayWorkArea, ScalesSizesAndKeepsTheCorner) {
  SimDesktop desktop;
  // The listed rectangle is what counts; the system's record gives the work
  // area, which may have moved since the list was made.
  const Display right = display("2", {1920, 0, 3840, 2160}, {1920, 0, 3840, 2100}, 2.0);
  const Display corner_off = display("3", {0, 0, 1000, 1000}, {-100, -100, 600, 600}, 1.0);
  const Display both_off = display("4", {0, 0, 1000, 1000}, {-1000, 0, 1000, 1000}, 1.0);
  const Display far_edge = display("5", {0, 0, 1000, 1000}, {1000, 0, 10, 10}, 1.0);
  const Display primary = display("6", {0, 0, 1000, 800}, {0, 40, 1000, 760}, 1.25, true);
  desktop.set_displays({right, corner_off, both_off, far_edge, primary});

  EXPECT_EQ(display_work_area(right, desktop), (DisplayArea{false, 1920, 0, 1920, 1080, 1920, 0, 1920, 1050}));
  EXPECT_EQ(display_work_area(primary, desktop), (DisplayArea{true, 0, 0, 800, 640, 0, 32, 800, 608}));
  // The work area's corner off the display, its centre (200, 200) on it.
  EXPECT_EQ(display_work_area(corner_off, desktop), (DisplayArea{false, 0, 0, 1000, 1000, -100, -100, 600, 600}));
  EXPECT_EQ(display_work_area(both_off, desktop), std::nullopt);
  EXPECT_EQ(display_work_area(far_edge, desktop), std::nullopt);  // the far edges are not on it

  EXPECT_EQ(display_work_area(display("9", {0, 0, 10, 10}, {0, 0, 10, 10}, 1.0), desktop), std::nullopt);
  desktop.fail_monitor_info("2");
  EXPECT_EQ(display_work_area(right, desktop), std::nullopt);
  for (double scale : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(display_work_area(display("6", primary.bounds, primary.work_area, scale), desktop), std::nullopt);
  }
}

TEST(OwnWindowRect, OnlyAShownWindowHasARectangle) {
  testkit::LoopThread loop;
  auto& shell = loop.shell();
  loop.on_loop([&] {
    platform::shell::WindowSpec window_spec;
    window_spec.label = "main";
    window_spec.url = "main.html";
    window_spec.visible = false;
    ASSERT_TRUE(shell.create_window(window_spec).ok());
  });
  shell.set_outer_frame("main", {3000, 100, 800, 600});
  testing_support::FakeCapture capture;
  capture.converted = records::Rect{2460, 50, 400, 300};

  EXPECT_EQ(own_window_rect(shell, "main", capture), std::nullopt);  // hidden
  loop.on_loop([&] { ASSERT_TRUE(shell.show("main").ok()); });
  EXPECT_EQ(own_window_rect(shell, "main", capture), (records::Rect{2460, 50, 400, 300}));
  EXPECT_EQ(capture.converted_asked, (std::vector<records::Rect>{{3000, 100, 800, 600}}));

  capture.converted.reset();  // on no display
  EXPECT_EQ(own_window_rect(shell, "main", capture), std::nullopt);
  capture.converted = records::Rect{1, 2, 3, 4};
  loop.on_loop([&] { ASSERT_TRUE(shell.minimize("main").ok()); });
  EXPECT_EQ(own_window_rect(shell, "main", capture), std::nullopt);
  EXPECT_EQ(own_window_rect(shell, "nothing", capture), std::nullopt);
  EXPECT_EQ(capture.converted_asked.size(), 2u);  // the minimised and unknown windows asked nothing
}

}  // namespace geometry_test
}  // namespace recorder::system
