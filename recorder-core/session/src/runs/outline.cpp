#include "recorder/session/runs/outline.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>

#include "recorder/capture/targets/outline.hpp"
#include "recorder/program/capture_side.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/session/windows/recording_bar.hpp"
#include "recorder/settings/store.hpp"

namespace recorder::runs {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBarLabel = "overlay";

platform::Error file_error(const std::string& what, const std::error_code& ec) {
  return platform::Error{what + ": " + ec.message()};
}

// Rounded, kept inside the 32-bit range, NaN as 0.
std::int64_t rounded(double value) {
  if (std::isnan(value)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int64_t>(std::round(std::clamp(value, low, high)));
}

std::uint32_t rounded_length(double value) {
  return static_cast<std::uint32_t>(std::max<std::int64_t>(1, rounded(value)));
}

}  // namespace

platform::Status write_outline_setting(const fs::path& path, bool shown) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return file_error("the folder of " + path.string() + " could not be made", ec);
  }
  const std::string text = shown ? R"({"shown":true})" : R"({"shown":false})";
  fs::path partial = path;
  partial.replace_extension("json.partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return platform::Error{partial.string() + " could not be written"};
  }
  fs::rename(partial, path, ec);
  if (ec) return file_error(partial.string() + " could not replace " + path.string(), ec);
  return platform::done();
}

void set_outline_shown(bool shown) {
  // The follower reads the flag at its next pass, whatever the file does.
  dispatch::flags::outline_shown.store(shown);
  const auto path = capture::targets::outline_setting_path();
  if (!path) return;
  (void)write_outline_setting(*path, shown);
}

void set_rail_shown(AppHandle app, std::string_view identifier, bool shown) {
  (void)settings::set_rail_shown_preference(identifier, shown);
  if (!session::capture_side().capture_running() || !app.shell) return;
  platform::shell::Shell* shell = app.shell;
  auto apply = [app, shell, shown] {
    if (shown) {
      windows::show_recording_bar(app);
    } else {
      if (shell->has_window(kBarLabel)) (void)shell->hide(kBarLabel);
      windows::hide_steps_flyout(app);
    }
  };
  if (shell->on_main_thread()) {
    apply();
  } else {
    (void)shell->post(std::move(apply));
  }
}

std::optional<PixelPlace> place_of_bar(const Box& bar, std::span<const MonitorSample> monitors) {
  for (const MonitorSample& m : monitors) {
    const double scale = m.scale > 0 ? m.scale : 1.0;
    const double left = m.left, top = m.top;
    if (!(left <= bar.x && bar.x < left + m.width / scale && top <= bar.y && bar.y < top + m.height / scale)) continue;
    return PixelPlace{static_cast<std::int32_t>(rounded((bar.x - left) * scale + left)),
                      static_cast<std::int32_t>(rounded((bar.y - top) * scale + top)),
                      rounded_length(bar.width * scale), rounded_length(bar.height * scale)};
  }
  return std::nullopt;
}

void OutlineWindows::place(platform::shell::Shell& shell, platform::desktop::Desktop& desktop,
                           const std::vector<Box>& bars) {
  std::vector<MonitorSample> monitors;
  {
    capture::displays::PerMonitorAwareness aware(desktop);
    monitors = capture::displays::monitor_samples(desktop);
  }
  while (windows_.size() < bars.size()) {
    auto made = shell.create_solid_window(kOutlineTitle, kOutlineColour);
    if (!made) break;
    // Left out of every grab for good: the frame is never part of a step.
    if (made->native != 0) (void)desktop.set_display_affinity(made->native, true);
    windows_.push_back(made->id);
  }
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    const auto place = i < bars.size() ? place_of_bar(bars[i], monitors) : std::nullopt;
    if (place) {
      (void)shell.place_solid_window(windows_[i], place->x, place->y, place->width, place->height);
    } else {
      (void)shell.hide_solid_window(windows_[i]);
    }
  }
}

namespace {
// Only the main thread touches these.
OutlineWindows& program_windows() {
  static OutlineWindows windows;
  return windows;
}
}  // namespace

void place_outline_windows(const std::vector<Box>& bars) {
  program_windows().place(platform::shell::get(), platform::desktop::get(), bars);
}

void forget_outline_windows_for_tests() { program_windows() = OutlineWindows{}; }

void install_outline_windows() { capture::targets::draw_outline_through(place_outline_windows); }

void OutlineService::set_outline_shown(AppHandle, bool shown) { runs::set_outline_shown(shown); }

OutlineService& outline_service() {
  static OutlineService service;
  return service;
}

}  // namespace recorder::runs
