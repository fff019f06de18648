#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/hash.hpp"
#include "json/print.hpp"
#include "recorder/records/element.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/records/notes.hpp"
#include "recorder/records/step_values.hpp"
#include "testkit/case_name.hpp"
#include "testkit/read_cases.hpp"

namespace recorder::records {
namespace records_values_test {

using testkit::check_read_case;
using testkit::outcome;
using testkit::read_ok;
using testkit::ReadCase;

std::vector<std::string> keys_of(const json::Value& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

class RecordsRead : public ::testing::TestWithParam<ReadCase> {};
TEST_P(RecordsRead, GivesTheMessageOfItsSource) { check_read_case(GetParam()); }

constexpr auto kKind = outcome<read_kind>;
constexpr auto kHeld = outcome<read_held>;
constexpr auto kVerb = outcome<read_verb>;
constexpr auto kSide = outcome<read_side>;
constexpr auto kOutcome = outcome<read_outcome>;
constexpr auto kFrame = outcome<read_frame_file>;
constexpr auto kApp = outcome<read_step_app>;
constexpr auto kElement = outcome<read_element>;
constexpr auto kBounds = outcome<read_bounds>;
constexpr auto kMark = outcome<read_mark>;
constexpr auto kPctRect = outcome<read_pct_rect>;
constexpr auto kRect = outcome<read_rect>;
constexpr auto kNote = outcome<read_note>;
constexpr auto kTextStep = outcome<read_text_step>;
constexpr auto kTextEdit = outcome<read_text_edit>;
constexpr auto kAnnotation = outcome<read_annotation>;
constexpr auto kNotes = outcome<json::read_list<read_note>>;

INSTANTIATE_TEST_SUITE_P(
    StepValues, RecordsRead,
    ::testing::Values(
        ReadCase{"frame file without inset", kFrame, R"({"file":"step-7.webp","pixelWidth":10,"pixelHeight":5,"scale":1})",
                 "ok", "ok"},
        ReadCase{"frame file with inset null", kFrame,
                 R"({"file":"step-7.webp","pixelWidth":10,"pixelHeight":5,"scale":1,"inset":null})",
                 "invalid type: null, expected struct Offset",
                 "invalid type: null, expected struct Offset at line 1 column 76"},
        ReadCase{"frame file with an extra key holding an object", kFrame,
                 R"({"later":{"a":[1,{"b":null}]},"file":"step-7.webp","pixelWidth":10,"pixelHeight":5,"scale":1})",
                 "ok", "ok"},
        ReadCase{"frame file of four elements", kFrame, R"(["step-7.webp", 10, 5, 1.5])", "ok", "ok"},
        ReadCase{"frame file of three elements", kFrame, R"(["step-7.webp", 10, 5])",
                 "invalid length 3, expected struct FrameFile with 5 elements",
                 "invalid length 3, expected struct FrameFile with 5 elements at line 1 column 22"},
        ReadCase{"frame file missing keys in declared order", kFrame, R"({"scale":1,"pixelHeight":5})",
                 "missing field `file`", "missing field `file` at line 1 column 27"},
        ReadCase{"negative pixel width", kFrame, R"({"file":"a","pixelWidth":-1,"pixelHeight":5,"scale":1})",
                 "invalid value: integer `-1`, expected u32",
                 "invalid value: integer `-1`, expected u32 at line 1 column 27"},
        ReadCase{"step app of two elements", kApp, R"(["Editor", null])", "ok", "ok"},
        ReadCase{"step app of one element", kApp, R"(["Editor"])",
                 "invalid length 1, expected struct StepApp with 3 elements",
                 "invalid length 1, expected struct StepApp with 3 elements at line 1 column 10"},
        ReadCase{"kind without count", kKind,
                 R"({"button":"left","modifiers":{"control":false,"option":false,"shift":false,"command":false}})",
                 "missing field `count`", "missing field `count` at line 1 column 92"},
        ReadCase{"kind with count 2.0", kKind,
                 R"({"button":"left","count":2.0,"modifiers":[false,false,false,false]})",
                 "invalid type: floating point `2.0`, expected u32",
                 "invalid type: floating point `2.0`, expected u32 at line 1 column 28"},
        ReadCase{"held without shift", kHeld, R"({"control":true,"option":false,"command":false})",
                 "missing field `shift`", "missing field `shift` at line 1 column 47"},
        ReadCase{"held from a number", kHeld, "3", "invalid type: integer `3`, expected struct Held",
                 "invalid type: integer `3`, expected struct Held at line 1 column 1"},
        ReadCase{"verb in other letter case", kVerb, "\"Click\"",
                 "unknown variant `Click`, expected one of `click`, `type`, `key`",
                 "unknown variant `Click`, expected one of `click`, `type`, `key` at line 1 column 7"},
        ReadCase{"side that is neither", kSide, "\"middle\"", "unknown variant `middle`, expected `left` or `right`",
                 "unknown variant `middle`, expected `left` or `right` at line 1 column 8"},
        ReadCase{"side as a one-key object", kSide, "{\"right\": null}", "ok", "ok"},
        ReadCase{"outcome the contract knows but the record does not", kOutcome, "\"message\"",
                 "unknown variant `message`, expected one of `dialog`, `window`, `menu`",
                 "unknown variant `message`, expected one of `dialog`, `window`, `menu` at line 1 column 9"}),
    testkit::named_by_what);

INSTANTIATE_TEST_SUITE_P(
    Element, RecordsRead,
    ::testing::Values(
        ReadCase{"only the role", kElement, R"({"role":"AXButton"})", "ok", "ok"},
        ReadCase{"secure null", kElement, R"({"role":"AXButton","secure":null})",
                 "invalid type: null, expected a boolean",
                 "invalid type: null, expected a boolean at line 1 column 32"},
        ReadCase{"siblings null", kElement, R"({"role":"AXButton","siblings":null})",
                 "invalid type: null, expected a sequence",
                 "invalid type: null, expected a sequence at line 1 column 34"},
        ReadCase{"sibling that is not a text", kElement, R"({"role":"AXButton","siblings":["a",1]})",
                 "invalid type: integer `1`, expected a string",
                 "invalid type: integer `1`, expected a string at line 1 column 36"},
        ReadCase{"role missing", kElement, R"({"name":"Save"})", "missing field `role`",
                 "missing field `role` at line 1 column 15"},
        ReadCase{"role null", kElement, R"({"role":null})", "invalid type: null, expected a string",
                 "invalid type: null, expected a string at line 1 column 12"},
        ReadCase{"switched as a text", kElement, R"({"role":"AXSwitch","switched":"on"})",
                 "invalid type: string \"on\", expected a boolean",
                 "invalid type: string \"on\", expected a boolean at line 1 column 34"},
        ReadCase{"array of the role alone", kElement, R"(["AXButton"])",
                 "invalid length 1, expected struct Element with 10 elements",
                 "invalid length 1, expected struct Element with 10 elements at line 1 column 12"},
        ReadCase{"array of role, name and bounds", kElement, R"(["AXButton", null, null])", "ok", "ok"},
        ReadCase{"array of eleven elements", kElement,
                 R"(["AXButton", null, null, false, null, null, null, null, [], null, 1])",
                 "invalid length 11, expected fewer elements in array",
                 "invalid length 11, expected fewer elements in array at line 1 column 68"},
        ReadCase{"element of the wrong kind", kElement, "true", "invalid type: boolean `true`, expected struct Element",
                 "invalid type: boolean `true`, expected struct Element at line 1 column 4"},
        ReadCase{"bounds without height", kBounds, R"({"x":1,"y":2,"width":3})", "missing field `height`",
                 "missing field `height` at line 1 column 23"},
        ReadCase{"bounds as a text", kBounds, R"("10,20")", "invalid type: string \"10,20\", expected struct Bounds",
                 "invalid type: string \"10,20\", expected struct Bounds at line 1 column 7"},
        ReadCase{"bounds number as a text", kBounds, R"([1, 2, "3", 4])", "invalid type: string \"3\", expected f64",
                 "invalid type: string \"3\", expected f64 at line 1 column 10"}),
    testkit::named_by_what);

INSTANTIATE_TEST_SUITE_P(
    Marks, RecordsRead,
    ::testing::Values(
        ReadCase{"kind unknown to this version", kMark, R"({"kind":"ssn","x":1,"y":2,"width":3,"height":4})", "ok",
                 "ok"},
        ReadCase{"kind as a one-key object with a value", kMark,
                 R"({"kind":{"Email":1},"x":1,"y":2,"width":3,"height":4})", "invalid type: integer `1`, expected unit",
                 "invalid type: integer `1`, expected unit at line 1 column 18"},
        ReadCase{"kind as a number", kMark, R"({"kind":3,"x":1,"y":2,"width":3,"height":4})",
                 "invalid type: integer `3`, expected string or map", "expected value at line 1 column 9"},
        ReadCase{"without kind and height", kMark, R"({"x":1,"y":2,"width":3})", "missing field `kind`",
                 "missing field `kind` at line 1 column 23"},
        ReadCase{"without height", kMark, R"({"kind":"email","x":1,"y":2,"width":3})", "missing field `height`",
                 "missing field `height` at line 1 column 38"},
        ReadCase{"array of four", kMark, R"(["email",1,2,3])", "invalid length 4, expected struct Mark with 5 elements",
                 "invalid length 4, expected struct Mark with 5 elements at line 1 column 15"},
        ReadCase{"negative x", kMark, R"(["email",-1,2,3,4])", "invalid value: integer `-1`, expected u32",
                 "invalid value: integer `-1`, expected u32 at line 1 column 11"},
        ReadCase{"fractional width", kMark, R"(["email",1,2,10.5,4])",
                 "invalid type: floating point `10.5`, expected u32",
                 "invalid type: floating point `10.5`, expected u32 at line 1 column 17"},
        ReadCase{"percent rectangle of five", kPctRect, "[1,2,3,4,5]",
                 "invalid length 5, expected fewer elements in array",
                 "invalid length 5, expected fewer elements in array at line 1 column 11"},
        ReadCase{"rectangle of three", kRect, "[1,2,3]", "invalid length 3, expected struct Rect with 4 elements",
                 "invalid length 3, expected struct Rect with 4 elements at line 1 column 7"}),
    testkit::named_by_what);

INSTANTIATE_TEST_SUITE_P(
    Notes, RecordsRead,
    ::testing::Values(
        ReadCase{"note of one element", kNote, R"(["tip"])", "invalid length 1, expected struct Note with 2 elements",
                 "invalid length 1, expected struct Note with 2 elements at line 1 column 7"},
        ReadCase{"note of three elements", kNote, R"(["tip","a","b"])",
                 "invalid length 3, expected fewer elements in array",
                 "invalid length 3, expected fewer elements in array at line 1 column 15"},
        ReadCase{"note as a text", kNote, R"("tip")", "invalid type: string \"tip\", expected struct Note",
                 "invalid type: string \"tip\", expected struct Note at line 1 column 5"},
        ReadCase{"note kind Tip", kNote, R"({"kind":"Tip","text":"a"})",
                 "unknown variant `Tip`, expected `tip` or `warning`",
                 "unknown variant `Tip`, expected `tip` or `warning` at line 1 column 13"},
        ReadCase{"note kind as a one-key object", kNote, R"({"kind":{"tip":null},"text":"a"})", "ok", "ok"},
        ReadCase{"one bad note fails the list", kNotes, R"([{"kind":"tip","text":"a"},{"kind":"note","text":"b"}])",
                 "unknown variant `note`, expected `tip` or `warning`",
                 "unknown variant `note`, expected `tip` or `warning` at line 1 column 41"},
        ReadCase{"text step without notes", kTextStep, R"({"seq":4,"title":"Next"})", "ok", "ok"},
        ReadCase{"text step with notes null", kTextStep, R"({"seq":4,"title":"Next","notes":null})",
                 "invalid type: null, expected a sequence",
                 "invalid type: null, expected a sequence at line 1 column 36"},
        ReadCase{"text step of seq and title", kTextStep, R"([4, "Next"])", "ok", "ok"},
        ReadCase{"text step of one element", kTextStep, "[4]",
                 "invalid length 1, expected struct TextStep with 6 elements",
                 "invalid length 1, expected struct TextStep with 6 elements at line 1 column 3"},
        ReadCase{"text step with a negative seq", kTextStep, R"({"seq":-4,"title":"Next"})",
                 "invalid value: integer `-4`, expected u64",
                 "invalid value: integer `-4`, expected u64 at line 1 column 9"},
        ReadCase{"text step key Title is not title", kTextStep, R"({"seq":4,"Title":"Next","x":{"y":[]}})",
                 "missing field `title`", "missing field `title` at line 1 column 37"},
        ReadCase{"text edit of a title alone", kTextEdit, R"({"title":"Next","seq":9,"uid":"abc"})", "ok", "ok"},
        ReadCase{"text edit without title", kTextEdit, R"({"description":"More"})", "missing field `title`",
                 "missing field `title` at line 1 column 22"},
        ReadCase{"annotation with extra keys", kAnnotation,
                 R"({"type":"callout","id":"c1","number":1,"x":2,"y":3,"label":"","colour":"red"})", "ok", "ok"},
        ReadCase{"annotation with its tag last", kAnnotation,
                 R"({"id":"r1","x":2,"y":3,"width":4,"height":5,"label":"","type":"rectangle"})", "ok", "ok"},
        ReadCase{"callout without label", kAnnotation, R"({"type":"callout","id":"c1","number":1,"x":2,"y":3})",
                 "missing field `label`", "missing field `label` at line 1 column 51"},
        ReadCase{"callout number 2.0", kAnnotation,
                 R"({"type":"callout","id":"c1","number":2.0,"x":2,"y":3,"label":""})",
                 "invalid type: floating point `2.0`, expected u32",
                 "invalid type: floating point `2.0`, expected u32 at line 1 column 40"},
        ReadCase{"annotation type Rectangle", kAnnotation, R"({"type":"Rectangle"})",
                 "unknown variant `Rectangle`, expected one of `callout`, `rectangle`, `arrow`",
                 "unknown variant `Rectangle`, expected one of `callout`, `rectangle`, `arrow` at line 1 column 19"},
        ReadCase{"annotation without type", kAnnotation, R"({"id":"c1"})", "missing field `type`",
                 "missing field `type` at line 1 column 11"},
        ReadCase{"arrow as an array", kAnnotation, R"(["arrow","a1",1,2,3,4,""])", "ok", "ok"},
        ReadCase{"callout array too short", kAnnotation, R"(["callout","c1",1,2])",
                 "invalid length 3, expected struct variant Annotation::Callout with 5 elements",
                 "invalid length 3, expected struct variant Annotation::Callout with 5 elements at line 1 column 20"},
        ReadCase{"annotation as a text", kAnnotation, R"("callout")",
                 "invalid type: string \"callout\", expected internally tagged enum Annotation",
                 "invalid type: string \"callout\", expected internally tagged enum Annotation at line 1 column 9"},
        ReadCase{"annotation as a number", kAnnotation, "7",
                 "invalid type: integer `7`, expected internally tagged enum Annotation",
                 "invalid type: integer `7`, expected internally tagged enum Annotation at line 1 column 1"}),
    testkit::named_by_what);

TEST(RecordsStepValues, StoredFormsSortKeys) {
  EXPECT_EQ(keys_of(build_json<json::Value>(Kind{})), (std::vector<std::string>{"button", "count", "modifiers"}));
  EXPECT_EQ(keys_of(build_json<json::Value>(Held{})),
            (std::vector<std::string>{"command", "control", "option", "shift"}));
  EXPECT_EQ(keys_of(build_json<json::Value>(FrameFile{})),
            (std::vector<std::string>{"file", "inset", "pixelHeight", "pixelWidth", "scale"}));
  EXPECT_EQ(keys_of(build_json<json::Value>(PercentBox{})), (std::vector<std::string>{"height", "width", "x", "y"}));
  EXPECT_EQ(keys_of(build_json<json::Value>(Pixel{})), (std::vector<std::string>{"pixelX", "pixelY"}));
  EXPECT_EQ(keys_of(build_json<json::Value>(StepApp{})), (std::vector<std::string>{"key", "name", "version"}));
  EXPECT_EQ(keys_of(build_json<json::Value>(Mark{})),
            (std::vector<std::string>{"height", "kind", "width", "x", "y"}));
}

TEST(RecordsStepValues, MessageFormKeepsDeclaredOrder) {
  EXPECT_EQ(json::message_text(build_json<json::Ordered>(PercentBox{12, 0.5, 30, 40})),
            R"({"x":12.0,"y":0.5,"width":30.0,"height":40.0})");
  EXPECT_EQ(json::message_text(build_json<json::Ordered>(
                Annotation{Rectangle{"r1", 1, 2, 3, std::numeric_limits<double>::infinity(), ""}})),
            R"({"type":"rectangle","id":"r1","x":1.0,"y":2.0,"width":3.0,"height":null,"label":""})");
}

TEST(RecordsStepValues, DefaultsFillWhatIsLeftOut) {
  auto frame = read_ok(R"({"file":"step-7.webp","pixelWidth":10,"pixelHeight":5,"scale":1})", read_frame_file);
  EXPECT_EQ(frame->inset, (Offset{0, 0}));
  EXPECT_EQ(json::stored_text(build_json<json::Value>(*frame)),
            "{\n  \"file\": \"step-7.webp\",\n  \"inset\": {\n    \"x\": 0,\n    \"y\": 0\n  },\n"
            "  \"pixelHeight\": 5,\n  \"pixelWidth\": 10,\n  \"scale\": 1.0\n}");

  auto app = read_ok(R"({"name":"Editor"})", read_step_app);
  EXPECT_EQ(*app, (StepApp{"Editor", std::nullopt, std::nullopt}));
  EXPECT_EQ(json::message_text(build_json<json::Ordered>(*app)), R"({"name":"Editor","key":null,"version":null})");

  auto side = read_ok(R"({"right":null})", read_side);
  EXPECT_EQ(*side, Side::right);

  auto rect = read_ok("[10, 20, 30, 40]", read_pct_rect);
  EXPECT_EQ(*rect, (PctRect{10.0, 20.0, 30.0, 40.0}));
}

TEST(RecordsStepValues, OutcomeKindOfNameIsExact) {
  EXPECT_EQ(outcome_kind_of_name("menu"), Outcome::menu);
  EXPECT_EQ(outcome_kind_of_name("dialog"), Outcome::dialog);
  EXPECT_FALSE(outcome_kind_of_name("Menu"));
  EXPECT_FALSE(outcome_kind_of_name(" menu"));
  EXPECT_FALSE(outcome_kind_of_name(""));
  EXPECT_FALSE(outcome_kind_of_name("message"));
}

TEST(RecordsElement, WritesOptionalExtrasOnlyWhenGiven) {
  auto bare = read_ok(R"({"role":"AXButton"})", read_element);
  Element button;
  button.role = "AXButton";
  EXPECT_EQ(*bare, button);
  EXPECT_EQ(keys_of(build_json<json::Value>(*bare)),
            (std::vector<std::string>{"bounds", "identifier", "name", "role", "secure", "surface", "switched"}));
  EXPECT_EQ(json::message_text(build_json<json::Ordered>(*bare)),
            R"({"role":"AXButton","name":null,"bounds":null,"secure":false,"identifier":null,"surface":null,"switched":null})");

  Element titled = *bare;
  titled.section = "Printer";
  titled.siblings = {"e71fa2190541574b", "0000000000000001"};
  EXPECT_EQ(keys_of(build_json<json::Value>(titled)),
            (std::vector<std::string>{"bounds", "identifier", "name", "role", "section", "secure", "siblings", "surface",
                                      "switched"}));

  auto short_array = read_ok(R"(["AXButton", null, null])", read_element);
  EXPECT_EQ(*short_array, *bare);

  auto dialog = read_ok(R"({"role":"AXButton","surface":"Dialog","bounds":[10,20,30,40]})", read_element);
  EXPECT_EQ(dialog->surface, "Dialog");
  EXPECT_EQ(dialog->bounds, (Bounds{10.0, 20.0, 30.0, 40.0}));
  EXPECT_EQ(build_json<json::Value>(*dialog)["surface"], "Dialog");
}

TEST(RecordsElement, LabelDigestsFoldCaseAndWhiteSpace) {
  EXPECT_EQ(label_digest("abc"), "e71fa2190541574b");
  EXPECT_EQ(label_digest(""), "cbf29ce484222325");
  EXPECT_EQ(label_digest("  Save\u00a0\t  File \n"), label_digest("save file"));
  EXPECT_EQ(label_digest("SAVE FILE"), label_digest("save file"));
  EXPECT_NE(label_digest("a b c"), label_digest("abc"));
  // Full lowercasing: a capital sigma at the end of a word becomes the final
  // form, elsewhere the medial one.
  EXPECT_EQ(label_digest("ΟΔΟΣ ΣΑΣ"), json::hex16(json::fnv1a_64("οδος σας")));
  EXPECT_NE(label_digest("ΟΔΟΣ"), json::hex16(json::fnv1a_64("οδοσ")));
  EXPECT_EQ(label_digest("\xFF"), json::hex16(json::fnv1a_64("\xEF\xBF\xBD")));
}

TEST(RecordsElement, MetadataRecordsLeaveOutWhatIsAbsent) {
  EXPECT_EQ(json::stored_text(build_json(StepContext{std::nullopt, "Printer", {}, std::nullopt})),
            "{\n  \"section\": \"Printer\"\n}");
  EXPECT_TRUE(build_json(StepContext{}).empty());
  EXPECT_EQ(json::stored_text(build_json(StepContext{StepSurface{"menu"}, std::nullopt, {"a", "b"}, "c"})),
            "{\n  \"near\": \"c\",\n  \"siblings\": [\n    \"a\",\n    \"b\"\n  ],\n  \"surface\": {\n"
            "    \"kind\": \"menu\"\n  }\n}");
  EXPECT_EQ(keys_of(build_json(CaptureApp{"app", "C:\\Editor.exe", "Editor", std::nullopt})),
            (std::vector<std::string>{"key", "kind", "name"}));
  EXPECT_EQ(build_json(CaptureApp{"app", "k", "n", "1.2"})["version"], "1.2");
}

TEST(RecordsMarks, UnknownKindsReadAndWriteAsOther) {
  for (const char* kind : {R"("ssn")", R"("Email")", R"("")", R"("other")", R"({"Email":null})"}) {
    auto mark = read_ok(std::string(R"({"kind":)") + kind + R"(,"x":1,"y":2,"width":3,"height":4})", read_mark);
    EXPECT_EQ(mark->kind, MarkKind::other) << kind;
    EXPECT_EQ(build_json<json::Value>(*mark)["kind"], "other");
  }
  EXPECT_EQ(read_ok(R"("byHand")", read_mark_kind).value(), MarkKind::byHand);
}

TEST(RecordsNotes, TextStepWritesNullsAndLeavesOutUid) {
  TextStep step{4, "Next", std::nullopt, std::nullopt, {}, std::nullopt};
  const json::Value stored = build_json<json::Value>(step);
  EXPECT_EQ(json::stored_text(stored),
            "{\n  \"description\": null,\n  \"link\": null,\n  \"notes\": [],\n  \"seq\": 4,\n  \"title\": \"Next\"\n}");
  EXPECT_EQ(*json::read_tree(stored, read_text_step), step);

  step.uid = "0123456789abcdef0123456789abcdef";
  step.link = Link{"Docs", "https://example.org"};
  step.notes = {Note{NoteKind::warning, "Careful"}};
  EXPECT_EQ(json::message_text(build_json<json::Ordered>(step)),
            R"({"seq":4,"title":"Next","description":null,"link":{"label":"Docs","url":"https://example.org"},)"
            R"("notes":[{"kind":"warning","text":"Careful"}],"uid":"0123456789abcdef0123456789abcdef"})");
  EXPECT_EQ(*json::read_tree(build_json<json::Value>(step), read_text_step), step);

  auto short_array = read_ok(R"([4, "Next"])", read_text_step);
  EXPECT_EQ(*short_array, (TextStep{4, "Next", std::nullopt, std::nullopt, {}, std::nullopt}));
  auto edit = read_ok(R"({"title":"Next","seq":9,"uid":"abc"})", read_text_edit);
  EXPECT_EQ(*edit, (TextEdit{"Next", std::nullopt, std::nullopt, {}}));
  // The page may send a text step's four fields in order instead of by name.
  auto listed = read_ok(R"(["Next","More",null,[]])", read_text_edit);
  auto named = read_ok(R"({"title":"Next","description":"More","link":null,"notes":[]})", read_text_edit);
  EXPECT_EQ(*listed, *named);
  EXPECT_EQ(*listed, (TextEdit{"Next", "More", std::nullopt, {}}));
}

TEST(RecordsNotes, AnnotationsReadInEitherForm) {
  auto arrow = read_ok(R"(["arrow","a1",1,2,3,4,"x"])", read_annotation);
  EXPECT_EQ(*arrow, (Annotation{Arrow{"a1", 1, 2, 3, 4, "x"}}));
  auto callout = read_ok(R"({"label":"Open","y":3,"x":12,"number":1,"id":"c1","type":"callout"})", read_annotation);
  EXPECT_EQ(*callout, (Annotation{Callout{"c1", 1, 12.0, 3.0, "Open"}}));
  const json::Value stored = build_json<json::Value>(*callout);
  EXPECT_EQ(keys_of(stored), (std::vector<std::string>{"id", "label", "number", "type", "x", "y"}));
  EXPECT_EQ(*json::read_tree(stored, read_annotation), *callout);
}

}  // namespace records_values_test
}  // namespace recorder::records
