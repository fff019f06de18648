// Where Review opens on a 1920 × 1080 display under a window manager
// (openbox, e2e/run --wm) with a panel along the bottom, an app's window
// and Home on screen: the frame the
// manager puts round the real window, read from the X server, lies inside
// the work area the manager gives out, and Review is not made smaller than
// it needs to be. Left to the manager, a window made at start opened at
// the left edge with its lower part below the screen. The run is a process
// of its own, as a start is once per process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

#include "platform/gtk/testing.hpp"
#include "recorder/windows/home_panel.hpp"
#include "recorder/windows/review_window.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

// Last: it brings Xlib, whose macros would spoil the names after it.
#include "work_area.hpp"

using platform::shell::Shell;
using recorder::dispatch::AppHandle;

namespace review_placement_e2e_test {

using namespace std::chrono_literals;

using vorsel::e2e::Box;
using vorsel::e2e::bottom_panel;
using vorsel::e2e::frame_of;
using vorsel::e2e::kPanelHeight;
using vorsel::e2e::net_work_area;

constexpr const char* kStep = "VORSEL_REVIEW_PLACEMENT_RUN";

// An app's window as a user has one open while recording: a plain
// toplevel over the upper left of the screen, which the manager's smart
// placement keeps a new window clear of.
GtkWidget* app_window() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Notes");
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 560);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_widget_show(window);
  return window;
}

// The run itself; skipped when run alone.
TEST(ReviewPlacementEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of ReviewPlacementEndToEnd.ReviewOpensInsideTheWorkArea";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const AppHandle app{&shell};
  Screen* screen = gdk_x11_screen_get_xscreen(gdk_screen_get_default());
  const Box whole{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
  ASSERT_EQ(whole, (Box{0, 0, 1920, 1080})) << "run with VORSEL_E2E_SCREEN=1920x1080";
  const Box expected_area{0, 0, 1920, 1080 - kPanelHeight};

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  GtkWidget* panel = nullptr;
  GtkWidget* notes = nullptr;
  std::optional<Box> area, frame, settled;
  std::optional<platform::shell::Geometry> page;
  vorsel::e2e::Script script;
  script.then("a window manager manages the screen", [&] {
    return gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                               gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"));
  });
  script.then("the panel along the bottom is up", [&] {
    if (!panel) panel = bottom_panel(int(whole.width), int(whole.height));
    area = net_work_area();
    return area == expected_area;
  });
  script.then("set-up made Review", [&] { return shell.has_window("main"); });
  script.then("an app's window and Home are on screen", [&] {
    if (!notes) {
      notes = app_window();
      recorder::windows::show_home_window(app);
    }
    return frame_of(shell, "home").has_value() && gtk_widget_get_mapped(notes);
  });
  script.then("Review opens", [&] {
    recorder::windows::show_main_window(app);
    return true;
  });
  // The same frame twice in a row: the manager may map the window before
  // it has placed it.
  script.then("Review's frame is mapped and settled", [&] {
    std::optional<Box> now = frame_of(shell, "main");
    const bool same = now && now == settled;
    settled = now;
    if (!same) return false;
    frame = now;
    if (auto g = shell.geometry("main")) page = *g;
    return true;
  });
  script.start(shell, 90s);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "") << "work area " << area.value_or(Box{}) << ", frame " << settled.value_or(Box{});
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(frame && area);
  std::cout << "Review's frame " << *frame << " in the work area " << *area << "\n";
  EXPECT_TRUE(area->holds(*frame)) << "frame " << *frame << " outside the work area " << *area;
  // Page and frame fit as they are: Review keeps its size, and its first
  // showing puts it in the middle, not at the left edge. (Where the
  // manager's frame is not known before the window is mapped, the middle
  // is the page's, off by half the frame.)
  ASSERT_TRUE(page);
  EXPECT_EQ(page->width, 900);
  EXPECT_EQ(page->height, 680);
  const long slack_x = frame->width - 900, slack_y = frame->height - 680;
  EXPECT_NEAR(double(frame->x) + frame->width / 2.0, area->x + area->width / 2.0, slack_x / 2.0 + 2) << *frame;
  EXPECT_NEAR(double(frame->y) + frame->height / 2.0, area->y + area->height / 2.0, slack_y / 2.0 + 2) << *frame;
  if (notes) gtk_widget_destroy(notes);
  if (panel) gtk_widget_destroy(panel);
}

TEST(ReviewPlacementEndToEnd, ReviewOpensInsideTheWorkArea) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("ReviewPlacementEndToEnd.OneRun", kStep, "review-placement"), 0);
}

}  // namespace review_placement_e2e_test
