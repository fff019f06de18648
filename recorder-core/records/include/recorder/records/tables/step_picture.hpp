#pragma once

// A step's picture as lossy WebP within the largest upload: quality 90
// first, then 75, 60 and 45, keeping the first that fits.

#include <cstdint>
#include <span>
#include <string>

#include "platform/result.hpp"

namespace recorder::tables {

// The qualities tried, in order.
inline constexpr int kStepPictureQualities[] = {90, 75, 60, 45};

// One encoding of RGBA pixels (rows of width × 4 bytes, no padding).
platform::Result<std::string> encode_webp_at(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                             std::uint32_t height, int quality);

// The first quality whose bytes number at most `max_bytes`.
platform::Result<std::string> encode_step_picture(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height, std::uint64_t max_bytes);
// The same within the upload contract's `maxUploadBytes`.
platform::Result<std::string> encode_step_picture(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height);

}  // namespace recorder::tables
