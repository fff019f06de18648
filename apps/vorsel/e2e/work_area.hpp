#pragma once

// What the end-to-end runs under a window manager read of the X server to
// tell where the program's windows stand: the work area the manager gives
// out, the frame it puts round a window, and a panel along the bottom that
// reserves its height, as desktops have one.

#include <gtk/gtk.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gtk/testing.hpp"
#include "platform/shell/shell.hpp"

// Last: Xlib's macros would spoil the names of what comes after.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace vorsel::e2e {

constexpr int kPanelHeight = 48;

struct Box {
  long x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Box&, const Box&) = default;
  bool holds(const Box& inner) const {
    return inner.x >= x && inner.y >= y && inner.x + inner.width <= x + width && inner.y + inner.height <= y + height;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << b.x << "," << b.y << " " << b.width << "x" << b.height;
}

inline Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// A list kept on a window (CARDINAL or WINDOW items); empty when it keeps
// none.
inline std::vector<long> window_list(Window window, const char* name, Atom type) {
  Display* display = x_display();
  Atom got = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> items;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type, &got, &format,
                         &count, &after, &data) != Success ||
      !data) {
    return items;
  }
  if (got == type && format == 32) {
    const long* v = reinterpret_cast<const long*>(data);
    items.assign(v, v + count);
  }
  XFree(data);
  return items;
}

// One the window manager keeps on the root window.
inline std::vector<long> root_list(const char* name, Atom type) {
  return window_list(DefaultRootWindow(x_display()), name, type);
}

// The work area of the first desktop as the window manager publishes it.
inline std::optional<Box> net_work_area() {
  const std::vector<long> v = root_list("_NET_WORKAREA", XA_CARDINAL);
  if (v.size() < 4) return std::nullopt;
  return Box{v[0], v[1], v[2], v[3]};
}

// The manager's frame round the window: the child of the root that holds
// it, placed as the server has it. None until the window is mapped.
inline std::optional<Box> frame_of_window(Window client) {
  Display* display = x_display();
  Window at = client;
  for (;;) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, at, &root, &parent, &children, &n)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root || parent == None) break;
    at = parent;
  }
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, at, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  const long border = attributes.border_width;
  return Box{attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border};
}

inline std::optional<Box> frame_of(platform::shell::Shell& shell, const std::string& label) {
  GtkWindow* window = platform::shell::gtk::testing::gtk_window_of(shell, label);
  GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!gdk_window || !gtk_widget_get_visible(GTK_WIDGET(window))) return std::nullopt;
  return frame_of_window(gdk_x11_window_get_xid(gdk_window));
}

// A panel as desktops have one: a dock along the bottom that reserves its
// height, so the work area ends above it.
inline GtkWidget* bottom_panel(int screen_width, int screen_height) {
  GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_type_hint(GTK_WINDOW(panel), GDK_WINDOW_TYPE_HINT_DOCK);
  gtk_window_set_decorated(GTK_WINDOW(panel), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(panel), screen_width, kPanelHeight);
  gtk_window_move(GTK_WINDOW(panel), 0, screen_height - kPanelHeight);
  gtk_widget_realize(panel);
  // left, right, top, bottom, then the start and end of each edge's span.
  const long strut[12] = {0, 0, 0, kPanelHeight, 0, 0, 0, 0, 0, 0, 0, screen_width - 1};
  Display* display = x_display();
  const Window id = gdk_x11_window_get_xid(gtk_widget_get_window(panel));
  XChangeProperty(display, id, XInternAtom(display, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(strut), 12);
  XChangeProperty(display, id, XInternAtom(display, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), 4);
  gtk_widget_show(panel);
  return panel;
}

}  // namespace vorsel::e2e
