// Covers drawn in review, blurred into the kept picture, and settled.

#include "recorder/masking/covered_frame.hpp"

#include <gtest/gtest.h>

#include "recorder/records/tables/step_picture.hpp"

namespace recorder::masking {
namespace covered_frame_test {

using records::Mark;
using records::MarkKind;

std::string kept_picture(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 255);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = static_cast<std::uint8_t>(i / 4 % 200);
  return tables::encode_webp_at(rgba, width, height, 90).value();
}

CoveredFrameRecord record_of(std::vector<Mark> marks) {
  return CoveredFrameRecord{"qmframe://old", std::move(marks), 2, {10, 20, 40, 30}, 80, 60};
}

TEST(DecodeKeptFrame, RoundTripsAndRefusesAWrongSizeOrBadBytes) {
  const std::string webp = kept_picture(80, 60);
  auto frame = decode_kept_frame(webp, 80, 60, {1, 2, 3, 4}, 2);
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->pixels.size(), 80u * 60 * 4);
  EXPECT_EQ(frame->pixels[3], 255);
  EXPECT_EQ(frame->placement, (capture::Box{1, 2, 3, 4}));
  auto encoded = encode_covered_frame(*frame, {Mark{MarkKind::email, 1, 1, 2, 2}});
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(encoded->marks.size(), 1u);
  EXPECT_TRUE(decode_kept_frame(encoded->picture, 80, 60, {}, 1).ok());
  for (auto [w, h] : {std::pair{81u, 60u}, std::pair{80u, 59u}}) {
    auto wrong = decode_kept_frame(webp, w, h, {}, 1);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message, kKeptFrameUnread);
  }
  EXPECT_FALSE(decode_kept_frame("not a picture", 80, 60, {}, 1).ok());
}

TEST(RenderCoveredFrame, CoversReplaceEarlierOnesAreCutToTheFrameAndBlurred) {
  const std::string webp = kept_picture(80, 60);
  const auto record = record_of({Mark{MarkKind::email, 1, 1, 5, 5}, Mark{MarkKind::byHand, 0, 0, 9, 9},
                                 Mark{MarkKind::settled, 40, 40, 5, 5}});
  const std::vector covers{Mark{MarkKind::other, 70, 50, 30, 30}, Mark{MarkKind::other, 80, 0, 5, 5},
                           Mark{MarkKind::other, 0, 60, 5, 5}, Mark{MarkKind::other, 10, 10, 0xFFFFFFFFu, 5}};
  auto covered = render_covered_frame(webp, record, covers, "qmframe://new");
  ASSERT_TRUE(covered.ok()) << covered.error().message;
  EXPECT_EQ(covered->record.url, "qmframe://new");
  EXPECT_EQ(*covered->record.marks,
            (std::vector{Mark{MarkKind::email, 1, 1, 5, 5}, Mark{MarkKind::settled, 40, 40, 5, 5},
                         Mark{MarkKind::byHand, 70, 50, 10, 10}, Mark{MarkKind::byHand, 10, 10, 70, 5}}));
  EXPECT_EQ(covered->record.placement, record.placement);
  EXPECT_EQ(covered->record.scale, 2);
  ASSERT_TRUE(covered->picture);
  auto decoded = decode_kept_frame(*covered->picture, 80, 60, {}, 1);
  ASSERT_TRUE(decoded.ok());
}

TEST(RenderCoveredFrame, NoCoversLeavesTheAutomaticMarksWithoutReadingThePicture) {
  auto covered = render_covered_frame("", record_of({Mark{MarkKind::byHand, 0, 0, 9, 9}, Mark{MarkKind::iban, 3, 3, 4, 4}}),
                                      {}, "qmframe://plain");
  ASSERT_TRUE(covered.ok());
  EXPECT_EQ(*covered->record.marks, (std::vector{Mark{MarkKind::iban, 3, 3, 4, 4}}));
  EXPECT_FALSE(covered->picture);
}

TEST(RenderCoveredFrame, FailsWithoutAMarkListOrWithAKeptPictureOfAnotherSize) {
  CoveredFrameRecord without = record_of({});
  without.marks.reset();
  EXPECT_FALSE(render_covered_frame(kept_picture(80, 60), without, std::vector{Mark{MarkKind::other, 1, 1, 4, 4}}, "u").ok());
  auto wrong = render_covered_frame(kept_picture(40, 60), record_of({}), std::vector{Mark{MarkKind::other, 1, 1, 4, 4}}, "u");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message, kKeptFrameUnread);
}

TEST(SettleCovers, TurnsHandCoversIntoSettledOnesInPlace) {
  const auto settled = settle_covers(record_of({Mark{MarkKind::byHand, 0, 0, 9, 9}, Mark{MarkKind::email, 1, 1, 5, 5}}));
  EXPECT_EQ(*settled.marks, (std::vector{Mark{MarkKind::settled, 0, 0, 9, 9}, Mark{MarkKind::email, 1, 1, 5, 5}}));
  CoveredFrameRecord without = record_of({});
  without.marks.reset();
  EXPECT_FALSE(settle_covers(without).marks);
}

}  // namespace covered_frame_test
}  // namespace recorder::masking
