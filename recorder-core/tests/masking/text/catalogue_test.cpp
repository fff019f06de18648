// The pattern catalogue: every cell builds, each pattern takes what its
// entry says and leaves the rest, the word alternations, and the engine's
// matching rules that the detectors rely on.

#include "recorder/wording/masking/text/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "masking/text/filters.hpp"
#include "masking/text/lookalike.hpp"
#include "testkit/case_name.hpp"
#include "token_shapes.hpp"

namespace recorder::masking::pii {
namespace catalogue_test {

using testing_support::lower_hex;
using testing_support::mixed;
using testing_support::upper_digits;

std::string folded(std::string_view text) {
  auto fold = fold_lookalike_letters(text);
  return fold ? fold->text : std::string(text);
}

std::optional<std::string> first_match(const Pattern& pattern, const std::string& text) {
  auto match = pattern.find(text);
  if (!match) return std::nullopt;
  return std::string(match->text(text));
}

TEST(PatternCatalogue, EveryCellBuilds) {
  for (const Pattern* cell : {&key_patterns(),
                              &token_pattern(),
                              &key_header_pattern(),
                              &key_footer_pattern(),
                              &bearer_pattern(),
                              &credentials_pattern(),
                              &labelled_key_pattern(),
                              &named_secret_pattern(),
                              &labelled_secret_pattern(),
                              &labelled_phone_pattern(),
                              &invitation_pattern(),
                              &run_pattern(),
                              &email_pattern(),
                              &scale_pattern(),
                              &date_pattern(),
                              &account_pattern(),
                              &digit_pattern(),
                              &postcode_pattern(),
                              &postcode_parts_pattern(),
                              &zip_code_pattern(),
                              &town_pattern(),
                              &joined_postcode_pattern(),
                              &town_after_street_pattern(),
                              &zip_code_after_street_pattern(),
                              &street_before_town_pattern(),
                              &placeholder_pattern(),
                              &word_pattern(),
                              &words_pattern(),
                              &called_pattern(),
                              &code_name_pattern(),
                              &shortcut_pattern()}) {
    EXPECT_FALSE(cell->source().empty());
  }
  EXPECT_EQ(guarded_key_patterns().size(), 3u);
  ASSERT_EQ(phone_patterns().size(), 6u);
  const std::uint64_t fewest[] = {8, 10, 7, 9, 10, 9}, bound[] = {16, 18, 15, 13, 11, 10};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(phone_patterns()[i].fewest, fewest[i]);
    EXPECT_EQ(phone_patterns()[i].bound, bound[i]);
  }
  ASSERT_EQ(street_patterns().size(), 12u);
  const std::uint8_t forms[] = {0, 3, 0, 2, 1, 2, 2, 2, 1, 0, 0, 2};
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(street_patterns()[i].form, forms[i]);
  EXPECT_EQ(joined_postcode_pattern().source(), std::string(postcode_pattern().source()) + "|" +
                                                    std::string(zip_code_pattern().source()) + "|" +
                                                    std::string(town_pattern().source()));
}

TEST(PatternCatalogue, ABrokenPatternStopsWithItsMessageAndTheEnginesReason) {
  EXPECT_DEATH(Pattern("(unclosed", "the test pattern compiles"),
               "^the test pattern compiles: missing closing parenthesis");
}

struct PatternCase {
  const char* what;
  const Pattern& (*cell)();
  std::string text;
  std::optional<std::string> match;  // the first match, whole
};
void PrintTo(const PatternCase& row, std::ostream* out) { *out << row.what; }

const Pattern& street(std::size_t i) { return street_patterns()[i].pattern; }
const Pattern& first_street() { return street(0); }
const Pattern& third_street() { return street(2); }
const Pattern& fourth_street() { return street(3); }
const Pattern& fifth_street() { return street(4); }
const Pattern& first_phone() { return phone_patterns()[0].pattern; }
const Pattern& webhook() { return guarded_key_patterns()[2].pattern; }

class PatternCases : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternCases, TakeWhatTheirEntrySays) {
  const PatternCase& row = GetParam();
  const std::string text = folded(row.text);
  EXPECT_EQ(first_match(row.cell(), text), row.match ? std::optional(folded(*row.match)) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PatternCases,
    ::testing::Values(
        PatternCase{"email plain", email_pattern, "mail anna.berg@example.co.uk now", "anna.berg@example.co.uk"},
        PatternCase{"email spaced at sign", email_pattern, "anna @ example.com", "anna @ example.com"},
        PatternCase{"email bracket before at sign", email_pattern, "anna [@example.com", "anna [@example.com"},
        PatternCase{"email space before the last dot", email_pattern, "anna@example .com", "anna@example .com"},
        PatternCase{"email without top level domain", email_pattern, "root@localhost", "root@localhost"},
        PatternCase{"picture with scale suffix is an email candidate", email_pattern, "icon@2x.png", "icon@2x.png"},
        PatternCase{"scale suffix", scale_pattern, "icon@2x.png", "@2x."},
        PatternCase{"postcode", postcode_pattern, "SW1A 1AA", "SW1A 1AA"},
        PatternCase{"postcode in lower case", postcode_pattern, "sw1a 1aa", "sw1a 1aa"},
        PatternCase{"postcode with C among the inward letters", postcode_pattern, "SW1A 1CA", std::nullopt},
        PatternCase{"postcode parts", postcode_parts_pattern, "EC1A 1BB", "EC1A 1BB"},
        PatternCase{"town with a Polish postcode", town_pattern, "12-345 Warszawa", "12-345 Warszawa"},
        PatternCase{"town with a country letter", town_pattern, "Ort: D-80331 München", " D-80331 München"},
        PatternCase{"town of four digits", town_pattern, "1010 Wien", "1010 Wien"},
        PatternCase{"town in lower case", town_pattern, "80331 münchen", std::nullopt},
        PatternCase{"town in lower case after a street", town_after_street_pattern, "80331 münchen", "80331 münchen"},
        PatternCase{"ZIP code with a comma", zip_code_pattern, "Springfield, IL 62704", "Springfield, IL 62704"},
        PatternCase{"ZIP code with an extension", zip_code_pattern, "Springfield IL 62704-1234",
                    "Springfield IL 62704-1234"},
        PatternCase{"ZIP code with the state in lower case", zip_code_pattern, "Springfield, il 62704", std::nullopt},
        PatternCase{"ZIP code after a street in lower case", zip_code_after_street_pattern, "Springfield, il 62704",
                    "Springfield, il 62704"},
        PatternCase{"street before a town ends the text with a comma", street_before_town_pattern,
                    "Flat 3, Baker Street 12, ", " Baker Street 12, "},
        PatternCase{"street before a town followed by more", street_before_town_pattern, "Baker Street 12, more",
                    std::nullopt},
        PatternCase{"first street house number and letter", first_street, "221B Baker Street", "221B Baker Street"},
        PatternCase{"first street abbreviated", first_street, "10 Downing St.", "10 Downing St."},
        PatternCase{"first street ordinal", first_street, "5 5th Avenue", "5 5th Avenue"},
        PatternCase{"third street bis", third_street, "12 bis, rue de la Paix", "12 bis, rue de la Paix"},
        PatternCase{"fourth street Italian", fourth_street, "Via Roma 12", "Via Roma 12"},
        PatternCase{"fourth street Spanish abbreviation", fourth_street, "C/ Mayor 3", "C/ Mayor 3"},
        PatternCase{"fourth street Cyrillic", fourth_street, "ул. Ленина 5", "ул. Ленина 5"},
        PatternCase{"fourth street Nr", fourth_street, "Via Roma Nr. 12", "Via Roma Nr. 12"},
        PatternCase{"fourth street numero sign", fourth_street, "Via Roma № 5", "Via Roma № 5"},
        PatternCase{"fourth street n ordinal", fourth_street, "Via Roma n.º 7", "Via Roma n.º 7"},
        PatternCase{"fifth street German", fifth_street, "Hauptstraße 5", "Hauptstraße 5"},
        PatternCase{"fifth street Dutch", fifth_street, "Prinsengracht 263", "Prinsengracht 263"},
        PatternCase{"phone eleven digits", first_phone, "+1 (555) 010-9999", "+1 (555) 010-9999"},
        PatternCase{"webhook", webhook, "https://hooks.example.com/services/T0/B0/abc def",
                    "https://hooks.example.com/services/T0/B0/abc"},
        PatternCase{"date at the start", date_pattern, "05.06.2024 12:00", "05.06.2024"},
        PatternCase{"date not at the start", date_pattern, "on 05.06.2024", std::nullopt},
        PatternCase{"word", word_pattern, "Hello-world", "Hello-world"},
        PatternCase{"word before a line feed", word_pattern, "word\n", std::nullopt},
        PatternCase{"placeholder template field", placeholder_pattern, "{{secret}}", "{{"},
        PatternCase{"placeholder bracketed", placeholder_pattern, "[hidden]", "[hidden]"},
        PatternCase{"shortcut", shortcut_pattern, "Ctrl+Shift+K", "Ctrl+Shift+K"},
        PatternCase{"key header", key_header_pattern, "-----BEGIN OPENSSH PRIVATE KEY-----",
                    "-----BEGIN OPENSSH PRIVATE KEY-----"},
        PatternCase{"key footer read with middle dots", key_footer_pattern, "····· END RSA PRIVATE KEY·····",
                    "····· END RSA PRIVATE KEY"},
        PatternCase{"credentials", credentials_pattern, "ftp://user:pass@host", "ftp://user:pass@"},
        PatternCase{"invitation in a query", invitation_pattern, "x?invite=abc", "?invite=abc"}),
    testkit::named_by_what);

TEST(PatternCatalogue, TheWebhookAndNamedSecretGroups) {
  const std::string hook = "https://hooks.example.com/services/T0/B0/abc def";
  auto match = webhook().find(hook);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->text(hook, 1), "T0/B0/abc");

  const std::string line = "password='s3cretValue9'";
  auto named = named_secret_pattern().find(line);
  ASSERT_TRUE(named);
  EXPECT_FALSE(named->group(1));
  EXPECT_EQ(named->text(line, 2), "password");
  EXPECT_EQ(named->text(line, 3), "=");
  EXPECT_EQ(named->text(line, 4), "'");
  EXPECT_EQ(named->text(line, 5), "s3cretValue9");
}

// Each vendor form, built here; every one is found whole, and a body one
// character short of its least length is not.
TEST(PatternCatalogue, TheKeyFormsAreFoundWhole) {
  const std::vector<std::pair<const char*, std::string>> keys = {
      {"own token", "qm_v1_" + mixed(12)},
      {"own token with spaces", "qm v1 " + mixed(12)},
      {"own token without separators", "qmv1" + mixed(12)},
      {"AI provider", "sk-" + mixed(20)},
      {"AI provider project", "sk-proj-" + mixed(24)},
      {"AI provider vendor", "sk-ant-" + mixed(24)},
      {"Groq", "gsk_" + mixed(40)},
      {"Google OAuth", "GOCSPX-" + mixed(20)},
      {"Sentry", "sntrys_" + mixed(40)},
      {"Stripe", "sk_live_" + mixed(16)},
      {"Stripe restricted", "rk_test_" + mixed(16)},
      {"Stripe webhook", "whsec_" + mixed(16)},
      {"GitHub", "ghp_" + mixed(30)},
      {"GitHub fine-grained", "github_pat_" + mixed(30)},
      {"GitLab", "glpat-" + mixed(20)},
      {"Slack", "xoxb-" + mixed(10)},
      {"AWS", "AKIA" + upper_digits(16)},
      {"Google API", "AIza" + mixed(35)},
      {"Hugging Face", "hf_" + mixed(30)},
      {"npm", "npm_" + mixed(36)},
      {"Shopify", "shpat_" + lower_hex(32)},
      {"SendGrid", "SG." + mixed(16) + "." + mixed(16)},
      {"DigitalOcean", "dop_v1_" + lower_hex(64)},
      {"PyPI", "pypi-" + mixed(50)},
  };
  for (const auto& [what, key] : keys) {
    const std::string line = "value " + key + " end";
    EXPECT_EQ(first_match(key_patterns(), line), key) << what;
  }
  // The optional separators may join the body, so the own token's body
  // falls short only at ten characters.
  for (const std::string& short_key : {"qm_v1_" + mixed(10), "ghp_" + mixed(29), "glpat-" + mixed(19)}) {
    EXPECT_EQ(first_match(key_patterns(), short_key), std::nullopt) << short_key;
  }
}

TEST(PatternCatalogue, WordAlternationsFoldUpperCaseEscapeAndDropRepeats) {
  EXPECT_EQ(word_alternation(number_words()),
            R"(бp\.|Бp\.|БP\.|br\.|Br\.|BR\.|nr\.|Nr\.|NR\.|no\.|No\.|NO\.|n\.º|N\.º|nº|Nº|n\.|N\.|№|д\.|Д\.|дoм|Дoм|ДOM)");
  auto count = [](const std::string& alternation) {
    return std::count(alternation.begin(), alternation.end(), '|') + 1;
  };
  EXPECT_EQ(count(word_alternation(street_types_before_long())), 135);
  EXPECT_EQ(count(word_alternation(street_types_before_short())), 96);
  EXPECT_EQ(escape_for_pattern(R"(a.b+c*d?e(f)g|h[i]j{k}l^m$n#o&p-q~r\s)"),
            R"(a\.b\+c\*d\?e\(f\)g\|h\[i\]j\{k\}l\^m\$n\#o\&p\-q\~r\\s)");
  // Full upper-casing may lengthen a word.
  const std::string_view sharp[] = {"straße"};
  EXPECT_EQ(word_alternation(sharp), "straße|Straße|STRASSE");
}

TEST(PatternCatalogue, TheUkPostcodeAreas) {
  const auto areas = uk_postcode_areas();
  EXPECT_EQ(areas.size(), 124u);
  EXPECT_EQ(std::set<std::string_view>(areas.begin(), areas.end()).size(), 124u);
  for (std::string_view area :
       {"AB", "ZE", "BT", "GY", "IM", "JE", "E", "EC", "N", "NW", "SE", "SW", "W", "WC", "B", "G", "L", "M", "S"}) {
    EXPECT_NE(std::find(areas.begin(), areas.end(), area), areas.end()) << area;
  }
}

// The engine's rules the detectors rely on: Unicode classes, "$" at the
// very end only, searches from an offset that still see what stands
// before it, and the step past an empty match.
TEST(PatternEngine, MatchesTheWayTheDetectorsExpect) {
  const Pattern digits(R"(^\d+\b)", "digits compile");
  EXPECT_TRUE(digits.found_in("\u0663\u0664"));  // Arabic-Indic three and four
  const Pattern caseless("(?i:straße)", "caseless compiles");
  EXPECT_TRUE(caseless.found_in("STRAßE"));

  const Pattern word_start(R"(\bcat)", "cat compiles");
  const std::string text = "concat cat";
  auto match = word_start.find(text, 3);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->start(), 7u);
  EXPECT_FALSE(word_start.find(text, 8));
  EXPECT_FALSE(word_start.find(text, 99));

  const Pattern maybe_x("x*", "x compiles");
  const std::string axb = "axb";
  Matches all(maybe_x, axb);
  std::vector<Range> found;
  while (auto next = all.next()) found.push_back(next->whole());
  EXPECT_EQ(found, (std::vector<Range>{{0, 0}, {1, 2}, {2, 2}, {3, 3}}));

  // After an empty match a longer one at the same place is still taken.
  const Pattern lazy("a??", "lazy compiles");
  const std::string aa = "aa";
  Matches lazies(lazy, aa);
  found.clear();
  while (auto next = lazies.next()) found.push_back(next->whole());
  EXPECT_EQ(found, (std::vector<Range>{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}}));
}

TEST(PatternEngine, ARunawaySearchFailsInsteadOfEndingQuietly) {
  set_match_limit_for_tests(1);
  Matches matches(email_pattern(), "anna@example.com and more text");
  EXPECT_THROW(matches.next(), SearchFailed);
  set_match_limit_for_tests(0);
  Matches again(email_pattern(), "anna@example.com and more text");
  EXPECT_TRUE(again.next());
}

}  // namespace catalogue_test
}  // namespace recorder::masking::pii
