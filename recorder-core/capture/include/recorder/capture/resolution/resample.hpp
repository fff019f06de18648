#pragma once

// The one resampler every picture of the capture side is reduced through,
// and the two rules that choose the size to reduce to. Its results are the
// same to the bit on every build: the rounding of each step is part of what
// a frame looks like, and tests compare checksums.

#include <cstdint>
#include <span>
#include <vector>

namespace recorder::capture::resolution {

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// One source pixel's share of a destination pixel along one axis.
struct Weight {
  std::uint64_t source = 0;
  float weight = 0;
  friend bool operator==(const Weight&, const Weight&) = default;
};

// Per destination index, the source indices it covers in ascending order
// with their overlap divided by `scale`.
std::vector<std::vector<Weight>> resample_weights(double scale, std::uint64_t source_length,
                                                  std::uint64_t destination_length);

// `pixels` reduced from width × height to new width × new height, four
// bytes a pixel and every channel alike. Every size must be at least 1 and
// `pixels` must hold width × height × 4 bytes; the callers see to both.
// An exact halving averages each 2 × 2 block in integers; every other pair
// of sizes is an area average in 32-bit floats.
std::vector<std::uint8_t> resample_rgba(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                        std::uint32_t height, std::uint32_t new_width, std::uint32_t new_height);

// The size a picture is shown at inside a box: never larger than the
// picture or the box, each side at least 1.
PictureSize fit_inside(std::uint32_t width, std::uint32_t height, std::uint32_t box_width, std::uint32_t box_height);

// The size of a frame brought back to its display's logical units; the
// same size unless both sides are above 0 and the scale is above 1.
PictureSize logical_frame_size(std::uint32_t width, std::uint32_t height, double scale);

}  // namespace recorder::capture::resolution
