#pragma once

// The displays as the recorder sees them: the monitors in physical pixels
// and in points, their stable identities and names, the keys that find a
// remembered display again, and the few questions asked of a point on
// screen. Nothing is kept between calls: every call reads the desktop, so a
// display plugged in, removed, moved or rescaled is seen at the next one.
//
// A display keeps its physical top-left corner in points, and every
// distance inside it is divided by its scale: a physical point p becomes
// (p − origin) / scale + origin.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/records/step_values.hpp"

namespace recorder::capture::displays {

using platform::desktop::Desktop;
using platform::desktop::DisplayPath;
using records::Point;

// Sets the calling thread's awareness to per-monitor (version 2) for the
// guard's life and puts the earlier one back, so that a caller that is not
// aware still reads physical pixels.
class PerMonitorAwareness {
 public:
  explicit PerMonitorAwareness(Desktop& desktop);
  ~PerMonitorAwareness();
  PerMonitorAwareness(const PerMonitorAwareness&) = delete;
  PerMonitorAwareness& operator=(const PerMonitorAwareness&) = delete;

 private:
  Desktop& desktop_;
  std::optional<platform::desktop::DpiAwareness> previous_;
};

// One monitor whose record and scale could be read, in physical pixels.
struct MonitorSample {
  std::string display;  // the desktop's id of the display
  double scale = 1;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::optional<std::string> device_name;
  friend bool operator==(const MonitorSample&, const MonitorSample&) = default;
};

// The monitors in the desktop's order. A monitor whose record fails or
// whose scale cannot be read is in no list.
std::vector<MonitorSample> monitor_samples(Desktop& desktop);

Box logical_rect(const MonitorSample& monitor);
Box physical_rect(const MonitorSample& monitor);

// A rectangle in physical pixels in points, converted by the first monitor
// that holds its top-left corner, else the first that holds its centre;
// none when no monitor holds either.
std::optional<Box> points_of_frame(std::span<const MonitorSample> monitors, const platform::desktop::Rect& frame);

// The active display paths with blank texts taken as absent; none when the
// desktop cannot give them all.
std::optional<std::vector<DisplayPath>> query_display_paths(const Desktop& desktop);

// One display: a monitor seen through one of its paths. A monitor shown
// through several paths (duplicate mode) makes several displays, all but
// the first mirrors of the first.
struct DisplayInfo {
  std::optional<std::size_t> mirror_of;  // an index into the same list
  std::string identity;                  // the monitor path, else the device name
  std::optional<std::string> friendly_name;
  std::string device_name;
  Box logical;
  Box physical;
  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// Never fails; empty without monitors. When the paths cannot be read, or
// a monitor has no device name, the displays are the monitors with device
// names, each named by its device.
std::vector<DisplayInfo> list_displays(Desktop& desktop);

struct DisplaySummary {
  std::string identity;
  std::optional<std::string> friendly_name;
  Box logical;
  Box physical;
  friend bool operator==(const DisplaySummary&, const DisplaySummary&) = default;
};

// The displays that mirror none, sorted stably by physical x, then y.
std::vector<DisplaySummary> list_display_summaries(Desktop& desktop);

// One name per summary: the friendly name with its white space collapsed,
// else "Display n" with n = first + position + 1.
std::vector<std::string> display_names(std::span<const DisplaySummary> summaries, std::size_t first);
std::vector<std::string> name_display_summaries(std::span<const DisplaySummary> summaries);

// FNV-1a 32 hashes of a display's identity and of its base identity.
struct DisplayKey {
  std::uint32_t full = 0;
  std::uint32_t base = 0;
  friend bool operator==(const DisplayKey&, const DisplayKey&) = default;
};

// The identity before its last "#" when only ASCII digits (one or more)
// follow it, else the whole identity: a connector's number is dropped, so a
// monitor moved to another connector is found again.
std::string_view base_identity(std::string_view identity);
DisplayKey display_key(std::string_view identity);

// First the display whose identity or device name hashes to the full hash;
// else the one display whose base identity hashes to the base hash (none
// when two do).
std::optional<std::size_t> find_display_index(std::span<const DisplayInfo> displays, const DisplayKey& key);
// The display's rectangle in points; a mirror answers the rectangle of the
// display it mirrors.
std::optional<Box> display_bounds_by_key(Desktop& desktop, const DisplayKey& key);

enum class Presence { present, absent, undetermined };
// Undetermined, never absent, while the displays cannot be told apart.
Presence display_presence(Desktop& desktop, const DisplayKey& key);

// The rectangles' arrangement fitted into 84 % of a canvas and centred in
// it, one box per rectangle in fractions of the canvas's width and height;
// every box (0.5, 0.5, 0, 0) when the canvas or the arrangement has no
// size.
std::vector<Box> layout_display_boxes(std::span<const Box> rects, double canvas_width, double canvas_height);

// Whether one of the program's own pop-up menus lies under the point.
bool own_menu_at_logical_point(Desktop& desktop, double x, double y);

// The cursor in points; none when it cannot be read or lies on no monitor.
std::optional<Point> cursor_position_in_points(Desktop& desktop);

// A monitor as the outline of the recorded area places its bars: physical
// corner, size in points, and square corners.
struct MonitorArea {
  Box rect;
  double top_radius = 0;
  double bottom_radius = 0;
  friend bool operator==(const MonitorArea&, const MonitorArea&) = default;
};
std::vector<MonitorArea> list_monitors(Desktop& desktop);

}  // namespace recorder::capture::displays
