#pragma once

// The noise some system surfaces add to an element's name: a browser tab's
// memory-usage note and a task bar button's pinned and running-windows
// notes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace recorder::capture::text {

// The tab item control type.
inline constexpr std::int32_t kTabItemControlType = 50019;

// Cut before the last " - Memory usage - " when an ASCII digit follows it
// anywhere; otherwise the text unchanged.
std::string strip_memory_usage_suffix(std::string_view text);

// Trimmed, without a trailing " pinned", then without a trailing " - <ASCII
// digits> running windows" (or " running window") when the " - " is not at
// the start.
std::string strip_taskbar_button_suffix(std::string_view text);

// The tab cleaner only for a tab item with the tab switch on; otherwise the
// task bar cleaner when its switch is on; otherwise the name unchanged.
std::string clean_element_name(bool tab_cleaning, bool taskbar_cleaning, std::optional<std::int32_t> control_type,
                               std::string_view name);

}  // namespace recorder::capture::text
