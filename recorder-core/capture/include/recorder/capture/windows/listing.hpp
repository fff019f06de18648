#pragma once

// The top-level windows the user sees, in points and front to back, the
// process behind each, the facts a window's kind is told by, and which
// windows count as part of a recorded window. The list is read afresh on
// every call; the program's own windows are never in it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "recorder/capture/windows/cover.hpp"
#include "recorder/capture/windows/kinds.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/settings/never_recorded.hpp"

namespace recorder::capture::windows {

using platform::desktop::Desktop;
using platform::desktop::TopWindow;

// The extended-style bits a window's facts carry beside the tool-window
// one.
inline constexpr std::uint32_t kTopmostStyle = 0x00000008;
inline constexpr std::uint32_t kAppWindowStyle = 0x00040000;

struct WindowEntry {
  WindowId handle = 0;
  Box frame;              // in points
  bool floating = false;  // top-most or a tool window
  // The low 32 bits of the handle: the number pages and target records use.
  std::uint32_t window_id = 0;
  std::uint32_t process_id = 0;
  bool title_bar = true;  // drawn with a title bar along its top
  friend bool operator==(const WindowEntry&, const WindowEntry&) = default;
};

// Shown and not minimised, not cloaked (on another workspace), not fully
// transparent, and not the desktop itself ("Progman", "WorkerW").
bool window_counts_as_visible(const TopWindow& window);

// Every visible window with a frame of some size whose process is known,
// in points by the monitor holding its corner (else its centre), front to
// back, leaving out the program's own.
std::vector<WindowEntry> list_visible_windows(Desktop& desktop);
// The same of a list of top-level windows read before, front to back.
std::vector<WindowEntry> visible_windows_among(Desktop& desktop, const std::vector<TopWindow>& windows);

// The entries as the capture checks take them: the area's window is the
// entry's handle.
std::vector<settings::WindowArea> window_areas_of(std::vector<WindowEntry> entries);
std::vector<settings::WindowArea> list_window_areas(Desktop& desktop);

// None for an empty title.
std::optional<std::string> window_title(const TopWindow& window);
std::optional<std::string> window_title(const Desktop& desktop, WindowId window);

// The process of a window; a frame window that hosts another process's app
// answers the hosted process. None for process 0.
std::optional<std::uint32_t> app_process_of_window(const TopWindow& window);
std::optional<std::uint32_t> app_process_of_window(const Desktop& desktop, WindowId window);

// The processes that own app windows (shown, and either asking for the
// task bar or neither owned nor a tool window), each once, first seen
// first, front to back.
std::vector<std::uint32_t> list_app_windows(const Desktop& desktop);

// The class name (cut to 63 UTF-16 units, "" when it cannot be read), the
// caption and tool-window style bits and the owner of a window, as the
// classification of what a click opened reads them.
WindowClassFacts window_class_facts(const Desktop& desktop, WindowId window);

// Whether `found` is part of the recorded window `recorded`: the window
// itself, a floating window of its process over a window that does not
// float, or a window of its process lying within its width (1 point of
// slack) whose top lies from 1 point above its top to its bottom.
bool belongs_to_recorded_window(const settings::WindowArea& recorded, const settings::WindowArea& found);

// `a` less `b`: the band above, the band below, then the parts left and
// right of the overlap, empty pieces left out; `a` whole when they do not
// overlap.
std::vector<IntRect> subtract_rect(const IntRect& a, const IntRect& b);

}  // namespace recorder::capture::windows
