#include "recorder/system/geometry.hpp"

#include <cmath>

#include "platform/shell/shell.hpp"

namespace recorder::system {

namespace {

// Far edges excluded. Wide arithmetic: x + width can pass the 32-bit range.
bool holds(const platform::desktop::Rect& r, double px, double py) {
  return px >= r.x && py >= r.y && px < static_cast<double>(r.x) + r.width &&
         py < static_cast<double>(r.y) + r.height;
}

}  // namespace

std::optional<DisplayArea> display_work_area(const platform::desktop::Display& display,
                                             const platform::desktop::Desktop& desktop) {
  // A scale that is not a positive number would turn every distance into
  // an infinity or NaN.
  const double scale = display.scale;
  if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
  auto info = desktop.monitor_info(display.id);
  if (!info) return std::nullopt;
  const auto& bounds = display.bounds;
  const auto& work = info->work;
  if (!holds(bounds, work.x, work.y) &&
      !holds(bounds, work.x + work.width / 2.0, work.y + work.height / 2.0)) {
    return std::nullopt;
  }
  DisplayArea area;
  area.primary = info->primary;
  area.x = bounds.x;
  area.y = bounds.y;
  area.width = bounds.width / scale;
  area.height = bounds.height / scale;
  area.work_x = (work.x - static_cast<double>(bounds.x)) / scale + bounds.x;
  area.work_y = (work.y - static_cast<double>(bounds.y)) / scale + bounds.y;
  area.work_width = work.width / scale;
  area.work_height = work.height / scale;
  return area;
}

std::optional<records::Rect> own_window_rect(const platform::shell::Shell& shell, const std::string& label,
                                             const CaptureServices& capture) {
  auto visible = shell.is_visible(label);
  if (!visible || !*visible) return std::nullopt;
  auto minimised = shell.is_minimized(label);
  if (!minimised || *minimised) return std::nullopt;
  auto frame = shell.outer_frame(label);
  if (!frame) return std::nullopt;
  return capture.display_at_point({frame->x, frame->y, frame->width, frame->height});
}

}  // namespace recorder::system
