#pragma once

// The small live preview of one window that the Home panel shows.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "recorder/records/capture/picture.hpp"

namespace recorder::capture::windows {

inline constexpr std::uint32_t kPreviewWidth = 256;
inline constexpr std::uint32_t kPreviewHeight = 160;

// Area-average resampling of 4-byte pixels to a new size.
using Resampler = std::function<std::vector<std::uint8_t>(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t new_width,
                                                          std::uint32_t new_height)>;

// A window's photograph (premultiplied B, G, R, A, rows packed) as a
// straight-alpha RGBA picture within 256 × 160, never enlarged: the scale
// is min(256 / w, 160 / h, 1) with sides rounded half away from zero (at
// least 1), resampled only when the size changes. None without a width or
// a height, or when a picture to resample is shorter than its size.
std::optional<RgbaPicture> window_preview_pixels(std::vector<std::uint8_t> bgra, std::uint32_t width,
                                                 std::uint32_t height, const Resampler& resample);

}  // namespace recorder::capture::windows
