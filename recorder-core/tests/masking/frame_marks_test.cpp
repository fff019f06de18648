// Mark boxes, token-like text, the word under a point, merging and splitting
// marks, and the boxes of private-key blocks.

#include "masking/frame_marks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "frame_lines.hpp"
#include "testkit/case_name.hpp"

namespace recorder::masking::frame {
namespace frame_marks_test {

using testing_support::line_at;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MarkBoxOfText, GrowsByItsMarginsRoundsOutwardsAndKeepsTheTextBand) {
  auto m = mark_box_of_text(MarkKind::email, {10.4, 20.6, 30, 10}, 2, 3, 100, 100);
  ASSERT_TRUE(m);
  EXPECT_EQ((std::array{m->left, m->top, m->width, m->height, m->line_top, m->line_bottom}),
            (std::array<std::uint32_t, 6>{8, 17, 35, 17, 21, 31}));
  EXPECT_TRUE(m->pieces.empty());
  auto clipped = mark_box_of_text(MarkKind::email, {-5, 10, 20, 10}, 1, 1, 100, 100);
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->left, 0u);
  EXPECT_EQ(clipped->width, 16u);
}

TEST(MarkBoxOfText, GivesNoneForNoAreaNaNOrAWhollyOutsideRectangle) {
  EXPECT_FALSE(mark_box_of_text(MarkKind::email, {120, 10, 20, 10}, 1, 1, 100, 100));
  EXPECT_FALSE(mark_box_of_text(MarkKind::email, {10, 10, 0, 10}, 1, 1, 100, 100));
  EXPECT_FALSE(mark_box_of_text(MarkKind::email, {kNaN, 10, 20, 10}, 1, 1, 100, 100));
  EXPECT_FALSE(mark_box_of_text(MarkKind::email, {10, 10, 20, std::numeric_limits<double>::infinity()}, 1, 1, 100, 100));
}

struct TokenCase {
  std::string what;
  std::string text;
  bool token;
};

class LooksLikeToken : public ::testing::TestWithParam<TokenCase> {};

TEST_P(LooksLikeToken, Decides) { EXPECT_EQ(looks_like_token(GetParam().text), GetParam().token); }

INSTANTIATE_TEST_SUITE_P(
    Texts, LooksLikeToken,
    ::testing::Values(TokenCase{"empty", "", false}, TokenCase{"white space only", " \t ", false},
                    TokenCase{"two characters", "a1", false}, TokenCase{"three characters", "ab1", false},
                    TokenCase{"four with a digit", "abc1", true}, TokenCase{"trimmed before counting", "  abc1  ", true},
                    TokenCase{"four letters", "abcd", false}, TokenCase{"eight lower letters", "abcdefgh", false},
                    TokenCase{"seven with a capital", "Abcdefg", false},
                    TokenCase{"eight with a capital", "Abcdefgh", true},
                    TokenCase{"inner space", "ab 12cd", false}, TokenCase{"colon", "ab:12cd", false},
                    TokenCase{"percent escapes", "%2F%3D", true}, TokenCase{"symbols only", "--==__++", false},
                    TokenCase{"cyrillic with digits", "\xD0\xBA\xD0\xBE\xD0\xB4" "1234", false},
                    TokenCase{"accented capital", "ABCD\xC3\x89" "FGH", false},
                    TokenCase{"full width digit", "abc\xEF\xBC\x91", false}),
    testkit::named_by_what);

TEST(WordSpanAt, GivesTheWordUnderAPointWithEvenCharacters) {
  auto line = line_at("ab cd", 10, 0, 100, 10);
  EXPECT_EQ(word_span_at(line, 80), (std::pair{70.0, 110.0}));
  EXPECT_EQ(word_span_at(line, 10), (std::pair{10.0, 50.0}));
  EXPECT_EQ(word_span_at(line, -50), (std::pair{10.0, 50.0}));
  EXPECT_EQ(word_span_at(line_at("", 5, 0, 40, 10), 20), (std::pair{5.0, 45.0}));
}

MarkBox box(MarkKind kind, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height,
            std::uint32_t line_top = 0, std::uint32_t line_bottom = 0, std::string piece = {}) {
  MarkBox m;
  m.kind = kind;
  m.left = left;
  m.top = top;
  m.width = width;
  m.height = height;
  m.line_top = line_top ? line_top : top;
  m.line_bottom = line_bottom ? line_bottom : top + height;
  if (!piece.empty()) m.pieces.push_back(SamplePiece{false, {}, piece});
  return m;
}

TEST(MergeMarks, JoinsOverlapsOfOneKindAndStartsOverAfterEach) {
  auto merged = merge_marks({box(MarkKind::email, 0, 0, 50, 20, 0, 0, "a"), box(MarkKind::email, 45, 0, 50, 20, 0, 0, "b")});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ((std::array{merged[0].left, merged[0].width}), (std::array<std::uint32_t, 2>{0, 95}));
  ASSERT_EQ(merged[0].pieces.size(), 2u);
  EXPECT_EQ(merged[0].pieces[0].text, "a");
  EXPECT_EQ(merged[0].pieces[1].text, "b");

  EXPECT_EQ(merge_marks({box(MarkKind::email, 0, 0, 50, 20), box(MarkKind::email, 50, 0, 50, 20)}).size(), 2u);
  EXPECT_EQ(merge_marks({box(MarkKind::card, 0, 0, 50, 20), box(MarkKind::phone, 40, 0, 50, 20)}).size(), 2u);
  // The first and the third meet only once the first has taken the second.
  EXPECT_EQ(merge_marks({box(MarkKind::secret, 0, 0, 40, 20), box(MarkKind::secret, 200, 0, 40, 20),
                         box(MarkKind::secret, 30, 0, 180, 20)})
                .size(),
            1u);
  // A small mark inside a tall one: joined by its area, not by its height.
  EXPECT_EQ(merge_marks({box(MarkKind::iban, 0, 0, 100, 100), box(MarkKind::iban, 10, 10, 20, 20)}).size(), 1u);
  EXPECT_EQ(merge_marks({box(MarkKind::iban, 0, 0, 100, 100), box(MarkKind::iban, 90, 10, 20, 20)}).size(), 2u);
}

TEST(SplitStackedMarks, MovesTheSharedEdgeBetweenTheTextBands) {
  auto split = split_stacked_marks({box(MarkKind::email, 0, 10, 50, 20, 14, 26), box(MarkKind::phone, 0, 26, 50, 20, 30, 42)});
  EXPECT_EQ((std::array{split[0].top, split[0].height, split[1].top, split[1].height}),
            (std::array<std::uint32_t, 4>{10, 18, 28, 18}));
  auto limited =
      split_stacked_marks({box(MarkKind::email, 0, 10, 50, 20, 14, 26), box(MarkKind::phone, 0, 26, 50, 20, 27, 42)});
  EXPECT_EQ((std::array{limited[0].top + limited[0].height, limited[1].top}), (std::array<std::uint32_t, 2>{27, 27}));
  auto banded =
      split_stacked_marks({box(MarkKind::email, 0, 10, 50, 20, 14, 29), box(MarkKind::phone, 0, 26, 50, 20, 28, 42)});
  EXPECT_EQ(banded[0].height, 20u);
  EXPECT_EQ(banded[1].top, 26u);
  auto row = split_stacked_marks({box(MarkKind::card, 0, 0, 50, 20), box(MarkKind::phone, 40, 2, 50, 20)});
  EXPECT_EQ(row[1].top, 2u);
}

// Key blocks. Lines are 16 px tall, 20 px apart, in one column at x = 10.
constexpr const char* kHeader = "-----BEGIN RSA PRIVATE KEY-----";
constexpr const char* kFooter = "-----END RSA PRIVATE KEY-----";
constexpr const char* kCode = "MIIEowIBAAKCAQEAx1f0ab3K9QpZr7Tn2Lw8Yc5Vd";

std::vector<capture::ocr::RecognizedLine> column(std::initializer_list<const char*> texts, double top = 0) {
  std::vector<capture::ocr::RecognizedLine> lines;
  double y = top;
  for (const char* t : texts) {
    lines.push_back(line_at(t, 10, y, 400, 16));
    y += 20;
  }
  return lines;
}

TEST(FindKeyBlocks, AHeaderCodeAndFooterMakeOneBoxThatHoldsTheFooter) {
  std::vector<const char*> texts{kHeader};
  for (int i = 0; i < 20; ++i) texts.push_back(kCode);
  texts.push_back(kFooter);
  std::vector<capture::ocr::RecognizedLine> lines;
  for (std::size_t i = 0; i < texts.size(); ++i) lines.push_back(line_at(texts[i], 10, 20.0 * i, 400, 16));
  auto blocks = find_key_blocks(lines, 1000);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].y, 0);
  EXPECT_EQ(blocks[0].y + blocks[0].height, 21 * 20 + 16);
  EXPECT_GE(blocks[0].width, 64 * 400.0 / 31);
  EXPECT_EQ(blocks[0].line_height, 16);
}

TEST(FindKeyBlocks, TwoBlocksInOneColumnEachEndAtTheirOwnFooter) {
  auto lines = column({kHeader, kCode, kFooter, kHeader, kCode, kFooter});
  auto blocks = find_key_blocks(lines, 1000);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].y + blocks[0].height, 56);
  EXPECT_EQ(blocks[1].y, 60);
  EXPECT_EQ(blocks[1].y + blocks[1].height, 116);
}

TEST(FindKeyBlocks, AHeaderEndsAtProseOrTheFrameBottom) {
  auto at_once = find_key_blocks(column({kHeader, "Paste the key into the field below please"}), 1000);
  ASSERT_EQ(at_once.size(), 1u);
  EXPECT_EQ(at_once[0], (KeyBlock{10, 0, 400, 16, 16}));
  auto before_prose = find_key_blocks(column({kHeader, kCode, kCode, "Paste the key into the field below please"}), 1000);
  ASSERT_EQ(before_prose.size(), 1u);
  EXPECT_EQ(before_prose[0].y + before_prose[0].height, 60);
  auto open = find_key_blocks(column({kHeader, kCode, kCode}), 700);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].y + open[0].height, 700);
}

TEST(FindKeyBlocks, AFooterWithoutHeaderTakesTheCodeRightAboveIt) {
  EXPECT_TRUE(find_key_blocks(column({"Your key is shown here below", kFooter}), 1000).empty());
  auto blocks = find_key_blocks(column({"Your key is shown here below", kCode, kCode, kFooter}), 1000);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].y, 20);
  EXPECT_EQ(blocks[0].y + blocks[0].height, 76);
}

TEST(FindKeyBlocks, ALongSecretGrowsOverCodeNextToIt) {
  const char* secret = "ghp_Q9x7Lm2Kp4Rt8Vw1Zy3Ab5Cd7Ef9Gh0Jk2Mn4Pq6St";
  auto alone = column({secret});
  alone.push_back(line_at(kCode, 10, 200, 400, 16));
  EXPECT_TRUE(find_key_blocks(alone, 1000).empty());
  auto blocks = find_key_blocks(column({secret, kCode}), 1000);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].y + blocks[0].height, 36);
  // Padding ends key material; a line that names its own value, as a
  // reader gives "IBAN: DE89…" or "Handy: 0151…" without their spaces, is
  // an entry of its own, and so is a labelled token's line next to one.
  EXPECT_EQ(find_key_blocks(column({secret, "MIIEowIBAAKCAQEAx1f0ab3K9QpZr7Tn2Lw8Y=="}), 1000).size(), 1u);
  EXPECT_TRUE(find_key_blocks(column({"IBAN:DE54528259747807908477", secret, "Handy:01543371276"}), 1000).empty());
  EXPECT_TRUE(find_key_blocks(column({"v2.3", secret, "OK"}), 1000).empty());
  // Nor is a line holding an item of another kind whose label the reader
  // ran into it or left without a sign.
  EXPECT_TRUE(find_key_blocks(column({"IBANGB75DWRL24486901561633", secret, "Llameal660890821"}), 1000).empty());
  EXPECT_TRUE(find_key_blocks(column({"Pagar con 5219783787346821", secret}), 1000).empty());
  EXPECT_TRUE(find_key_blocks(column({"API_TOKEN=ghp_Q9x7Lm2Kp4Rt8Vw1Zy3Ab5Cd7Ef9Gh0Jk2Mn4Pq6St",
                                      "Numerodecarte:5247921151505822", "DB_PASSWORD=AKIAIUZW3KUDSKMJKYD5"}),
                              1000)
                  .empty());
  // A named key of a fixed length that is whole goes on onto no line
  // below it: a Russian line read as Latin letters stays readable.
  EXPECT_TRUE(find_key_blocks(column({"DB_PASSWORD=ghp_TZzbkfJn3P9SjvSPiJCZYJR8wmRnpSzAhsuK", "HacTpoMKNcoxpaHeHbl"}),
                              1000)
                  .empty());
  EXPECT_EQ(find_key_blocks(column({"DB_PASSWORD=ghp_TZzbkfJn3P9SjvSPiJCZYJR8wmRnpSzAhs", "uKQ7xLm2Kp4Rt8Vw1Zy3"}),
                            1000)
                .size(),
            1u);
  // Russian lines under a token are prose, not more of it.
  EXPECT_TRUE(find_key_blocks(column({secret, "Сохраните изменения перед закрытием окна",
                                      "Настройки уведомлений и конфиденциальности"}),
                              1000)
                  .empty());
  EXPECT_TRUE(find_key_blocks({}, 1000).empty());
}

TEST(FindKeyBlocks, ANaNLineSortsWithoutBreakingTheOrder) {
  auto lines = column({"Your key is shown here below", kCode, kCode, kFooter});
  lines.push_back(line_at(kCode, 10, kNaN, 400, 16));
  EXPECT_EQ(find_key_blocks(lines, 1000).size(), 1u);
}

}  // namespace frame_marks_test
}  // namespace recorder::masking::frame
