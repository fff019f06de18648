// The sample face, glyph coverage into a sample's mask, and painting it.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <thread>

#include "recorder/records/tables/sample_font.hpp"

namespace recorder::tables {
namespace sample_font_test {

// A glyph of the given coverage cells in the difference form.
GlyphRaster glyph_of(std::uint32_t width, std::vector<float> coverage, double left, double top) {
  GlyphRaster g{width, static_cast<std::uint32_t>(coverage.size() / width), left, top, {}};
  float previous = 0;
  for (float c : coverage) {
    g.accumulation.push_back(c - previous);
    previous = c;
  }
  return g;
}

TEST(GlyphCoverage, AddsUpToOneAndDropsWhatIsOutside) {
  SampleMask mask = SampleMask::of_box(10, 10, 14, 12);
  add_glyph_coverage(mask, glyph_of(1, {0.7f}, 11, 10));
  add_glyph_coverage(mask, glyph_of(1, {0.7f}, 11, 10));
  EXPECT_FLOAT_EQ(mask.cells[1], 1.0f);
  // Three columns from x = 8: only the one at x = 10 is inside.
  add_glyph_coverage(mask, glyph_of(3, {0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.9f}, 8, 10));
  EXPECT_FLOAT_EQ(mask.cells[0], 0.4f);
  EXPECT_FLOAT_EQ(mask.cells[4], 0.9f);
  EXPECT_FLOAT_EQ(mask.cells[2], 0.0f);
  // A corner far beyond the 64-bit range, or not a number, overflows nothing.
  add_glyph_coverage(mask, glyph_of(2, {1, 1}, 1e300, 10));
  add_glyph_coverage(mask, glyph_of(2, {1, 1}, -1e300, 10));
  SampleMask at_zero = SampleMask::of_box(0, 0, 1, 1);
  add_glyph_coverage(at_zero, glyph_of(1, {0.5f}, std::nan(""), 0));
  EXPECT_FLOAT_EQ(at_zero.cells[0], 0.5f);
}

TEST(SamplePainting, CellsBecomeInkOverFill) {
  std::vector<std::uint8_t> picture(4 * 1 * 4, 7);
  SampleMask mask = SampleMask::of_box(0, 0, 4, 1);
  mask.cells = {0.25f, 0.5f, 0.0f, 1.0f};
  ASSERT_TRUE(paint_sample(picture, 4, 1, mask, {200, 200, 200}, {0, 0, 100}));
  // 1 - 0.75^1.5 = 0.3505 of the ink.
  EXPECT_EQ(picture[0], std::lround(0.6495 * 200));
  EXPECT_EQ(picture[2], std::lround(0.6495 * 200 + 0.3505 * 100));
  EXPECT_EQ(picture[4], std::lround((1 - 0.6464) * 200));
  EXPECT_EQ(picture[8], 200);
  EXPECT_EQ(picture[12], 0);
  EXPECT_EQ(picture[14], 100);
  EXPECT_EQ(picture[15], 255);

  std::vector<std::uint8_t> untouched(4 * 4, 7);
  SampleMask outside = SampleMask::of_box(2, 0, 5, 1);
  outside.cells = {1, 1, 1};
  EXPECT_FALSE(paint_sample(untouched, 4, 1, outside, {}, {}));
  SampleMask blank = SampleMask::of_box(0, 0, 4, 1);
  EXPECT_FALSE(paint_sample(untouched, 4, 1, blank, {}, {}));
  EXPECT_EQ(untouched, std::vector<std::uint8_t>(16, 7));
}

TEST(SampleFont, TheEmbeddedFaceParsesAndBrokenBytesGiveNone) {
  ASSERT_TRUE(sample_font().has_value());
  EXPECT_FALSE(parse_sample_font("not a font").has_value());
}

// The mask of "Ag" drawn at 32 pixels.
SampleMask draw_sample() {
  auto rasteriser = GlyphRasteriser::open(*sample_font(), 32);
  SampleMask mask = SampleMask::of_box(0, 0, 64, 40);
  double x = 2;
  for (char32_t c : {U'A', U'g'}) {
    double advance = 0;
    auto glyph = rasteriser->render(c, x, 30, &advance);
    if (glyph) add_glyph_coverage(mask, *glyph);
    x += advance;
  }
  return mask;
}

TEST(SampleFont, ARealGlyphSumsToFreeTypesOwnCoverage) {
  auto rasteriser = GlyphRasteriser::open(*sample_font(), 40);
  ASSERT_NE(rasteriser, nullptr);
  auto glyph = rasteriser->render(U'R', 0, 40);
  ASSERT_TRUE(glyph.has_value());
  ASSERT_GT(glyph->width, 0u);

  // FreeType's own picture of the same glyph.
  FT_Library library;
  FT_Face face;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  const auto& bytes = sample_font()->bytes;
  ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                               static_cast<FT_Long>(bytes.size()), 0, &face),
            0);
  FT_Set_Char_Size(face, 0, 40 * 64, 72, 72);
  FT_Load_Char(face, 'R', FT_LOAD_RENDER);
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  ASSERT_EQ(bitmap.width, glyph->width);

  SampleMask mask = SampleMask::of_box(static_cast<std::int64_t>(glyph->left), static_cast<std::int64_t>(glyph->top),
                                       static_cast<std::int64_t>(glyph->left) + glyph->width,
                                       static_cast<std::int64_t>(glyph->top) + glyph->height);
  add_glyph_coverage(mask, *glyph);
  float largest = 0;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    for (unsigned column = 0; column < bitmap.width; ++column) {
      float expected = bitmap.buffer[row * bitmap.pitch + column] / 255.0f;
      float got = mask.cells[row * glyph->width + column];
      largest = std::max(largest, std::fabs(expected - got));
    }
  }
  EXPECT_LE(largest, 1.0f / 255.0f);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST(SampleFont, TwoThreadsDrawTheSameMasks) {
  const SampleMask alone = draw_sample();
  ASSERT_GT(*std::max_element(alone.cells.begin(), alone.cells.end()), 0.5f);
  std::vector<SampleMask> masks(4);
  std::vector<std::thread> threads;
  for (auto& m : masks) {
    threads.emplace_back([&m] {
      for (int i = 0; i < 20; ++i) m = draw_sample();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& m : masks) EXPECT_EQ(m.cells, alone.cells);
}

}  // namespace sample_font_test
}  // namespace recorder::tables
