#pragma once

// The display rectangles a recording's pictures came from, and the system
// it was made on.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"

namespace recorder::manifest {

// A rectangle of the desktop (corner in desktop coordinates, size in points)
// with the pixels per point of the picture taken from it.
struct Display {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double scale = 0;
  bool operator==(const Display&) const = default;
};

json::Result<Display> read_display(json::Input& in);
json::Value build_json(const Display& display);

// The header's displays and, per step in step order, its index into them.
struct DisplayList {
  std::vector<Display> displays;
  std::vector<std::uint64_t> indexes;
};

// The display as the header stores it: x, y, width and height rounded to
// hundredths (halves away from zero), then every number that is not finite
// made 0.
Display stored_display(const Display& raw);

// Rounds each step's rectangle to hundredths (halves away from zero), puts
// 0 for every number that is not finite, and lists each distinct rectangle
// and scale once, in the order the steps first used it.
DisplayList build_display_list(std::span<const Display> step_displays);

enum class Theme { light, dark };

std::string_view name_of(Theme theme);
// No fallback: any other name fails.
json::Result<Theme> read_theme(json::Input& in);

struct System {
  std::string os;
  std::optional<std::string> osVersion;
  std::optional<Theme> theme;
  std::optional<std::string> language;
  bool operator==(const System&) const = default;
};

json::Result<System> read_system(json::Input& in);
// All four keys, null when absent.
json::Value build_json(const System& system);

}  // namespace recorder::manifest
