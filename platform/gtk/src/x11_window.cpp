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

}  // namespace platform::shell::gtk
