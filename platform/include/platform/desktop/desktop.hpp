#pragma once

// What the desktop offers the recorder: displays, windows, input, pictures
// and the accessibility tree. This build has the displays; the rest joins as
// the capture code needs it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform::desktop {

// Physical pixels on the virtual desktop.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
  bool contains(std::int32_t px, std::int32_t py) const {
    return px >= x && py >= y && px - x < width && py - y < height;
  }
};

struct Display {
  std::string id;    // stable while the display is attached
  std::string name;  // as the system names it
  Rect bounds;
  Rect work_area;    // the bounds without task bars and docks
  double scale = 1.0;
  bool primary = false;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual std::vector<Display> displays() const = 0;
};

Status install(std::unique_ptr<Desktop> desktop);
bool installed();
Desktop& get();
void uninstall_for_tests();

// The display that holds the point, else the primary one, else nothing.
const Display* display_at(const std::vector<Display>& displays, std::int32_t x, std::int32_t y);

}  // namespace platform::desktop
