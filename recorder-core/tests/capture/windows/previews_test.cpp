#include <gtest/gtest.h>

#include <vector>

#include "recorder/capture/windows/previews.hpp"

namespace recorder::capture::windows {
namespace windows_previews_test {

struct Resamples {
  int calls = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Keeps the first pixel's bytes everywhere, so the conversion shows.
  Resampler resampler() {
    return [this](std::span<const std::uint8_t> pixels, std::uint32_t, std::uint32_t, std::uint32_t w,
                  std::uint32_t h) {
      ++calls;
      width = w;
      height = h;
      std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = pixels[i % 4];
      return out;
    };
  }
};

std::vector<std::uint8_t> filled(std::uint32_t w, std::uint32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                                 std::uint8_t a) {
  std::vector<std::uint8_t> pixels;
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) pixels.insert(pixels.end(), {b, g, r, a});
  return pixels;
}

TEST(WindowPreview, SizesWithinTheBoxNeverEnlarged) {
  struct Row {
    const char* what;
    std::uint32_t width, height;
    std::uint32_t out_width, out_height;
    bool resampled;
  };
  const Row rows[] = {
      {"full HD", 1920, 1080, 256, 144, true},
      {"tall", 100, 400, 40, 160, true},
      {"small keeps its size", 200, 100, 200, 100, false},
      {"exactly the box", 256, 160, 256, 160, false},
      {"a sliver stays one pixel wide", 1, 10000, 1, 160, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Resamples resamples;
    auto preview = window_preview_pixels(filled(row.width, row.height, 1, 2, 3, 255), row.width, row.height,
                                         resamples.resampler());
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, row.out_width);
    EXPECT_EQ(preview->height, row.out_height);
    EXPECT_EQ(resamples.calls, row.resampled ? 1 : 0);
    EXPECT_EQ(preview->pixels.size(), static_cast<std::size_t>(row.out_width) * row.out_height * 4);
  }
}

TEST(WindowPreview, SwapsBlueAndRedAndUnpremultiplies) {
  struct Row {
    const char* what;
    std::vector<std::uint8_t> bgra;
    std::vector<std::uint8_t> rgba;
  };
  const Row rows[] = {
      {"opaque is only swapped", {10, 20, 30, 255}, {30, 20, 10, 255}},
      {"transparent is all zero", {10, 20, 30, 0}, {0, 0, 0, 0}},
      {"half alpha doubles", {64, 64, 64, 128}, {128, 128, 128, 128}},
      {"capped at 255", {200, 0, 0, 100}, {0, 0, 255, 100}},
      // (1 / 2 + 1 × 255) / 1
      {"alpha 1", {1, 0, 0, 1}, {0, 0, 255, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto preview = window_preview_pixels(row.bgra, 1, 1, nullptr);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->pixels, row.rgba);
  }
}

TEST(WindowPreview, NothingWithoutASideOrPixels) {
  Resamples resamples;
  EXPECT_FALSE(window_preview_pixels({}, 0, 10, resamples.resampler()));
  EXPECT_FALSE(window_preview_pixels({}, 10, 0, resamples.resampler()));
  EXPECT_FALSE(window_preview_pixels(std::vector<std::uint8_t>(16), 1000, 1000, resamples.resampler()));
  EXPECT_EQ(resamples.calls, 0);
}

}  // namespace windows_previews_test
}  // namespace recorder::capture::windows
