#pragma once

// Drawing the simulated desktop's pictures. What a picture shows is copied
// out of the model under State::mutex (`scene_of_locked`); the drawing runs
// after the lock is let go, so window grabs on several threads draw at once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model.hpp"

namespace platform::desktop::sim {

// Premultiplied BGRA, rows of 4 × width bytes.
struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> bgra;
};

// An element marked "draw", as its window shows it now.
struct DrawnElement {
  std::int32_t type = 0;
  Rect bounds;  // in the window's picture
  std::string name;
  std::string value;
  bool password = false;
  std::optional<ToggleState> toggle;
};

// What one window's picture is made of.
struct WindowScene {
  Rect bounds;  // on the virtual desktop; the picture has its size
  Colour fill;
  std::vector<PaintItem> paint;
  std::vector<DrawnElement> elements;  // in tree order, parents first
  std::optional<std::vector<std::uint8_t>> pixels;  // set by a test: replaces the rest
};

WindowScene scene_of_locked(const Window& window);

// The window's picture: its fill, its paint items, then its drawn elements;
// or the test's pixels in their place.
Picture draw_window(const WindowScene& scene);

// A display's picture: the desktop fill, then the windows' pictures, given
// back to front, at their bounds, cut to the display. Opaque.
Picture draw_display(Rect display, Colour desktop_fill, const std::vector<WindowScene>& back_to_front);

}  // namespace platform::desktop::sim
