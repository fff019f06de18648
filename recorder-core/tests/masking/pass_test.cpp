// The detection pass over the lines of pass_cases.json, the merge rule,
// failing closed, and the pass on many threads at once.

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "json/parse.hpp"
#include "masking/detect.hpp"
#include "platform/embed.hpp"
#include "recorder/masking/personal.hpp"
#include "testkit/case_name.hpp"
#include "token_shapes.hpp"

VORSEL_DECLARE_EMBEDDED(pass_cases);

namespace recorder::masking {
namespace pass_test {

using testing_support::expand_token_shapes;

constexpr const char* kKindNames[] = {"email", "phone", "card", "iban", "secret", "address", "locality"};

struct PassCase {
  std::string what;
  std::string text;
  std::vector<std::string> merged;  // "kind 'slice'", in order
  std::vector<std::string> raw;
};
void PrintTo(const PassCase& row, std::ostream* out) { *out << row.what; }

std::string described(std::string_view text, const PersonalSpan& span) {
  return std::string(kKindNames[static_cast<int>(span.kind)]) + " '" +
         std::string(text.substr(span.start, span.end - span.start)) + "'";
}

std::vector<std::string> described(std::string_view text, const std::vector<PersonalSpan>& spans) {
  std::vector<std::string> out;
  for (const PersonalSpan& span : spans) out.push_back(described(text, span));
  return out;
}

std::vector<std::string> read_slices(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& slice : list) {
    out.push_back(slice[0].get<std::string>() + " '" + expand_token_shapes(slice[1].get<std::string>()) + "'");
  }
  return out;
}

std::vector<PassCase> read_pass_cases() {
  auto tree = json::parse_tree(VORSEL_EMBEDDED(pass_cases));
  std::vector<PassCase> cases;
  if (!tree.ok()) return cases;
  for (const json::Value& row : (*tree)["cases"]) {
    cases.push_back({row["what"].get<std::string>(), expand_token_shapes(row["text"].get<std::string>()),
                     read_slices(row["merged"]), read_slices(row["raw"])});
  }
  return cases;
}

const std::vector<PassCase>& pass_cases() {
  static const std::vector<PassCase> cases = read_pass_cases();
  return cases;
}

TEST(PassCases, TheFixtureReads) { EXPECT_GT(pass_cases().size(), 60u); }

class PassLines : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassLines, GiveTheirMergedAndRawSpans) {
  const PassCase& row = GetParam();
  EXPECT_EQ(described(row.text, find_personal_spans(row.text)), row.merged);
  EXPECT_EQ(described(row.text, find_raw_spans(row.text)), row.raw);
}

INSTANTIATE_TEST_SUITE_P(Fixture, PassLines, ::testing::ValuesIn(pass_cases()), testkit::named_by_what);

TEST(PassEntryPoints, MapOffsetsBackThroughTheFolding) {
  // The Cyrillic а takes two bytes: the span ends one byte later than it
  // does in the folded text.
  const std::string text = "m\u0430ria@example.com";
  EXPECT_EQ(find_personal_spans(text), (std::vector<PersonalSpan>{{0, 18, SpanKind::email}}));
  const std::string greek = "at P\u039F1 2AB";
  EXPECT_EQ(find_raw_spans(greek), (std::vector<PersonalSpan>{{3, 11, SpanKind::address}}));
  const std::string at_end = "anna@example.c\u043E";
  EXPECT_EQ(find_personal_spans(at_end).back().end, at_end.size());
  EXPECT_EQ(personal_span_ranges("Call 030 1234 5678 or anna@example.com"),
            (std::vector<SpanRange>{{5, 18}, {22, 38}}));
}

TEST(PassEntryPoints, TextsHoldAKindInTheFirstTextOrTheList) {
  const std::vector<std::string> texts = {"Save", "Mail anna@example.com"};
  EXPECT_TRUE(texts_hold_kind(std::nullopt, texts, SpanKind::email));
  EXPECT_FALSE(texts_hold_kind(std::nullopt, texts, SpanKind::phone));
  EXPECT_TRUE(texts_hold_kind("Tel 030 1234 5678", {}, SpanKind::phone));
  EXPECT_FALSE(texts_hold_kind(std::nullopt, {}, SpanKind::email));
}

TEST(MergeRule, EarlierHitsWinAndOverlappingSecretsJoin) {
  pii::Spans raw, merged;
  pii::add_personal_span(raw, merged, 0, 10, SpanKind::email);
  pii::add_personal_span(raw, merged, 5, 15, SpanKind::phone);   // loses to the e-mail address
  pii::add_personal_span(raw, merged, 8, 20, SpanKind::secret);  // overlaps an e-mail address: raw only
  pii::add_personal_span(raw, merged, 10, 12, SpanKind::card);   // only touches: kept
  pii::add_personal_span(raw, merged, 30, 40, SpanKind::secret);
  pii::add_personal_span(raw, merged, 50, 60, SpanKind::secret);
  pii::add_personal_span(raw, merged, 35, 55, SpanKind::secret);  // joins both secrets, at the end
  EXPECT_EQ(raw.size(), 7u);
  EXPECT_EQ(merged, (pii::Spans{{0, 10, SpanKind::email}, {10, 12, SpanKind::card}, {30, 60, SpanKind::secret}}));
}

// Any text that cannot be read to its end is one secret over the whole
// text, in both lists.
TEST(PassFailsClosed, OnARunawaySearchAndOnTextThatIsNotUtf8) {
  const std::string text = "Call 030 1234 5678 or m\u0430ria@example.com";
  const std::vector<PersonalSpan> whole{{0, text.size(), SpanKind::secret}};
  pii::set_match_limit_for_tests(1);
  const auto merged = find_personal_spans(text);
  const auto raw = find_raw_spans(text);
  const bool masked = holds_masked_text(0xFFFF, "a plain label");
  pii::set_match_limit_for_tests(0);
  EXPECT_EQ(merged, whole);
  EXPECT_EQ(raw, whole);
  EXPECT_TRUE(masked);

  const std::string broken = "name \xC3\x28 anna";
  EXPECT_EQ(find_personal_spans(broken), (std::vector<PersonalSpan>{{0, broken.size(), SpanKind::secret}}));
  EXPECT_EQ(find_raw_spans(broken), (std::vector<PersonalSpan>{{0, broken.size(), SpanKind::secret}}));
  EXPECT_EQ(find_personal_spans(text).size(), 2u);
}

TEST(PassThreads, EightThreadsStartingColdAllAgree) {
  const auto& cases = pass_cases();
  std::vector<std::vector<std::vector<PersonalSpan>>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each thread walks the lines from its own place, so the cells
        // are first asked for from different lines at once.
        const PassCase& row = cases[(i + t * 7) % cases.size()];
        seen[t].push_back(find_raw_spans(row.text));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < 8; ++t) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const PassCase& row = cases[(i + t * 7) % cases.size()];
      EXPECT_EQ(described(row.text, seen[t][i]), row.raw) << "thread " << t << ": " << row.what;
    }
  }
}

unsigned plain_luhn_sum(std::string_view digits) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    unsigned d = static_cast<unsigned>(digits[digits.size() - 1 - i] - '0');
    if (i % 2 == 1) d = 2 * d > 9 ? 2 * d - 9 : 2 * d;
    sum += d;
  }
  return sum;
}

TEST(CardCheck, TheLuhnSumTwoDigitsAtATimeEqualsThePlainSum) {
  std::mt19937 random(7);
  for (int n = 0; n < 2000; ++n) {
    std::string digits(static_cast<std::size_t>(n % 24), '0');
    for (char& c : digits) c = static_cast<char>('0' + random() % 10);
    ASSERT_EQ(pii::luhn_sum(digits), plain_luhn_sum(digits)) << digits;
  }
  EXPECT_EQ(pii::luhn_sum("4111111111111111") % 10, 0u);
}

}  // namespace pass_test
}  // namespace recorder::masking
