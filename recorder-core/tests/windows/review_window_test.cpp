// The review window: its compact form and back, centred on its display's
// work area in that display's logical pixels; shown with an armed capture
// cancelled; its close button hiding it and ending the review.

#include "recorder/session/windows/review_window.hpp"

#include "windows_fixture.hpp"

namespace windows_test {
namespace review_window_test {

using platform::desktop::Display;
using platform::shell::Geometry;
using recorder::windows::fit_review_window;
using Ops = std::vector<std::string>;

Display display(platform::desktop::Rect bounds, platform::desktop::Rect work, double scale) {
  Display d;
  d.id = "1";
  d.bounds = bounds;
  d.work_area = work;
  d.scale = scale;
  d.primary = true;
  return d;
}

class ReviewWindow : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    platform::desktop::uninstall_for_tests();
    auto sim = std::make_unique<platform::desktop::SimDesktop>();
    desktop_ = sim.get();
    ASSERT_TRUE(platform::desktop::install(std::move(sim)));
    make_window("main");
  }
  void TearDown() override {
    platform::desktop::uninstall_for_tests();
    WindowsTest::TearDown();
  }
  void on_display(const Display& d) {
    desktop_->set_displays({d});
    // The frame lies inside the display, decorations and all.
    shell().set_outer_frame("main", Geometry{d.bounds.x + 100.0, d.bounds.y + 100.0, 400, 300});
    shell().set_scale_factor("main", d.scale);
  }
  void fit(bool sent) {
    loop.on_loop([&] { fit_review_window(app(), sent); });
  }
  platform::desktop::SimDesktop* desktop_ = nullptr;
};

struct FitCase {
  const char* what;
  Display display;
  Geometry start;  // logical
  bool maximized;
  Geometry compact;
  Geometry restored;
};

class Fit : public ReviewWindow, public ::testing::WithParamInterface<FitCase> {};

TEST_P(Fit, CompactAndBack) {
  const FitCase& c = GetParam();
  on_display(c.display);
  loop.on_loop([&] {
    ASSERT_TRUE(shell().set_geometry("main", c.start));
    if (c.maximized) {
      ASSERT_TRUE(shell().maximize("main"));
    }
  });
  fit(true);
  EXPECT_EQ(*shell().geometry("main"), c.compact);
  EXPECT_FALSE(*shell().is_maximized("main"));
  auto window_spec = shell().window_spec("main");
  EXPECT_FALSE(window_spec.resizable);
  EXPECT_FALSE(window_spec.maximizable);
  EXPECT_EQ(window_spec.min_width, 360);
  EXPECT_EQ(window_spec.min_height, 300);

  fit(false);
  EXPECT_EQ(*shell().geometry("main"), c.restored);
  EXPECT_EQ(*shell().is_maximized("main"), c.maximized) << "maximized again when it was";
  window_spec = shell().window_spec("main");
  EXPECT_TRUE(window_spec.resizable);
  EXPECT_TRUE(window_spec.maximizable);
  EXPECT_EQ(window_spec.min_width, 640);
  EXPECT_EQ(window_spec.min_height, 480);
}

INSTANTIATE_TEST_SUITE_P(
    ReviewFit, Fit,
    ::testing::Values(
        // 1500 × 1000 physical pixels at 125 %: the shell's 1200 × 800.
        FitCase{"1200 by 800 at 125 percent comes back as it was", display({0, 0, 2560, 1600}, {0, 0, 2560, 1560}, 1.25),
                {10, 10, 1200, 800}, false, {844, 474, 360, 300}, {424, 224, 1200, 800}},
        FitCase{"a maximized window comes back at 900 by 680 and maximized",
                display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1), {0, 0, 1920, 1040}, true, {780, 370, 360, 300},
                {510, 180, 900, 680}},
        FitCase{"a window smaller than the minimum comes back at 640 by 480",
                display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1), {3, 4, 500, 400}, false, {780, 370, 360, 300},
                {640, 280, 640, 480}},
        FitCase{"a window larger than the work area is capped by it", display({0, 0, 1280, 720}, {0, 0, 1280, 720}, 1),
                {0, 0, 1400, 900}, false, {460, 210, 360, 300}, {0, 0, 1280, 720}},
        FitCase{"a display right of another centres from its corner divided by its scale",
                display({1920, 0, 3840, 2160}, {1920, 0, 3840, 2100}, 2), {1000, 20, 1200, 800}, false,
                {1740, 375, 360, 300}, {1320, 125, 1200, 800}}),
    testkit::named_by_what);

TEST_F(ReviewWindow, AFitThatDoesNotMatchTheFormChangesNothing) {
  on_display(display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1));
  loop.on_loop([&] { ASSERT_TRUE(shell().set_geometry("main", {0, 0, 1000, 700})); });
  fit(false);
  fit(true);
  forget_operations();
  loop.on_loop([&] { ASSERT_TRUE(shell().set_geometry("main", {0, 0, 700, 500})); });
  fit(true);  // compact already: the remembered size stays the first one
  EXPECT_EQ(operations_on("main"), (Ops{"geometry"}));
  fit(false);
  EXPECT_EQ(*shell().geometry("main"), (Geometry{460, 170, 1000, 700}));
}

TEST_F(ReviewWindow, FailedQueriesReadAsANormalWindowOf900By680) {
  on_display(display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1));
  shell().fail_call("main", "is_maximized");
  shell().fail_call("main", "geometry");
  fit(true);
  shell().fail_call("main", "geometry", false);
  shell().fail_call("main", "is_maximized", false);
  fit(false);
  EXPECT_EQ(*shell().geometry("main"), (Geometry{510, 180, 900, 680}));
  EXPECT_FALSE(*shell().is_maximized("main"));
}

TEST_F(ReviewWindow, WithoutADisplayTheShellCentresIt) {
  desktop_->set_displays({});
  fit(true);
  const auto ops = operations_on("main");
  EXPECT_NE(std::find(ops.begin(), ops.end(), "center"), ops.end());
  EXPECT_EQ(shell().geometry("main")->width, 360);
}

TEST_F(ReviewWindow, ShowingCancelsAnArmedCaptureAndBringsItToTheFront) {
  loop.on_loop([&] {
    ASSERT_TRUE(shell().minimize("main"));
    recorder::windows::hide_main_window(app());
  });
  EXPECT_EQ(recorder::windows::hidden_windows(), (std::set<std::string>{"main"}));
  forget_operations();
  loop.on_loop([&] { recorder::windows::show_main_window(app()); });
  EXPECT_EQ(calls.lines(), (Ops{"cancel_armed_capture"}));
  EXPECT_EQ(operations_on("main"), (Ops{"unminimize", "show", "focus"}));
  EXPECT_TRUE(recorder::windows::hidden_windows().empty());
}

// Shown where the window manager left it, partly below the screen or
// larger than the work area: it comes up inside the work area.
TEST_F(ReviewWindow, ShowingKeepsItInsideTheWorkAreaOfItsDisplay) {
  struct Case {
    const char* what;
    Display display;
    Geometry at;  // logical, the page only; the frame adds 4 round it and 30 above
    double width, height;
  };
  const Case cases[] = {
      {"its lower part below the screen", display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1), {0, 415, 900, 680}, 900,
       680},
      {"taller than the work area", display({0, 0, 1280, 800}, {0, 40, 1280, 760}, 1), {100, 100, 900, 900}, 900, 726},
      {"on a display of scale 2 right of another", display({1920, 0, 2560, 1600}, {1920, 0, 2560, 1560}, 2),
       {1000, 700, 900, 680}, 900, 680},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desktop_->set_displays({c.display});
    const double s = c.display.scale;
    loop.on_loop([&] {
      ASSERT_TRUE(shell().hide("main"));
      ASSERT_TRUE(shell().set_geometry("main", c.at));
      shell().set_outer_frame("main", Geometry{(c.at.x - 4) * s, (c.at.y - 30) * s, (c.at.width + 8) * s,
                                               (c.at.height + 34) * s});
      shell().set_scale_factor("main", s);
      recorder::windows::show_main_window(app());
    });
    const Geometry g = *shell().geometry("main");
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    const auto& area = c.display.work_area;
    EXPECT_GE(g.x, area.x / s);
    EXPECT_GE(g.y, area.y / s);
    EXPECT_LE(g.x + g.width + 8, (area.x + area.width) / s);
    EXPECT_LE(g.y + g.height + 34, (area.y + area.height) / s);
  }
}

TEST_F(ReviewWindow, ItsCloseButtonHidesItAndALaterLaunchLeavesItHidden) {
  shell().set_window_event_handler([this](platform::shell::WindowEvent& e) { recorder::windows::main_window_event(app(), e); });
  bool kept = false;
  loop.on_loop([&] { kept = shell().request_close("main"); });
  EXPECT_TRUE(kept);
  EXPECT_FALSE(*shell().is_visible("main"));
  EXPECT_TRUE(testkit::wait_until([&] { return calls.lines() == Ops{"drop_untouched_editing_session"}; }))
      << "the review ends on the blocking pool";
  bool open = true;
  loop.on_loop([&] { open = recorder::windows::restore_open_windows(app()); });
  EXPECT_FALSE(open);
  EXPECT_FALSE(*shell().is_visible("main"));
}

}  // namespace review_window_test
}  // namespace windows_test
