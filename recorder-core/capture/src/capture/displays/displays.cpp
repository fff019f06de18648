#include "recorder/capture/displays/displays.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "contracts/measures.hpp"
#include "json/hash.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/settings/never_recorded.hpp"

namespace recorder::capture::displays {

namespace {

using platform::desktop::DpiAwareness;

struct MonitorDetail {
  std::optional<std::string> device_name;
  Box logical;
  Box physical;
};

std::vector<MonitorDetail> describe_displays(std::span<const MonitorSample> monitors) {
  std::vector<MonitorDetail> details;
  details.reserve(monitors.size());
  for (const MonitorSample& m : monitors) details.push_back({m.device_name, logical_rect(m), physical_rect(m)});
  return details;
}

// None when the displays cannot be told apart: no paths, no monitor, or a
// monitor without a device name to match its paths by.
std::optional<std::vector<DisplayInfo>> merge_displays(std::span<const MonitorDetail> monitors,
                                                       const std::optional<std::vector<DisplayPath>>& paths) {
  if (!paths || monitors.empty()) return std::nullopt;
  if (std::any_of(monitors.begin(), monitors.end(), [](const MonitorDetail& m) { return !m.device_name; })) {
    return std::nullopt;
  }
  std::vector<DisplayInfo> displays;
  for (const MonitorDetail& monitor : monitors) {
    const std::string& device = *monitor.device_name;
    std::optional<std::size_t> first;
    for (const DisplayPath& path : *paths) {
      if (!settings::same_ignoring_ascii_case(path.source_device, device)) continue;
      displays.push_back(
          {first, path.monitor_path.value_or(device), path.friendly_name, device, monitor.logical, monitor.physical});
      if (!first) first = displays.size() - 1;
    }
    if (!first) displays.push_back({std::nullopt, device, std::nullopt, device, monitor.logical, monitor.physical});
  }
  return displays;
}

std::vector<DisplayInfo> fallback_displays(std::span<const MonitorDetail> monitors) {
  std::vector<DisplayInfo> displays;
  for (const MonitorDetail& m : monitors) {
    if (m.device_name)
      displays.push_back({std::nullopt, *m.device_name, std::nullopt, *m.device_name, m.logical, m.physical});
  }
  return displays;
}

bool holds(const MonitorSample& m, std::int64_t x, std::int64_t y) {
  return m.left <= x && x < std::int64_t{m.left} + m.width && m.top <= y && y < std::int64_t{m.top} + m.height;
}

// Halves away from zero, clamped to the 32-bit range; NaN is 0.
std::int32_t to_pixel(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  constexpr double kLow = std::numeric_limits<std::int32_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(rounded, kLow, kHigh));
}

std::optional<std::string> usable_text(const std::optional<std::string>& text) {
  if (!text || contracts::trim_white_space(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace

PerMonitorAwareness::PerMonitorAwareness(Desktop& desktop)
    : desktop_(desktop), previous_(desktop.set_thread_dpi_awareness(DpiAwareness::per_monitor_v2)) {}

PerMonitorAwareness::~PerMonitorAwareness() {
  if (previous_) desktop_.set_thread_dpi_awareness(*previous_);
}

std::vector<MonitorSample> monitor_samples(Desktop& desktop) {
  PerMonitorAwareness aware(desktop);
  std::vector<MonitorSample> monitors;
  for (const platform::desktop::Display& display : desktop.displays()) {
    // A NaN scale cannot be read either.
    if (!(display.scale > 0)) continue;
    auto info = desktop.monitor_info(display.id);
    if (!info) continue;
    monitors.push_back({display.id, display.scale, info->rect.x, info->rect.y, info->rect.width, info->rect.height,
                        display.device_name});
  }
  return monitors;
}

Box logical_rect(const MonitorSample& m) {
  return {static_cast<double>(m.left), static_cast<double>(m.top), m.width / m.scale, m.height / m.scale};
}

Box physical_rect(const MonitorSample& m) {
  return {static_cast<double>(m.left), static_cast<double>(m.top), static_cast<double>(m.width),
          static_cast<double>(m.height)};
}

std::optional<Box> points_of_frame(std::span<const MonitorSample> monitors, const platform::desktop::Rect& frame) {
  auto on = [&](std::int64_t x, std::int64_t y) -> const MonitorSample* {
    for (const MonitorSample& m : monitors) {
      if (holds(m, x, y)) return &m;
    }
    return nullptr;
  };
  const MonitorSample* monitor = on(frame.x, frame.y);
  if (!monitor) monitor = on(std::int64_t{frame.x} + frame.width / 2, std::int64_t{frame.y} + frame.height / 2);
  if (!monitor) return std::nullopt;
  const double s = monitor->scale;
  return Box{(static_cast<double>(frame.x) - monitor->left) / s + monitor->left,
             (static_cast<double>(frame.y) - monitor->top) / s + monitor->top, frame.width / s, frame.height / s};
}

std::optional<std::vector<DisplayPath>> query_display_paths(const Desktop& desktop) {
  auto paths = desktop.display_paths();
  if (!paths) return std::nullopt;
  for (DisplayPath& path : *paths) {
    path.monitor_path = usable_text(path.monitor_path);
    path.friendly_name = usable_text(path.friendly_name);
  }
  return std::move(*paths);
}

std::vector<DisplayInfo> list_displays(Desktop& desktop) {
  auto monitors = describe_displays(monitor_samples(desktop));
  auto merged = merge_displays(monitors, query_display_paths(desktop));
  return merged ? std::move(*merged) : fallback_displays(monitors);
}

std::vector<DisplaySummary> list_display_summaries(Desktop& desktop) {
  std::vector<DisplaySummary> summaries;
  for (DisplayInfo& d : list_displays(desktop)) {
    if (d.mirror_of) continue;
    summaries.push_back({std::move(d.identity), std::move(d.friendly_name), d.logical, d.physical});
  }
  std::stable_sort(summaries.begin(), summaries.end(), [](const DisplaySummary& a, const DisplaySummary& b) {
    auto by_x = std::strong_order(a.physical.x, b.physical.x);
    if (by_x != 0) return by_x < 0;
    return std::strong_order(a.physical.y, b.physical.y) < 0;
  });
  return summaries;
}

std::vector<std::string> display_names(std::span<const DisplaySummary> summaries, std::size_t first) {
  std::vector<std::string> names;
  names.reserve(summaries.size());
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    std::optional<std::string> name;
    if (summaries[i].friendly_name) {
      name = recorder::text::clip_text(*summaries[i].friendly_name, std::numeric_limits<std::size_t>::max());
    }
    names.push_back(name ? std::move(*name) : "Display " + std::to_string(first + i + 1));
  }
  return names;
}

std::vector<std::string> name_display_summaries(std::span<const DisplaySummary> summaries) {
  return display_names(summaries, 0);
}

std::string_view base_identity(std::string_view identity) {
  std::size_t hash = identity.rfind('#');
  if (hash == std::string_view::npos) return identity;
  std::string_view tail = identity.substr(hash + 1);
  bool digits = !tail.empty() && std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits ? identity.substr(0, hash) : identity;
}

DisplayKey display_key(std::string_view identity) {
  return {json::fnv1a_32(identity), json::fnv1a_32(base_identity(identity))};
}

std::optional<std::size_t> find_display_index(std::span<const DisplayInfo> displays, const DisplayKey& key) {
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (json::fnv1a_32(displays[i].identity) == key.full || json::fnv1a_32(displays[i].device_name) == key.full) {
      return i;
    }
  }
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (json::fnv1a_32(base_identity(displays[i].identity)) != key.base) continue;
    // Two displays of one base leave the key ambiguous.
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

std::optional<Box> display_bounds_by_key(Desktop& desktop, const DisplayKey& key) {
  auto displays = list_displays(desktop);
  auto index = find_display_index(displays, key);
  if (!index) return std::nullopt;
  const DisplayInfo& display = displays[*index];
  if (display.mirror_of && *display.mirror_of < displays.size()) return displays[*display.mirror_of].logical;
  return display.logical;
}

Presence display_presence(Desktop& desktop, const DisplayKey& key) {
  auto paths = query_display_paths(desktop);
  auto merged = merge_displays(describe_displays(monitor_samples(desktop)), paths);
  if (!merged) return Presence::undetermined;
  return find_display_index(*merged, key) ? Presence::present : Presence::absent;
}

std::vector<Box> layout_display_boxes(std::span<const Box> rects, double canvas_width, double canvas_height) {
  constexpr double kFill = 0.84;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // fmin and fmax pass over NaN values.
  double min_x = kInf, min_y = kInf, max_x = -kInf, max_y = -kInf;
  for (const Box& r : rects) {
    min_x = std::fmin(min_x, r.x);
    min_y = std::fmin(min_y, r.y);
    max_x = std::fmax(max_x, r.x + r.width);
    max_y = std::fmax(max_y, r.y + r.height);
  }
  const double bw = max_x - min_x;
  const double bh = max_y - min_y;
  std::vector<Box> boxes;
  boxes.reserve(rects.size());
  if (!(canvas_width > 0 && canvas_height > 0 && bw > 0 && bh > 0)) {
    boxes.assign(rects.size(), Box{0.5, 0.5, 0, 0});
    return boxes;
  }
  const double s = std::min(canvas_width * kFill / bw, canvas_height * kFill / bh);
  const double ox = (canvas_width - bw * s) * 0.5;
  const double oy = (canvas_height - bh * s) * 0.5;
  for (const Box& r : rects) {
    boxes.push_back({(ox + (r.x - min_x) * s) / canvas_width, (oy + (r.y - min_y) * s) / canvas_height,
                     r.width * s / canvas_width, r.height * s / canvas_height});
  }
  return boxes;
}

bool own_menu_at_logical_point(Desktop& desktop, double x, double y) {
  PerMonitorAwareness aware(desktop);
  for (const MonitorSample& m : monitor_samples(desktop)) {
    if (!(x >= m.left && y >= m.top && x < m.left + m.width / m.scale && y < m.top + m.height / m.scale)) continue;
    platform::desktop::Point pixel{to_pixel((x - m.left) * m.scale + m.left), to_pixel((y - m.top) * m.scale + m.top)};
    auto under = desktop.window_from_point(pixel);
    auto root = under ? desktop.window_root(*under) : std::nullopt;
    if (!root || *root == 0) return false;
    if (desktop.window_class(*root) != "#32768") return false;
    auto process = desktop.window_process(*root);
    return process && *process > 0 && *process == desktop.own_process_id();
  }
  return false;
}

std::optional<Point> cursor_position_in_points(Desktop& desktop) {
  PerMonitorAwareness aware(desktop);
  auto cursor = desktop.cursor_position();
  if (!cursor) return std::nullopt;
  for (const MonitorSample& m : monitor_samples(desktop)) {
    if (!holds(m, cursor->x, cursor->y)) continue;
    return Point{(static_cast<double>(cursor->x) - m.left) / m.scale + m.left,
                 (static_cast<double>(cursor->y) - m.top) / m.scale + m.top};
  }
  return std::nullopt;
}

std::vector<MonitorArea> list_monitors(Desktop& desktop) {
  std::vector<MonitorArea> areas;
  for (const MonitorSample& m : monitor_samples(desktop)) areas.push_back({logical_rect(m), 0, 0});
  return areas;
}

}  // namespace recorder::capture::displays
