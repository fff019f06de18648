#pragma once

// The small types every part of the desktop seam speaks in.

#include <cstdint>

namespace platform::desktop {

// Physical pixels on the virtual desktop.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
  bool contains(std::int32_t px, std::int32_t py) const {
    return px >= x && py >= y && static_cast<std::int64_t>(px) - x < width &&
           static_cast<std::int64_t>(py) - y < height;
  }
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A window, top-level or child; 0 stands for no window.
using WindowId = std::uint64_t;

}  // namespace platform::desktop
