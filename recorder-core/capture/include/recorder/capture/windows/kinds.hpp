#pragma once

// What kind of window a click opened, the windows of Chromium-based apps,
// and picking window entries by handle.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "recorder/settings/never_recorded.hpp"

namespace recorder::capture::windows {

using platform::desktop::WindowId;

// The outcome codes of a step.
enum class WindowKind : std::uint8_t { dialog = 0, window = 1, menu = 2, none = 255 };

// Both caption bits of the window style, and the tool-window bit of the
// extended style.
inline constexpr std::uint32_t kCaptionStyle = 0x00C00000;
inline constexpr std::uint32_t kToolWindowStyle = 0x00000080;

// The facts a window's kind is told by. The desktop gives the class name
// in the classification's own vocabulary ("#32770" for a dialog, "#32768"
// for a pop-up menu, "ComboLBox", "tooltips_class32").
struct WindowClassFacts {
  std::string class_name;
  std::uint32_t style = 0;
  std::uint32_t extended_style = 0;
  bool has_owner = false;
};

// Whether a list, menu, menu bar or menu item (before any tooltip) lies
// in the window's accessibility tree.
using HoldsMenuOrList = std::function<bool(WindowId)>;

WindowKind classify_opened_window(const WindowClassFacts& facts, WindowId window,
                                  const HoldsMenuOrList& holds_menu_or_list);

// The windows whose class begins with the Chromium widget prefix (and is
// longer than 16 characters), in order.
std::vector<WindowId> is_chromium_window(std::span<const WindowId> windows, const platform::desktop::Desktop& desktop);

// The entries whose handle is one of `handles`, in order.
std::vector<settings::WindowArea> keep_windows_by_handle(std::span<const settings::WindowArea> entries,
                                                         std::span<const std::uint64_t> handles);

}  // namespace recorder::capture::windows
