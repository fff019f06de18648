#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/parse.hpp"
#include "json/read.hpp"
#include "testkit/case_name.hpp"
#include "testkit/read_cases.hpp"

namespace read_test {

// ------------------------------------------------------------- fixtures

enum class Tone { tip, warning };
constexpr std::string_view kToneNames[] = {"tip", "warning"};
constexpr json::Names kTones{kToneNames};

enum class Look { system, light, dark };
constexpr std::string_view kLookNames[] = {"system", "light", "dark"};
constexpr json::Names kLooks{kLookNames};

enum class Shade { email, phone, other };
constexpr std::string_view kShadeNames[] = {"email", "phone", "other"};
constexpr json::Names kShades{kShadeNames, 2};

constexpr auto read_tone = json::read_enum<Tone, kTones>;
constexpr auto read_look = json::read_enum<Look, kLooks>;
constexpr auto read_shade = json::read_enum<Shade, kShades>;

struct Sample {
  Tone tone = Tone::tip;
  std::uint32_t count = 0;
  double ratio = 0;
  std::optional<std::string> label;
  std::vector<std::string> tags;
  bool shown = false;
};

using json::Missing;
using json::Tail;

constexpr json::Field<Sample> kSampleFields[] = {
    json::field<&Sample::tone, read_tone>("tone"),
    json::field<&Sample::count, json::read_u32>("count"),
    json::field<&Sample::ratio, json::read_f64>("ratio"),
    json::field<&Sample::label, json::read_optional<json::read_string>>("label", Missing::keeps, Tail::may_end),
    json::field<&Sample::tags, json::read_list<json::read_string>>("tags", Missing::keeps, Tail::may_end),
    json::field<&Sample::shown, json::read_bool>("shown", Missing::keeps, Tail::may_end),
};
constexpr json::Record<Sample> kSample{"Sample", kSampleFields};

json::Result<Sample> read_sample(json::Input& in) { return json::read_struct(in, kSample); }

struct One {
  bool shown = false;
};
constexpr json::Field<One> kOneFields[] = {json::field<&One::shown, json::read_bool>("shown")};
json::Result<One> read_one(json::Input& in) { return json::read_struct(in, json::Record<One>{"One", kOneFields}); }

struct Dot {};
struct Box {
  std::uint32_t w = 0;
  std::string label;
};
using Shape = std::variant<Dot, Box>;
constexpr std::string_view kShapeNames[] = {"dot", "box"};
constexpr json::Tags kShapeTags{"Shape", "kind", kShapeNames};
constexpr json::Field<Box> kBoxFields[] = {
    json::field<&Box::w, json::read_u32>("w"),
    json::field<&Box::label, json::read_string>("label"),
};

json::Result<Shape> read_shape(json::Input& in) {
  return json::read_tagged<Shape>(in, kShapeTags, [](json::Input& in, std::size_t variant, json::Form form) -> json::Result<Shape> {
    if (variant == 0) {
      auto dot = json::read_variant_fields(in, json::Record<Dot>{"variant Shape::Dot", {}}, form);
      if (!dot) return std::move(dot).failure();
      return Shape{*dot};
    }
    auto box = json::read_variant_fields(in, json::Record<Box>{"variant Shape::Box", kBoxFields}, form);
    if (!box) return std::move(box).failure();
    return Shape{*box};
  });
}

// ------------------------------------------------------------- harness

using testkit::outcome;
using Row = testkit::ReadCase;

void check(const Row& row) { testkit::check_read_case(row); }

class JsonReadValue : public ::testing::TestWithParam<Row> {};
TEST_P(JsonReadValue, GivesTheMessageOfItsSource) { check(GetParam()); }

constexpr auto kBool = outcome<json::read_bool>;
constexpr auto kU16 = outcome<json::read_u16>;
constexpr auto kU32 = outcome<json::read_u32>;
constexpr auto kU64 = outcome<json::read_u64>;
constexpr auto kI32 = outcome<json::read_i32>;
constexpr auto kF64 = outcome<json::read_f64>;
constexpr auto kText = outcome<json::read_string>;
constexpr auto kTexts = outcome<json::read_list<json::read_string>>;
constexpr auto kU16s = outcome<json::read_list<json::read_u16>>;
constexpr auto kMap = outcome<json::read_map<json::read_u16>>;
constexpr auto kTone = outcome<read_tone>;
constexpr auto kLook = outcome<read_look>;
constexpr auto kShade = outcome<read_shade>;
constexpr auto kShadeList = outcome<json::read_list<read_shade>>;

INSTANTIATE_TEST_SUITE_P(
    Json, JsonReadValue,
    ::testing::Values(
        Row{"bool from 1", kBool, "1", "invalid type: integer `1`, expected a boolean",
            "invalid type: integer `1`, expected a boolean at line 1 column 1"},
        Row{"bool from a text", kBool, "\"true\"", "invalid type: string \"true\", expected a boolean",
            "invalid type: string \"true\", expected a boolean at line 1 column 6"},
        Row{"bool from null", kBool, "null", "invalid type: null, expected a boolean",
            "invalid type: null, expected a boolean at line 1 column 4"},
        Row{"bool", kBool, " true ", "ok", "ok"},
        Row{"u32 from 2.0", kU32, "2.0", "invalid type: floating point `2.0`, expected u32",
            "invalid type: floating point `2.0`, expected u32 at line 1 column 3"},
        Row{"u32 from -1", kU32, "-1", "invalid value: integer `-1`, expected u32",
            "invalid value: integer `-1`, expected u32 at line 1 column 2"},
        Row{"u32 past its range", kU32, "4294967296", "invalid value: integer `4294967296`, expected u32",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
        Row{"u32 at its top", kU32, "4294967295", "ok", "ok"},
        Row{"u32 from a text of digits", kU32, "\"5\"", "invalid type: string \"5\", expected u32",
            "invalid type: string \"5\", expected u32 at line 1 column 3"},
        Row{"u32 from a list", kU32, "[]", "invalid type: sequence, expected u32",
            "invalid type: sequence, expected u32 at line 1 column 1"},
        Row{"u32 from an object", kU32, "{}", "invalid type: map, expected u32",
            "invalid type: map, expected u32 at line 1 column 1"},
        Row{"u64 past 64 bits", kU64, "18446744073709551616",
            "invalid type: floating point `1.8446744073709552e+19`, expected u64",
            "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 20"},
        Row{"u64 from an exponent", kU64, "1e3", "invalid type: floating point `1000.0`, expected u64",
            "invalid type: floating point `1000.0`, expected u64 at line 1 column 3"},
        Row{"u64 at its top", kU64, "18446744073709551615", "ok", "ok"},
        Row{"u16 past its range", kU16, "65536", "invalid value: integer `65536`, expected u16",
            "invalid value: integer `65536`, expected u16 at line 1 column 5"},
        Row{"u16 from 500.0", kU16, "500.0", "invalid type: floating point `500.0`, expected u16",
            "invalid type: floating point `500.0`, expected u16 at line 1 column 5"},
        Row{"u16 list failing at its second status", kU16s, "[429, 65536]",
            "invalid value: integer `65536`, expected u16",
            "invalid value: integer `65536`, expected u16 at line 1 column 11"},
        Row{"i32 at its bottom", kI32, "-2147483648", "ok", "ok"},
        Row{"i32 past its top", kI32, "2147483648", "invalid value: integer `2147483648`, expected i32",
            "invalid value: integer `2147483648`, expected i32 at line 1 column 10"},
        Row{"i32 past its bottom", kI32, "-2147483649", "invalid value: integer `-2147483649`, expected i32",
            "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
        Row{"i32 from 12.0", kI32, "12.0", "invalid type: floating point `12.0`, expected i32",
            "invalid type: floating point `12.0`, expected i32 at line 1 column 4"},
        Row{"f64 from an integer", kF64, "12", "ok", "ok"},
        Row{"f64 from a boolean", kF64, "true", "invalid type: boolean `true`, expected f64",
            "invalid type: boolean `true`, expected f64 at line 1 column 4"},
        Row{"text from a number", kText, "5", "invalid type: integer `5`, expected a string",
            "invalid type: integer `5`, expected a string at line 1 column 1"},
        Row{"text found with escapes", kU32, R"("a\"b\n")", R"(invalid type: string "a\"b\n", expected u32)",
            R"(invalid type: string "a\"b\n", expected u32 at line 1 column 8)"},
        Row{"list from null", kTexts, "null", "invalid type: null, expected a sequence",
            "invalid type: null, expected a sequence at line 1 column 4"},
        Row{"list from a text", kTexts, "\"email\"", "invalid type: string \"email\", expected a sequence",
            "invalid type: string \"email\", expected a sequence at line 1 column 7"},
        Row{"list with a bad element", kTexts, "[\"a\", 1]", "invalid type: integer `1`, expected a string",
            "invalid type: integer `1`, expected a string at line 1 column 7"},
        Row{"empty list", kTexts, "[]", "ok", "ok"},
        Row{"map from a list", kMap, "[]", "invalid type: sequence, expected a map",
            "invalid type: sequence, expected a map at line 1 column 1"},
        Row{"name in other letter case", kTone, "\"Tip\"", "unknown variant `Tip`, expected `tip` or `warning`",
            "unknown variant `Tip`, expected `tip` or `warning` at line 1 column 5"},
        Row{"name of three or more", kLook, "\"Dark\"",
            "unknown variant `Dark`, expected one of `system`, `light`, `dark`",
            "unknown variant `Dark`, expected one of `system`, `light`, `dark` at line 1 column 6"},
        Row{"one-key object", kLook, "{\"dark\": null}", "ok", "ok"},
        Row{"one-key object with a value", kTone, "{\"tip\": 1}", "invalid type: integer `1`, expected unit",
            "invalid type: integer `1`, expected unit at line 1 column 9"},
        Row{"empty object as a name", kTone, "{}", "invalid value: map, expected map with a single key",
            "invalid value: map, expected map with a single key at line 1 column 2"},
        Row{"two-key object as a name", kLook, "{\"dark\":null,\"light\":null}",
            "invalid value: map, expected map with a single key",
            "invalid value: map, expected map with a single key at line 1 column 21"},
        Row{"number as a name", kTone, "5", "invalid type: integer `5`, expected string or map",
            "expected value at line 1 column 1"},
        Row{"null as a name", kTone, "null", "invalid type: null, expected string or map",
            "expected value at line 1 column 1"},
        Row{"list as a name", kTone, "[\"tip\"]", "invalid type: sequence, expected string or map",
            "expected value at line 1 column 1"},
        Row{"unknown name with a fallback", kShade, "\"ssn\"", "ok", "ok"},
        Row{"empty name with a fallback", kShade, "\"\"", "ok", "ok"},
        Row{"unknown one-key name with a fallback", kShade, "{\"Email\": null}", "ok", "ok"},
        Row{"fallback name still needs null", kShade, "{\"Email\": 1}", "invalid type: integer `1`, expected unit",
            "invalid type: integer `1`, expected unit at line 1 column 11"},
        Row{"fallback does not take a number", kShade, "3", "invalid type: integer `3`, expected string or map",
            "expected value at line 1 column 1"},
        Row{"names in a list", kShadeList, "[\"email\", \"Email\", \"\"]", "ok", "ok"},
        Row{"nothing at all", kU32, "", "", "EOF while parsing a value at line 1 column 0"},
        Row{"a name at the end", kTone, "  ", "", "EOF while parsing a value at line 1 column 2"},
        Row{"a second value", kU32, "1 2", "", "trailing characters at line 1 column 3"}),
    testkit::named_by_what);

TEST(JsonReadValue, MapKeepsTheLaterValueOfAKey) {
  auto from_text = json::read_text(R"({"DE": 1, "FR": 2, "DE": 3})", json::read_map<json::read_u16>);
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_EQ(*from_text, (std::map<std::string, std::uint16_t>{{"DE", 3}, {"FR", 2}}));
}

TEST(JsonReadValue, NamesReadToTheirMembers) {
  EXPECT_EQ(*json::read_text("{\"dark\":null}", read_look), Look::dark);
  EXPECT_EQ(*json::read_text("\"ssn\"", read_shade), Shade::other);
  EXPECT_EQ(*json::read_text("\"phone\"", read_shade), Shade::phone);
  EXPECT_EQ(*json::read_tree(json::Value{{"warning", nullptr}}, read_tone), Tone::warning);
}

TEST(JsonReadValue, NonNegativeSignedIntegersOfACodeBuiltTreeAreUnsigned) {
  const json::Value built = 7;  // nlohmann holds this as a signed integer
  ASSERT_TRUE(built.is_number_integer() && !built.is_number_unsigned());
  EXPECT_EQ(*json::read_tree(built, json::read_u32), 7u);
  EXPECT_EQ(json::read_tree(json::Value(-7), json::read_u32).error(), "invalid value: integer `-7`, expected u32");
}

// ------------------------------------------------------------- records

class JsonReadRecord : public ::testing::TestWithParam<Row> {};
TEST_P(JsonReadRecord, GivesTheMessageOfItsSource) { check(GetParam()); }

constexpr auto kSampleRead = outcome<read_sample>;
constexpr auto kOneRead = outcome<read_one>;
constexpr auto kShapeRead = outcome<read_shape>;

INSTANTIATE_TEST_SUITE_P(
    Json, JsonReadRecord,
    ::testing::Values(
        Row{"missing field points at the closing brace", kSampleRead, R"({"count": 1, "ratio": 2})",
            "missing field `tone`", "missing field `tone` at line 1 column 24"},
        Row{"missing fields reported in declared order", kSampleRead, R"({"tone": "tip"})",
            "missing field `count`", "missing field `count` at line 1 column 15"},
        Row{"two bad members: tree in key order, text in text order", kSampleRead,
            R"({"ratio": "x", "count": -1})", "invalid value: integer `-1`, expected u32",
            "invalid type: string \"x\", expected f64 at line 1 column 13"},
        Row{"a field given twice", kSampleRead, R"({"tone":"tip","count":1,"ratio":1,"count":2})", "ok",
            "duplicate field `count` at line 1 column 42"},
        Row{"unknown keys may repeat", kSampleRead,
            R"({"x":{"deep":[1,{"y":null}]},"tone":"warning","x":[],"count":3,"ratio":0.5})", "ok", "ok"},
        Row{"key in other letter case is unknown", kSampleRead, R"({"Tone":"tip","count":1,"ratio":1})",
            "missing field `tone`", "missing field `tone` at line 1 column 34"},
        Row{"exact position over lines", kSampleRead, "{\n  \"tone\": \"tip\",\n  \"ratio\": \"x\"\n}", "",
            "invalid type: string \"x\", expected f64 at line 3 column 14"},
        Row{"null in a field with a default", kSampleRead, R"({"tone":"tip","count":1,"ratio":1,"tags":null})",
            "invalid type: null, expected a sequence", "invalid type: null, expected a sequence at line 1 column 45"},
        Row{"null in an optional field", kSampleRead, R"({"tone":"tip","count":1,"ratio":1,"label":null})",
            "ok", "ok"},
        Row{"not a record", kSampleRead, "\"x\"", "invalid type: string \"x\", expected struct Sample",
            "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
        Row{"array ending before a needed field", kSampleRead, R"(["tip", 1])",
            "invalid length 2, expected struct Sample with 6 elements",
            "invalid length 2, expected struct Sample with 6 elements at line 1 column 10"},
        Row{"array ending where it may", kSampleRead, R"(["tip", 1, 2.5])", "ok", "ok"},
        Row{"array too long", kSampleRead, R"(["tip", 1, 2.5, null, [], true, 7, 8])",
            "invalid length 8, expected fewer elements in array",
            "invalid length 8, expected fewer elements in array at line 1 column 37"},
        Row{"one field named in the singular", kOneRead, "[]", "invalid length 0, expected struct One with 1 element",
            "invalid length 0, expected struct One with 1 element at line 1 column 2"},
        Row{"tag after the fields", kShapeRead, R"({"w": 1, "label": "a", "kind": "box"})", "ok", "ok"},
        Row{"tag in other letter case", kShapeRead, R"({"kind": "Box"})",
            "unknown variant `Box`, expected `dot` or `box`",
            "unknown variant `Box`, expected `dot` or `box` at line 1 column 14"},
        Row{"tag of the wrong kind", kShapeRead, R"({"kind": 7})",
            "invalid type: integer `7`, expected variant identifier",
            "invalid type: integer `7`, expected variant identifier at line 1 column 10"},
        Row{"no tag", kShapeRead, R"({"w": 1})", "missing field `kind`", "missing field `kind` at line 1 column 8"},
        Row{"tag given twice", kShapeRead, R"({"kind": "box", "kind": "dot"})", "ok",
            "duplicate field `kind` at line 1 column 23"},
        Row{"bare name", kShapeRead, "\"dot\"", "invalid type: string \"dot\", expected internally tagged enum Shape",
            "invalid type: string \"dot\", expected internally tagged enum Shape at line 1 column 5"},
        Row{"variant's field missing", kShapeRead, R"({"kind": "box", "w": 1})", "missing field `label`",
            "missing field `label` at line 1 column 23"},
        Row{"variant without fields skips other keys", kShapeRead, R"({"kind": "dot", "w": "junk"})", "ok", "ok"},
        Row{"array form", kShapeRead, R"(["box", 1, "a"])", "ok", "ok"},
        Row{"empty array", kShapeRead, "[]", "missing field `kind`", "missing field `kind` at line 1 column 2"},
        Row{"array ending early counts after the tag", kShapeRead, R"(["box", 1])",
            "invalid length 1, expected struct variant Shape::Box with 2 elements",
            "invalid length 1, expected struct variant Shape::Box with 2 elements at line 1 column 10"},
        Row{"array too long for a variant", kShapeRead, R"(["box", 1, "a", 2])",
            "invalid length 3, expected 2 elements in sequence",
            "invalid length 3, expected 2 elements in sequence at line 1 column 18"},
        Row{"element after a variant without fields", kShapeRead, R"(["dot", 1])",
            "invalid length 1, expected 0 elements in sequence",
            "invalid length 1, expected 0 elements in sequence at line 1 column 10"}),
    testkit::named_by_what);

TEST(JsonReadRecord, FieldsNotGivenKeepTheirStartValues) {
  auto sample = json::read_text(R"(["warning", 4294967295, -0.5])", read_sample);
  ASSERT_TRUE(sample.ok()) << sample.error();
  EXPECT_EQ(sample->tone, Tone::warning);
  EXPECT_EQ(sample->count, 4294967295u);
  EXPECT_EQ(sample->ratio, -0.5);
  EXPECT_FALSE(sample->label);
  EXPECT_TRUE(sample->tags.empty());
  EXPECT_FALSE(sample->shown);
}

TEST(JsonReadRecord, TreeKeepsTheLaterOfTwoEqualKeys) {
  auto tree = json::parse_tree(R"({"tone":"tip","count":1,"ratio":1,"count":2})");
  ASSERT_TRUE(tree.ok());
  auto sample = json::read_tree(*tree, read_sample);
  ASSERT_TRUE(sample.ok()) << sample.error();
  EXPECT_EQ(sample->count, 2u);
}

TEST(JsonReadRecord, TaggedVariantReadsItsFields) {
  auto shape = json::read_text(R"({"label": "a\u00e9", "kind": "box", "w": 9})", read_shape);
  ASSERT_TRUE(shape.ok()) << shape.error();
  ASSERT_TRUE(std::holds_alternative<Box>(*shape));
  EXPECT_EQ(std::get<Box>(*shape).w, 9u);
  EXPECT_EQ(std::get<Box>(*shape).label, "a\xC3\xA9");
}

TEST(JsonReadRecord, NestingCountsSkippedValuesAndNameObjects) {
  std::string deep_unknown = "{\"tone\":\"tip\",\"count\":1,\"ratio\":1,\"x\":" + std::string(127, '[') +
                             std::string(127, ']') + "}";
  EXPECT_EQ(json::read_text(deep_unknown, read_sample).error(), "recursion limit exceeded at line 1 column 165");
  std::string fits = "{\"tone\":\"tip\",\"count\":1,\"ratio\":1,\"x\":" + std::string(126, '[') +
                     std::string(126, ']') + "}";
  EXPECT_TRUE(json::read_text(fits, read_sample).ok());
  // The one-key name object is a level of its own.
  auto tone_inside = [](int arrays) {
    std::string text = std::string(arrays, '[') + "{\"tip\":null}" + std::string(arrays, ']');
    return json::read_text(text, [arrays](json::Input& in) -> json::Status {
      for (int i = 0; i < arrays; ++i) {
        if (auto s = in.begin_array(); !s) return s;
        if (auto more = in.next_element(); !more) return std::move(more).failure();
      }
      auto tone = read_tone(in);
      if (!tone) return std::move(tone).failure();
      for (int i = 0; i < arrays; ++i) {
        if (auto more = in.next_element(); !more) return std::move(more).failure();
      }
      return json::Ok{};
    });
  };
  EXPECT_TRUE(tone_inside(126).ok());
  EXPECT_EQ(tone_inside(127).error(), "recursion limit exceeded at line 1 column 128");
}

}  // namespace read_test
