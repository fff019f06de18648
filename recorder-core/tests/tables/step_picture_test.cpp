// The step picture's WebP quality ladder and its failures.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "recorder/records/tables/step_picture.hpp"

namespace recorder::tables {
namespace step_picture_test {

std::vector<std::uint8_t> noise(std::uint32_t width, std::uint32_t height) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(random());
  return pixels;
}

TEST(StepPicture, TakesTheFirstQualityThatFits) {
  auto pixels = noise(96, 64);
  auto q90 = encode_webp_at(pixels, 96, 64, 90);
  auto q75 = encode_webp_at(pixels, 96, 64, 75);
  auto q45 = encode_webp_at(pixels, 96, 64, 45);
  ASSERT_TRUE(q90.ok() && q75.ok() && q45.ok());
  ASSERT_GT(q90->size(), q75->size());
  auto fits = encode_step_picture(pixels, 96, 64, q75->size());
  ASSERT_TRUE(fits.ok()) << fits.error().message;
  EXPECT_EQ(*fits, *q75);
  EXPECT_EQ(*encode_step_picture(pixels, 96, 64), *q90);
  auto too_large = encode_step_picture(pixels, 96, 64, q45->size() - 1);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().message, "the frame is larger than an upload may be, at every quality");
}

TEST(StepPicture, RefusesBuffersThatDoNotHoldTheSize) {
  auto pixels = noise(8, 8);
  const std::string short_buffer = "the frame is smaller than the size given with it";
  EXPECT_EQ(encode_step_picture(std::span(pixels).first(255), 8, 8, 1 << 20).error().message, short_buffer);
  // 2^32-1 squared times 4 does not fit 64 bits.
  EXPECT_EQ(encode_step_picture(pixels, 0xFFFFFFFFu, 0xFFFFFFFFu, 1 << 20).error().message, short_buffer);
  std::vector<std::uint8_t> wide(16384u * 4u, 0);
  auto refused = encode_step_picture(wide, 16384, 1, 1 << 20);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message.rfind("the encoder refused the frame: ", 0), 0u);
}

}  // namespace step_picture_test
}  // namespace recorder::tables
