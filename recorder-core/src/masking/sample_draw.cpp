#include "masking/sample_draw.hpp"

#include <algorithm>
#include <cmath>

namespace recorder::masking::frame {

std::optional<DrawnSample> draw_sample_value(FramePixels, const MarkBox&, SampleMap&, double) { return std::nullopt; }

std::vector<SamplePatch> draw_marks_samples(FramePixels frame, std::vector<MarkBox>& marks, SampleMap& map,
                                            double scale) {
  std::vector<SamplePatch> patches;
  for (MarkBox& mark : marks) {
    std::optional<DrawnSample> drawn = draw_sample_value(frame, mark, map, scale);
    if (!drawn) continue;
    mark.left = drawn->left;
    mark.top = drawn->top;
    mark.width = drawn->width;
    mark.height = drawn->height;
    mark.kind = drawn->kind;
    patches.push_back(std::move(drawn->patch));
  }
  return patches;
}

void paint_sample_patches(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                          std::span<const SamplePatch> patches) {
  if (rgba.size() / 4 < std::uint64_t{width} * height) return;
  for (const SamplePatch& p : patches) {
    if (std::uint64_t{p.left} + p.width > width || std::uint64_t{p.top} + p.height > height) continue;
    if (p.coverage.size() != std::uint64_t{p.width} * p.height) continue;
    for (std::uint64_t y = 0; y < p.height; ++y) {
      for (std::uint64_t x = 0; x < p.width; ++x) {
        const double a = std::clamp<double>(p.coverage[y * p.width + x], 0.0, 1.0);
        const std::size_t at = static_cast<std::size_t>(((p.top + y) * width + p.left + x) * 4);
        for (int ch = 0; ch < 3; ++ch) {
          const double v = std::round(a * p.ink[ch] + (1 - a) * p.background[ch]);
          rgba[at + ch] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
        rgba[at + 3] = 255;
      }
    }
  }
}

}  // namespace recorder::masking::frame
