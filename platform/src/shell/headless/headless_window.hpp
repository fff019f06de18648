#pragma once

// The headless shell's window as it keeps it, and what its window
// operations and the rest of the shell both need.

#include "platform/shell/headless.hpp"

namespace platform::shell {

// The pretend screen windows are centred on.
inline constexpr double kScreenWidth = 1920;
inline constexpr double kScreenHeight = 1080;

struct HeadlessShell::Window {
  WindowSpec window_spec;
  Geometry geometry;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  double scale = 1.0;
  std::set<std::string> failing;  // calls the test made fail
  desktop::WindowId native = 0;
  std::vector<Region> click_through;
  std::vector<std::string> scripts;
  std::optional<std::vector<Region>> visible_region;
  std::optional<std::vector<Region>> input_region;
  std::optional<Rgb> background;
  std::optional<Rgb> view_background;
  std::optional<Geometry> outer;
  bool theme_unreadable = false;
  std::optional<Geometry> physical;  // as `place_physical` was last given it
  double inner_dx = 0;
  double inner_dy = 0;
  std::vector<double> opacities;
};

inline Error no_window(const std::string& label) { return Error{"no window with label " + label}; }
inline Error failed_call(const std::string& name, const std::string& label) {
  return Error{"the call " + name + " failed for " + label};
}

}  // namespace platform::shell
