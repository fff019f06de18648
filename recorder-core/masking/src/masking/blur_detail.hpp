#pragma once

// The inner steps of the blur, open to tests: the one-dimensional box blur
// over an area of RGB floats, and the washed colour of one blurred pixel.

#include <array>
#include <cstdint>
#include <vector>

namespace recorder::masking::detail {

void box_blur_pass(std::vector<float>& area, std::uint64_t width, std::uint64_t height, std::uint64_t radius,
                   bool horizontal);

std::array<std::uint8_t, 3> blur_tint(std::array<float, 3> colour, bool outline);

}  // namespace recorder::masking::detail
