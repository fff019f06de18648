#include "recorder/capture/windows/display_names.hpp"

#include <cmath>

#include "recorder/records/text/clip.hpp"

namespace recorder::capture::windows {
namespace {

std::optional<std::string> unless_blank(const std::optional<std::string>& text) {
  if (!text || recorder::text::is_blank(*text)) return std::nullopt;
  return text;
}

// A display whose scale cannot be read is laid out as unscaled, never
// refused: a bad reading must not stop the program.
double usable_scale(double scale) { return std::isnormal(scale) && scale > 0 ? scale : 1.0; }

}  // namespace

platform::Result<std::vector<DisplayPathNames>> display_friendly_names(const platform::desktop::Desktop& desktop) {
  auto paths = desktop.display_paths();
  if (!paths) return paths.error();
  std::vector<DisplayPathNames> names;
  names.reserve(paths->size());
  for (const platform::desktop::DisplayPath& path : *paths) {
    names.push_back({path.source_device, unless_blank(path.monitor_path), unless_blank(path.friendly_name)});
  }
  return names;
}

std::vector<LogicalDisplay> logical_display_layout(std::span<const platform::desktop::Display> displays) {
  const platform::desktop::Display* primary = nullptr;
  for (const auto& d : displays) {
    if (d.primary) {
      primary = &d;
      break;
    }
  }
  std::vector<LogicalDisplay> laid_out;
  laid_out.reserve(displays.size());
  for (const auto& d : displays) {
    const double s = usable_scale(d.scale);
    LogicalDisplay l;
    l.primary = primary && d.bounds.x == primary->bounds.x && d.bounds.y == primary->bounds.y;
    l.x = d.bounds.x / s;
    l.y = d.bounds.y / s;
    l.width = d.bounds.width / s;
    l.height = d.bounds.height / s;
    l.workX = d.work_area.x / s;
    l.workY = d.work_area.y / s;
    l.workWidth = d.work_area.width / s;
    l.workHeight = d.work_area.height / s;
    laid_out.push_back(l);
  }
  return laid_out;
}

}  // namespace recorder::capture::windows
