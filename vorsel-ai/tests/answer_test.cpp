// Reading a model's answer as JSON.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ai/answer.hpp"
#include "testkit/case_name.hpp"

namespace ai {
namespace answer_test {

struct AnswerCase {
  const char* what;
  std::string answer;
  // The value it reads as, as JSON text; none for `badAnswer`.
  std::optional<std::string> value;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.what; }

class ReadAnswerJson : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ReadAnswerJson, GivesTheValueOrRefuses) {
  const AnswerCase& c = GetParam();
  auto value = read_answer_json(c.answer);
  if (!c.value) {
    EXPECT_FALSE(value.has_value()) << value->dump();
    return;
  }
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, json::Value::parse(*c.value));
}

std::string nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"a\":";
  text += "1";
  for (int i = 0; i < levels; ++i) text += "}";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ReadAnswerJson,
    ::testing::Values(
        AnswerCase{"a bare object", R"({"suggestions": []})", R"({"suggestions": []})"},
        AnswerCase{"a fence with json", "```json\n{\"a\": 1}\n```", R"({"a": 1})"},
        AnswerCase{"a fence with JSON in capitals", "```JSON\n{\"a\": 1}\n```", R"({"a": 1})"},
        AnswerCase{"a fence with no language", "```\n{\"a\": 1}\n```", R"({"a": 1})"},
        AnswerCase{"a closing fence alone", "{\"a\": 1}\n```", R"({"a": 1})"},
        AnswerCase{"prose around the object", "Here are my suggestions:\n{\"a\": 1}\nI hope they help.",
                   R"({"a": 1})"},
        AnswerCase{"braces inside strings", R"({"t": "Type {name} }", "u": "{"})", R"({"t": "Type {name} }", "u": "{"})"},
        AnswerCase{"an escaped quote before a brace", R"({"t": "a\"}"} and more)", R"({"t": "a\"}"})"},
        AnswerCase{"an escaped backslash ends the string", R"({"t": "a\\"} and more)", R"({"t": "a\\"})"},
        AnswerCase{"two objects give the first", R"({"a": 1} {"b": 2})", R"({"a": 1})"},
        AnswerCase{"an array of objects gives its first", R"([{"a": 1}, {"b": 2}])", R"({"a": 1})"},
        AnswerCase{"square brackets are not counted", R"({"a": [1, {"b": "]"}]} tail)", R"({"a": [1, {"b": "]"}]})"},
        AnswerCase{"an empty array", "[]", "[]"},
        AnswerCase{"null", "null", "null"},
        AnswerCase{"an unclosed object", R"({"a": {"b": 1})", std::nullopt},
        AnswerCase{"a brace in the prose", "Fill in {name} like so: {\"a\": 1}", std::nullopt},
        AnswerCase{"prose alone", "I cannot help with that.", std::nullopt},
        AnswerCase{"a fence alone", "```", std::nullopt},
        AnswerCase{"a raw line feed repaired", "{\"t\": \"one\ntwo\"}", R"({"t": "one\ntwo"})"},
        AnswerCase{"raw tabs and returns repaired", "{\"t\": \"a\tb\r\nc\"}", R"({"t": "a\tb\r\nc"})"},
        AnswerCase{"raw breaks between members", "{\n\t\"a\": 1,\r\n\"b\": 2\n}", R"({"a": 1, "b": 2})"},
        AnswerCase{"a raw form feed refused", "{\"t\": \"a\fb\"}", std::nullopt},
        AnswerCase{"a backslash before a raw line feed", "{\"t\": \"a\\\nb\"}", std::nullopt},
        AnswerCase{"a leading byte order mark trimmed", "\xEF\xBB\xBF{\"a\": 1}", R"({"a": 1})"},
        AnswerCase{"a no break space before the fence", "\xC2\xA0```json\n{\"a\": 1}\n```\xE3\x80\x80",
                   R"({"a": 1})"},
        AnswerCase{"a no break space before a bare value", "\xC2\xA0 null", "null"},
        AnswerCase{"a leading next line is kept", "\xC2\x85 null", std::nullopt},
        AnswerCase{"a leading next line before an object", "\xC2\x85```json\n{\"a\": 1}\n```", R"({"a": 1})"},
        AnswerCase{"the last of two equal keys", R"({"a": 1, "a": 2})", R"({"a": 2})"},
        AnswerCase{"100 levels of nesting", nested(100), nested(100)},
        AnswerCase{"200 levels of nesting", nested(200), std::nullopt}),
    testkit::named_by_what);

TEST(ExtractAnswerJson, GivesAPartOfTheAnswer) {
  const std::string answer = "Sure!\n```json\n{\"a\": \"}\"}\n```\nDone.";
  const std::string_view part = extract_answer_json(answer);
  EXPECT_EQ(part, R"({"a": "}"})");
  EXPECT_EQ(part.data(), answer.data() + answer.find('{'));
  EXPECT_EQ(extract_answer_json(" ```json \n[1] ``` "), "[1]");
  EXPECT_EQ(extract_answer_json("``````"), "");
  EXPECT_EQ(extract_answer_json("{\"open\": {"), "{\"open\": {");
}

TEST(EscapeRawBreaks, RewritesOnlyBreaksInsideStrings) {
  EXPECT_EQ(escape_raw_breaks("{\n\"a\tb\": \"c\r\nd\"}\t"), "{\n\"a\\tb\": \"c\\r\\nd\"}\t");
  // After a backslash the character is copied, as the parse then judges it.
  EXPECT_EQ(escape_raw_breaks("\"\\\n\\\"\n\""), "\"\\\n\\\"\\n\"");
  EXPECT_EQ(escape_raw_breaks("\"\f\x01\""), "\"\f\x01\"");
}

}  // namespace answer_test
}  // namespace ai
