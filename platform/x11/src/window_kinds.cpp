#include "window_kinds.hpp"

namespace platform::desktop::x11 {

WindowType implied_type(bool override_redirect, bool transient) {
  return !override_redirect && transient ? WindowType::dialog : WindowType::normal;
}

std::string class_name_for(WindowType type, std::string_view res_class, bool dock_on_primary) {
  switch (type) {
    case WindowType::popup_menu:
    case WindowType::dropdown_menu: return "#32768";
    case WindowType::combo: return "ComboLBox";
    case WindowType::tooltip: return "tooltips_class32";
    case WindowType::dialog: return "#32770";
    case WindowType::desktop: return "Progman";
    case WindowType::dock: return dock_on_primary ? "Shell_TrayWnd" : "Shell_SecondaryTrayWnd";
    default: return std::string(res_class);
  }
}

bool is_tool_window(WindowType type) {
  switch (type) {
    case WindowType::utility:
    case WindowType::toolbar:
    case WindowType::menu:
    case WindowType::popup_menu:
    case WindowType::dropdown_menu:
    case WindowType::combo:
    case WindowType::tooltip:
    case WindowType::notification:
    case WindowType::dnd: return true;
    default: return false;
  }
}

// A task bar never lists an override-redirect window, whatever its type.
bool is_app_window(WindowType type, bool override_redirect, bool skip_taskbar) {
  return type == WindowType::normal && !override_redirect && !skip_taskbar;
}

bool has_caption(WindowType type, bool override_redirect, bool decorated) {
  return decorated && !override_redirect && (type == WindowType::normal || type == WindowType::dialog);
}

}  // namespace platform::desktop::x11
