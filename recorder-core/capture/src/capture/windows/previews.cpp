#include "recorder/capture/windows/previews.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace recorder::capture::windows {
namespace {

std::uint32_t fitted_side(std::uint32_t side, double scale, std::uint32_t most) {
  double fitted = std::round(side * scale);
  return static_cast<std::uint32_t>(std::clamp(fitted, 1.0, static_cast<double>(most)));
}

}  // namespace

std::optional<RgbaPicture> window_preview_pixels(std::vector<std::uint8_t> bgra, std::uint32_t width,
                                                 std::uint32_t height, const Resampler& resample) {
  if (width == 0 || height == 0) return std::nullopt;
  double scale = std::min({static_cast<double>(kPreviewWidth) / width, static_cast<double>(kPreviewHeight) / height,
                           1.0});
  RgbaPicture out;
  out.width = fitted_side(width, scale, kPreviewWidth);
  out.height = fitted_side(height, scale, kPreviewHeight);
  if (out.width == width && out.height == height) {
    out.pixels = std::move(bgra);
  } else {
    if (bgra.size() / 4 / width < height) return std::nullopt;
    out.pixels = resample(bgra, width, height, out.width, out.height);
  }
  const std::size_t whole = out.pixels.size() / 4 * 4;
  for (std::size_t i = 0; i < whole; i += 4) {
    std::uint8_t* p = out.pixels.data() + i;
    std::swap(p[0], p[2]);
    const unsigned a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (a / 2 + p[c] * 255u) / a));
  }
  return out;
}

}  // namespace recorder::capture::windows
