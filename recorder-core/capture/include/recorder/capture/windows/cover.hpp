#pragma once

// Keeping never-recorded apps out of display pictures: the parts of their
// windows that show are painted over, and their windows are left out of
// the window previews.

#include <cstdint>
#include <span>
#include <vector>

#include "recorder/settings/never_recorded.hpp"

namespace recorder::capture::windows {

// Pixel edges, right and bottom exclusive; empty unless left < right and
// top < bottom.
struct IntRect {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  bool empty() const { return !(left < right && top < bottom); }
  friend bool operator==(const IntRect&, const IntRect&) = default;
};

// Each piece in order: whole when it meets `cut` in no area, else its parts
// outside it: the band above, the band below, then the parts left and right
// of the overlap; empty parts are left out.
std::vector<IntRect> subtract_rect_from_pieces(const std::vector<IntRect>& pieces, const IntRect& cut);

// round((e − o) × s + o) with halves away from zero, saturating to the
// 64-bit range (0 for a value that is not a number): where an edge in
// points lies among a display's pixels.
std::int64_t pixel_edge_of(double edge, std::int32_t origin, double scale);

// The display a frame was grabbed from: frame pixels per desktop unit and
// the display's origin in desktop units.
struct DisplayGeometry {
  double scale = 1;
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
};

// Paints the visible parts of never-recorded windows (64, 64, 64, 255).
// `windows` are front to back in desktop units; `rgba` holds width × height
// pixels without padding (a shorter buffer is left alone). A process's
// verdict is taken once per call; a window whose identity cannot be read is
// not covered.
void cover_never_recorded_windows(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                  const DisplayGeometry& display, std::span<const settings::WindowArea> windows,
                                  const settings::WindowLookup& lookup);

struct WindowOfProcess {
  std::uint64_t window = 0;
  std::uint32_t process = 0;
};

// The windows whose app is not never recorded, in order.
std::vector<std::uint64_t> filter_never_recorded_windows(std::span<const WindowOfProcess> windows,
                                                         const settings::WindowLookup& lookup);

}  // namespace recorder::capture::windows
