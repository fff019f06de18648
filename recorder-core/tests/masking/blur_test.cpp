// Widening boxes to their ink and blurring under marks, on small frames.

#include "recorder/masking/blur.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "masking/blur_detail.hpp"

namespace recorder::masking {
namespace blur_test {

using capture::Box;
using records::Mark;
using records::MarkKind;

struct Picture {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> rgba;

  Picture(std::uint32_t w, std::uint32_t h, std::uint8_t grey = 255) : width(w), height(h), rgba(w * h * 4, grey) {}
  void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint8_t grey) {
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) {
        for (int c = 0; c < 3; ++c) rgba[(y * width + x) * 4 + c] = grey;
      }
    }
  }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgba[(y * width + x) * 4]; }
};

// Two "words" of black bars with 3 px gaps between letters and 30 px
// between the words: columns 10..40 and 70..90.
Picture two_words() {
  Picture p(120, 30);
  for (std::uint32_t x = 10; x < 40; x += 6) p.fill(x, 8, x + 3, 22, 0);
  for (std::uint32_t x = 70; x < 90; x += 6) p.fill(x, 8, x + 3, 22, 0);
  return p;
}

TEST(FitMarkToInk, GrowsToTheWordsEndButNotToTheNextWord) {
  Picture p = two_words();
  const Box fitted = fit_mark_to_ink({12, 6, 10, 18}, p.rgba, p.width, p.height, true, true);
  EXPECT_EQ(fitted.x, 10);
  EXPECT_EQ(fitted.x + fitted.width, 37);
  EXPECT_EQ(fitted.y, 6);
  EXPECT_EQ(fitted.height, 18);
  // Flags off: only the rounding of its own edges.
  const Box still = fit_mark_to_ink({12.5, 6, 10, 18}, p.rgba, p.width, p.height, false, false);
  EXPECT_EQ(still.x, 12);
  EXPECT_EQ(still.x + still.width, 23);
}

TEST(FitMarkToInk, LeavesBoxesItCannotUseAlone) {
  Picture p = two_words();
  Picture even(120, 30, 200);
  const Box b{12, 6, 10, 18};
  EXPECT_EQ(fit_mark_to_ink(b, even.rgba, even.width, even.height, true, true), b);
  EXPECT_EQ(fit_mark_to_ink(b, std::span(p.rgba).first(100), p.width, p.height, true, true), b);
  const Box nan{std::numeric_limits<double>::quiet_NaN(), 6, 10, 18};
  EXPECT_TRUE(std::isnan(fit_mark_to_ink(nan, p.rgba, p.width, p.height, true, true).x));
  EXPECT_EQ(fit_mark_to_ink({12, 6, 0, 18}, p.rgba, p.width, p.height, true, true).width, 0);
}

TEST(CoverCutStrokes, TakesInTheLettersItsEdgesCutAndNoMore) {
  Picture p = two_words();
  // From inside the first letter (10..12) to inside the third (22..24).
  const Box covered = cover_cut_strokes({11.5, 6, 12.5, 18}, p.rgba, p.width, p.height);
  EXPECT_EQ(covered.x, 10);
  EXPECT_EQ(covered.x + covered.width, 25);
  EXPECT_EQ(covered.y, 6);
  EXPECT_EQ(covered.height, 18);
  // Edges on blank columns, and a buffer too short: unchanged.
  const Box between{13.5, 6, 2, 18};
  EXPECT_EQ(cover_cut_strokes(between, p.rgba, p.width, p.height), between);
  EXPECT_EQ(cover_cut_strokes({11.5, 6, 12.5, 18}, std::span(p.rgba).first(100), p.width, p.height),
            (Box{11.5, 6, 12.5, 18}));
  // Ink running on past a letter's width (a rule through the text rows) is
  // followed one box height at most.
  Picture band(120, 30);
  band.fill(0, 8, 120, 22, 0);
  const Box capped = cover_cut_strokes({50, 6, 10, 18}, band.rgba, band.width, band.height);
  EXPECT_EQ(capped.x, 32);
  EXPECT_EQ(capped.x + capped.width, 78);
  // A value glued to the sign that closes its name ("KEY=q4t…" in a face
  // whose letters touch): its left side goes about one letter, half a box
  // height, not into the name; its right side as before.
  const Box glued = cover_cut_strokes({50, 6, 10, 18}, band.rgba, band.width, band.height, true);
  EXPECT_EQ(glued.x, 41);
  EXPECT_EQ(glued.x + glued.width, 78);
  // A small letter's edge the ink test leaves out goes with the letter: a
  // column too faint to count as ink (grey 236 on white) and a corner in
  // the box's top row only; a third such column is another letter's.
  Picture soft = two_words();
  soft.fill(7, 8, 8, 22, 236);
  soft.fill(8, 8, 9, 22, 236);
  soft.fill(9, 6, 10, 7, 0);
  const Box edged = cover_cut_strokes({11.5, 6, 12.5, 18}, soft.rgba, soft.width, soft.height);
  EXPECT_EQ(edged.x, 8);
  EXPECT_EQ(edged.x + edged.width, 25);
}

TEST(CoverPartedLetters, CarriesTheBoxOverALetterALetterGapAwayAndNotToTheNextWord) {
  Picture p = two_words();
  // The box ends after the first word's third bar (22..24); the bars after
  // it stand 3 blank columns apart, the next word 30.
  const Box carried = cover_parted_letters({10, 6, 15, 18}, p.rgba, p.width, p.height, 3);
  EXPECT_EQ(carried.x, 10);
  EXPECT_EQ(carried.x + carried.width, 37);
  EXPECT_EQ(carried.height, 18);
  // A gap narrower than the blank columns: unchanged.
  EXPECT_EQ(cover_parted_letters({10, 6, 15, 18}, p.rgba, p.width, p.height, 2), (Box{10, 6, 15, 18}));
  // Never more than one box height past its end.
  Picture bars(200, 30);
  for (std::uint32_t x = 10; x < 200; x += 4) bars.fill(x, 8, x + 2, 22, 0);
  const Box capped = cover_parted_letters({10, 6, 20, 18}, bars.rgba, bars.width, bars.height, 3);
  EXPECT_LE(capped.x + capped.width, 30 + 18);
  EXPECT_EQ(cover_parted_letters({10, 6, 15, 18}, std::span(p.rgba).first(100), p.width, p.height, 3),
            (Box{10, 6, 15, 18}));
  // A last stem as tall as a small line's trimmed rows (7..14 of a box of
  // rows 6..15), all one colour inside them.
  Picture small(120, 30);
  small.fill(10, 8, 13, 14, 0);
  small.fill(16, 7, 17, 15, 0);
  const Box stem = cover_parted_letters({10, 6, 5, 10}, small.rgba, small.width, small.height, 3);
  EXPECT_EQ(stem.x + stem.width, 17);
}

TEST(CoverLeadingOne, TakesInAOneAsTallAndNoWiderThanTheBoxsFirstRun) {
  // A box (rows 6..24) that begins at the second of two 1s, bars 3 px wide
  // of rows 8..22, the first `gap` blank columns before it; beside it what
  // stands left of the box: a 1, a small letter, a wide letter, a 1 too far.
  struct Case {
    const char* what;
    std::uint32_t gap, left_width, left_top;
    double expected_x;
  };
  const Case cases[] = {
      {"a 1 as far off as a word", 8, 3, 8, 27},
      {"a small letter", 8, 3, 12, 38},
      {"a letter wider than the 1", 8, 7, 8, 38},
      {"a 1 more than a box height off", 19, 3, 8, 38},
  };
  for (const Case& c : cases) {
    Picture p(120, 30);
    p.fill(38, 8, 41, 22, 0);
    p.fill(45, 8, 52, 22, 0);
    p.fill(38 - c.gap - c.left_width, c.left_top, 38 - c.gap, 22, 0);
    const Box covered = cover_leading_one({38, 6, 20, 18}, p.rgba, p.width, p.height);
    EXPECT_EQ(covered.x, c.expected_x) << c.what;
    EXPECT_EQ(covered.x + covered.width, 58) << c.what;
  }
  Picture p(120, 30);
  EXPECT_EQ(cover_leading_one({38, 6, 20, 18}, std::span(p.rgba).first(100), p.width, p.height), (Box{38, 6, 20, 18}));
}

TEST(CoverFaintEnds, TakesInALettersSoftestColumnsAndStopsAtABlankOne) {
  // A letter (20..30) with the smoothing of a serif beside it on both
  // sides, one level off the ground, and a blank column before more.
  Picture p(100, 30);
  p.fill(20, 8, 30, 22, 0);
  p.fill(17, 19, 20, 22, 253);
  p.fill(30, 19, 32, 22, 253);
  p.fill(15, 19, 16, 22, 200);
  const Box box{20, 6, 10, 18};
  const Box covered = cover_faint_ends(box, p.rgba, p.width, p.height, true, true);
  EXPECT_EQ(covered.x, 17);
  EXPECT_EQ(covered.x + covered.width, 32);
  EXPECT_EQ(covered.y, 6);
  EXPECT_EQ(covered.height, 18);
  // Only the sides asked for.
  const Box right_only = cover_faint_ends(box, p.rgba, p.width, p.height, false, true);
  EXPECT_EQ(right_only.x, 20);
  // Soft columns running on (a shaded ground) are followed a quarter of a
  // box height at most, and an edge on a blank column stays.
  Picture shaded(100, 30);
  shaded.fill(0, 20, 100, 22, 250);
  const Box capped = cover_faint_ends({50, 6, 10, 18}, shaded.rgba, shaded.width, shaded.height, true, true);
  EXPECT_EQ(capped.x, 50 - 5);
  EXPECT_EQ(capped.x + capped.width, 60 + 5);
  Picture blank(100, 30);
  EXPECT_EQ(cover_faint_ends(box, blank.rgba, blank.width, blank.height, true, true), box);
}

// A line box of 22 rows from row 4: capitals and digits from its top to its
// base (rows 6..19), the sign's bars between.
Picture name_sign_value(std::uint8_t ground, std::uint8_t ink, bool dash) {
  Picture p(200, 30, ground);
  for (std::uint32_t x = 10; x < 56; x += 8) p.fill(x, 6, x + 5, 19, ink);
  if (dash) {
    p.fill(60, 13, 72, 15, ink);
  } else {
    p.fill(60, 11, 72, 13, ink);
    p.fill(60, 15, 72, 17, ink);
  }
  for (std::uint32_t x = 76; x < 190; x += 8) p.fill(x, 9, x + 5, 19, ink);
  return p;
}

TEST(InkAfterSign, FindsTheValuesFirstColumnAfterAnEqualsSign) {
  const Box line{8, 4, 185, 22};
  const Picture light = name_sign_value(255, 0, false);
  EXPECT_EQ(ink_after_sign(line, light.rgba, light.width, light.height, 8, 120), std::optional<double>(76));
  const Picture dark = name_sign_value(30, 220, false);
  EXPECT_EQ(ink_after_sign(line, dark.rgba, dark.width, dark.height, 8, 120), std::optional<double>(76));
  // One bar is the arm of an "r" as much as a dash.
  const Picture dash = name_sign_value(255, 0, true);
  EXPECT_FALSE(ink_after_sign(line, dash.rgba, dash.width, dash.height, 8, 120));
  // None where the search starts after the sign, where letters only are
  // drawn, or where the band's ink is narrower than a sign (a letter's arm).
  const Picture p = name_sign_value(255, 0, false);
  EXPECT_FALSE(ink_after_sign(line, p.rgba, p.width, p.height, 74, 190));
  Picture arm = name_sign_value(255, 255, false);
  for (std::uint32_t x = 10; x < 190; x += 8) arm.fill(x, 6, x + 5, 19, 0);
  arm.fill(15, 11, 18, 13, 0);
  EXPECT_FALSE(ink_after_sign(line, arm.rgba, arm.width, arm.height, 8, 190));
  EXPECT_FALSE(ink_after_sign(line, std::span(p.rgba).first(100), p.width, p.height, 8, 120));
  // Bars between stems are a letter's, and bars that run down across the
  // band, as letters' arms do, are no sign's either.
  Picture h(200, 30);
  for (std::uint32_t x = 10; x < 190; x += 8) h.fill(x, 6, x + 5, 19, 0);
  h.fill(60, 6, 62, 19, 0);
  h.fill(62, 11, 72, 12, 0);
  h.fill(62, 14, 72, 15, 0);
  h.fill(72, 6, 74, 19, 0);
  EXPECT_FALSE(ink_after_sign(line, h.rgba, h.width, h.height, 8, 190));
  Picture v(200, 30);
  v.fill(40, 9, 44, 19, 0);
  for (std::uint32_t x = 0; x < 10; ++x) {
    v.fill(48 + x, 11 + x / 3, 49 + x, 12 + x / 3, 0);
    v.fill(48 + x, 13 + x / 3, 49 + x, 14 + x / 3, 0);
  }
  v.fill(58, 16, 60, 19, 0);
  v.fill(64, 9, 68, 19, 0);
  EXPECT_FALSE(ink_after_sign(line, v.rgba, v.width, v.height, 30, 120));
}

TEST(CoverCutStrokes, AGluedValueStopsAtTheSignItsFaceDrawsTouchingIt) {
  // The sign's bars (60..76) run into the value's first letter (76..81).
  Picture p = name_sign_value(255, 0, false);
  p.fill(72, 11, 76, 13, 0);
  p.fill(72, 15, 76, 17, 0);
  const Box glued = cover_cut_strokes({78, 4, 100, 22}, p.rgba, p.width, p.height, true);
  EXPECT_EQ(glued.x, 76);
  // Not glued, the run of ink is followed as before.
  EXPECT_LT(cover_cut_strokes({78, 4, 100, 22}, p.rgba, p.width, p.height, false).x, 70);
  // A box that starts in the bar of an "H" takes in the letter's first stem.
  Picture h(200, 30);
  h.fill(60, 6, 62, 19, 0);
  h.fill(62, 11, 70, 13, 0);
  h.fill(70, 6, 72, 19, 0);
  EXPECT_EQ(cover_cut_strokes({65, 4, 100, 22}, h.rgba, h.width, h.height, true).x, 60);
}

TEST(ColumnHasInk, NeedsALumaRangeAbove48) {
  Picture p(1, 2, 100);
  p.fill(0, 1, 1, 2, 149);
  EXPECT_TRUE(column_has_ink(p.rgba, 1, 0, 2, 0));
  p.fill(0, 1, 1, 2, 148);
  EXPECT_FALSE(column_has_ink(p.rgba, 1, 0, 2, 0));
  EXPECT_FALSE(column_has_ink(p.rgba, 1, 1, 1, 0));
}

TEST(BlurTint, WashesTowardsWhiteAndTintsTheOutline) {
  using detail::blur_tint;
  using Rgb = std::array<std::uint8_t, 3>;
  EXPECT_EQ(blur_tint({0, 0, 0}, false), (Rgb{140, 140, 140}));
  EXPECT_EQ(blur_tint({0, 0, 0}, true), (Rgb{200, 204, 204}));
  EXPECT_EQ(blur_tint({255, 255, 255}, false), (Rgb{255, 255, 255}));
  EXPECT_EQ(blur_tint({255, 255, 255}, true), (Rgb{235, 239, 238}));
  EXPECT_EQ(blur_tint({100, 150, 200}, false), (Rgb{185, 208, 230}));
  EXPECT_EQ(blur_tint({100, 150, 200}, true), (Rgb{214, 225, 231}));
}

TEST(BoxBlurPass, AveragesOverTheRadiusWithClampedEnds) {
  std::vector<float> line{0, 0, 0, 30, 30, 30, 60, 60, 60};
  detail::box_blur_pass(line, 3, 1, 1, true);
  EXPECT_FLOAT_EQ(line[0], 10);
  EXPECT_FLOAT_EQ(line[3], 30);
  EXPECT_FLOAT_EQ(line[6], 50);
}

TEST(BlurMarks, ChangesOnlyTheMarkWithAnOutlineInsideTheFrame) {
  Picture p(200, 100, 0);
  const Picture before = p;
  ASSERT_FALSE(blur_marks(p.rgba, p.width, p.height, 1, std::vector{Mark{MarkKind::email, 0, 20, 50, 30}}));
  EXPECT_EQ(p.at(0, 25)[0], 140);   // on the frame's left edge: no outline
  EXPECT_EQ(p.at(49, 25)[0], 200);  // right side inside the frame: outlined
  EXPECT_EQ(p.at(10, 20)[1], 204);  // top side
  EXPECT_EQ(p.at(10, 21)[1], 140);  // outline one pixel wide at scale 1
  EXPECT_EQ(p.at(50, 25)[0], 0);    // outside the mark
  EXPECT_EQ(p.at(10, 19)[0], before.at(10, 19)[0]);
}

TEST(BlurMarks, ScaleSetsTheOutlineWidthAndBadScalesCountAsOne) {
  for (double scale : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 2.0}) {
    Picture p(100, 100, 0);
    ASSERT_FALSE(blur_marks(p.rgba, p.width, p.height, scale, std::vector{Mark{MarkKind::email, 20, 20, 40, 40}}));
    EXPECT_EQ(p.at(21, 40)[0], scale == 2.0 ? 200 : 140) << scale;
    EXPECT_EQ(p.at(20, 40)[0], 200) << scale;
  }
}

TEST(BlurMarks, ComputesEveryMarkFromTheFrameAsItWasAndTheLaterWins) {
  Picture p(100, 60);
  p.fill(0, 0, 50, 60, 0);
  const std::vector marks{Mark{MarkKind::email, 10, 10, 40, 20}, Mark{MarkKind::phone, 30, 10, 40, 20}};
  Picture alone = p;
  ASSERT_FALSE(blur_marks(alone.rgba, alone.width, alone.height, 1, std::vector{marks[1]}));
  ASSERT_FALSE(blur_marks(p.rgba, p.width, p.height, 1, marks));
  for (std::uint32_t x = 30; x < 70; ++x) EXPECT_EQ(p.at(x, 20)[0], alone.at(x, 20)[0]) << x;
}

TEST(BlurMarks, RefusesAShortBufferAndSkipsEmptyOrOutsideMarks) {
  Picture p(20, 20, 0);
  std::vector<std::uint8_t> shorter(p.rgba.begin(), p.rgba.end() - 1);
  const auto copy = shorter;
  EXPECT_TRUE(blur_marks(shorter, 20, 20, 1, std::vector{Mark{MarkKind::email, 0, 0, 5, 5}}));
  EXPECT_EQ(shorter, copy);
  const auto untouched = p.rgba;
  EXPECT_FALSE(blur_marks(p.rgba, 20, 20, 1,
                          std::vector{Mark{MarkKind::email, 5, 5, 0, 5}, Mark{MarkKind::email, 25, 0, 5, 5},
                                      Mark{MarkKind::email, 0xFFFFFFF0u, 0, 0xFFFFu, 5}}));
  EXPECT_EQ(p.rgba, untouched);
}

}  // namespace blur_test
}  // namespace recorder::masking
