#include "recorder/session/windows/panel_place.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/threads.hpp"

namespace recorder::windows {

namespace {

using platform::desktop::Display;

std::int32_t saturate_i32(double value) {
  if (std::isnan(value)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(value, lo, hi));
}

std::int32_t saturate_i32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t clamp_u32(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::uint32_t>(std::clamp(value, 0.0, double(std::numeric_limits<std::uint32_t>::max())));
}

bool holds(const LogicalMonitor& m, double x, double y) {
  return x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height;
}

const Display* primary_of(const std::vector<Display>& displays) {
  for (const auto& d : displays) {
    if (d.primary) return &d;
  }
  return nullptr;
}

// Raised by every show of the Home panel; a fade whose number is no longer
// the newest stops.
std::atomic<std::uint64_t> fade_generation{0};

constexpr std::chrono::nanoseconds kFrame{16'666'666};

}  // namespace

std::vector<LogicalMonitor> logical_monitors() {
  std::vector<LogicalMonitor> monitors;
  if (!platform::desktop::installed()) return monitors;
  for (const auto& d : platform::desktop::get().displays()) {
    if (!(d.scale > 0)) continue;
    monitors.push_back({d.bounds.x / d.scale, d.bounds.y / d.scale, d.bounds.width / d.scale,
                        d.bounds.height / d.scale, d.scale});
  }
  return monitors;
}

std::optional<PhysicalRect> physical_rect_of(const std::vector<LogicalMonitor>& monitors, double x, double y,
                                             double width, double height) {
  const LogicalMonitor* found = nullptr;
  for (const auto& m : monitors) {
    if (holds(m, x, y)) {
      found = &m;
      break;
    }
  }
  if (!found) {
    for (const auto& m : monitors) {
      if (holds(m, x + width / 2, y + height / 2)) {
        found = &m;
        break;
      }
    }
  }
  if (!found) return std::nullopt;
  const double s = found->scale;
  return PhysicalRect{saturate_i32(std::round(x * s)), saturate_i32(std::round(y * s)),
                      clamp_u32(std::round(width * s)), clamp_u32(std::round(height * s))};
}

std::pair<std::int32_t, std::int32_t> frame_offset(AppHandle app, const std::string& label) {
  auto inner = app.shell->inner_frame(label);
  auto outer = app.shell->outer_frame(label);
  if (!inner || !outer) return {0, 0};
  return {saturate_i32(inner->x - outer->x), saturate_i32(inner->y - outer->y)};
}

void place_window_physical(AppHandle app, const std::string& label, std::int32_t x, std::int32_t y,
                           std::uint32_t width, std::uint32_t height) {
  const auto [dx, dy] = frame_offset(app, label);
  (void)app.shell->place_physical(label, saturate_i32(std::int64_t{x} - dx), saturate_i32(std::int64_t{y} - dy),
                                  width, height);
}

void place_window_logical(AppHandle app, const std::string& label, double x, double y, double width,
                          double height) {
  if (auto rect = physical_rect_of(logical_monitors(), x, y, width, height)) {
    place_window_physical(app, label, rect->x, rect->y, rect->width, rect->height);
    return;
  }
  (void)app.shell->set_geometry(label, {x, y, width, height});
}

std::optional<Display> pointer_monitor() {
  if (!platform::desktop::installed()) return std::nullopt;
  const auto& desktop = platform::desktop::get();
  const auto displays = desktop.displays();
  const Display* primary = primary_of(displays);
  if (!primary) return std::nullopt;
  if (auto cursor = desktop.cursor_position()) {
    if (const Display* under = platform::desktop::display_at(displays, cursor->x, cursor->y)) return *under;
  }
  return *primary;
}

std::optional<LogicalPoint> cursor_position_logical() {
  if (!platform::desktop::installed()) return std::nullopt;
  const auto& desktop = platform::desktop::get();
  const auto displays = desktop.displays();
  const Display* primary = primary_of(displays);
  auto cursor = desktop.cursor_position();
  if (!primary || !cursor || !(primary->scale > 0)) return std::nullopt;
  return LogicalPoint{cursor->x / primary->scale, cursor->y / primary->scale};
}

void raise_window(AppHandle app, const std::string& label) {
  if (!app.shell->has_window(label)) return;
  (void)app.shell->set_always_on_top(label, true);
  (void)app.shell->set_always_on_top(label, false);
  (void)app.shell->focus(label);
}

void style_home_window(AppHandle app, const std::string& label) {
  const std::uint64_t mine = fade_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  const bool fades = bool(app.shell->set_opacity(label, 0));
  (void)app.shell->show(label);
  if (!fades) return;
  // GTK lets windows be touched on the main thread only, so each step is a
  // task there; the thread only keeps the time.
  auto started = platform::threads::spawn_detached("", [app, label, mine] {
    for (std::uint8_t alpha : kFadeSteps) {
      std::this_thread::sleep_for(kFrame);
      if (fade_generation.load(std::memory_order_acquire) != mine) return;
      const bool posted = app.shell->post([app, label, mine, alpha] {
        if (fade_generation.load(std::memory_order_acquire) != mine) return;
        (void)app.shell->set_opacity(label, alpha / 255.0);
      });
      if (!posted) return;
    }
  });
  // Without its fade the panel would stay invisible.
  if (!started) (void)app.shell->set_opacity(label, 1.0);
}

void end_fades_for_tests() { fade_generation.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace recorder::windows
