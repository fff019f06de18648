#pragma once

// The X window behind a GTK widget. Kept apart because the X headers
// define names (Status, None, Bool) that clash with the shell's own.

#include <gtk/gtk.h>

#include <cstdint>

namespace platform::shell::gtk {

// The realised toplevel's X window id; 0 when it is not realised or the
// display is not an X11 one.
std::uint64_t x11_window_of(GtkWidget* toplevel);

// Leaves the realised toplevel out of the window manager's focus handling:
// GTK offers WM_TAKE_FOCUS on every window, and a manager that sees it
// hands the focus to a window that said it takes no input when it is
// clicked, taking it from the app the user works in.
void refuse_focus_from_window_manager(GtkWidget* toplevel);

}  // namespace platform::shell::gtk
