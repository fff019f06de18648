#pragma once

// The number a display picture's pixel layout is told by, from what the X
// server says of the root's visual and its pixmap format.

#include <cstdint>

namespace platform::desktop::x11 {

struct PixelLayout {
  std::uint8_t depth = 0;
  std::uint8_t bits_per_pixel = 0;
  bool lsb_first = true;  // the server's image byte order
  std::uint32_t red_mask = 0;
  std::uint32_t green_mask = 0;
  std::uint32_t blue_mask = 0;
};

inline constexpr std::uint32_t kFormatBgra8 = 87;
inline constexpr std::uint32_t kFormatB5G6R5 = 85;
inline constexpr std::uint32_t kFormatR10G10B10A2 = 24;
inline constexpr std::uint32_t kFormatUnknown = 0;

// 87 for 8-bit blue, green, red in that byte order with a fourth byte (a
// 24- or 32-bit visual on a little-endian server); other layouts get a
// number of their own, which the program cannot read and says so.
std::uint32_t display_format(const PixelLayout& layout);

}  // namespace platform::desktop::x11
