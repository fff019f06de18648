// The outline of a recorded window in the real program's start on the GTK
// shell and the X11 desktop, on Xvfb's one screen without a window
// manager: the four bars are mapped at the window's edges in the accent
// colour, a click on a bar's pixels reaches the window below, and a
// display grab taken meanwhile holds none of the bars' colour. The
// recorded window is the fixture app's main window (the program leaves its
// own windows out of what it frames); a larger grey window of this process
// lies under it and the bars, and counts the presses it gets. The run is a
// process of its own, as a start is once per process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "harness.hpp"
#include "platform/gtk/shell.hpp"
#include "recorder/capture/targets/outline.hpp"
#include "recorder/session/runs/outline.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"
#include "x_client.hpp"

namespace outline_e2e_test {

constexpr const char* kStep = "VORSEL_OUTLINE_RUN";
constexpr unsigned kAccent = 0x2BB3A0;
// Where the fixture puts its main window; its size is read once it is mapped.
constexpr int kX = 100, kY = 80;
// The fixture's main window's own colour.
constexpr unsigned kFixtureBlue = 0x3366CC;

// The pixel at (x, y) of a display grab of the monitor holding it.
std::optional<unsigned> grabbed_pixel(int x, int y) {
  auto& desktop = platform::desktop::get();
  for (const auto& display : desktop.displays()) {
    const auto& b = display.bounds;
    if (x < b.x || y < b.y || x >= b.x + b.width || y >= b.y + b.height) continue;
    auto frame = desktop.display_grab(display.id);
    if (!frame) return std::nullopt;
    const std::size_t at = std::size_t(y - b.y) * frame->row_pitch + std::size_t(x - b.x) * 4;
    if (at + 3 > frame->bgra.size()) return std::nullopt;
    return (unsigned(frame->bgra[at + 2]) << 16) | (unsigned(frame->bgra[at + 1]) << 8) | frame->bgra[at];
  }
  return std::nullopt;
}

constexpr unsigned kGrey = 0x808080;

gboolean paint_grey(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 128 / 255.0, 128 / 255.0, 128 / 255.0);
  cairo_paint(cr);
  return FALSE;
}

GtkWidget* plain_window(int x, int y, int width, int height, GCallback paint) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "draw", paint, nullptr);
  gtk_window_move(GTK_WINDOW(window), x, y);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_widget_show(window);
  return window;
}

gboolean count_press(GtkWidget*, GdkEventButton*, gpointer presses) {
  ++*static_cast<int*>(presses);
  return TRUE;
}

using vorsel::e2e::Script;
using vorsel::e2e::screen_pixel;
using recorder::capture::targets::LiveTarget;

// The run itself; skipped when run alone.
TEST(OutlineEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of OutlineEndToEnd.TheFrameStandsRoundTheWindowAndLetsClicksThrough";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  platform::shell::Shell& shell = platform::shell::get();

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  GtkWidget* below = nullptr;
  std::unique_ptr<e2e::desktop::Fixture> fixture;
  platform::desktop::WindowId recorded = 0;
  platform::desktop::Rect area{};
  e2e::XClient pointer;
  int presses = 0;
  std::optional<unsigned> top, left, bottom, right, inside, grabbed, grabbed_inside;
  Script script;
  script.then("the program is set up", [&] { return shell.has_window("overlay"); });
  script.then("the window below is shown", [&] {
    below = plain_window(kX - 50, kY - 50, 900, 700, G_CALLBACK(paint_grey));
    g_signal_connect(below, "button-press-event", G_CALLBACK(count_press), &presses);
    return true;
  });
  script.then("the window below is mapped grey", [&] { return screen_pixel(kX - 20, kY - 20) == kGrey; });
  script.then("the fixture app is started on it", [&] {
    fixture = e2e::desktop::Fixture::start();
    return fixture != nullptr;
  });
  script.then("its main window is mapped", [&] {
    recorded = fixture->window("main", std::chrono::milliseconds(20));
    auto client = recorded ? e2e::desktop::client_area(recorded) : std::nullopt;
    if (client) area = client->area;
    return client && screen_pixel(area.x + 100, area.y + area.height - 20) == kFixtureBlue;
  });
  script.then("the recording follows that window", [&] {
    recorder::runs::install_outline_windows();
    recorder::capture::targets::start_outline_follower(
        LiveTarget{LiveTarget::Window{static_cast<std::uint32_t>(recorded), static_cast<std::uint32_t>(fixture->pid())}});
    return true;
  });
  script.then("the four bars stand at its edges", [&] {
    top = screen_pixel(area.x + 100, area.y - 2);
    bottom = screen_pixel(area.x + 100, area.y + area.height + 1);
    left = screen_pixel(area.x - 2, area.y + 100);
    right = screen_pixel(area.x + area.width + 1, area.y + 100);
    inside = screen_pixel(area.x + 100, area.y + area.height - 20);
    return top == kAccent && bottom == kAccent && left == kAccent && right == kAccent;
  });
  script.then("a display grab holds none of the bars", [&] {
    grabbed = grabbed_pixel(area.x + 100, area.y - 2);
    grabbed_inside = grabbed_pixel(area.x + 100, area.y + area.height - 20);
    return grabbed.has_value();
  });
  script.then("a click on the top bar's pixels", [&] {
    pointer.click(area.x + 100, area.y - 2);
    return true;
  });
  script.then("the window below hears it", [&] { return presses > 0; });
  script.then("the recording ends", [&] {
    recorder::capture::targets::clear_outline();
    return true;
  });
  script.then("the bars are gone", [&] { return screen_pixel(area.x + 100, area.y - 2) == kGrey; });
  script.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "") << std::hex << "top " << top.value_or(0) << ", bottom " << bottom.value_or(0)
                               << ", left " << left.value_or(0) << ", right " << right.value_or(0) << std::dec
                               << ", window at " << area.x << "," << area.y << " " << area.width << "x" << area.height;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(inside, kFixtureBlue);
  // What lies under the bar, as if the bar were not there.
  EXPECT_EQ(grabbed, kGrey);
  EXPECT_EQ(grabbed_inside, kFixtureBlue);
  EXPECT_GT(presses, 0);
  if (fixture) {
    EXPECT_TRUE(fixture->quit());
  }
}

TEST(OutlineEndToEnd, TheFrameStandsRoundTheWindowAndLetsClicksThrough) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("OutlineEndToEnd.OneRun", kStep, "outline"), 0);
}

}  // namespace outline_e2e_test
