#pragma once

// The X window behind a GTK widget. Kept apart because the X headers
// define names (Status, None, Bool) that clash with the shell's own.

#include <gtk/gtk.h>

#include <cstdint>

namespace platform::shell::gtk {

// The realised toplevel's X window id; 0 when it is not realised or the
// display is not an X11 one.
std::uint64_t x11_window_of(GtkWidget* toplevel);

}  // namespace platform::shell::gtk
