#pragma once

// The in-memory picture of the capture side: red, green, blue and alpha
// bytes, rows top to bottom with no padding. A buffer may be longer than
// width × height × 4; only that many bytes are pixels.

#include <cstdint>
#include <vector>

namespace recorder::capture {

struct RgbaPicture {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace recorder::capture
