// Frames of a click on the X11 desktop: a display grab with the fixture's
// known colours in place and a window of the test's own process left out
// while excluded, even before the app beneath has painted, a window frame
// that shows the fixture's window alone under a window lying over it, and
// an app frame black around the app.

#include <signal.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <memory>

#include "harness.hpp"
#include "platform/x11/desktop.hpp"
#include "recorder/capture/display_grab/display_grab.hpp"
#include "recorder/capture/source/target_frames.hpp"
#include "recorder/capture/windows/listing.hpp"

namespace capture = recorder::capture;
using platform::desktop::Rect;
using platform::desktop::WindowId;

namespace x11_frames_test {

using namespace e2e::desktop;

using Pixel = std::array<std::uint8_t, 4>;
constexpr Pixel kMainBlue{0x33, 0x66, 0xcc, 0xff};
constexpr Pixel kOwnGreen{0x11, 0xaa, 0x22, 0xff};
constexpr Pixel kBlack{0, 0, 0, 0xff};

Pixel at(const capture::CapturedFrame& frame, std::int64_t x, std::int64_t y) {
  const std::size_t i = (std::size_t(y) * frame.width + std::size_t(x)) * 4;
  return {frame.pixels[i], frame.pixels[i + 1], frame.pixels[i + 2], frame.pixels[i + 3]};
}

int count(const capture::CapturedFrame& frame, const Pixel& colour) {
  int n = 0;
  for (std::size_t i = 0; i + 3 < frame.pixels.size(); i += 4) {
    n += Pixel{frame.pixels[i], frame.pixels[i + 1], frame.pixels[i + 2], frame.pixels[i + 3]} == colour;
  }
  return n;
}

std::string describe(WindowId id) {
  std::string out;
  for (const auto& w : platform::desktop::get().top_level_windows()) {
    if (w.id == id) {
      out += "at " + std::to_string(w.bounds.x) + "," + std::to_string(w.bounds.y) + " " + std::to_string(w.bounds.width) +
             "x" + std::to_string(w.bounds.height) + (w.visible ? " visible" : " hidden");
    }
  }
  return out.empty() ? "not listed" : out;
}

class X11Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame paths read the process's desktop; a display of 1280 × 800
    // at scale 1, so points are pixels.
    platform::desktop::uninstall_for_tests();
    ASSERT_TRUE(platform::desktop::install(platform::desktop::x11::make_x11_desktop()).ok());
    fixture_ = Fixture::start();
    ASSERT_TRUE(fixture_) << "the fixture did not start";
    main_ = fixture_->window("main");
    ASSERT_NE(main_, 0u);
    content_ = fixture_->where("content");
    ASSERT_TRUE(content_);
  }
  void TearDown() override {
    if (own_) gtk_widget_destroy(own_);
    if (fixture_) fixture_->quit();
    platform::desktop::uninstall_for_tests();
  }

  // A green window of the test's own process over the middle of the main
  // window's content.
  WindowId cover_content() {
    own_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(own_), FALSE);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "* { background-color: #11aa22; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(own_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    own_rect_ = Rect{content_->x + content_->width / 4, content_->y + content_->height / 4, content_->width / 2,
                     content_->height / 2};
    gtk_window_set_default_size(GTK_WINDOW(own_), own_rect_.width, own_rect_.height);
    gtk_window_move(GTK_WINDOW(own_), own_rect_.x, own_rect_.y);
    const WindowId id = show_and_name(own_);
    EXPECT_TRUE(eventually([&] {
      // The window paints itself from GTK's loop.
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      auto frame = capture::display_capture_open(own_rect_.x + 5, own_rect_.y + 5);
      if (frame) {
        auto p = at(*frame, own_rect_.x + own_rect_.width / 2, own_rect_.y + own_rect_.height / 2);
        last_ = std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
      }
      return frame && at(*frame, own_rect_.x + own_rect_.width / 2, own_rect_.y + own_rect_.height / 2) == kOwnGreen;
    })) << "the test's window should show over the content: " << describe(id) << " seen " << last_ << " wanted at "
       << own_rect_.x << "," << own_rect_.y;
    return id;
  }

  // Every display grab leaves the test's excluded window out, and the one
  // that shows `beneath` at its middle comes within the harness's wait.
  void expect_left_out(const Pixel& beneath) {
    Pixel middle{};
    int most_green = 0;
    EXPECT_TRUE(eventually([&] {
      auto frame = capture::display_capture_open(content_->x + 1, content_->y + 1);
      if (!frame) return false;
      most_green = std::max(most_green, count(*frame, kOwnGreen));
      middle = at(*frame, own_rect_.x + own_rect_.width / 2, own_rect_.y + own_rect_.height / 2);
      return middle == beneath;
    })) << "the middle of the excluded window shows " << int(middle[0]) << "," << int(middle[1]) << ","
        << int(middle[2]);
    EXPECT_EQ(most_green, 0) << "pixels of the excluded window in a grab";
  }

  std::unique_ptr<Fixture> fixture_;
  WindowId main_ = 0;
  std::optional<Rect> content_;
  GtkWidget* own_ = nullptr;
  Rect own_rect_{};
  std::string last_;
};

TEST_F(X11Frames, ADisplayGrabShowsTheFixtureAndLeavesOutAnExcludedWindow) {
  auto frame = capture::display_capture_open(content_->x + 1, content_->y + 1);
  ASSERT_TRUE(frame) << frame.error().sentence;
  EXPECT_EQ(frame->width, 1280u);
  EXPECT_EQ(frame->height, 800u);
  EXPECT_EQ(frame->scale, 1.0);
  EXPECT_EQ(at(*frame, content_->x + content_->width - 10, content_->y + content_->height - 10), kMainBlue);

  const WindowId own = cover_content();
  ASSERT_TRUE(platform::desktop::get().set_display_affinity(own, true).ok());
  expect_left_out(kMainBlue);
  ASSERT_TRUE(platform::desktop::get().set_display_affinity(own, false).ok());
}

// The fixture's window beneath gets its own picture when the exclusion
// begins, at first a copy of the screen, so of the excluded window: held
// still, the fixture cannot paint over that copy, as a busy app would not
// yet have, and the grab shows black there until it has.
TEST_F(X11Frames, AGrabBeforeTheAppBeneathHasPaintedShowsBlackWhereTheExcludedWindowLies) {
  const WindowId own = cover_content();
  ASSERT_EQ(::kill(fixture_->pid(), SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{fixture_->pid()};
  ASSERT_TRUE(platform::desktop::get().set_display_affinity(own, true).ok());
  expect_left_out(kBlack);
  ASSERT_EQ(::kill(fixture_->pid(), SIGCONT), 0);
  expect_left_out(kMainBlue);
}

TEST_F(X11Frames, AWindowFrameShowsOnlyTheFixtureUnderAWindowLyingOverIt) {
  const auto pid = static_cast<std::uint32_t>(fixture_->pid());
  std::optional<recorder::settings::WindowArea> main_area;
  ASSERT_TRUE(eventually([&] {
    for (const auto& area : capture::windows::list_window_areas(platform::desktop::get())) {
      if (area.window == main_) main_area = area;
    }
    return main_area.has_value();
  }));
  const capture::source::WindowTargetRequest request{std::nullopt, main_area->left + 1, main_area->top + 1, main_, pid};
  // X keeps a window's own picture only from its first grab on; what lay
  // over it before then comes back once the app has painted it again.
  ASSERT_TRUE(capture::source::frame_window_target(request));
  cover_content();
  std::optional<capture::CapturedFrame> frame;
  EXPECT_TRUE(eventually([&] {
    auto grabbed = capture::source::frame_window_target(request);
    if (!grabbed) return false;
    frame = std::move(*grabbed);
    return count(*frame, kOwnGreen) == 0;
  })) << "the window lying over the fixture shows in its frame";
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->area.x, main_area->left);
  EXPECT_EQ(at(*frame, std::int64_t(own_rect_.x - main_area->left + own_rect_.width / 2),
               std::int64_t(own_rect_.y - main_area->top + own_rect_.height / 2)),
            kMainBlue);
}

TEST_F(X11Frames, AnAppFrameIsBlackAroundTheAppsWindows) {
  const auto pid = static_cast<std::uint32_t>(fixture_->pid());
  // A window's own picture is kept from its first grab on: grab once before
  // covering, then wait for the app's repaint to reach it.
  ASSERT_TRUE(capture::source::frame_app_target(content_->x + 1, content_->y + 1, pid));
  cover_content();
  capture::FrameOutcome frame = capture::source::frame_app_target(content_->x + 1, content_->y + 1, pid);
  EXPECT_TRUE(eventually([&] {
    frame = capture::source::frame_app_target(content_->x + 1, content_->y + 1, pid);
    return frame && count(*frame, kOwnGreen) == 0;
  })) << "the window lying over the app shows in its frame";
  ASSERT_TRUE(frame) << frame.error().sentence;
  EXPECT_EQ(frame->width, 1280u);
  EXPECT_EQ(count(*frame, kOwnGreen), 0);
  EXPECT_EQ(at(*frame, content_->x + content_->width - 10, content_->y + content_->height - 10), kMainBlue);
  // Somewhere no window of the app lies.
  bool black_outside = false;
  const std::array<std::pair<int, int>, 4> corners{{{1, 1}, {1278, 1}, {1, 798}, {1278, 798}}};
  for (auto [x, y] : corners) {
    bool inside = false;
    for (const auto& area : capture::windows::list_window_areas(platform::desktop::get())) {
      if (area.process == pid && area.left <= x && x < area.left + area.width && area.top <= y &&
          y < area.top + area.height) {
        inside = true;
      }
    }
    if (!inside) {
      EXPECT_EQ(at(*frame, x, y), kBlack) << x << ", " << y;
      black_outside = true;
    }
  }
  EXPECT_TRUE(black_outside) << "some corner should lie outside the app's windows";
}

}  // namespace x11_frames_test
