#pragma once

// How AT-SPI's roles, states and interfaces read in the callers'
// vocabulary of control types and patterns. Pure rules over what the bus
// answered, so they are tested without a bus.

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/automation.hpp"

namespace platform::desktop::x11::atspi {

// The switch role: newer than the constants these headers carry.
inline constexpr std::uint32_t kRoleSwitch = 130;

// An object's states as the bus gives them: bit n is AtspiStateType n.
using States = std::uint64_t;
inline bool has(States states, AtspiStateType state) {
  return state < 64 && (states >> static_cast<unsigned>(state) & 1u) != 0;
}
inline States states_of(std::initializer_list<AtspiStateType> list) {
  States out = 0;
  for (auto s : list) out |= States{1} << static_cast<unsigned>(s);
  return out;
}

// The control type (50000–50040) of a role; a text reads as an edit box
// only when it is editable.
std::int32_t control_type(std::uint32_t role, States states);

// The class name: the toolkit's own `class` attribute where it gives one,
// "ToggleSwitch" for the switch role, else empty.
std::string class_name(std::uint32_t role, const std::optional<std::string>& class_attribute);

// Expand and collapse. `items_showing` tells whether a menu's items are on
// screen; GTK reports an open menu-bar menu only as selected, and an open
// menu reads as expanded all the same.
bool expand_available(std::uint32_t role, States states, std::int32_t child_count);
bool menu_open(std::uint32_t role, States states, bool items_showing);
// Nothing when the element has no expand/collapse pattern.
std::optional<ExpandState> expand_state(std::uint32_t role, States states, std::int32_t child_count,
                                        bool items_showing);

// Nothing when the element has no toggle pattern.
std::optional<ToggleState> toggle_state(std::uint32_t role, States states);

bool is_dialog(std::uint32_t role, States states);

// The value pattern is the Text interface; it can be written only through
// EditableText on an editable element.
bool value_read_only(bool has_editable_text, States states);

// Two numbers that name an object on the bus: FNV-1a 32 of its bus name and
// of its object path, as signed 32-bit numbers.
std::vector<std::int32_t> runtime_id(std::string_view bus_name, std::string_view path);

// Screen extents as a rectangle; nothing for GTK's "no place" (a corner at
// the smallest 32-bit number), which an element off screen reports.
std::optional<Rect> screen_bounds(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

// An app's coordinates in the X server's pixels. A toolkit that scales its
// windows (GTK at a window scale of 2) gives places and sizes in its own
// logical pixels, `scale` device pixels each.
Rect to_device(const Rect& own, int scale);
Point to_own(Point device, int scale);
// The scale, 1 or the desktop's window scale, at which one of an app's
// frames (its own extents) covers one of its X windows, within two device
// pixels a unit; nothing when none does. 1 is tried first, over every
// pair: a small window may cover twice another's place by chance, so no
// other scale is taken where the desktop does not scale.
std::optional<int> scale_among(const std::vector<Rect>& owns, const std::vector<Rect>& shown, int desktop_scale);

}  // namespace platform::desktop::x11::atspi
