#pragma once

// The names the system gives each display path, and the displays in
// logical units with the primary one marked.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "platform/result.hpp"

namespace recorder::capture::windows {

// One active display path, in path order. Texts are kept as the system
// gives them; a blank device path or friendly name is absent.
struct DisplayPathNames {
  std::string gdiName;
  std::optional<std::string> devicePath;
  std::optional<std::string> friendlyName;
  friend bool operator==(const DisplayPathNames&, const DisplayPathNames&) = default;
};

// All or nothing: one record per active path, or the desktop's failure.
platform::Result<std::vector<DisplayPathNames>> display_friendly_names(const platform::desktop::Desktop& desktop);

struct LogicalDisplay {
  bool primary = false;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double workX = 0;
  double workY = 0;
  double workWidth = 0;
  double workHeight = 0;
  friend bool operator==(const LogicalDisplay&, const LogicalDisplay&) = default;
};

// Each display's position, size and work area divided by its scale, in the
// same order. Every display at the primary one's position counts as primary
// (mirrored displays share it); without a primary none is. A scale that is
// not a positive normal number counts as 1.
std::vector<LogicalDisplay> logical_display_layout(std::span<const platform::desktop::Display> displays);

}  // namespace recorder::capture::windows
