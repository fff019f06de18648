// Whether two step pictures show the same thing: the tile test over decoded
// pixels, and what of the WebP files decides before any pixel is compared.

#include <gtest/gtest.h>

#include <functional>

#include "merge/support/pictures.hpp"
#include "testkit/case_name.hpp"
#include "vorsel/merge/merge.hpp"

namespace merge_pictures_test {

using mergetest::flat_picture;
using mergetest::Picture;
using vorsel::merge::pictures_look_alike;
using vorsel::merge::tiles_look_alike;

bool tiles_alike(const Picture& a, const Picture& b) {
  return tiles_look_alike(a.pixels.data(), b.pixels.data(), a.width, a.height, a.channels);
}

struct TileCase {
  std::string what;
  std::uint32_t width;
  std::uint32_t height;
  unsigned channels;
  // Makes the second picture out of a copy of the first (flat grey 100).
  std::function<void(Picture&)> change;
  bool alike;
};

void PrintTo(const TileCase& c, std::ostream* out) { *out << c.what; }

class Tiles : public ::testing::TestWithParam<TileCase> {};

// Each case runs over the pixels themselves and through lossless WebP files
// of them, which decode to the same pixels.
TEST_P(Tiles, MeanDifferencePerTileDecides) {
  const TileCase& c = GetParam();
  const Picture first = flat_picture(c.width, c.height, c.channels, 100);
  Picture second = first;
  c.change(second);
  EXPECT_EQ(tiles_alike(first, second), c.alike);
  EXPECT_EQ(pictures_look_alike(mergetest::webp_lossless(first), mergetest::webp_lossless(second)), c.alike);
}

// A 16 × 16 tile holds 768 colour values; the mean is whole steps, so a sum
// one short of 25 × 768 still means 24.
void sum_one_short_of_25(Picture& p) {
  p.shift(16, 0, 16, 16, 25);
  p.at(16, 0)[0] -= 1;
}

INSTANTIATE_TEST_SUITE_P(
    Merge, Tiles,
    ::testing::Values(
        TileCase{"40x40 one tile at a mean of exactly 24", 40, 40, 3, [](Picture& p) { p.shift(16, 16, 16, 16, 24); },
                 true},
        TileCase{"40x40 one tile at a mean of 25", 40, 40, 3, [](Picture& p) { p.shift(16, 16, 16, 16, 25); }, false},
        TileCase{"40x40 every tile at 24 and one at 25",
                 40, 40, 3,
                 [](Picture& p) {
                   p.shift(0, 0, 40, 40, 24);
                   p.shift(32, 32, 8, 8, 1);
                 },
                 false},
        TileCase{"a mean of 24.99 counts as 24", 40, 40, 3, sum_one_short_of_25, true},
        TileCase{"one pixel far off in a full tile is averaged away", 40, 40, 3,
                 [](Picture& p) { p.shift(20, 20, 1, 1, 155); }, true},
        TileCase{"a tile straddling the 16 pixel line counts as two halves", 40, 40, 3,
                 [](Picture& p) { p.shift(8, 0, 16, 16, 40); }, true},
        TileCase{"33x17 corner tile of one pixel at 25", 33, 17, 3, [](Picture& p) { p.shift(32, 16, 1, 1, 25); },
                 false},
        TileCase{"33x17 corner tile of one pixel at 24", 33, 17, 3, [](Picture& p) { p.shift(32, 16, 1, 1, 24); },
                 true},
        TileCase{"33x17 right column tile at 25", 33, 17, 3, [](Picture& p) { p.shift(32, 0, 1, 16, 25); }, false},
        TileCase{"33x17 bottom row tile at 25", 33, 17, 3, [](Picture& p) { p.shift(16, 16, 16, 1, 25); }, false},
        TileCase{"33x17 a pixel off by 75 in the right column is averaged over its 16", 33, 17, 3,
                 [](Picture& p) { p.shift(32, 3, 1, 1, 75); }, true},
        TileCase{"33x17 the same pixel alone in the corner tile", 33, 17, 3,
                 [](Picture& p) { p.shift(32, 16, 1, 1, 75); }, false},
        TileCase{"alpha is never compared", 40, 40, 4,
                 [](Picture& p) {
                   for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 130;
                 },
                 true},
        TileCase{"with alpha, colour still counts", 40, 40, 4, [](Picture& p) { p.shift(0, 0, 16, 16, 25); }, false},
        TileCase{"33x17 with alpha, the corner tile at 25", 33, 17, 4, [](Picture& p) { p.shift(32, 16, 1, 1, 25); },
                 false},
        TileCase{"33x17 with alpha, only the alpha of the edge tiles differs", 33, 17, 4,
                 [](Picture& p) {
                   for (std::uint32_t y = 0; y < 17; ++y) p.at(32, y)[3] = 10;
                   for (std::uint32_t x = 0; x < 33; ++x) p.at(x, 16)[3] = 10;
                 },
                 true},
        TileCase{"a single colour channel far off", 40, 40, 3,
                 [](Picture& p) {
                   for (std::uint32_t y = 0; y < 16; ++y) {
                     for (std::uint32_t x = 0; x < 16; ++x) p.at(x, y)[2] = 175;
                   }
                 },
                 false}),
    testkit::named_by_what);

TEST(MergePictures, NoPixelsAreAlike) {
  EXPECT_TRUE(tiles_look_alike(nullptr, nullptr, 0, 0, 3));
  EXPECT_TRUE(tiles_look_alike(nullptr, nullptr, 0, 7, 4));
}

TEST(MergePictures, WhatTheFilesSayDecidesBeforeThePixels) {
  const Picture grey = flat_picture(24, 24, 3, 100);
  const std::string still = mergetest::webp_lossless(grey);
  Picture rgba = flat_picture(24, 24, 4, 100);
  const std::string with_alpha = mergetest::webp_lossless(rgba);
  Picture lighter = grey;
  lighter.shift(0, 0, 24, 24, 1);
  const std::string animated = mergetest::webp_animated(grey, lighter);

  // Byte-identical pictures are alike without decoding, whatever they hold.
  EXPECT_TRUE(pictures_look_alike(animated, animated));
  EXPECT_TRUE(pictures_look_alike("not a picture", "not a picture"));

  EXPECT_FALSE(pictures_look_alike(still, with_alpha)) << "the same colours with alpha against without";
  EXPECT_FALSE(pictures_look_alike(animated, still));
  EXPECT_FALSE(pictures_look_alike(still, animated));
  EXPECT_FALSE(pictures_look_alike(still, still.substr(0, still.size() - 4))) << "truncated";
  EXPECT_FALSE(pictures_look_alike(still.substr(0, 20), still.substr(0, 24))) << "two truncated headers";
  EXPECT_FALSE(pictures_look_alike(still, "")) << "no bytes";
  EXPECT_FALSE(pictures_look_alike(still, mergetest::webp_lossless(flat_picture(24, 25, 3, 100)))) << "taller";
  EXPECT_FALSE(pictures_look_alike(still, mergetest::webp_lossless(flat_picture(25, 24, 3, 100)))) << "wider";
}

TEST(MergePictures, TwoEncodingsOfOneScreenAreAlikeAndAnotherScreenIsNot) {
  const Picture screen = mergetest::screen_picture(160, 120, 1);
  const std::string lossless = mergetest::webp_lossless(screen);
  const std::string lossy = mergetest::webp_lossy(screen, 85);
  ASSERT_NE(lossless, lossy);
  EXPECT_TRUE(pictures_look_alike(lossless, lossy));
  EXPECT_TRUE(pictures_look_alike(lossy, mergetest::webp_lossy(screen, 70)));
  EXPECT_FALSE(pictures_look_alike(lossless, mergetest::webp_lossless(mergetest::screen_picture(160, 120, 4))));
}

}  // namespace merge_pictures_test
