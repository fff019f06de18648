#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder/wording/capture/text/words.hpp"

namespace recorder::capture::text {
namespace words_test {

TEST(WordSpans, SplitAtEveryUnicodeWhiteSpaceRun) {
  struct Row {
    const char* what;
    std::string text;
    std::vector<ByteSpan> spans;
  };
  const Row rows[] = {
      {"empty", "", {}},
      {"white space only", " \t\n", {}},
      {"ends trimmed", "  ab  c ", {{2, 4}, {6, 7}}},
      // No-break space (2 bytes) and ideographic space (3 bytes) split words.
      {"wide white space", "a\xC2\xA0" "b\xE3\x80\x80" "c", {{0, 1}, {3, 4}, {7, 8}}},
      // A zero-width space is no White_Space.
      {"zero width space joins", "a\xE2\x80\x8B" "b", {{0, 5}}},
      {"multibyte word", "\xC3\xA9t\xC3\xA9 x", {{0, 5}, {6, 7}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(word_spans(row.text), row.spans);
  }
}

TEST(VersionNumbers, ReadDigitRunsAsNumbers) {
  struct Row {
    const char* what;
    std::string name;
    std::vector<std::uint64_t> numbers;
  };
  const Row rows[] = {
      {"dotted version", "app-1.10.0", {1, 10, 0}},
      {"no digits", "release", {}},
      {"leading zeros", "v007", {7}},
      {"largest u64 fits", "18446744073709551615", {18446744073709551615ull}},
      {"one past u64 is left out", "1.18446744073709551616.2", {1, 2}},
      {"not UTF-8 has none", "1.2\xFF", {}},
      {"other digits than ASCII are no digits", "\xD9\xA3.4", {4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(version_numbers(row.name), row.numbers);
  }
}

TEST(TidyLines, SplitsLinesAndCollapsesWords) {
  struct Row {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"CR LF gives two lines, not three", "one\r\ntwo", {"one", "two"}},
      {"a line of spaces and tabs is skipped", "a\n \t \nb", {"a", "b"}},
      {"inner runs collapse", "  a   b\t c  ", {"a b c"}},
      {"line and paragraph separators end lines", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", {"a", "b", "c"}},
      {"next line (U+0085) is white space, not a line end", "a\xC2\x85" "b", {"a b"}},
      {"empty", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(tidy_lines(row.text), row.lines);
  }
}

TEST(StringElements, AppendWithoutEscaping) {
  std::string buffer = "<array>";
  const std::vector<std::string> texts = {"--at-login", "a<b&c"};
  append_string_elements(texts, buffer);
  EXPECT_EQ(buffer, "<array><string>--at-login</string><string>a<b&c</string>");
  append_string_elements({}, buffer);
  EXPECT_EQ(buffer, "<array><string>--at-login</string><string>a<b&c</string>");
}

TEST(AppendWithSeparator, AfterTheLastTextToo) {
  std::string out = "Keys: ";
  const std::vector<std::string> texts = {"Ctrl", "Shift"};
  append_with_separator(texts, "+", out);
  EXPECT_EQ(out, "Keys: Ctrl+Shift+");
  append_with_separator({}, "+", out);
  EXPECT_EQ(out, "Keys: Ctrl+Shift+");
}

TEST(StartsLowerCase, AsciiAndUnicodeLowercase) {
  struct Row {
    const char* what;
    std::string text;
    bool lower;
  };
  const Row rows[] = {
      {"empty", "", false},
      {"ascii lower", "abc", true},
      {"ascii upper", "Abc", false},
      {"digit", "1abc", false},
      {"greek small alpha", "\xCE\xB1\xCE\xB2", true},
      {"greek capital alpha", "\xCE\x91", false},
      {"cyrillic small", "\xD0\xB4", true},
      {"broken byte", "\xFF" "a", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(starts_lower_case(row.text), row.lower);
  }
}

TEST(WideTextUntilNul, StopsAtNulAndReplacesLoneSurrogates) {
  struct Row {
    const char* what;
    std::u16string units;
    std::string text;
  };
  const Row rows[] = {
      {"no NUL gives every unit", u"DISPLAY1", "DISPLAY1"},
      {"stops at the first NUL", std::u16string(u"AB\0CD", 5), "AB"},
      {"empty", u"", ""},
      {"a pair is one character", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone lead", std::u16string{0xD83D, u'x'}, "\xEF\xBF\xBDx"},
      {"lone trail", std::u16string{u'x', 0xDE00}, "x\xEF\xBF\xBD"},
      {"lead before NUL", std::u16string{0xD83D, 0, 0xDE00}, "\xEF\xBF\xBD"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(wide_text_until_nul(row.units), row.text);
  }
}

}  // namespace words_test
}  // namespace recorder::capture::text
