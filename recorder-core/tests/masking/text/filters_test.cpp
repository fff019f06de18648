// The small tests on text that decide borderline matches, and the
// look-alike folding.

#include "masking/text/filters.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "masking/text/detect.hpp"
#include "masking/text/lookalike.hpp"
#include "recorder/wording/masking/text/catalogue.hpp"
#include "recorder/wording/masking/text/text_shapes.hpp"
#include "testkit/case_name.hpp"
#include "token_shapes.hpp"

namespace recorder::masking::pii {
namespace filters_test {

using testing_support::mixed;

struct ShapeCase {
  const char* what;
  bool (*actual)();
  bool expected;
};
void PrintTo(const ShapeCase& row, std::ostream* out) { *out << row.what; }

class TextShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(TextShapes, AnswerAsTheRuleSays) { EXPECT_EQ(GetParam().actual(), GetParam().expected); }

Range skipped(std::string_view text) { return skip_match_boundary(text, Range{0, text.size()}); }

std::vector<Range> all_of(std::optional<Range> (*filter)(Matches&), const Pattern& pattern, std::string_view text) {
  Matches matches(pattern, text);
  std::vector<Range> out;
  while (auto found = filter(matches)) out.push_back(*found);
  return out;
}

std::vector<std::string> postcodes_in(std::string_view text) {
  std::vector<std::string> out;
  for (const Range& r : all_of(match_personal_info, postcode_pattern(), text)) out.emplace_back(r.of(text));
  return out;
}

// A candidate is the last occurrence of `what` in the text.
Range last(std::string_view text, std::string_view what) {
  const std::size_t at = text.rfind(what);
  return {at, at + what.size()};
}

bool separated(std::string_view text, std::string_view town, std::vector<Range> streets = {}) {
  return follows_separator_or_street(text, streets, last(text, town));
}

INSTANTIATE_TEST_SUITE_P(
    Filters, TextShapes,
    ::testing::Values(
        ShapeCase{"skip boundary over a space",
                  [] {
                    return skipped(" 12") == Range{1, 3};
                  },
                  true},
        ShapeCase{"skip boundary over a bracket",
                  [] {
                    return skipped("(12") == Range{1, 3};
                  },
                  true},
        ShapeCase{"skip boundary over a symbol",
                  [] {
                    return skipped("#12") == Range{1, 3};
                  },
                  true},
        ShapeCase{"skip boundary not over a letter",
                  [] {
                    return skipped("a12") == Range{0, 3};
                  },
                  true},
        ShapeCase{"skip boundary not over a digit",
                  [] {
                    return skipped("112") == Range{0, 3};
                  },
                  true},
        ShapeCase{"skip boundary not over an accented letter",
                  [] {
                    return skipped("é12") == Range{0, 4};
                  },
                  true},
        ShapeCase{"skip boundary over a middle dot moves two bytes",
                  [] {
                    return skipped("·12") == Range{2, 4};
                  },
                  true},
        ShapeCase{"skip boundary of an empty range",
                  [] {
                    return skipped("") == Range{0, 0};
                  },
                  true},
        ShapeCase{"postcode of area W", [] { return postcodes_in("W1A 1AA") == std::vector<std::string>{"W1A 1AA"}; },
                  true},
        ShapeCase{"postcode of area EC",
                  [] { return postcodes_in("at EC1A 1BB") == std::vector<std::string>{"EC1A 1BB"}; }, true},
        ShapeCase{"postcode of no area", [] { return postcodes_in("QQ1 1AA").empty(); }, true},
        ShapeCase{"postcode with unit inward letters", [] { return postcodes_in("SW1 2GB").empty(); }, true},
        ShapeCase{"postcode running on into a word", [] { return postcodes_in("W1A 1AAB").empty(); }, true},
        ShapeCase{"ZIP code with a comma at an edge",
                  [] { return all_of(matches_with_comma, zip_code_pattern(), "Springfield, IL 62704.").size() == 1; },
                  true},
        ShapeCase{"ZIP code with a comma running into a number",
                  [] { return all_of(matches_with_comma, zip_code_pattern(), "Springfield, IL 62704,5").empty(); },
                  true},
        ShapeCase{"ZIP code without a comma is not one with",
                  [] { return all_of(matches_with_comma, zip_code_pattern(), "Springfield IL 62704").empty(); }, true},
        ShapeCase{"ZIP code with a comma is not one without",
                  [] { return all_of(matches_without_comma, zip_code_pattern(), "Springfield, IL 62704").empty(); },
                  true},
        ShapeCase{"size unit mb", [] { return is_size_unit("mb"); }, true},
        ShapeCase{"size unit Kbps and a full stop", [] { return is_size_unit("Kbps."); }, true},
        ShapeCase{"size unit GHz", [] { return is_size_unit("GHz"); }, true},
        ShapeCase{"MBytes is no size unit", [] { return is_size_unit("MBytes"); }, false},
        ShapeCase{"an empty text is no size unit", [] { return is_size_unit(""); }, false},
        ShapeCase{"punctuation is no size unit", [] { return is_size_unit("..!"); }, false},
        ShapeCase{"upper lower and digit", [] { return has_upper_lower_digit("aB3"); }, true},
        ShapeCase{"no digit", [] { return has_upper_lower_digit("aBc"); }, false},
        ShapeCase{"fifteen digits are too short", [] { return has_many_digits("123456789012345"); }, false},
        ShapeCase{"sixteen bytes with six digits", [] { return has_many_digits("abcdefghij123456"); }, true},
        ShapeCase{"sixteen bytes with five digits", [] { return has_many_digits("abcdefghijk12345"); }, false},
        ShapeCase{"a path of words and one random piece",
                  [] { return looks_like_secret_run("alpha/beta/gamma/" + mixed(12), false); }, false},
        ShapeCase{"as many random pieces as words",
                  [] { return looks_like_secret_run("alpha/" + mixed(12) + "/beta/" + mixed(12), false); }, true},
        ShapeCase{"the first piece counts as a word after a host",
                  [] { return looks_like_secret_run("x9/alpha/" + mixed(12), true); }, false},
        ShapeCase{"the first piece is no word without a host",
                  [] { return looks_like_secret_run("x9/alpha/" + mixed(12), false); }, true},
        ShapeCase{"too many dashes for a secret run",
                  [] { return looks_like_secret_run(mixed(12) + "-" + mixed(2), false); }, false},
        ShapeCase{"too many lower-case runs for a secret run",
                  [] { return looks_like_secret_run("Q9abcdefgh", false); }, false},
        ShapeCase{"a token of 39 bytes", [] { return looks_like_token(mixed(39), false); }, false},
        ShapeCase{"a token of 40 bytes", [] { return looks_like_token(mixed(40), false); }, true},
        ShapeCase{"32 hexadecimal digits in a run with a slash",
                  [] { return looks_like_token(testing_support::lower_hex(32), true); }, true},
        ShapeCase{"32 hexadecimal digits in a run without a slash",
                  [] { return looks_like_token(testing_support::lower_hex(32), false); }, false},
        ShapeCase{"32 hexadecimal letters without a digit", [] { return looks_like_token(std::string(32, 'a'), true); },
                  false},
        ShapeCase{"a town after a label and a colon", [] { return separated("Ort: 10115 Berlin", "10115 Berlin"); },
                  true},
        ShapeCase{"a town after a spaced hyphen", [] { return separated("Zentrale - 10115 Berlin", "10115 Berlin"); },
                  true},
        ShapeCase{"a town glued to a hyphen", [] { return separated("Zentrale -10115 Berlin", "10115 Berlin"); },
                  false},
        ShapeCase{"a town glued to a hyphen after a street",
                  [] {
                    return separated("Gartenweg 7 -10115 Berlin", "10115 Berlin", {{0, 11}});
                  },
                  true},
        ShapeCase{"a hyphen at the very start", [] { return separated("- 10115 Berlin", "10115 Berlin"); }, false},
        ShapeCase{"a town followed by words", [] { return separated("Ort: 10115 Berlin Mitte ist", "10115 Berlin"); },
                  false},
        ShapeCase{"a town before a bracket", [] { return separated("Ort: 10115 Berlin (Mitte)", "10115 Berlin"); },
                  true},
        ShapeCase{"a town after a street and a comma",
                  [] {
                    return follows_street("Gartenweg 7, 10115 Berlin", std::vector<Range>{{0, 11}}, {13, 25});
                  },
                  true},
        ShapeCase{"a town on the line after a street",
                  [] {
                    return follows_street("Gartenweg 7\n10115 Berlin", std::vector<Range>{{0, 11}}, {12, 24});
                  },
                  true},
        ShapeCase{"a town after a street and a word",
                  [] {
                    return follows_street("Gartenweg 7 in 10115 Berlin", std::vector<Range>{{0, 11}}, {15, 27});
                  },
                  false},
        ShapeCase{"code of four characters", [] { return looks_like_code("a1B2"); }, true},
        ShapeCase{"code of three characters", [] { return looks_like_code("a1B"); }, false},
        ShapeCase{"one space in seven characters", [] { return looks_like_code("aB3 x9Q"); }, false},
        ShapeCase{"fifteen characters and two symbols", [] { return looks_like_code("aB3#x9Q2!kL7pR4"); }, false},
        ShapeCase{"fifteen characters and one symbol", [] { return looks_like_code("aB3#x9Q2kkL7pR4"); }, true},
        ShapeCase{"plain prose is no code", [] { return looks_like_code("hello"); }, false},
        ShapeCase{"Russian prose is no code",
                  [] { return looks_like_code("\u0421\u043E\u0445\u0440\u0430\u043D\u0438\u0442\u0435 "
                                              "\u0438\u0437\u043C\u0435\u043D\u0435\u043D\u0438\u044F"); },
                  false},
        ShapeCase{"a key header line", [] { return holds_key_header("-----BEGIN EC PRIVATE KEY-----"); }, true},
        ShapeCase{"a key footer read with full stops", [] { return holds_key_footer("..... END PRIVATE KEY....."); },
                  true},
        ShapeCase{"a public key header", [] { return holds_key_header("-----BEGIN PUBLIC KEY-----"); }, false},
        ShapeCase{"a key line that is not UTF-8", [] { return holds_key_footer("\xff END"); }, true}),
    testkit::named_by_what);

INSTANTIATE_TEST_SUITE_P(
    MatchEdges, TextShapes,
    ::testing::Values(
        ShapeCase{"a digit after a point continues a number", [] { return is_match_boundary(0, "12", ".5"); }, false},
        ShapeCase{"a point and a word end it", [] { return is_match_boundary(0, "12", ". Next"); }, true},
        ShapeCase{"a letter after the match", [] { return is_match_boundary(0, "12", "a"); }, false},
        ShapeCase{"an accented letter after the match", [] { return is_match_boundary(0, "12", "é"); }, false},
        ShapeCase{"nothing after the match", [] { return is_match_boundary(0, "12", ""); }, true},
        ShapeCase{"a comma at the end", [] { return is_match_boundary(0, "12", ","); }, true},
        ShapeCase{"a thousands comma", [] { return is_match_boundary(0, "1", ",000"); }, false},
        ShapeCase{"a bracket after the match", [] { return is_match_boundary(3, "12", ")"); }, true},
        ShapeCase{"a space and a word for form 1", [] { return is_match_boundary(1, "Hauptstraße 5", " Street"); },
                  true},
        ShapeCase{"a space and a word for form 3", [] { return is_match_boundary(3, "5 Main St", " Street"); }, false},
        ShapeCase{"a space and a digit for form 3", [] { return is_match_boundary(3, "5 Main St", " 12"); }, true},
        ShapeCase{"a space and nothing for form 3", [] { return is_match_boundary(3, "5 Main St", "  "); }, true},
        ShapeCase{"lower-case match then a lower-case word for form 2",
                  [] { return is_match_boundary(2, "via roma 3", " bis"); }, false},
        ShapeCase{"lower-case match then a capital for form 2",
                  [] { return is_match_boundary(2, "via roma 3", " Roma"); }, true},
        ShapeCase{"capital match then a lower-case word for form 2",
                  [] { return is_match_boundary(2, "Via Roma 3", " bis"); }, true},
        ShapeCase{"a Greek lower-case word after a lower-case match for form 2",
                  [] { return is_match_boundary(2, "via roma 3", " αβ"); }, false},
        ShapeCase{"separator spaced hyphen", [] { return ends_with_separator("  - item"); }, true},
        ShapeCase{"separator hyphen without space before", [] { return ends_with_separator("- item"); }, false},
        ShapeCase{"separator en dash", [] { return ends_with_separator(" \u2013 item"); }, true},
        ShapeCase{"separator bracket", [] { return ends_with_separator("(note)"); }, true},
        ShapeCase{"separator bullet", [] { return ends_with_separator(" \u2022 next"); }, true},
        ShapeCase{"separator only spaces", [] { return ends_with_separator("   "); }, true},
        ShapeCase{"separator a word", [] { return ends_with_separator(" and more"); }, false},
        ShapeCase{"token marks inner capital", [] { return has_token_marks("aGVsbG8"); }, true},
        ShapeCase{"token marks capital first only", [] { return has_token_marks("Hello"); }, false},
        ShapeCase{"token marks lower case only", [] { return has_token_marks("hello"); }, false},
        ShapeCase{"token marks equals sign", [] { return has_token_marks("abc="); }, true},
        ShapeCase{"token marks after a two-byte first letter", [] { return has_token_marks("éaBc"); }, false},
        ShapeCase{"a secret code token of 39 characters", [] { return is_secret_code_token("ghp_" + mixed(35)); },
                  false},
        ShapeCase{"a secret code token of 40 characters", [] { return is_secret_code_token("ghp_" + mixed(36)); },
                  true},
        ShapeCase{"a long code token that holds no secret",
                  [] { return is_secret_code_token(std::string(20, 'Q') + std::string(20, '7')); }, false}),
    testkit::named_by_what);

TEST(LookalikeFolding, LeavesPlainTextAloneAndMapsEveryByte) {
  EXPECT_FALSE(fold_lookalike_letters(""));
  EXPECT_FALSE(fold_lookalike_letters("Latin letters, 123 and punctuation!"));
  EXPECT_FALSE(fold_lookalike_letters("\u0423 \u03B1"));  // Cyrillic capital U, Greek small alpha
  EXPECT_EQ(lookalike_latin(0x0443), U'y');
  EXPECT_EQ(lookalike_latin(0x0390), std::nullopt);
  EXPECT_EQ(lookalike_latin(0x0459), std::nullopt);
  EXPECT_EQ(lookalike_latin(0x0458), U'j');
  std::size_t set = 0;
  for (char32_t c = 0x0391; c <= 0x0458; ++c) set += lookalike_latin(c) ? 1 : 0;
  EXPECT_EQ(set, 41u);

  // "é" stays two bytes, "а" (Cyrillic) becomes one, "у" one.
  const std::string source = "é\u0430x\u0443";
  auto folded = fold_lookalike_letters(source);
  ASSERT_TRUE(folded);
  EXPECT_EQ(folded->text, "éaxy");
  EXPECT_EQ(folded->source_offsets, (std::vector<std::size_t>{0, 0, 2, 4, 5, 7}));
}

}  // namespace filters_test
}  // namespace recorder::masking::pii
