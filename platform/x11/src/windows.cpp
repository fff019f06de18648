#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

std::vector<TopWindow> X11Desktop::top_level_windows() const { return {}; }
std::optional<WindowId> X11Desktop::foreground_window() const { return std::nullopt; }
bool X11Desktop::window_exists(WindowId) const { return false; }
Status X11Desktop::activate_window(WindowId, Activation) { return Error{"not written yet"}; }
Status X11Desktop::restore_window(WindowId) { return Error{"not written yet"}; }
std::optional<std::string> X11Desktop::window_app_id(WindowId) const { return std::nullopt; }
std::optional<WindowId> X11Desktop::window_from_point(Point) const { return std::nullopt; }
std::optional<WindowId> X11Desktop::window_parent(WindowId) const { return std::nullopt; }
std::optional<WindowId> X11Desktop::window_root(WindowId) const { return std::nullopt; }
std::optional<WindowId> X11Desktop::window_owner(WindowId) const { return std::nullopt; }
std::optional<std::string> X11Desktop::window_class(WindowId) const { return std::nullopt; }
std::optional<std::uint32_t> X11Desktop::window_process(WindowId) const { return std::nullopt; }

Status X11Desktop::set_display_affinity(WindowId window, bool exclude_from_capture) {
  std::lock_guard lock(affinity_mutex_);
  if (exclude_from_capture) {
    excluded_.insert(window);
  } else {
    excluded_.erase(window);
  }
  return done();
}

std::set<WindowId> X11Desktop::excluded_windows() const {
  std::lock_guard lock(affinity_mutex_);
  return excluded_;
}

std::vector<StackEntry> X11Desktop::stacking_bottom_up() const { return {}; }

}  // namespace platform::desktop::x11
