#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

std::vector<Display> X11Desktop::displays() const { return {}; }
Result<MonitorInfo> X11Desktop::monitor_info(const std::string&) const { return Error{"no such display"}; }
Result<std::vector<DisplayPath>> X11Desktop::display_paths() const { return Error{"not read yet"}; }
std::optional<Point> X11Desktop::cursor_position() const { return std::nullopt; }
std::optional<Edge> X11Desktop::taskbar_edge() const { return std::nullopt; }
DoubleClick X11Desktop::double_click_settings() const { return DoubleClick{400, 10, 10}; }

}  // namespace platform::desktop::x11
