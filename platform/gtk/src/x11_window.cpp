#include "x11_window.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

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
