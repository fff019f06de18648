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

// Brings the toplevel up and gives it the focus. A request stamped with no
// time loses against the user's last input in the focus-stealing rules of
// most window managers (the window opens behind the one in front, or only
// asks for attention); stamped with the server's time now, the program's
// request is the newest the manager has seen.
void present_now(GtkWindow* toplevel);

}  // namespace platform::shell::gtk
