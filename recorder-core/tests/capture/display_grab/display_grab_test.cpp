// Display grabs on the simulated desktop: the display holding the point,
// the size frames are kept at, the checks on what the desktop hands back,
// the failure sentences and the painting out of never-recorded apps.

#include "recorder/capture/display_grab/display_grab.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "frames_fixture.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture {
namespace display_grab_test {

using testing::FramesTest;
using testing::Pixel;
using testing::pixel_at;
using testing::press_stamp;

constexpr Pixel kDesktop{0x20, 0x40, 0x60, 0xff};

constexpr char kTwoDisplays[] = R"({
  "desktopFill": "#204060ff",
  "displays": [{"id": "1", "bounds": [0, 0, 2880, 1620], "scale": 1.5},
               {"id": "2", "bounds": [2880, 0, 1920, 1080], "scale": 1}],
  "windows": [{"id": 5, "class": "Editor", "process": 10, "visible": true, "bounds": [2980, 100, 200, 100],
               "fill": "#c08020ff"}]})";

class DisplayGrab : public FramesTest {};

TEST_F(DisplayGrab, AScaledDisplayIsKeptAtOnePixelAPointUnlessFullResolution) {
  use(kTwoDisplays);
  auto scaled = display_capture_open(100, 100);
  ASSERT_TRUE(scaled) << scaled.error().sentence;
  EXPECT_EQ(scaled->width, 1920u);
  EXPECT_EQ(scaled->height, 1080u);
  EXPECT_EQ(scaled->scale, 1.0);
  EXPECT_EQ(scaled->area, (Box{0, 0, 1920, 1080}));
  EXPECT_TRUE(scaled->target_windows.empty());
  EXPECT_TRUE(scaled->window_filter(settings::WindowArea{}));

  full_resolution_frames = true;
  auto full = grab_display_frame_at(100, 100);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 2880u);
  EXPECT_EQ(full->height, 1620u);
  EXPECT_EQ(full->scale, 1.5);

  // At 100 % the grab's own pixels come through, the window at its place.
  full_resolution_frames = false;
  auto plain = display_capture_open(3000, 50);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width, 1920u);
  EXPECT_EQ(plain->area, (Box{2880, 0, 1920, 1080}));
  EXPECT_EQ(pixel_at(*plain, 50, 50), kDesktop);
  EXPECT_EQ(pixel_at(*plain, 150, 150), (Pixel{0xc0, 0x80, 0x20, 0xff}));
}

TEST_F(DisplayGrab, ThePointPicksTheFirstDisplayHoldingItWithHalfOpenEdges) {
  auto& desk = use(R"({"displays": [{"id": "A", "bounds": [0, 0, 1000, 800], "scale": 1},
                                    {"id": "B", "bounds": [500, 0, 1000, 800], "scale": 1},
                                    {"id": "C", "bounds": [3000, 0, 100, 100], "scale": 0}]})");
  auto first = display_capture_open(700, 10);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->area.x, 0);
  EXPECT_EQ(desk.display_grabs("A"), 1);
  EXPECT_EQ(desk.display_grabs("B"), 0);

  for (auto [x, y] : {std::pair{1500.0, 10.0}, std::pair{10.0, 800.0}, std::pair{3010.0, 10.0}, std::pair{-1.0, 0.0}}) {
    auto none = display_capture_open(x, y);
    ASSERT_FALSE(none) << x << ", " << y;
    EXPECT_EQ(none.error(), (GrabFailure{GrabFailureKind::NoDisplay, {}}));
  }
}

TEST_F(DisplayGrab, PaddedRowsAreStrippedAndAShortBufferGivesNothing) {
  auto& desk = use(kTwoDisplays);
  auto unpadded = display_capture_open(3000, 50);
  desk.pad_rows("2", 64);
  auto padded = display_capture_open(3000, 50);
  ASSERT_TRUE(unpadded);
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->pixels, unpadded->pixels);

  // Blue and red swap, alpha is forced, the padding goes.
  const std::vector<std::uint8_t> rows = {1, 2, 3, 0, 9, 9, 9, 9, 4, 5, 6, 7, 9, 9, 9, 9};
  EXPECT_EQ(rgba_from_rows(rows, 8, 1, 2, false), (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
  EXPECT_EQ(rgba_from_rows(rows, 8, 1, 2, true), (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_EQ(rgba_from_rows(std::vector(rows), 8, 1, 2, false), (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}))
      << "converted where the rows lie";
  EXPECT_FALSE(rgba_from_rows(std::span(rows).first(15), 8, 1, 2, false));
  EXPECT_FALSE(rgba_from_rows(std::vector(rows.begin(), rows.end() - 1), 8, 1, 2, false));
  EXPECT_FALSE(rgba_from_rows(rows, 3, 1, 2, false)) << "a row wider than its pitch";
  EXPECT_FALSE(rgba_from_rows(rows, 0xFFFFFFFF, 1, 0xFFFFFFFF, false)) << "a size that overflows";
}

TEST_F(DisplayGrab, OnlyTheTwoBgraFormatsAreReadAndATurnedDisplayIsRefused) {
  auto& desk = use(kTwoDisplays);
  desk.set_frame_format("2", 91);
  EXPECT_TRUE(display_capture_open(3000, 50));
  desk.set_frame_format("2", 28);
  auto other = display_capture_open(3000, 50);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), (GrabFailure{GrabFailureKind::Failed,
                                        "the display gives pictures in a format this does not read"}));
  desk.set_frame_format("2", 87);

  EXPECT_TRUE(display_capture_open(3000, 50));
  desk.turn_display("2", 90);
  auto turned = display_capture_open(3000, 50);
  const int devices = desk.devices_made();
  ASSERT_FALSE(turned);
  EXPECT_EQ(turned.error(), (GrabFailure{GrabFailureKind::Failed, "a turned display is not photographed yet"}));
  desk.turn_display("2", 0);
  EXPECT_TRUE(display_capture_open(3000, 50));
  EXPECT_EQ(desk.devices_made(), devices + 1) << "the failed grab's device is made anew";
  EXPECT_TRUE(display_capture_open(3000, 50));
  EXPECT_EQ(desk.devices_made(), devices + 1) << "a good grab keeps its device";
}

TEST_F(DisplayGrab, AStaticScreenGivesNotInTimeAfterOneSecond) {
  auto& desk = use(kTwoDisplays);
  desk.static_screen("2");
  const auto before = clock_->steady_now();
  auto still = display_capture_open(3000, 50);
  ASSERT_FALSE(still);
  EXPECT_EQ(still.error().kind, GrabFailureKind::NotInTime);
  EXPECT_EQ(clock_->steady_now() - before, std::chrono::seconds(1));

  desk.static_screen("2", false);
  desk.fail_display_grab("2", 0x887A0026);
  auto lost = display_capture_open(3000, 50);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), capture_failure_text(0x887A0026));
}

struct CodeCase {
  const char* what;
  std::uint32_t code;
  GrabFailureKind kind;
  const char* sentence;
};

class FailureText : public ::testing::TestWithParam<CodeCase> {};

TEST_P(FailureText, EachCodeGivesItsSentence) {
  const CodeCase& c = GetParam();
  EXPECT_EQ(capture_failure_text(c.code), (GrabFailure{c.kind, c.sentence}));
}

constexpr char kProtected[] =
    "Windows is showing a desktop no app may photograph, such as the sign-in or a permission prompt";

INSTANTIATE_TEST_SUITE_P(
    Codes, FailureText,
    ::testing::Values(
        CodeCase{"a protected desktop", 0x887A002B, GrabFailureKind::Failed, kProtected},
        CodeCase{"access denied", 0x80070005, GrabFailureKind::Failed, kProtected},
        CodeCase{"unsupported", 0x887A0004, GrabFailureKind::Failed, "this display cannot be photographed here"},
        CodeCase{"a removed device", 0x887A0005, GrabFailureKind::Failed, "the graphics device was reset"},
        CodeCase{"too many", 0x887A0022, GrabFailureKind::Failed, "too many apps are photographing this display"},
        CodeCase{"access lost", 0x887A0026, GrabFailureKind::Failed,
                 "the display changed as it was photographed: its mode, a full-screen app, or another desktop"},
        CodeCase{"no picture in time", 0x887A0027, GrabFailureKind::NotInTime, ""},
        CodeCase{"a disconnected session", 0x887A0028, GrabFailureKind::Failed, "the session is disconnected"},
        CodeCase{"a general failure", 0x80004005, GrabFailureKind::Failed,
                 "the display was not photographed (0x80004005)"},
        CodeCase{"a reset device", 0x887A0007, GrabFailureKind::Failed,
                 "the display was not photographed (0x887a0007)"},
        CodeCase{"code zero", 0, GrabFailureKind::Failed, "the display was not photographed (0x00000000)"}),
    testkit::named_by_what);

constexpr char kVault[] = R"({
  "desktopFill": "#204060ff",
  "ownProcess": 100,
  "displays": [{"id": "1", "bounds": [0, 0, 1000, 800], "scale": 1}],
  "processes": [{"pid": 10, "image": "/opt/editor/editor"}, {"pid": 20, "image": "/opt/keepass/KeePass.exe"}],
  "windows": [{"id": 2, "class": "Editor", "process": 10, "visible": true, "bounds": [300, 200, 400, 300],
               "fill": "#ffffffff"},
              {"id": 1, "class": "Vault", "process": 20, "visible": true, "bounds": [100, 100, 400, 300],
               "fill": "#ff0000ff"},
              {"id": 3, "class": "Bar", "process": 100, "visible": true, "bounds": [600, 600, 100, 100],
               "fill": "#00ff00ff"}]})";

TEST_F(DisplayGrab, NeverRecordedWindowsAreGreyWhereTheyShowAndExcludedWindowsAreLeftOut) {
  auto& desk = use(kVault);
  never_record({{"KeePass.exe", "KeePass", false}});
  ASSERT_TRUE(desk.set_display_affinity(3, true).ok());
  auto frame = display_capture_open(10, 10);
  ASSERT_TRUE(frame) << frame.error().sentence;
  EXPECT_EQ(pixel_at(*frame, 150, 150), (Pixel{0x40, 0x40, 0x40, 0xff}));
  EXPECT_EQ(pixel_at(*frame, 350, 250), (Pixel{0xff, 0xff, 0xff, 0xff})) << "covered by a window in front";
  EXPECT_EQ(pixel_at(*frame, 50, 50), kDesktop);
  EXPECT_EQ(pixel_at(*frame, 650, 650), kDesktop) << "an excluded window is not in the grab";

  clear_never_record();
  ASSERT_TRUE(settings::never_recorded_list_empty());
  auto open = display_capture_open(10, 10);
  ASSERT_TRUE(open);
  EXPECT_EQ(pixel_at(*open, 150, 150), (Pixel{0xff, 0x00, 0x00, 0xff}));
}

TEST(FinishFrame, ChecksTheAreaAndTheShape) {
  full_resolution_frames = false;
  const std::vector<std::uint8_t> four(4 * 4 * 4, 200);
  auto same = finish_frame(four, 4, 4, {0, 0, 4, 4});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->pixels, four);

  struct Row {
    const char* what;
    Box area;
    GrabFailure failure;
  };
  const Row rows[] = {
      {"an area rounding to 0", {0, 0, 0.4, 4}, {GrabFailureKind::NoSize, "the display reports no size"}},
      {"an area too large", {0, 0, 5e9, 4}, {GrabFailureKind::NoSize, "the display reports no size"}},
      {"an area that is not a number", {0, 0, 4, std::nan("")}, {GrabFailureKind::NoSize, "the display reports no size"}},
      {"another shape", {0, 0, 4, 2}, {GrabFailureKind::Failed, "the picture is not the display's shape"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto refused = finish_frame(four, 4, 4, row.area);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), row.failure);
  }
  // Shrunk only when both sides are larger than the area.
  auto wide = finish_frame(std::vector<std::uint8_t>(8 * 2 * 4, 1), 8, 2, {0, 0, 4, 2});
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().sentence, "the picture is not the display's shape");
}

TEST_F(DisplayGrab, AClickWhoseWindowClosesAtOnceStillGetsTheScreenFromItsPress) {
  constexpr Pixel kWindow{0xc0, 0x80, 0x20, 0xff};
  auto& desk = use(kTwoDisplays);
  desk.keep_display_pictures(true);
  const auto pressed = press_stamp(*clock_);
  desk.click({3080, 150});
  desk.close_window(5);
  clock_->advance(std::chrono::milliseconds(40));

  auto at_press = grab_display_frame_at(3000, 50, pressed);
  ASSERT_TRUE(at_press) << at_press.error().sentence;
  EXPECT_EQ(at_press->area, (Box{2880, 0, 1920, 1080}));
  EXPECT_EQ(pixel_at(*at_press, 150, 150), kWindow) << "the window was up when the button went down";
  auto now = grab_display_frame_at(3000, 50);
  ASSERT_TRUE(now);
  EXPECT_EQ(pixel_at(*now, 150, 150), kDesktop);
  // The kept picture takes the scale path every grab takes.
  auto scaled = grab_display_frame_at(100, 100, pressed);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->width, 1920u);
  EXPECT_EQ(scaled->area, (Box{0, 0, 1920, 1080}));
}

TEST_F(DisplayGrab, WithoutAPictureFromBeforeThePressTheScreenIsGrabbedNow) {
  auto& desk = use(kTwoDisplays);
  desk.keep_display_pictures(true);
  desk.click({3080, 150});
  const auto kept = desk.pictures_kept();
  EXPECT_EQ(kept, 2) << "one picture for each display";
  const int grabs = desk.display_grabs("2");
  desk.show_window(5, false);
  // A press 10 ms before the only kept picture has none of its own.
  auto earlier = grab_display_frame_at(3000, 50, press_stamp(*clock_) - 10);
  ASSERT_TRUE(earlier);
  EXPECT_EQ(pixel_at(*earlier, 150, 150), kDesktop);
  EXPECT_EQ(desk.display_grabs("2"), grabs + 1);

  // Keeping stopped lets go of what was kept and keeps nothing more.
  desk.keep_display_pictures(false);
  desk.show_window(5, true);
  const auto pressed = press_stamp(*clock_);
  desk.click({3080, 150});
  EXPECT_EQ(desk.pictures_kept(), kept);
  EXPECT_FALSE(desk.kept_display_picture("2", pressed));
}

}  // namespace display_grab_test
}  // namespace recorder::capture
