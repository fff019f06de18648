#include "recorder/masking/blur.hpp"

namespace recorder::masking {

capture::Box fit_mark_to_ink(capture::Box box, std::span<const std::uint8_t>, std::uint32_t, std::uint32_t, bool,
                             bool) {
  return box;
}

bool blur_marks(std::span<std::uint8_t>, std::uint32_t, std::uint32_t, double, std::span<const records::Mark>) {
  return true;
}

bool column_has_ink(std::span<const std::uint8_t>, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
  return false;
}

}  // namespace recorder::masking
