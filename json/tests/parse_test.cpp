#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "json/parse.hpp"
#include "json/print.hpp"
#include "testkit/case_name.hpp"

namespace parse_test {

std::string nested_arrays(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

std::string nested_objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(levels, '}');
  return text;
}

TEST(JsonParse, NestingStopsAtTheHundredAndTwentyEighthLevel) {
  EXPECT_TRUE(json::parse_tree(nested_arrays(127)).ok());
  EXPECT_TRUE(json::parse_tree(nested_objects(127)).ok());

  auto arrays = json::parse_tree(nested_arrays(128));
  ASSERT_FALSE(arrays.ok());
  EXPECT_EQ(arrays.error(), "recursion limit exceeded at line 1 column 128");

  auto objects = json::parse_tree(nested_objects(128));
  ASSERT_FALSE(objects.ok());
  EXPECT_EQ(objects.error(), "recursion limit exceeded at line 1 column 636");

  // A hostile manifest: deep enough to overflow any recursive walk.
  auto deep = json::parse_tree(nested_arrays(100'000));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonParse, RepeatedKeyKeepsTheLaterValue) {
  auto tree = json::parse_tree(R"({"a": 1, "b": true, "a": {"c": 2}})");
  ASSERT_TRUE(tree.ok()) << tree.error();
  EXPECT_EQ(json::message_text(*tree), R"({"a":{"c":2},"b":true})");
}

TEST(JsonParse, NumbersKeepTheirKind) {
  auto tree = json::parse_tree(
      "[18446744073709551615, -9223372036854775808, 18446744073709551616, 0, -0, 2.0, 1e2, 1e-400]");
  ASSERT_TRUE(tree.ok()) << tree.error();
  const json::Value& v = *tree;
  EXPECT_TRUE(v[0].is_number_unsigned());
  EXPECT_EQ(v[0].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(v[1].is_number_integer() && !v[1].is_number_unsigned());
  EXPECT_EQ(v[1].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(v[2].is_number_float());
  EXPECT_EQ(v[2].get<double>(), 18446744073709551616.0);
  EXPECT_TRUE(v[3].is_number_unsigned());
  EXPECT_TRUE(v[4].is_number_integer());
  EXPECT_TRUE(v[5].is_number_float());
  EXPECT_TRUE(v[6].is_number_float());
  EXPECT_EQ(v[6].get<double>(), 100.0);
  EXPECT_EQ(v[7].get<double>(), 0.0);
}

TEST(JsonParse, StringsAreCheckedAndDecoded) {
  auto tree = json::parse_tree(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "é😀", "\u0000"])");
  ASSERT_TRUE(tree.ok()) << tree.error();
  EXPECT_EQ((*tree)[0].get<std::string>(), "a\"\\/\b\f\n\r\t");
  EXPECT_EQ((*tree)[1].get<std::string>(), "é😀");
  EXPECT_EQ((*tree)[2].get<std::string>(), "é😀");
  EXPECT_EQ((*tree)[3].get<std::string>(), std::string(1, '\0'));
}

struct Refused {
  const char* what;
  std::string text;
  std::string message;
};
void PrintTo(const Refused& row, std::ostream* out) { *out << row.what; }

class JsonParseRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(JsonParseRefuses, WithItsMessage) {
  auto tree = json::parse_tree(GetParam().text);
  ASSERT_FALSE(tree.ok()) << GetParam().what;
  EXPECT_EQ(tree.error(), GetParam().message) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Json, JsonParseRefuses,
    ::testing::Values(
        Refused{"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        Refused{"trailing comma in a list", "[1,]", "trailing comma at line 1 column 4"},
        Refused{"trailing comma in an object", "{\"a\":1,\n}", "trailing comma at line 2 column 1"},
        Refused{"a second value", "{} {}", "trailing characters at line 1 column 4"},
        Refused{"nothing", "", "EOF while parsing a value at line 1 column 0"},
        Refused{"white space only", " \n ", "EOF while parsing a value at line 2 column 1"},
        Refused{"number beyond f64", "1e400", "number out of range at line 1 column 5"},
        Refused{"negative number beyond f64", "[-1.5e309]", "number out of range at line 1 column 9"},
        Refused{"leading zero", "01", "invalid number at line 1 column 2"},
        Refused{"point without digits", "1.", "EOF while parsing a value at line 1 column 2"},
        Refused{"exponent without digits", "[1e]", "invalid number at line 1 column 4"},
        Refused{"unquoted key", "{a:1}", "key must be a string at line 1 column 2"},
        Refused{"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        Refused{"missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        Refused{"open list", "[1,", "EOF while parsing a list at line 1 column 3"},
        Refused{"open object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        Refused{"open string", "\"abc", "EOF while parsing a string at line 1 column 4"},
        Refused{"raw control character", "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        Refused{"lone leading surrogate", R"("\ud83d")", "lone leading surrogate in hex escape at line 1 column 7"},
        Refused{"lone trailing surrogate", R"("\ude00")", "lone trailing surrogate in hex escape at line 1 column 7"},
        Refused{"unknown escape", R"("\x")", "invalid escape at line 1 column 3"},
        Refused{"invalid UTF-8 byte", "\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
        Refused{"overlong UTF-8", "\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
        Refused{"UTF-8 surrogate", "\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
        Refused{"misspelt literal", "[nul]", "expected ident at line 1 column 5"},
        Refused{"bare word", "hello", "expected value at line 1 column 1"}),
    testkit::named_by_what);

}  // namespace parse_test
