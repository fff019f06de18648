#pragma once

// Where the tray icon was last seen, in logical pixels: the tray writes it
// each time it learns the rectangle, the Home panel reads it to open beside
// the icon. Any thread.

#include <cstdint>
#include <optional>

#include "platform/shell/shell.hpp"

namespace recorder::windows {

using TrayIconRect = platform::shell::Geometry;

// None: the icon's place is not known.
void store_tray_icon_rect(std::optional<TrayIconRect> rect);
std::optional<TrayIconRect> tray_icon_rect();

// The moments (milliseconds since 1970) a tray host that draws the icon
// itself was heard using it, the last few kept: a click the host turned
// into such a use was a click on the icon or its menu.
void note_tray_host_use(std::uint64_t at_ms);
// Whether a use was heard from `before_ms` before the click to `after_ms`
// after it.
bool tray_host_used_around(std::uint64_t click_ms, std::uint64_t before_ms, std::uint64_t after_ms);

}  // namespace recorder::windows
