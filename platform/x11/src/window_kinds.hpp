#pragma once

// What a window's hints make of it in the callers' vocabulary: the class
// names their classification knows (menus, dialogs, task bars), and the
// tool, app-window and caption flags.

#include <string>
#include <string_view>

namespace platform::desktop::x11 {

enum class WindowType {
  normal,
  dialog,
  utility,
  toolbar,
  menu,
  popup_menu,
  dropdown_menu,
  combo,
  tooltip,
  notification,
  splash,
  desktop,
  dock,
  dnd,
};

// The type EWMH says a window without _NET_WM_WINDOW_TYPE has: a managed
// transient is a dialog, anything else normal.
WindowType implied_type(bool override_redirect, bool transient);

// WM_CLASS's res_class, except for the types the callers know by their own
// class names.
std::string class_name_for(WindowType type, std::string_view res_class, bool dock_on_primary);

bool is_tool_window(WindowType type);
bool is_app_window(WindowType type, bool override_redirect, bool skip_taskbar);
bool has_caption(WindowType type, bool override_redirect, bool decorated);

}  // namespace platform::desktop::x11
