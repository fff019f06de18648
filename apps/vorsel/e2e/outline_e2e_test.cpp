// The outline of a recorded window in the real program's start on the GTK
// shell and the X11 desktop, on Xvfb's one screen without a window
// manager: the four bars are mapped at the window's edges in the accent
// colour, a click on a bar's pixels reaches the window below, and a
// display grab taken meanwhile holds none of the bars' colour. The
// recorded window is a plain white GTK window of this process; a larger
// grey one lies under it and the bars, and counts the presses it gets. The run is a process of its own, as a start is once
// per process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "script.hpp"
#include "x11_program.hpp"
#include "platform/gtk/shell.hpp"
#include "recorder/capture/targets/outline.hpp"
#include "recorder/runs/outline.hpp"
#include "vorsel/app.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include <gdk/gdkx.h>

namespace {

constexpr const char* kStep = "VORSEL_OUTLINE_RUN";
constexpr unsigned kAccent = 0x2BB3A0;
// The recorded window, and so its frame: 3 points outside each edge.
constexpr int kX = 300, kY = 200, kWidth = 600, kHeight = 400;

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

gboolean paint_white(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  return FALSE;
}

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

bool click_at(int x, int y) {
  const std::string xs = std::to_string(x), ys = std::to_string(y);
  const char* argv[] = {"xdotool", "mousemove", xs.c_str(), ys.c_str(), "click", "1", nullptr};
  gint status = -1;
  return g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                      GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
         status == 0;
}

using vorsel::e2e::Script;
using vorsel::e2e::screen_pixel;
using recorder::capture::targets::LiveTarget;

}  // namespace

// Off until the recorded window lives in a process of its own: the
// program leaves its own windows out of the window list it frames.
TEST(OutlineEndToEnd, DISABLED_OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of OutlineEndToEnd.TheFrameStandsRoundTheWindowAndLetsClicksThrough";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  platform::shell::Shell& shell = platform::shell::get();

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  GtkWidget* recorded = nullptr;
  GtkWidget* below = nullptr;
  int presses = 0;
  std::optional<unsigned> top, left, bottom, right, inside, grabbed, grabbed_inside;
  Script script;
  script.then("the program is set up", [&] { return shell.has_window("overlay"); });
  script.then("the window below is shown", [&] {
    below = plain_window(kX - 50, kY - 50, kWidth + 100, kHeight + 100, G_CALLBACK(paint_grey));
    g_signal_connect(below, "button-press-event", G_CALLBACK(count_press), &presses);
    return true;
  });
  script.then("the window below is mapped grey", [&] { return screen_pixel(kX - 20, kY - 20) == kGrey; });
  script.then("the recorded window is shown on it", [&] {
    recorded = plain_window(kX, kY, kWidth, kHeight, G_CALLBACK(paint_white));
    return true;
  });
  script.then("the recorded window is mapped white", [&] { return screen_pixel(kX + 50, kY + 50) == 0xFFFFFFu; });
  script.then("the recording follows the window", [&] {
    recorder::runs::install_outline_windows();
    const auto id = gdk_x11_window_get_xid(gtk_widget_get_window(recorded));
    recorder::capture::targets::start_outline_follower(
        LiveTarget{LiveTarget::Window{static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(getpid())}});
    return true;
  });
  script.then("the four bars stand at its edges", [&] {
    top = screen_pixel(kX + 100, kY - 2);
    bottom = screen_pixel(kX + 100, kY + kHeight + 1);
    left = screen_pixel(kX - 2, kY + 100);
    right = screen_pixel(kX + kWidth + 1, kY + 100);
    inside = screen_pixel(kX + 100, kY + 100);
    return top == kAccent && bottom == kAccent && left == kAccent && right == kAccent;
  });
  script.then("a display grab holds none of the bars", [&] {
    grabbed = grabbed_pixel(kX + 100, kY - 2);
    grabbed_inside = grabbed_pixel(kX + 100, kY + 100);
    return grabbed.has_value();
  });
  script.then("a click on the top bar's pixels", [&] { return click_at(kX + 100, kY - 2); });
  script.then("the window below hears it", [&] { return presses > 0; });
  script.then("the recording ends", [&] {
    recorder::capture::targets::clear_outline();
    return true;
  });
  script.then("the bars are gone", [&] { return screen_pixel(kX + 100, kY - 2) != kAccent; });
  script.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "") << std::hex << "top " << top.value_or(0) << ", bottom " << bottom.value_or(0)
                               << ", left " << left.value_or(0) << ", right " << right.value_or(0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(inside, 0xFFFFFFu);
  // What lies under the bar, as if the bar were not there.
  EXPECT_EQ(grabbed, kGrey);
  EXPECT_EQ(grabbed_inside, 0xFFFFFFu);
  EXPECT_GT(presses, 0);
}

TEST(OutlineEndToEnd, DISABLED_TheFrameStandsRoundTheWindowAndLetsClicksThrough) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("OutlineEndToEnd.DISABLED_OneRun", kStep, "outline"), 0);
}
