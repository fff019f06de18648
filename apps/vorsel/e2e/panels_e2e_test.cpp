// The Home panel, the recording bar and the steps flyout of the real
// program's start on the GTK shell and the X11 desktop, on Xvfb's one
// screen without a window manager (1920 × 1080: Home at 1592, 688, the bar
// at 1864, 438, the flyout at 1624, 388): where the X server maps
// them, as xwininfo reads it, the bar's own colour where its page paints
// nothing, and both hidden when the recording ends. The run is a process
// of its own (this program run again with one test), as a start is once
// per process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/gtk/shell.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/session/windows/home_panel.hpp"
#include "recorder/session/windows/recording_bar.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include <gdk/gdkx.h>

using platform::shell::Shell;
using recorder::dispatch::AppHandle;

namespace panels_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_PANELS_RUN";

struct Frame {
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;
  friend bool operator==(const Frame&, const Frame&) = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& f) {
  return out << f.x << "," << f.y << " " << f.width << "x" << f.height << (f.mapped ? " mapped" : " unmapped");
}

unsigned long x_id(Shell& shell, const std::string& label) {
  GtkWindow* window = platform::shell::gtk::testing::gtk_window_of(shell, label);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk_window ? gdk_x11_window_get_xid(gdk_window) : 0;
}

// The window's place, size and map state as xwininfo reads them from the server.
std::optional<Frame> xwininfo(Shell& shell, const std::string& label) {
  const unsigned long id = x_id(shell, label);
  if (id == 0) return std::nullopt;
  const std::string hex = "0x" + [&] {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", id);
    return std::string(text);
  }();
  const char* argv[] = {"xwininfo", "-id", hex.c_str(), nullptr};
  gchar* out = nullptr;
  gint status = -1;
  if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    return std::nullopt;
  }
  const std::string text = out ? out : "";
  g_free(out);
  auto number = [&](const char* name) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(std::string(name) + R"(:\s+(-?\d+))")) ? std::stoi(m[1]) : -1;
  };
  return Frame{number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"),
               text.find("Map State: IsViewable") != std::string::npos};
}

using vorsel::e2e::Script;
using vorsel::e2e::screen_pixel;

// The run itself; skipped when run alone.
TEST(PanelsEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of PanelsEndToEnd.HomeAndTheBarAreMappedWhereTheyBelong";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const AppHandle app{&shell};

  // The one screen, no dock: its work area is the whole screen.
  Screen* screen = gdk_x11_screen_get_xscreen(gdk_screen_get_default());
  const int width = WidthOfScreen(screen);
  const int height = HeightOfScreen(screen);
  const Frame home_at{width - 328, height - 384 - 8, 320, 384, true};
  const Frame bar_at{width - 44 - 12, (height - 204) / 2, 44, 204, false};
  const Frame flyout_at{bar_at.x - 8 - 232, bar_at.y - 50, 232, 304, false};
  auto shown = [](Frame f) {
    f.mapped = true;
    return f;
  };

  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  std::optional<Frame> home, bar, flyout;
  std::optional<unsigned> bar_pixel;
  Script script;
  script.then("set-up made the three panels", [&] {
    return shell.has_window("home") && shell.has_window("overlay") && shell.has_window("flyout");
  });
  script.then("the Home panel is shown", [&] {
    recorder::windows::show_home_window(app);
    return true;
  });
  script.then("the Home panel is mapped in place", [&] {
    // The whole frame, not its corner alone: a loaded server can map the
    // window before its last size change arrives.
    home = xwininfo(shell, "home");
    return home == home_at;
  });
  script.then("the steps are opened, then the countdown starts", [&] {
    EXPECT_TRUE(recorder::windows::toggle_steps_flyout(app, true));
    recorder::windows::announce_countdown(app);
    return true;
  });
  script.then("the bar and the flyout are mapped in place", [&] {
    bar = xwininfo(shell, "overlay");
    flyout = xwininfo(shell, "flyout");
    return bar && flyout && *bar == shown(bar_at) && *flyout == shown(flyout_at);
  });
  script.then("the bar shows its own colour", [&] {
    bar_pixel = screen_pixel(bar_at.x + 22, bar_at.y + 200);
    return bar_pixel == 0x0D1117u;
  });
  script.then("the recording ends", [&] {
    recorder::windows::hide_recording_bar(app);
    return true;
  });
  script.then("the bar and the flyout are unmapped", [&] {
    bar = xwininfo(shell, "overlay");
    flyout = xwininfo(shell, "flyout");
    return bar && flyout && !bar->mapped && !flyout->mapped;
  });
  script.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(script.failed, "") << "home " << home.value_or(Frame{}) << ", bar " << bar.value_or(Frame{})
                               << ", flyout " << flyout.value_or(Frame{}) << ", bar pixel " << std::hex
                               << bar_pixel.value_or(0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(home, home_at);
  EXPECT_EQ(flyout, flyout_at);
  EXPECT_EQ(bar, bar_at);
}

TEST(PanelsEndToEnd, HomeAndTheBarAreMappedWhereTheyBelong) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("PanelsEndToEnd.OneRun", kStep, "panels"), 0);
}

}  // namespace panels_e2e_test
