// Maximized and full-screen state, and the functions a frame offers, on
// the GTK shell. The states need a window manager to carry the requests
// out (e2e/run --wm; without one that test skips); what the frame offers is
// what the window tells any manager, read back from its window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.hpp"
#include "platform/gtk/testing.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace window_states_test {

using namespace platform::shell;
using namespace std::chrono_literals;

// The first `count` longs of a window property, or nothing.
std::optional<std::vector<long>> property(Window window, const char* name, Atom type, long count) {
  Display* display = gdk_x11_get_default_xdisplay();
  Atom actual = 0;
  int format = 0;
  unsigned long got = 0, left = 0;
  unsigned char* data = nullptr;
  std::optional<std::vector<long>> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, count, False, type, &actual, &format,
                         &got, &left, &data) == Success &&
      data && format == 32) {
    auto* longs = reinterpret_cast<long*>(data);
    values = std::vector<long>(longs, longs + got);
  }
  if (data) XFree(data);
  return values;
}

bool window_manager_runs() {
  auto check = property(DefaultRootWindow(gdk_x11_get_default_xdisplay()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
  return check && check->size() == 1;
}

Window x_window(Shell& shell, const std::string& label) {
  GtkWindow* window = gtk::testing::gtk_window_of(shell, label);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk_window ? gdk_x11_window_get_xid(gdk_window) : 0;
}

// Whether the frame's functions, as the window's Motif hints tell them to
// the manager, include `function` (a MWM_FUNC_ bit).
bool frame_offers(Shell& shell, const std::string& label, long function) {
  auto hints = property(x_window(shell, label), "_MOTIF_WM_HINTS", AnyPropertyType, 5);
  constexpr long kFunctionsGiven = 1, kAll = 1;
  if (!hints || hints->size() < 2 || ((*hints)[0] & kFunctionsGiven) == 0) return true;  // no word: everything
  const long functions = (*hints)[1];
  // With the ALL bit, the others are the ones taken away.
  return (functions & kAll) ? (functions & function) == 0 : (functions & function) != 0;
}

constexpr long kMaximize = 1L << 4;
constexpr long kMinimize = 1L << 3;
constexpr long kClose = 1L << 5;

TEST(WindowStates, FollowTheWindowManager) {
  auto shell = e2e::make_shell();
  if (!window_manager_runs()) GTEST_SKIP() << "no window manager (run under e2e/run --wm)";
  ASSERT_TRUE(shell->create_window(e2e::window("main")));
  e2e::pump_for(300ms);

  ASSERT_TRUE(shell->maximize("main"));
  EXPECT_TRUE(e2e::pump_until([&] { return *shell->is_maximized("main"); }, 5s));
  ASSERT_TRUE(shell->unmaximize("main"));
  EXPECT_TRUE(e2e::pump_until([&] { return !*shell->is_maximized("main"); }, 5s));

  ASSERT_TRUE(shell->set_fullscreen("main", true));
  EXPECT_TRUE(e2e::pump_until([&] { return *shell->is_fullscreen("main"); }, 5s));
  ASSERT_TRUE(shell->set_fullscreen("main", false));
  EXPECT_TRUE(e2e::pump_until([&] { return !*shell->is_fullscreen("main"); }, 5s));
}

TEST(FrameFunctions, MaximizeComesAndGoesAndTheRestStays) {
  auto shell = e2e::make_shell();
  ASSERT_TRUE(shell->create_window(e2e::window("main")));
  WindowSpec fixed = e2e::window("update");
  fixed.maximizable = false;
  fixed.minimizable = false;
  ASSERT_TRUE(shell->create_window(fixed));
  e2e::pump_for(200ms);
  EXPECT_TRUE(frame_offers(*shell, "main", kMaximize));
  EXPECT_FALSE(frame_offers(*shell, "update", kMaximize));
  EXPECT_FALSE(frame_offers(*shell, "update", kMinimize));
  EXPECT_TRUE(frame_offers(*shell, "update", kClose));

  ASSERT_TRUE(shell->set_maximizable("main", false));
  e2e::pump_for(100ms);
  EXPECT_FALSE(frame_offers(*shell, "main", kMaximize));
  EXPECT_TRUE(frame_offers(*shell, "main", kMinimize));
  EXPECT_TRUE(frame_offers(*shell, "main", kClose));
  ASSERT_TRUE(shell->set_maximizable("main", true));
  e2e::pump_for(100ms);
  EXPECT_TRUE(frame_offers(*shell, "main", kMaximize));
}

}  // namespace window_states_test
