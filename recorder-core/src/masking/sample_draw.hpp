#pragma once

// Drawing made-up values over marks: measuring the hidden text's ground,
// ink and lines, laying the sample out at the hidden text's size, and the
// coverage painted over the blurred frame.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "masking/frame_marks.hpp"
#include "recorder/masking/sample_register.hpp"

namespace recorder::masking::frame {

struct SamplePatch {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> coverage;  // width × height
  std::array<std::uint8_t, 3> background{};
  std::array<std::uint8_t, 3> ink{};
};

struct DrawnSample {
  SamplePatch patch;
  std::uint32_t left = 0;  // the widened box the patch stands in
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  MarkKind kind = MarkKind::other;
};

// None when the mark gets no sample; the numbers it gave are then withdrawn.
std::optional<DrawnSample> draw_sample_value(FramePixels frame, const MarkBox& mark, SampleMap& map, double scale);

// For each mark in order: a drawn sample replaces the mark's box and kind
// and its patch is kept. The patches come back in mark order.
std::vector<SamplePatch> draw_marks_samples(FramePixels frame, std::vector<MarkBox>& marks, SampleMap& map,
                                            double scale);

// Paints the patches in order over the pixels; a patch that does not fit
// is skipped whole.
void paint_sample_patches(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                          std::span<const SamplePatch> patches);

}  // namespace recorder::masking::frame
