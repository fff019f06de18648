#pragma once

// Where the tray icon was last seen, in logical pixels: the tray writes it
// each time it learns the rectangle, the Home panel reads it to open beside
// the icon. Any thread.

#include <optional>

#include "platform/shell/shell.hpp"

namespace recorder::windows {

using TrayIconRect = platform::shell::Geometry;

// None: the icon's place is not known.
void store_tray_icon_rect(std::optional<TrayIconRect> rect);
std::optional<TrayIconRect> tray_icon_rect();

}  // namespace recorder::windows
