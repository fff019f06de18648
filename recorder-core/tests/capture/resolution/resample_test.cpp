// The resampler and its two size rules: the exact halving, the area
// average with its rounding, and the sizes a picture is shown and kept at.

#include "recorder/capture/resolution/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "testkit/case_name.hpp"

namespace recorder::capture::resolution {
namespace resample_test {

// Grey pixels of these levels with alpha 255, in a row.
std::vector<std::uint8_t> grey_row(std::initializer_list<int> levels) {
  std::vector<std::uint8_t> pixels;
  for (int level : levels) {
    const auto v = static_cast<std::uint8_t>(level);
    pixels.insert(pixels.end(), {v, v, v, 255});
  }
  return pixels;
}

std::vector<int> reds_of(const std::vector<std::uint8_t>& pixels) {
  std::vector<int> reds;
  for (std::size_t i = 0; i < pixels.size(); i += 4) reds.push_back(pixels[i]);
  return reds;
}

TEST(Resample, AnExactHalvingAveragesEachBlockInIntegersOnEveryChannel) {
  struct Row {
    std::vector<int> reds;
    int red;
  };
  for (const Row& row : {Row{{10, 11, 12, 13}, 12}, Row{{0, 0, 0, 1}, 0}, Row{{0, 0, 1, 1}, 1}}) {
    std::vector<std::uint8_t> pixels;
    for (int red : row.reds) pixels.insert(pixels.end(), {std::uint8_t(red), 0, 0, std::uint8_t(red)});
    auto out = resample_rgba(pixels, 2, 2, 1, 1);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], row.red);
    EXPECT_EQ(out[3], row.red) << "alpha is averaged like a colour";
  }
}

TEST(Resample, TheGeneralPathWeighsByOverlap) {
  const auto weights = resample_weights(1.5, 3, 2);
  ASSERT_EQ(weights.size(), 2u);
  EXPECT_EQ(weights[0], (std::vector<Weight>{{0, float(2.0 / 3)}, {1, float(1.0 / 3)}}));
  EXPECT_EQ(weights[1], (std::vector<Weight>{{1, float(1.0 / 3)}, {2, float(2.0 / 3)}}));

  auto three = resample_rgba(grey_row({0, 90, 180}), 3, 1, 2, 1);
  EXPECT_EQ(reds_of(three), (std::vector<int>{30, 150}));
  EXPECT_EQ(three[3], 255);
  EXPECT_EQ(three[7], 255);

  EXPECT_EQ(reds_of(resample_rgba(grey_row({0, 50, 100, 150, 200}), 5, 1, 2, 1)), (std::vector<int>{40, 160}));
}

TEST(Resample, NearlyDoubleSizesTakeTheGeneralPath) {
  // 5 × 3 to 2 × 1: the halving would take only the top-left 4 × 2 block.
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const auto v = static_cast<std::uint8_t>(y == 2 ? 250 : 0);
      pixels.insert(pixels.end(), {v, v, v, 255});
    }
  }
  auto out = resample_rgba(pixels, 5, 3, 2, 1);
  EXPECT_EQ(reds_of(out), (std::vector<int>{83, 83}));
}

// FNV-1a 64 of the bytes.
std::uint64_t checksum(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

TEST(Resample, FullFrameReductionsGiveTheSameBytesOnEveryBuild) {
  struct Row {
    const char* what;
    std::uint32_t width, height, new_width, new_height;
    std::uint64_t checksum;
  };
  // A 150 % display brought to its points. Its exact values are ninths, never
  // near a rounding half, so the second row is the one a build with fused
  // multiply-adds changes.
  const Row rows[] = {
      {"150 percent to its points", 2880, 1620, 1920, 1080, 0xa6f6ecd98df4ec0eull},
      {"a 2560 x 1440 frame to its points at 150 percent", 2560, 1440, 1707, 960, 0x23e8c96d215da9adull},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::uint8_t> pixels(std::size_t(row.width) * row.height * 4);
    for (std::uint32_t y = 0; y < row.height; ++y) {
      for (std::uint32_t x = 0; x < row.width; ++x) {
        std::uint8_t* p = pixels.data() + (std::size_t(y) * row.width + x) * 4;
        p[0] = static_cast<std::uint8_t>(x * 7 + y * 13);
        p[1] = static_cast<std::uint8_t>((x ^ y) * 3);
        p[2] = static_cast<std::uint8_t>(x * y + 11);
        p[3] = static_cast<std::uint8_t>(255 - (x + y) % 97);
      }
    }
    auto out = resample_rgba(pixels, row.width, row.height, row.new_width, row.new_height);
    ASSERT_EQ(out.size(), std::size_t(row.new_width) * row.new_height * 4);
    EXPECT_EQ(checksum(out), row.checksum);
  }
}

struct FitCase {
  const char* what;
  std::uint32_t width, height, box_width, box_height;
  PictureSize expected;
};

class FitInside : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitInside, NeverLargerThanPictureOrBoxAndAtLeastOne) {
  const FitCase& c = GetParam();
  EXPECT_EQ(fit_inside(c.width, c.height, c.box_width, c.box_height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FitInside,
    ::testing::Values(FitCase{"a wide strip fills the box width", 1000, 10, 256, 160, {256, 3}},
                      FitCase{"a width rounding to 0 is raised to 1", 1, 1000, 64, 64, {1, 64}},
                      FitCase{"a small picture keeps its size", 200, 100, 256, 160, {200, 100}},
                      FitCase{"no width takes the height's quotient", 0, 100, 64, 64, {1, 64}}),
    testkit::named_by_what);

struct LogicalCase {
  const char* what;
  std::uint32_t width, height;
  double scale;
  PictureSize expected;
};

class LogicalFrameSize : public ::testing::TestWithParam<LogicalCase> {};

TEST_P(LogicalFrameSize, DividesByAScaleAboveOne) {
  const LogicalCase& c = GetParam();
  EXPECT_EQ(logical_frame_size(c.width, c.height, c.scale), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LogicalFrameSize,
    ::testing::Values(LogicalCase{"at 150 percent", 2560, 1440, 1.5, {1707, 960}},
                      LogicalCase{"at 100 percent nothing changes", 2560, 1440, 1, {2560, 1440}},
                      LogicalCase{"a scale that is not a number changes nothing", 2560, 1440,
                                  std::numeric_limits<double>::quiet_NaN(), {2560, 1440}},
                      LogicalCase{"halves round away from zero", 3, 1, 2, {2, 1}},
                      LogicalCase{"a side never shrinks to 0", 1, 1, 4, {1, 1}},
                      LogicalCase{"no width keeps the size", 0, 10, 2, {0, 10}}),
    testkit::named_by_what);

}  // namespace resample_test
}  // namespace recorder::capture::resolution
