// The X11 desktop's pictures on a bare server: display grabs, with a window
// left out while it is excluded, grabs of single windows, and an app's
// windows kept as they change, against the fixture app's known colours.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "harness.hpp"
#include "x_client.hpp"

using platform::desktop::DisplayFrame;
using platform::desktop::GrabError;
using platform::desktop::Rect;
using platform::desktop::WindowCapability;
using platform::desktop::WindowFrame;

namespace x11_grabs_test {

using namespace e2e::desktop;

constexpr std::uint32_t kMainBlue = 0x3366cc;
constexpr std::uint32_t kPaletteOrange = 0xcc6633;
constexpr std::uint32_t kWhite = 0xffffff;

// The colour at a point, as 0xRRGGBB, of BGRA rows.
std::uint32_t colour(const std::vector<std::uint8_t>& bgra, std::uint32_t row_pitch, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = bgra.data() + std::size_t(y) * row_pitch + std::size_t(x) * 4;
  return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// How many pixels of a root rectangle (inside the picture) have the colour.
int count(const DisplayFrame& f, const Rect& r, std::uint32_t rgb) {
  int n = 0;
  for (std::int32_t y = r.y; y < r.y + r.height; ++y)
    for (std::int32_t x = r.x; x < r.x + r.width; ++x) n += colour(f.bgra, f.row_pitch, x, y) == rgb;
  return n;
}

Rect overlap(const Rect& a, const Rect& b) {
  std::int32_t x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  std::int32_t right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  return right > x && bottom > y ? Rect{x, y, right - x, bottom - y} : Rect{};
}

class X11Grabs : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_ = Fixture::start();
    ASSERT_TRUE(fixture_) << "the fixture did not start";
    main_ = fixture_->window("main");
    palette_ = fixture_->window("palette");
    ASSERT_NE(main_, 0u);
    ASSERT_NE(palette_, 0u);
    auto displays = x11().displays();
    ASSERT_EQ(displays.size(), 1u);
    display_ = displays[0].id;
    // The display starts at the root's corner, so picture and root
    // coordinates are the same.
    ASSERT_EQ(displays[0].bounds.x, 0);
    ASSERT_EQ(displays[0].bounds.y, 0);
  }
  void TearDown() override {
    x11().set_display_affinity(palette_, false);
    x11().keep_window_pictures(std::nullopt);
  }

  DisplayFrame grab() {
    auto frame = x11().display_grab(display_);
    EXPECT_TRUE(frame.ok()) << std::hex << (frame.ok() ? 0 : frame.error().code);
    return frame.ok() ? std::move(*frame) : DisplayFrame{};
  }

  std::unique_ptr<Fixture> fixture_;
  platform::desktop::WindowId main_ = 0, palette_ = 0;
  std::string display_;
};

TEST_F(X11Grabs, ADisplayGrabShowsTheWindowsAsDrawn) {
  auto content = fixture_->where("content");
  auto strip = fixture_->where("ready-text");
  ASSERT_TRUE(content && strip);
  DisplayFrame frame = grab();
  ASSERT_EQ(frame.width, 1280u);
  ASSERT_EQ(frame.height, 800u);
  EXPECT_EQ(frame.format, 87u);
  EXPECT_EQ(frame.rotation, 0u);
  EXPECT_GE(frame.row_pitch, frame.width * 4);
  EXPECT_EQ(colour(frame.bgra, frame.row_pitch, content->x + content->width - 10, content->y + content->height - 10),
            kMainBlue);
  // The strip's corner, clear of its centred text.
  EXPECT_EQ(colour(frame.bgra, frame.row_pitch, strip->x + 3, strip->y + 3), kWhite);
  EXPECT_EQ(frame.bgra[3], 255);  // opaque, though the root has no alpha channel
  EXPECT_FALSE(x11().display_grab("no such display").ok());
}

TEST_F(X11Grabs, AnExcludedWindowIsLeftOutUntilTheExclusionIsCleared) {
  auto content = fixture_->where("content");
  auto palette = fixture_->where("palette-area");
  ASSERT_TRUE(content && palette);
  Rect beneath = overlap(*content, *palette);
  ASSERT_GT(beneath.width * beneath.height, 0) << "the palette should lie over the main window's content";
  ASSERT_GT(count(grab(), *palette, kPaletteOrange), palette->width * palette->height / 2);

  ASSERT_TRUE(x11().set_display_affinity(palette_, true).ok());
  DisplayFrame without = grab();
  EXPECT_EQ(count(without, *palette, kPaletteOrange), 0);
  EXPECT_EQ(count(without, beneath, kMainBlue), beneath.width * beneath.height);

  ASSERT_TRUE(x11().set_display_affinity(palette_, false).ok());
  DisplayFrame with = grab();
  EXPECT_GT(count(with, *palette, kPaletteOrange), palette->width * palette->height / 2);
}

TEST_F(X11Grabs, AWindowGrabShowsTheWindowAloneWithNothingOverIt) {
  auto capability = x11().window_capture_capability();
  ASSERT_TRUE(capability.ok());
  EXPECT_EQ(*capability, (WindowCapability{true, true}));

  auto content = fixture_->where("content");
  auto palette = fixture_->where("palette-area");
  ASSERT_TRUE(content && palette);
  ASSERT_GT(overlap(*content, *palette).width, 0) << "the palette should cover part of the main window";
  auto listed_main = listed(x11().top_level_windows(), main_);
  ASSERT_TRUE(listed_main);

  auto frame = x11().window_grab(main_);
  ASSERT_TRUE(frame.ok()) << std::hex << frame.error().code;
  EXPECT_EQ(frame->content_width, static_cast<std::uint32_t>(listed_main->bounds.width));
  EXPECT_EQ(frame->content_height, static_cast<std::uint32_t>(listed_main->bounds.height));
  EXPECT_GE(frame->texture_width, frame->content_width);
  EXPECT_GE(frame->row_pitch, frame->texture_width * 4);
  int orange = 0, blue = 0;
  for (std::uint32_t y = 0; y < frame->content_height; ++y) {
    for (std::uint32_t x = 0; x < frame->content_width; ++x) {
      std::uint32_t rgb = colour(frame->bgra, frame->row_pitch, std::int32_t(x), std::int32_t(y));
      orange += rgb == kPaletteOrange;
      blue += rgb == kMainBlue;
    }
  }
  EXPECT_EQ(orange, 0);
  EXPECT_GT(blue, 0);
  // Where the palette lies over it, the main window's own content shows.
  Rect under = overlap(*content, *palette);
  EXPECT_EQ(colour(frame->bgra, frame->row_pitch, under.x + under.width / 2 - listed_main->bounds.x,
                   under.y + under.height / 2 - listed_main->bounds.y),
            kMainBlue);
  EXPECT_EQ(frame->bgra[3], 255);  // a window without alpha is opaque
}

TEST_F(X11Grabs, AHiddenWindowIsNotInTimeAndAClosedOneIsGone) {
  ASSERT_TRUE(fixture_->command("palette hide"));
  auto hidden = x11().window_grab(palette_);
  ASSERT_FALSE(hidden.ok());
  EXPECT_EQ(hidden.error().kind, GrabError::Kind::not_in_time);
  ASSERT_TRUE(fixture_->command("palette show"));
  EXPECT_TRUE(eventually([&] { return x11().window_grab(palette_).ok(); }));

  auto button = fixture_->where("dialog-later");
  ASSERT_TRUE(button);
  e2e::XClient user;
  ASSERT_TRUE(user.connected());
  user.click(button->x + button->width / 2, button->y + button->height / 2);
  auto dialog = fixture_->next_window("dialog");
  ASSERT_NE(dialog, 0u);
  EXPECT_TRUE(eventually([&] { return x11().window_grab(dialog).ok(); }));
  auto ok = fixture_->where("dialog-ok");
  ASSERT_TRUE(ok);
  user.click(ok->x + ok->width / 2, ok->y + ok->height / 2);
  ASSERT_TRUE(fixture_->wait_line("closed dialog"));
  EXPECT_TRUE(eventually([&] {
    auto gone = x11().window_grab(dialog);
    return !gone.ok() && gone.error().kind == GrabError::Kind::window_gone;
  }));
}

// The X server's millisecond count, which Xvfb takes from the monotonic
// clock, as presses carry it.
std::uint32_t server_time_guess() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec) / 1000000);
}

// The ids of the windows kept as they stood at `time`, front to back.
std::vector<platform::desktop::WindowId> kept_ids(std::uint32_t time) {
  std::vector<platform::desktop::WindowId> ids;
  for (const auto& kept : x11().kept_window_pictures(time)) ids.push_back(kept.window.id);
  return ids;
}

// While an app's windows are kept, each is kept with its place and its
// picture; a window that comes is picked up as it maps, one that goes is
// left out of what is kept after it, and none is kept once keeping stops.
TEST_F(X11Grabs, KeptWindowsFollowTheAppsWindowsAsTheyComeAndGo) {
  const auto process = x11().window_process(main_);
  ASSERT_TRUE(process);
  ASSERT_TRUE(fixture_->command("palette hide"));
  x11().keep_window_pictures(*process);
  const std::vector<platform::desktop::WindowId> alone{main_};
  EXPECT_TRUE(eventually([&] { return kept_ids(server_time_guess()) == alone; })) << "the main window alone";

  ASSERT_TRUE(fixture_->command("palette show"));
  auto palette_area = fixture_->where("palette-area");
  ASSERT_TRUE(palette_area);
  std::vector<platform::desktop::KeptWindow> kept;
  // Kept as it maps, then again once the app has drawn it.
  auto drawn_in_front = [&] {
    kept = x11().kept_window_pictures(server_time_guess());
    if (kept.size() != 2 || kept[0].window.id != palette_ || kept[1].window.id != main_ || !kept[0].frame) return false;
    const auto& bounds = kept[0].window.bounds;
    return colour(kept[0].frame->bgra, kept[0].frame->row_pitch, palette_area->x + palette_area->width / 2 - bounds.x,
                  palette_area->y + palette_area->height / 2 - bounds.y) == kPaletteOrange;
  };
  EXPECT_TRUE(eventually(drawn_in_front)) << "the palette, in front, as drawn";
  auto listed_palette = listed(x11().top_level_windows(), palette_);
  ASSERT_TRUE(listed_palette);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].window.bounds, listed_palette->bounds);
  EXPECT_EQ(kept[0].frame->content_width, static_cast<std::uint32_t>(listed_palette->bounds.width));

  ASSERT_TRUE(fixture_->command("palette hide"));
  EXPECT_TRUE(eventually([&] { return kept_ids(server_time_guess()) == alone; })) << "the palette went";

  x11().keep_window_pictures(std::nullopt);
  EXPECT_TRUE(x11().kept_window_pictures(server_time_guess()).empty());
  ASSERT_TRUE(fixture_->command("palette show"));
}

}  // namespace x11_grabs_test
