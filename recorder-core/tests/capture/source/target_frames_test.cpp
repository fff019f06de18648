// Frames of app and window targets on the simulated desktop: only the
// target's own windows, drawn back to front over black, cut to the frame.

#include "recorder/capture/source/target_frames.hpp"

#include <gtest/gtest.h>

#include "../display_grab/frames_fixture.hpp"

namespace recorder::capture::source {
namespace target_frames_test {

using capture::testing::FramesTest;
using capture::testing::Pixel;
using capture::testing::pixel_at;
using capture::testing::press_stamp;

constexpr Pixel kBlack{0, 0, 0, 255};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kYellow{255, 255, 0, 255};

// Process 10: a main window, its dialog, a drop-down hanging below the main
// window and a floating palette; process 20 lies over all of them.
constexpr char kApp[] = R"({
  "ownProcess": 100,
  "desktopFill": "#204060ff",
  "displays": [{"id": "1", "bounds": [0, 0, 1000, 800], "scale": 1}],
  "windows": [
    {"id": 9, "class": "Other", "process": 20, "visible": true, "bounds": [150, 120, 300, 200], "fill": "#0000ffff"},
    {"id": 3, "class": "ComboLBox", "process": 10, "visible": true, "topmost": true, "bounds": [150, 350, 100, 100],
     "fill": "#ffff00ff"},
    {"id": 4, "class": "Palette", "process": 10, "visible": true, "toolWindow": true, "bounds": [450, 120, 100, 50],
     "fill": "#00ff00ff"},
    {"id": 2, "class": "#32770", "process": 10, "visible": true, "owner": 1, "bounds": [200, 150, 200, 100],
     "fill": "#00ff00ff"},
    {"id": 1, "class": "Editor", "process": 10, "visible": true, "bounds": [100, 100, 400, 300], "fill": "#ff0000ff"},
    {"id": 5, "class": "Own", "process": 100, "visible": true, "bounds": [600, 500, 100, 100]}]})";

class TargetFrames : public FramesTest {};

TEST_F(TargetFrames, AnAppFrameIsTheDisplayWithOnlyTheAppsWindowsOverBlack) {
  use(kApp);
  auto frame = frame_app_target(10, 10, 10);
  ASSERT_TRUE(frame) << frame.error().sentence;
  EXPECT_EQ(frame->width, 1000u);
  EXPECT_EQ(frame->height, 800u);
  EXPECT_EQ(frame->area, (Box{0, 0, 1000, 800}));
  EXPECT_EQ(pixel_at(*frame, 50, 50), kBlack) << "no desktop";
  EXPECT_EQ(pixel_at(*frame, 160, 130), kRed) << "the other app's window is not there";
  EXPECT_EQ(pixel_at(*frame, 250, 200), kGreen) << "the dialog over its main window";
  EXPECT_EQ(pixel_at(*frame, 160, 420), kYellow);
  EXPECT_EQ(pixel_at(*frame, 650, 550), kBlack) << "never the program's own window";

  EXPECT_EQ(frame_app_target(10, 10, 100).error(), (GrabFailure{GrabFailureKind::Failed, "this app is never recorded"}));
  EXPECT_EQ(frame_app_target(1000, 10, 10).error().kind, GrabFailureKind::NoDisplay);
  EXPECT_EQ(frame_app_target(10, 10, 77).error().kind, GrabFailureKind::WindowGone);
}

TEST_F(TargetFrames, AWindowFrameIsItsAreaWithItsMenusAndFloatingWindows) {
  use(kApp);
  auto frame = frame_window_target({std::nullopt, 200, 200, 1, 10});
  ASSERT_TRUE(frame) << frame.error().sentence;
  EXPECT_EQ(frame->area, (Box{100, 100, 400, 300}));
  EXPECT_EQ(frame->width, 400u);
  EXPECT_EQ(frame->height, 300u);
  EXPECT_EQ(pixel_at(*frame, 60, 30), kRed);
  EXPECT_EQ(pixel_at(*frame, 150, 100), kGreen);
  EXPECT_EQ(pixel_at(*frame, 60, 299), kYellow) << "the drop-down, cut at the frame's edge";
  EXPECT_EQ(pixel_at(*frame, 360, 30), kGreen) << "the floating palette";

  // Another area, clipped to the display holding the click.
  auto wide = frame_window_target({Box{900, 100, 300, 200}, 200, 200, 1, 10});
  ASSERT_TRUE(wide) << wide.error().sentence;
  EXPECT_EQ(wide->area, (Box{900, 100, 100, 200}));
  EXPECT_EQ(wide->width, 100u);
  EXPECT_EQ(pixel_at(*wide, 10, 10), kBlack);

  struct Row {
    const char* what;
    WindowTargetRequest request;
    GrabFailure failure;
  };
  const Row rows[] = {
      {"an unlisted window", {std::nullopt, 200, 200, 1, 20}, {GrabFailureKind::WindowGone, {}}},
      {"the program's own window, never listed", {std::nullopt, 650, 550, 5, 100}, {GrabFailureKind::WindowGone, {}}},
      {"a click on no display", {std::nullopt, 1200, 200, 1, 10}, {GrabFailureKind::NoDisplay, {}}},
      {"an area off the display", {Box{1000, 0, 50, 50}, 200, 200, 1, 10},
       {GrabFailureKind::Failed, "the window is not on the display"}},
      {"a clipped area of no size", {Box{999.8, 0, 50, 50}, 200, 200, 1, 10},
       {GrabFailureKind::NoSize, "the window reports no size"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto refused = frame_window_target(row.request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), row.failure);
  }
}

TEST_F(TargetFrames, AScaledWindowIsComposedInPixelsThenKeptInPoints) {
  use(R"({"displays": [{"id": "1", "bounds": [0, 0, 1500, 1200], "scale": 1.5}],
          "windows": [{"id": 1, "class": "Editor", "process": 10, "visible": true, "bounds": [150, 150, 600, 450],
                       "fill": "#ff0000ff"}]})");
  full_resolution_frames = true;
  auto full = frame_window_target({std::nullopt, 200, 200, 1, 10});
  ASSERT_TRUE(full) << full.error().sentence;
  EXPECT_EQ(full->area, (Box{100, 100, 400, 300}));
  EXPECT_EQ(full->width, 600u);
  EXPECT_EQ(full->height, 450u);
  EXPECT_EQ(full->scale, 1.5);
  EXPECT_EQ(pixel_at(*full, 0, 0), kRed);
  EXPECT_EQ(pixel_at(*full, 599, 449), kRed);

  full_resolution_frames = false;
  auto points = frame_window_target({std::nullopt, 200, 200, 1, 10});
  ASSERT_TRUE(points);
  EXPECT_EQ(points->width, 400u);
  EXPECT_EQ(points->height, 300u);
  EXPECT_EQ(points->scale, 1.0);
}

TEST_F(TargetFrames, FailuresFailTheFrameOnlyForTheTargetOrWhenNothingWasDrawn) {
  auto& desk = use(kApp);
  const auto monitors = displays::monitor_samples(desk);
  ASSERT_EQ(monitors.size(), 1u);
  const Box area{100, 100, 400, 300};
  const settings::WindowArea main{1, 10u, 100, 100, 400, 300, false};
  const settings::WindowArea dialog{2, 10u, 200, 150, 200, 100, false};
  const settings::WindowArea gone{42, 10u, 100, 100, 50, 50, false};

  // Every window vanished: a black frame, no failure.
  auto black = compose_target_area(monitors[0], area, std::vector{gone}, false, 0);
  ASSERT_TRUE(black) << black.error().sentence;
  EXPECT_EQ(pixel_at(*black, 10, 10), kBlack);

  desk.fail_window_grab(2, 0x80004005);
  const GrabFailure general{GrabFailureKind::Failed, "the display was not photographed (0x80004005)"};
  auto drawn = compose_target_area(monitors[0], area, std::vector{dialog, main}, false, 0);
  ASSERT_TRUE(drawn) << "the dialog's failure is dropped while the main window is drawn";
  EXPECT_EQ(pixel_at(*drawn, 150, 100), kRed);
  EXPECT_EQ(compose_target_area(monitors[0], area, std::vector{dialog, gone}, false, 0).error(), general);
  EXPECT_EQ(compose_target_area(monitors[0], area, std::vector{dialog, main}, true, 2).error(), general);

  EXPECT_EQ(compose_target_area(monitors[0], Box{100, 100, 0.2, 300}, std::vector{main}, false, 0).error(),
            (GrabFailure{GrabFailureKind::NoSize, "the frame has no size"}));
}

// A click that closes the target's dialog in the same instant: the frame
// from the press's time is the app as the press met it, from the windows
// the desktop kept, for either kind of target.
struct KeptTargetCase {
  const char* name;
  bool whole_app;
  Box area;
  std::uint32_t x, y;  // the dialog, in the frame
};

class KeptTargetFrames : public TargetFrames, public ::testing::WithParamInterface<KeptTargetCase> {
 protected:
  FrameOutcome frame(std::optional<std::uint32_t> pressed_at) {
    if (GetParam().whole_app) return frame_app_target(250, 200, 10, pressed_at);
    return frame_window_target({std::nullopt, 250, 200, 1, 10, pressed_at});
  }
};

TEST_P(KeptTargetFrames, AClickThatClosesTheDialogAtOnceGetsTheDialogFromItsPress) {
  const auto& row = GetParam();
  auto& desk = use(kApp);
  const auto before = press_stamp(*clock_) - 10;
  desk.keep_window_pictures(10);
  const auto pressed = press_stamp(*clock_);
  desk.click({250, 200});
  desk.close_window(2);
  clock_->advance(std::chrono::milliseconds(40));
  const int grabs = desk.window_grabs(1);

  auto at_press = frame(pressed);
  ASSERT_TRUE(at_press) << at_press.error().sentence;
  EXPECT_EQ(at_press->area, row.area);
  EXPECT_EQ(pixel_at(*at_press, row.x, row.y), kGreen) << "the dialog was up when the button went down";
  EXPECT_EQ(pixel_at(*at_press, row.x - 90, row.y - 70), kRed)
      << "its main window where it was, never the other app's window over it";
  EXPECT_EQ(desk.window_grabs(1), grabs) << "nothing is grabbed now";

  auto now = frame(std::nullopt);
  ASSERT_TRUE(now);
  EXPECT_EQ(pixel_at(*now, row.x, row.y), kRed) << "the dialog is gone now";
  // A press from before anything was kept has the windows as they are now.
  auto earlier = frame(before);
  ASSERT_TRUE(earlier);
  EXPECT_EQ(pixel_at(*earlier, row.x, row.y), kRed);
  EXPECT_GT(desk.window_grabs(1), grabs);
}

INSTANTIATE_TEST_SUITE_P(Targets, KeptTargetFrames,
                         ::testing::Values(KeptTargetCase{"WholeApp", true, Box{0, 0, 1000, 800}, 250, 200},
                                           KeptTargetCase{"OneWindow", false, Box{100, 100, 400, 300}, 150, 100}),
                         [](const ::testing::TestParamInfo<KeptTargetCase>& info) { return info.param.name; });

// The app's dialog is another app's window, one never recorded by its app
// id; the click closes it at once.
TEST_F(TargetFrames, AKeptWindowOfANeverRecordedAppIdIsLeftOutAfterItHasGone) {
  std::string scenario = kApp;
  const std::string dialog = R"("id": 2, "class": "#32770", "process": 10,)";
  scenario.replace(scenario.find(dialog), dialog.size(), dialog + R"( "appId": "Example.Vault_8wekyb3d8bbwe!App",)");
  auto& desk = use(scenario);
  never_record({settings::NeverApp{"Example.Vault_8wekyb3d8bbwe!App", "Vault", true}});
  desk.keep_window_pictures(10);
  const auto pressed = press_stamp(*clock_);
  desk.click({250, 200});
  desk.close_window(2);

  auto at_press = frame_app_target(250, 200, 10, pressed);
  ASSERT_TRUE(at_press) << at_press.error().sentence;
  EXPECT_EQ(pixel_at(*at_press, 250, 200), kRed) << "the vault's dialog is not drawn, only the main window under it";
  EXPECT_EQ(pixel_at(*at_press, 160, 420), kYellow) << "the app's own windows still are";
  clear_never_record();
}

TEST_F(TargetFrames, KeepingStoppedLetsGoOfTheWindowsAndKeepsNoMore) {
  auto& desk = use(kApp);
  desk.keep_window_pictures(10);
  const auto pressed = press_stamp(*clock_);
  desk.click({250, 200});
  const auto kept = desk.kept_window_pictures(pressed);
  std::vector<platform::desktop::WindowId> ids;
  for (const auto& k : kept) ids.push_back(k.window.id);
  EXPECT_EQ(ids, (std::vector<platform::desktop::WindowId>{3, 4, 2, 1})) << "the app's windows, front to back";
  const int count = desk.window_pictures_kept();

  desk.keep_window_pictures(std::nullopt);
  EXPECT_TRUE(desk.kept_window_pictures(pressed).empty());
  desk.click({250, 200});
  EXPECT_EQ(desk.window_pictures_kept(), count);
  EXPECT_TRUE(desk.kept_window_pictures(press_stamp(*clock_)).empty());
}

}  // namespace target_frames_test
}  // namespace recorder::capture::source
