#include "grab_format.hpp"

namespace platform::desktop::x11 {

std::uint32_t display_format(const PixelLayout& l) {
  bool bgr8 = l.red_mask == 0xFF0000 && l.green_mask == 0xFF00 && l.blue_mask == 0xFF;
  if (l.bits_per_pixel == 32 && (l.depth == 24 || l.depth == 32) && bgr8 && l.lsb_first) return kFormatBgra8;
  if (l.bits_per_pixel == 16 && l.depth == 16 && l.red_mask == 0xF800 && l.green_mask == 0x7E0 && l.blue_mask == 0x1F &&
      l.lsb_first)
    return kFormatB5G6R5;
  if (l.bits_per_pixel == 32 && l.depth == 30) return kFormatR10G10B10A2;
  return kFormatUnknown;
}

}  // namespace platform::desktop::x11
