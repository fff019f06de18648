#pragma once

// Clicks and key presses made through XTest on the display GDK has open, as a user's mouse
// would make them. Include it last: Xlib's macros would spoil the names of
// what comes after.

#include <gtk/gtk.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace vorsel::e2e {

// A press and a release of the left button at (x, y) in root coordinates.
inline void xtest_click(int x, int y) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XSync(display, False);
  g_usleep(100'000);
  XTestFakeButtonEvent(display, 1, True, 0);
  XSync(display, False);
  g_usleep(100'000);
  XTestFakeButtonEvent(display, 1, False, 0);
  XSync(display, False);
}

// Turns of the wheel at (x, y), down when `notches` is above 0: no click,
// as a user scrolls a list.
inline void xtest_wheel(int x, int y, int notches) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeMotionEvent(display, -1, x, y, 0);
  XSync(display, False);
  const unsigned button = notches > 0 ? 5 : 4;
  for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
    g_usleep(50'000);
    XTestFakeButtonEvent(display, button, True, 0);
    XTestFakeButtonEvent(display, button, False, 0);
    XSync(display, False);
  }
}

// A press and a release of the key of `sym`, to the window with the focus.
// The key does not repeat while it is down: should the release come later
// than the server's repeat delay (on a busy machine the 50 ms between may
// stretch that far), the server would press it again and again, and a page
// would see several presses.
inline void xtest_key(KeySym sym) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const KeyCode code = XKeysymToKeycode(display, sym);
  XKeyboardControl control{};
  control.key = code;
  control.auto_repeat_mode = AutoRepeatModeOff;
  XChangeKeyboardControl(display, KBKey | KBAutoRepeatMode, &control);
  XTestFakeKeyEvent(display, code, True, 0);
  XSync(display, False);
  g_usleep(50'000);
  XTestFakeKeyEvent(display, code, False, 0);
  control.auto_repeat_mode = AutoRepeatModeDefault;
  XChangeKeyboardControl(display, KBKey | KBAutoRepeatMode, &control);
  XSync(display, False);
}

}  // namespace vorsel::e2e
