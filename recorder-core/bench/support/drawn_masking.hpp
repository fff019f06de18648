#pragma once

// What the masking benchmarks share: a recogniser of their own with room
// for slow model loading, a drawn picture masked through it, and the share
// of drawn ink that ended under marks.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/ocr/drawn_text.hpp"
#include "capture/ocr/engine/engine.hpp"
#include "capture/ocr/worker.hpp"
#include "platform/program_end.hpp"
#include "recorder/masking/redact.hpp"

namespace recorder::bench_screens {

inline std::unique_ptr<capture::ocr::RecognitionQueue> new_reading_queue() {
  auto q = std::make_unique<capture::ocr::RecognitionQueue>(
      [] { return std::unique_ptr<capture::ocr::engine::TextReader>(capture::ocr::engine::ocr_engine_new()); });
  q->set_allowance_for_tests([](bool) { return std::chrono::nanoseconds(std::chrono::minutes(10)); });
  return q;
}

// A recogniser kept for the whole run. It ends with the program's end
// steps, ahead of the statics: its Tesseract handles end before the word
// lists Tesseract keeps in statics of its own, which would find them
// still held at the exit and warn of a leak.
inline capture::ocr::RecognitionQueue& kept_reading_queue() {
  auto* made = new_reading_queue().release();
  platform::at_program_end("a benchmark's recogniser", [made] { (void)made->end(std::chrono::seconds(5)); });
  return *made;
}

inline masking::RedactOutcome mask_drawn(const capture::ocr::testing::DrawnFrame& picture,
                                         capture::ocr::RecognitionQueue& through) {
  capture::CapturedFrame frame;
  frame.width = picture.width;
  frame.height = picture.height;
  frame.scale = 1;
  frame.area = {0, 0, static_cast<double>(picture.width), static_cast<double>(picture.height)};
  frame.pixels = picture.pixels;
  return masking::redact_frame(std::move(frame), {}, 0, nullptr,
                               [&through](const capture::ocr::FrameView& view, const capture::ocr::LineScanner& scanner) {
                                 return through.recognize(view, scanner);
                               });
}

// The top left `width` × `height` of a drawn picture, and whether an ink box
// lies wholly inside it: the small frame of the test run's short pass
// (support/smoke.hpp).
inline capture::ocr::testing::DrawnFrame corner_of(const capture::ocr::testing::DrawnFrame& picture,
                                                   std::uint32_t width, std::uint32_t height) {
  width = std::min(width, picture.width);
  height = std::min(height, picture.height);
  capture::ocr::testing::DrawnFrame corner(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto row = picture.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * picture.width * 4);
    std::copy(row, row + static_cast<std::ptrdiff_t>(std::size_t{width} * 4),
              corner.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width * 4));
  }
  return corner;
}
inline bool inside_corner(const capture::ocr::testing::Drawn& ink, std::uint32_t width, std::uint32_t height) {
  return ink.right <= static_cast<int>(width) && ink.bottom <= static_cast<int>(height);
}

// The share of the ink boxes' pixels under a mark.
inline double covered_share(const std::vector<records::Mark>& marks,
                            const std::vector<capture::ocr::testing::Drawn>& inks) {
  long under = 0, area = 0;
  for (const capture::ocr::testing::Drawn& ink : inks) {
    const int w = ink.right - ink.left, h = ink.bottom - ink.top;
    if (w <= 0 || h <= 0) continue;
    area += static_cast<long>(w) * h;
    for (int y = ink.top; y < ink.bottom; ++y) {
      for (int x = ink.left; x < ink.right; ++x) {
        under += std::any_of(marks.begin(), marks.end(),
                             [&](const records::Mark& m) {
                               return static_cast<int>(m.x) <= x && x < static_cast<int>(m.x + m.width) &&
                                      static_cast<int>(m.y) <= y && y < static_cast<int>(m.y + m.height);
                             })
                     ? 1
                     : 0;
      }
    }
  }
  return area == 0 ? 0 : static_cast<double>(under) / static_cast<double>(area);
}

}  // namespace recorder::bench_screens
