#pragma once

// Step pictures for the merge's tests and benchmark, encoded with libwebp.

#include <cstdint>
#include <string>
#include <vector>

namespace mergetest {

// Pixels packed in rows: red, green, blue, and alpha when `channels` is 4.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned channels = 3;
  std::vector<std::uint8_t> pixels;

  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return pixels.data() + (std::size_t{y} * width + x) * channels; }
  // Adds `delta` to red, green and blue of every pixel of the rectangle.
  void shift(std::uint32_t left, std::uint32_t top, std::uint32_t columns, std::uint32_t rows, int delta);
};

// Every colour value `shade`, alpha (when there is one) 200.
Picture flat_picture(std::uint32_t width, std::uint32_t height, unsigned channels, std::uint8_t shade);
// Something like a screen: bands, boxes and a gradient, so that a lossy
// encoder has edges and flat areas to work on; `seed` moves the shapes.
Picture screen_picture(std::uint32_t width, std::uint32_t height, unsigned seed);

std::string webp_lossless(const Picture& picture);
std::string webp_lossy(const Picture& picture, float quality);
// Two frames of 100 ms each.
std::string webp_animated(const Picture& first, const Picture& second);

}  // namespace mergetest
