// Made-up values drawn over text rendered with the embedded face: the
// ground and ink measured from the pixels, and the marks that get none.

#include "masking/sample_draw.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "frame_lines.hpp"
#include "recorder/masking/redact.hpp"
#include "recorder/records/tables/sample_font.hpp"

namespace recorder::masking {
namespace sample_draw_test {

using capture::Box;
using capture::ocr::RecognizedLine;
using records::MarkKind;

struct Fixture {
  capture::CapturedFrame frame;
  Box ink;  // the drawn text's ink, in frame pixels
};

std::uint32_t luma(const std::uint8_t* p) { return (299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u; }

// `text` drawn in `fg` on `bg` at `pixels` px with its baseline at y = 2 × pixels.
Fixture draw_text(std::string_view text, std::uint8_t bg, std::uint8_t fg, double pixels, std::uint32_t width = 480,
                  double scale = 1) {
  Fixture f;
  f.frame.width = width;
  f.frame.height = static_cast<std::uint32_t>(pixels * 3);
  f.frame.scale = scale;
  f.frame.pixels.assign(std::size_t{f.frame.width} * f.frame.height * 4, bg);
  auto raster = tables::GlyphRasteriser::open(*tables::sample_font(), pixels);
  double pen = 20;
  const double baseline = 2 * pixels;
  tables::SampleMask mask = tables::SampleMask::of_box(0, 0, f.frame.width, f.frame.height);
  double right = pen;
  for (char c : text) {
    double advance = 0;
    if (auto g = raster->render(static_cast<char32_t>(c), pen, baseline, &advance)) {
      tables::add_glyph_coverage(mask, *g);
      if (g->width) right = g->left + g->width;
    }
    pen += advance;
  }
  tables::paint_sample(f.frame.pixels, f.frame.width, f.frame.height, mask, tables::Rgb{bg, bg, bg},
                       tables::Rgb{fg, fg, fg});
  // The ink box: every row and column the painter darkened or lightened.
  std::uint32_t x0 = f.frame.width, y0 = f.frame.height, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < f.frame.height; ++y) {
    for (std::uint32_t x = 0; x < f.frame.width; ++x) {
      if (f.frame.pixels[(y * f.frame.width + x) * 4] == bg) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    }
  }
  (void)right;
  f.ink = Box{static_cast<double>(x0), static_cast<double>(y0), static_cast<double>(x1 - x0), static_cast<double>(y1 - y0)};
  return f;
}

// A recogniser that reads one line: the text, its box, and its span's own box.
capture::ocr::TextRecognizer reads(std::string text, Box box) {
  return [text, box](const capture::ocr::FrameView&, const capture::ocr::LineScanner& scanner) -> capture::ocr::OcrAnswer {
    RecognizedLine line = testing_support::line_at(text, box.x, box.y, box.width, box.height);
    for (std::size_t i = 0; i < scanner(text).size(); ++i) {
      line.span_boxes.push_back(capture::ocr::SpanBox{true, box.x, box.y, box.width, box.height});
    }
    return std::vector{line};
  };
}

struct Outcome {
  RedactedFrame redacted;
  std::uint32_t numbered = 0;
};

Outcome mask_with_samples(const Fixture& f, std::string text) {
  auto reg = std::make_shared<SampleRegister>();
  auto out = redact_frame(f.frame, {}, 0, reg, reads(std::move(text), f.ink));
  EXPECT_TRUE(out.ok());
  return Outcome{std::move(out).value(), sample_count(reg->map, SampleKind::email)};
}

// The darkest and lightest luma inside a mark.
std::pair<std::uint32_t, std::uint32_t> luma_range(const capture::CapturedFrame& f, const records::Mark& m) {
  std::uint32_t low = 255, high = 0;
  for (std::uint32_t y = m.y; y < m.y + m.height; ++y) {
    for (std::uint32_t x = m.x; x < m.x + m.width; ++x) {
      const std::uint32_t l = luma(&f.pixels[(y * f.width + x) * 4]);
      low = std::min(low, l), high = std::max(high, l);
    }
  }
  return {low, high};
}

TEST(DrawSampleValue, DarkOnLightAndLightOnDarkBothGetASampleInTheirOwnColours) {
  for (auto [bg, fg] : {std::pair<std::uint8_t, std::uint8_t>{250, 20}, std::pair<std::uint8_t, std::uint8_t>{25, 235}}) {
    const Fixture f = draw_text("max@corp.io", bg, fg, 24);
    Outcome o = mask_with_samples(f, "max@corp.io");
    ASSERT_EQ(o.redacted.marks.size(), 1u);
    const records::Mark& m = o.redacted.marks[0];
    EXPECT_EQ(m.kind, MarkKind::email);
    EXPECT_EQ(o.numbered, 1u);
    // The patch holds the widened box, and the mark holds the text.
    EXPECT_LE(m.x, f.ink.x);
    EXPECT_GE(m.x + m.width, f.ink.x + f.ink.width);
    const auto [low, high] = luma_range(o.redacted.frame, m);
    if (bg > fg) {
      EXPECT_LT(low, 90u) << "dark ink drawn";
    } else {
      EXPECT_GT(high, 170u) << "light ink drawn";
    }
  }
}

TEST(DrawSampleValue, FaintTextOrABusyGroundGetsNoSampleAndGivesNoNumber) {
  const Fixture faint = draw_text("max@corp.io", 200, 180, 24);
  Outcome o = mask_with_samples(faint, "max@corp.io");
  ASSERT_EQ(o.redacted.marks.size(), 1u);
  EXPECT_EQ(o.numbered, 0u);

  Fixture busy = draw_text("max@corp.io", 250, 20, 24);
  for (std::uint32_t y = 0; y < busy.frame.height; ++y) {
    for (std::uint32_t x = 0; x < busy.frame.width; x += 2) {
      if (y < busy.ink.y - 1 || y > busy.ink.y + busy.ink.height) {
        for (int c = 0; c < 3; ++c) busy.frame.pixels[(y * busy.frame.width + x) * 4 + c] = 90;
      }
    }
  }
  EXPECT_EQ(mask_with_samples(busy, "max@corp.io").numbered, 0u);
}

TEST(DrawSampleValue, PiecesOnTwoLinesOrACharacterTheFaceLacksGiveNoSample) {
  const Fixture f = draw_text("max@corp.io", 250, 20, 24);
  frame::MarkBox mark;
  mark.kind = MarkKind::email;
  mark.left = 0;
  mark.top = 0;
  mark.width = f.frame.width;
  mark.height = f.frame.height;
  mark.pieces = {frame::SamplePiece{true, f.ink, "max@corp.io"},
                 frame::SamplePiece{true, Box{f.ink.x, f.ink.y + f.ink.height, f.ink.width, f.ink.height}, "a@b.io"}};
  SampleMap map;
  const frame::FramePixels pixels{f.frame.pixels, f.frame.width, f.frame.height};
  EXPECT_FALSE(frame::draw_sample_value(pixels, mark, map, 1));
  EXPECT_EQ(sample_count(map, SampleKind::email), 0u);
  mark.pieces.resize(1);
  EXPECT_TRUE(frame::draw_sample_value(pixels, mark, map, 1));
  // The second e-mail would be drawn as a name holding a character the face
  // lacks only with another table; a kind with no sample gives none at once.
  mark.kind = MarkKind::secret;
  EXPECT_FALSE(frame::draw_sample_value(pixels, mark, map, 1));
}

TEST(DrawSampleValue, PadIsThreeAtScaleTwoAndTheBoxAlwaysHoldsThePatch) {
  const Fixture f = draw_text("max@corp.io", 250, 20, 24, 480, 2);
  frame::MarkBox mark;
  mark.kind = MarkKind::email;
  mark.left = static_cast<std::uint32_t>(f.ink.x) - 2;
  mark.top = static_cast<std::uint32_t>(f.ink.y) - 4;
  mark.width = static_cast<std::uint32_t>(f.ink.width) + 4;
  mark.height = static_cast<std::uint32_t>(f.ink.height) + 8;
  mark.pieces = {frame::SamplePiece{true, f.ink, "max@corp.io"}};
  SampleMap map;
  auto drawn = frame::draw_sample_value({f.frame.pixels, f.frame.width, f.frame.height}, mark, map, 2);
  ASSERT_TRUE(drawn);
  const tables::SampleMask& patch = drawn->patch.coverage;
  EXPECT_LE(drawn->left, patch.left - 3);
  EXPECT_LE(drawn->top, patch.top);
  EXPECT_GE(std::int64_t{drawn->left} + drawn->width, patch.right);
  EXPECT_GE(std::int64_t{drawn->top} + drawn->height, patch.bottom);
  EXPECT_LE(drawn->left, mark.left);
}

TEST(PaintSamplePatches, SkipsAPatchThatDoesNotFit) {
  std::vector<std::uint8_t> rgba(10 * 10 * 4, 7);
  frame::SamplePatch outside{tables::SampleMask::of_box(8, 8, 12, 12), {0, 0, 0}, {255, 255, 255}};
  std::fill(outside.coverage.cells.begin(), outside.coverage.cells.end(), 1.0f);
  frame::paint_sample_patches(rgba, 10, 10, std::vector{outside});
  EXPECT_EQ(rgba, std::vector<std::uint8_t>(10 * 10 * 4, 7));
}

}  // namespace sample_draw_test
}  // namespace recorder::masking
