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

// The parts of the window at `index` that mapped windows above it cover, in
// the window's own coordinates, not overlapping; none for an unmapped
// window. When its off-screen picture is first made these parts hold what
// the screen showed there (an excluded window lying over it, say), until
// the window paints them again.
std::vector<Rect> covered_parts(std::span<const StackedWindow> bottom_to_top, std::size_t index);

// Whether drawing in `drawn` (root coordinates) shows only in windows left
// out of every picture: it lies wholly inside one mapped excluded window
// and no mapped window above that one that is not excluded meets it. Such
// drawing changes no picture, as the left-out windows are painted over
// from what lies beneath them.
bool drawn_only_on_excluded(const Rect& drawn, std::span<const StackedWindow> bottom_to_top);

// `parts` less what `drawn` covers.
std::vector<Rect> less(std::span<const Rect> parts, const Rect& drawn);

// Pixel rows, 4 bytes a pixel in B, G, R, A order.
// Copies an opaque source, making every alpha 255 (X leaves it undefined for
// windows and screens without an alpha channel).
void copy_opaque(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels);
// Lays a premultiplied source over the destination.
void blend_over(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels);
// Makes `area` (in the coordinates `picture` is given in) opaque black in
// a picture of `picture`'s rectangle; what lies outside the picture is
// left alone.
void fill_black(std::uint8_t* pixels, std::uint32_t row_pitch, const Rect& picture, const Rect& area);

}  // namespace platform::desktop::x11
