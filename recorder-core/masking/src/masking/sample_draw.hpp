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
#include "recorder/records/tables/sample_font.hpp"

namespace recorder::masking::frame {

// The coverage of one drawn value over its patch, with the ground and ink
// it is painted in; the painter thickens the strokes itself.
struct SamplePatch {
  tables::SampleMask coverage;
  tables::Rgb background;
  tables::Rgb ink;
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
// What drawing measures of the hidden text, open to tests.
struct Colour {
  double r = 0, g = 0, b = 0;
};
struct PixelRect {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct LineGeometry {
  std::uint32_t ink_left = 0, top = 0, ink_right = 0, bottom = 0, body_left = 0, baseline = 0;
};
struct LineNeighbours {
  std::optional<std::uint32_t> left_limit;
  std::optional<std::uint32_t> right_limit;
};
std::optional<Colour> estimate_background_colour(FramePixels frame, PixelRect box);
std::optional<Colour> estimate_ink_colour(FramePixels frame, PixelRect box, Colour background);
std::optional<LineGeometry> measure_text_line(FramePixels frame, PixelRect box, PixelRect mark, Colour background,
                                              Colour ink);
LineNeighbours find_line_neighbours(FramePixels frame, const LineGeometry& line, Colour background, Colour ink);

std::vector<SamplePatch> draw_marks_samples(FramePixels frame, std::vector<MarkBox>& marks, SampleMap& map,
                                            double scale);

// Paints the patches in order over the pixels; a patch that does not fit
// is skipped whole.
void paint_sample_patches(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                          std::span<const SamplePatch> patches);

}  // namespace recorder::masking::frame
