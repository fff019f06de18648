#pragma once

// Leaving a window out of a screen picture. X has no way to keep a window
// out of what the root shows, so a grab that overlaps an excluded window
// paints that window's rectangle again from what lies beneath it: the
// desktop's background picture, then every other window's own off-screen
// picture, bottom to top. These are the pure parts: which rectangles to
// paint from which source, and the pixel operations.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/desktop/basics.hpp"

namespace platform::desktop::x11 {


// A child of the root as the stacking lists it, bottom first.
struct StackedWindow {
  Rect rect{};  // outer rectangle in root coordinates, border included
  bool mapped = false;
  bool excluded = false;
};

// One copy into the picture: `area` (root coordinates) from the source,
// which is the background (`kBackground`) or the stack's window of that
// index, read at `area` less the window's own corner.
struct RepaintStep {
  static constexpr std::size_t kBackground = static_cast<std::size_t>(-1);
  std::size_t source = kBackground;
  Rect area{};
  friend bool operator==(const RepaintStep&, const RepaintStep&) = default;
};

Rect intersect(const Rect& a, const Rect& b);

// The parts of the grabbed area that mapped excluded windows cover, as
// rectangles that do not overlap, so no pixel is painted twice from the
// background.
std::vector<Rect> excluded_area(const Rect& grab, std::span<const StackedWindow> bottom_to_top);

// What to paint, in order: the background over the whole excluded area,
// then each mapped window that is not excluded, bottom to top, where it
// meets that area. Empty when no excluded window shows in the grab.
std::vector<RepaintStep> repaint_plan(const Rect& grab, std::span<const StackedWindow> bottom_to_top);

// The mapped windows part of which no one sees: under a mapped window above
// them, or off the screen. When their off-screen pictures are first made
// those parts hold what the screen showed there, until the window paints
// them again.
std::vector<std::size_t> partly_hidden(const Rect& screen, std::span<const StackedWindow> bottom_to_top);

// Pixel rows, 4 bytes a pixel in B, G, R, A order.
// Copies an opaque source, making every alpha 255 (X leaves it undefined for
// windows and screens without an alpha channel).
void copy_opaque(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels);
// Lays a premultiplied source over the destination.
void blend_over(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels);

}  // namespace platform::desktop::x11
