#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "json/parse.hpp"
#include "json/print.hpp"
#include "recorder/records/step.hpp"
#include "testkit/case_name.hpp"
#include "testkit/read_cases.hpp"

namespace recorder::records {
namespace step_test {

using testkit::check_read_case;
using testkit::outcome;
using testkit::ReadCase;

constexpr char kRequired[] =
    R"({"index":0,"seq":7,"capturedAt":1700000000000,"action":"click",)"
    R"("kind":{"button":"left","count":1,"modifiers":{"control":false,"option":false,"shift":false,"command":false}},)"
    R"("title":"Click Save","click":{"x":100.5,"y":200},"marker":{"pixelX":201,"pixelY":400},)"
    R"("frame":{"file":"step-7.webp","pixelWidth":1920,"pixelHeight":1080,"scale":2},"display":0,)"
    R"("accessibilityGranted":true})";

// The same step as an array, element by element in declared order.
const std::vector<std::string> kElements = {
    "0", "7", "1700000000000", R"("click")", R"(["left",1,[false,false,false,false]])", R"("Click Save")",
    "null", "null", "null", "null", "null", "[100.5,200]", "[201,400]", "null", "null", "null", "null", "null",
    R"(["step-7.webp",1920,1080,2])", "0", "true", "false", "[]", "null", "null", "[]", "[]", "[]", "true", "1"};

std::string array_of(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + kElements[i];
  return text + "]";
}

// The required keys with one more member put in front.
std::string with(const std::string& member) { return "{" + member + "," + std::string(kRequired + 1); }

std::string golden(const std::string& name) {
  const char* root = std::getenv("VORSEL_SOURCE_DIR");
  std::ifstream file(std::string(root ? root : ".") + "/recorder-core/tests/records/golden/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

Step full_step() {
  Step step;
  step.index = 2;
  step.seq = 9;
  step.capturedAt = 1700000000123;
  step.action = Verb::click;
  step.kind = Kind{Side::right, 2, Held{true, false, true, false}};
  step.title = "Click {object}";
  step.detail = "Opens the file";
  step.description = "Opens the file. A dialog opens.";
  step.bubble = "";
  Element element;
  element.role = "AXButton";
  element.name = "Save";
  element.bounds = Bounds{2120, 200, 200, 40};
  element.surface = "dialog";
  element.switched = false;
  element.section = "File";
  element.siblings = {"e71fa2190541574b"};
  step.element = element;
  step.click = Point{2220.25, 220};
  step.marker = Pixel{150, 30};
  step.clickX = 7.81;
  step.clickY = 2.78;
  step.targetRect = PercentBox{5, 1.5, 10, 3.7};
  step.zoomRegion = PercentBox{0, 0, 50, 50};
  step.zoom = true;
  step.frame = FrameFile{"step-9-covered-1.webp", 1920, 1080, 1.5, Offset{0, 0}};
  step.display = 1;
  step.accessibilityGranted = true;
  step.redacted = true;
  step.redactions = {Mark{MarkKind::email, 10, 20, 30, 40}, Mark{MarkKind::byHand, 1, 2, 3, 4}};
  step.app = StepApp{"Editor", "C:\\Program Files\\Editor\\editor.exe", std::nullopt};
  step.outcome = Outcome::dialog;
  step.notes = {Note{NoteKind::tip, "Save often"}};
  step.after = {TextStep{10, "Check the folder", std::nullopt, Link{"Help", "https://example.org/help"}, {}, "u1"}};
  step.annotations = {Callout{"c1", 1, 12.5, 40, "Here"}, Arrow{"a1", 1, 2, 3, 4, ""}};
  return step;
}

TEST(RecordsStep, RequiredKeysAloneReadAndWriteBackTwentyFiveKeys) {
  auto step = testkit::read_ok(kRequired, read_step);
  ASSERT_TRUE(step.ok());
  EXPECT_FALSE(step->detail || step->description || step->rename || step->bubble || step->element);
  EXPECT_FALSE(step->clickX || step->clickY || step->targetRect || step->zoomRegion || step->zoom);
  EXPECT_FALSE(step->app || step->outcome);
  EXPECT_FALSE(step->redacted);
  EXPECT_TRUE(step->redactions.empty() && step->notes.empty() && step->after.empty() && step->annotations.empty());
  EXPECT_EQ(step->click, (Point{100.5, 200.0}));
  EXPECT_EQ(step->frame.inset, (Offset{0, 0}));

  const json::Value stored = write_step_json(*step);
  EXPECT_EQ(stored.size(), 25u);
  for (const char* key : {"detail", "description", "rename", "bubble", "element", "clickX", "clickY", "targetRect",
                          "zoomRegion", "zoom", "app", "outcome"}) {
    EXPECT_TRUE(stored.at(key).is_null()) << key;
  }
  EXPECT_EQ(stored.at("redacted"), false);
  EXPECT_EQ(stored.at("redactions"), json::Value::array());
  EXPECT_FALSE(stored.contains("notes") || stored.contains("after") || stored.contains("annotations"));
}

TEST(RecordsStep, StoredFormMatchesItsGoldenText) {
  const std::string text = json::stored_text(write_step_json(full_step()));
  EXPECT_EQ(text, golden("step.stored.json"));
  // `click` sorts before `clickX`, and every key of every object is in byte order.
  EXPECT_LT(text.find("\"click\""), text.find("\"clickX\""));
  auto back = json::parse_tree(text);
  ASSERT_TRUE(back.ok()) << back.error();
  auto step = read_step_json(*back);
  ASSERT_TRUE(step.ok()) << step.error();
  EXPECT_EQ(*step, full_step());
  // Text and tree read the same step.
  auto from_text = json::read_text(text, read_step);
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_EQ(*from_text, full_step());
}

TEST(RecordsStep, ArrayFormEndsOnlyWhereFieldsMayBeLeftOff) {
  auto step = json::read_text(array_of(21), read_step);
  ASSERT_TRUE(step.ok()) << step.error();
  EXPECT_FALSE(step->redacted);
  EXPECT_FALSE(step->app || step->outcome);
  EXPECT_EQ(*step, *json::read_text(kRequired, read_step));

  auto read_array = [](std::size_t count) { return json::read_tree(*json::parse_tree(array_of(count)), read_step); };
  EXPECT_EQ(read_array(7).error(), "invalid length 8, expected struct Step with 29 elements");
  EXPECT_EQ(read_array(13).error(), "invalid length 18, expected struct Step with 29 elements");
  EXPECT_EQ(read_array(20).error(), "invalid length 20, expected struct Step with 29 elements");
  EXPECT_EQ(read_array(30).error(), "invalid length 30, expected fewer elements in array");
  EXPECT_TRUE(read_array(28).ok());
  auto unread = read_array(29);
  ASSERT_TRUE(unread.ok()) << unread.error();
  EXPECT_TRUE(unread->textUnread);
  EXPECT_FALSE(read_array(28)->textUnread);
}

TEST(RecordsStep, KeysBesideTheRecordAreIgnored) {
  auto plain = json::read_text(kRequired, read_step);
  auto marked = json::read_text(with(R"("uid":"0123","repair":{"role":"AXButton","seen":[1,2]})"), read_step);
  ASSERT_TRUE(marked.ok()) << marked.error();
  EXPECT_EQ(*marked, *plain);
  EXPECT_FALSE(write_step_json(*marked).contains("uid"));
}

TEST(RecordsStep, NotesWrittenOnlyWhenThere) {
  auto empty = json::read_text(with(R"("notes":[])"), read_step);
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(write_step_json(*empty).contains("notes"));
  auto one = json::read_text(with(R"("notes":[{"kind":"tip","text":"a"}])"), read_step);
  ASSERT_TRUE(one.ok());
  const json::Value stored = write_step_json(*one);
  EXPECT_TRUE(stored.contains("notes"));
  EXPECT_FALSE(stored.contains("after") || stored.contains("annotations"));
}

// A step blurred whole because its text could not be read says so; the
// key is written only then, and a manifest from before it reads as read.
TEST(RecordsStep, TextUnreadWrittenOnlyWhenSetAndReadBack) {
  auto plain = json::read_text(kRequired, read_step);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->textUnread);
  EXPECT_FALSE(write_step_json(*plain).contains("textUnread"));
  Step unread = *plain;
  unread.textUnread = true;
  const json::Value stored = write_step_json(unread);
  EXPECT_EQ(stored["textUnread"], true);
  auto back = read_step_json(stored);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, unread);
}

class RecordsStepRead : public ::testing::TestWithParam<ReadCase> {};
TEST_P(RecordsStepRead, GivesTheMessageOfItsSource) { check_read_case(GetParam()); }

constexpr auto kStep = outcome<read_step>;

INSTANTIATE_TEST_SUITE_P(
    Records, RecordsStepRead,
    ::testing::Values(
        ReadCase{"zoom null is absent", kStep, with(R"("zoom":null)"), "ok", "ok"},
        ReadCase{"clickX null is absent", kStep, with(R"("clickX":null)"), "ok", "ok"},
        ReadCase{"element null is absent", kStep, with(R"("element":null)"), "ok", "ok"},
        ReadCase{"redacted null", kStep, with(R"("redacted":null)"), "invalid type: null, expected a boolean",
                 "invalid type: null, expected a boolean at line 1 column 16"},
        ReadCase{"redactions null", kStep, with(R"("redactions":null)"), "invalid type: null, expected a sequence",
                 "invalid type: null, expected a sequence at line 1 column 18"},
        ReadCase{"annotations null", kStep, with(R"("annotations":null)"), "invalid type: null, expected a sequence",
                 "invalid type: null, expected a sequence at line 1 column 19"},
        ReadCase{"outcome message", kStep, with(R"("outcome":"message")"),
                 "unknown variant `message`, expected one of `dialog`, `window`, `menu`",
                 "unknown variant `message`, expected one of `dialog`, `window`, `menu` at line 1 column 20"},
        ReadCase{"outcome null", kStep, with(R"("outcome":null)"), "ok", "ok"},
        ReadCase{"a key given twice: the tree keeps the later, the text refuses", kStep, with(R"("index":1)"), "ok",
                 "duplicate field `index` at line 1 column 19"},
        ReadCase{"display missing", kStep, R"({"index":0,"seq":7,"capturedAt":1,"action":"key",)"
                 R"("kind":["left",1,[false,false,false,false]],"title":"","click":[0,0],"marker":[0,0],)"
                 R"("frame":["a",1,1,1],"accessibilityGranted":false})",
                 "missing field `display`", "missing field `display` at line 1 column 182"},
        ReadCase{"several missing: the first in declared order", kStep, R"({"title":"","accessibilityGranted":true})",
                 "missing field `index`", "missing field `index` at line 1 column 40"},
        ReadCase{"negative seq", kStep, R"({"seq":-1})", "invalid value: integer `-1`, expected u64",
                 "invalid value: integer `-1`, expected u64 at line 1 column 9"},
        ReadCase{"a text for a step", kStep, R"("step")", "invalid type: string \"step\", expected struct Step",
                 "invalid type: string \"step\", expected struct Step at line 1 column 6"}),
    testkit::named_by_what);

TEST(RecordsStep, MakeStepFiniteZeroesEveryNonFiniteNumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Step step = full_step();
  step.click = Point{nan, 5};
  step.marker = Pixel{-inf, 6};
  step.clickX = inf;
  step.clickY = 3;
  step.targetRect = PercentBox{nan, 1, 2, 3};
  step.zoomRegion = PercentBox{1, 2, inf, 4};
  step.frame.scale = nan;
  step.element->bounds = Bounds{1, 2, inf, 4};
  make_step_finite(step);
  EXPECT_EQ(step.click, (Point{0, 5}));
  EXPECT_EQ(step.marker, (Pixel{0, 6}));
  EXPECT_EQ(step.clickX, 0.0);
  EXPECT_EQ(step.clickY, 3.0);
  EXPECT_EQ(step.targetRect, (PercentBox{0, 1, 2, 3}));
  EXPECT_EQ(step.zoomRegion, (PercentBox{1, 2, 0, 4}));
  EXPECT_EQ(step.frame.scale, 0.0);
  EXPECT_EQ(step.element->bounds, (Bounds{1, 2, 0, 4}));
  // With every number finite the stored step reads back whole.
  auto back = read_step_json(write_step_json(step));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, step);

  // Left as it is, a non-finite click is written as null and does not read back.
  Step raw = full_step();
  raw.click.x = nan;
  auto written = json::parse_tree(json::stored_text(write_step_json(raw)));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(read_step_json(*written).error(), "invalid type: null, expected f64");
}

}  // namespace step_test
}  // namespace recorder::records
