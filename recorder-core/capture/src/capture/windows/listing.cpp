#include "recorder/capture/windows/listing.hpp"

#include <algorithm>
#include <string_view>

#include "contracts/measures.hpp"
#include "recorder/capture/displays/displays.hpp"

namespace recorder::capture::windows {
namespace {

// The frame that packaged apps are shown in; its own process is only the
// host.
constexpr std::string_view kFrameHostClass = "ApplicationFrameWindow";
// The class names the system reads into a buffer of this many units, its
// terminating NUL included.
constexpr std::uint64_t kClassUnits = 64;

std::optional<TopWindow> top_level(const Desktop& desktop, WindowId window) {
  for (TopWindow& w : desktop.top_level_windows()) {
    if (w.id == window) return std::move(w);
  }
  return std::nullopt;
}

bool counts_as_app_window(const TopWindow& w) {
  return w.visible && (w.app_window || (w.owner == 0 && !w.tool_window));
}

}  // namespace

bool window_counts_as_visible(const TopWindow& w) {
  return w.visible && !w.minimized && !w.cloaked && !w.transparent && w.class_name != "Progman" &&
         w.class_name != "WorkerW";
}

namespace {

// With the thread aware of each monitor's scale.
std::vector<WindowEntry> visible_entries(Desktop& desktop, const std::vector<TopWindow>& windows) {
  const std::uint32_t own = desktop.own_process_id();
  const auto monitors = displays::monitor_samples(desktop);
  std::vector<WindowEntry> entries;
  for (const TopWindow& w : windows) {
    if (!window_counts_as_visible(w) || w.bounds.width <= 0 || w.bounds.height <= 0) continue;
    auto process = app_process_of_window(w);
    if (!process) continue;
    auto frame = displays::points_of_frame(monitors, w.bounds);
    if (!frame || *process == own) continue;
    entries.push_back({w.id, *frame, w.topmost || w.tool_window, static_cast<std::uint32_t>(w.id), *process, w.caption});
  }
  return entries;
}

}  // namespace

std::vector<WindowEntry> list_visible_windows(Desktop& desktop) {
  displays::PerMonitorAwareness aware(desktop);
  return visible_entries(desktop, desktop.top_level_windows());
}

std::vector<WindowEntry> visible_windows_among(Desktop& desktop, const std::vector<TopWindow>& windows) {
  displays::PerMonitorAwareness aware(desktop);
  return visible_entries(desktop, windows);
}

std::vector<settings::WindowArea> window_areas_of(std::vector<WindowEntry> entries) {
  std::vector<settings::WindowArea> areas;
  areas.reserve(entries.size());
  for (const WindowEntry& e : entries) {
    areas.push_back(
        {e.handle, e.process_id, e.frame.x, e.frame.y, e.frame.width, e.frame.height, e.floating, e.title_bar});
  }
  return areas;
}

std::vector<settings::WindowArea> list_window_areas(Desktop& desktop) {
  return window_areas_of(list_visible_windows(desktop));
}

std::optional<std::string> window_title(const TopWindow& window) {
  if (!window.title || window.title->empty()) return std::nullopt;
  return window.title;
}

std::optional<std::string> window_title(const Desktop& desktop, WindowId window) {
  auto w = top_level(desktop, window);
  return w ? window_title(*w) : std::nullopt;
}

std::optional<std::uint32_t> app_process_of_window(const TopWindow& w) {
  if (w.process_id == 0) return std::nullopt;
  if (w.class_name == kFrameHostClass && w.hosted_process && *w.hosted_process > 0 &&
      *w.hosted_process != w.process_id) {
    return w.hosted_process;
  }
  return w.process_id;
}

std::optional<std::uint32_t> app_process_of_window(const Desktop& desktop, WindowId window) {
  if (auto w = top_level(desktop, window)) return app_process_of_window(*w);
  // A window below the top level hosts nothing.
  auto process = desktop.window_process(window);
  if (!process || *process == 0) return std::nullopt;
  return process;
}

std::vector<std::uint32_t> list_app_windows(const Desktop& desktop) {
  std::vector<std::uint32_t> processes;
  for (const TopWindow& w : desktop.top_level_windows()) {
    if (!counts_as_app_window(w)) continue;
    auto process = app_process_of_window(w);
    if (process && std::find(processes.begin(), processes.end(), *process) == processes.end()) {
      processes.push_back(*process);
    }
  }
  return processes;
}

WindowClassFacts window_class_facts(const Desktop& desktop, WindowId window) {
  WindowClassFacts facts;
  if (auto name = desktop.window_class(window)) facts.class_name = contracts::cut_to_utf16(*name, kClassUnits - 1);
  auto owner = desktop.window_owner(window);
  facts.has_owner = owner && *owner != 0;
  if (auto w = top_level(desktop, window)) {
    if (w->caption) facts.style |= kCaptionStyle;
    if (w->tool_window) facts.extended_style |= kToolWindowStyle;
    if (w->topmost) facts.extended_style |= kTopmostStyle;
    if (w->app_window) facts.extended_style |= kAppWindowStyle;
  }
  return facts;
}

bool belongs_to_recorded_window(const settings::WindowArea& recorded, const settings::WindowArea& found) {
  if (found.window == recorded.window) return true;
  if (found.process != recorded.process) return false;
  if (found.floating && !recorded.floating) return true;
  constexpr double kSlack = 1;
  return found.left >= recorded.left - kSlack && found.left + found.width <= recorded.left + recorded.width + kSlack &&
         recorded.top - kSlack <= found.top && found.top < recorded.top + recorded.height;
}

std::vector<IntRect> subtract_rect(const IntRect& a, const IntRect& b) { return subtract_rect_from_pieces({a}, b); }

}  // namespace recorder::capture::windows
