#include "x11_window.hpp"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <vector>

namespace platform::shell::gtk {

std::uint64_t x11_window_of(GtkWidget* toplevel) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
  if (window && GDK_IS_X11_WINDOW(window)) return gdk_x11_window_get_xid(window);
#else
  (void)toplevel;
#endif
  return 0;
}

void refuse_focus_from_window_manager(GtkWidget* toplevel) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  const ::Window xid = gdk_x11_window_get_xid(window);
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display, xid, &protocols, &count)) return;
  const Atom take_focus = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(window), "WM_TAKE_FOCUS");
  std::vector<Atom> kept;
  for (int i = 0; i < count; ++i) {
    if (protocols[i] != take_focus) kept.push_back(protocols[i]);
  }
  const bool had = static_cast<int>(kept.size()) != count;
  XFree(protocols);
  if (had) XSetWMProtocols(display, xid, kept.data(), static_cast<int>(kept.size()));
#else
  (void)toplevel;
#endif
}

void present_now(GtkWindow* toplevel) {
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  if (!gtk_widget_get_realized(GTK_WIDGET(toplevel))) gtk_widget_realize(GTK_WIDGET(toplevel));
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(toplevel));
  if (window && GDK_IS_X11_WINDOW(window)) {
    time = gdk_x11_get_server_time(window);
    // The time a window is mapped with decides whether the manager gives it
    // the focus on mapping.
    gdk_x11_window_set_user_time(window, time);
  }
#endif
  gtk_window_present_with_time(toplevel, time);
}

}  // namespace platform::shell::gtk
