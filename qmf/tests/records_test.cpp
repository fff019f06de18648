#include <gtest/gtest.h>

#include "json/parse.hpp"
#include "json/read.hpp"
#include "qmf/records.hpp"
#include "support/fixtures.hpp"

namespace records_test {

template <auto Reader>
std::string read_outcome(const std::string& text) {
  auto value = json::read_text(text, Reader);
  return value ? "ok" : value.error();
}

const std::string kStepBody =
    R"("stepType":"STANDARD","title":"Go","bodyRichtext":null,"links":[],"estimatedMinutes":null,)"
    R"("metadata":null,"decisionOptions":[],"media":null)";

std::string step_with(const std::string& members) { return "{\"position\":0," + members + "}"; }

TEST(QmfRecords, GuideAndStepReading) {
  const std::string guide_head = R"({"id":"x","title":"t","kind":"any text","visibility":"v","tags":[],"steps":[]})";
  struct Row {
    const char* what;
    std::string text;
    bool ok;
    std::string (*read)(const std::string&);
  };
  auto step = read_outcome<qmf::read_qmf_step>;
  auto guide = read_outcome<qmf::read_qmf_guide>;
  auto link = read_outcome<qmf::read_qmf_link>;
  auto option = read_outcome<qmf::read_qmf_decision_option>;
  const Row rows[] = {
      {"a sound step", step_with(kStepBody), true, step},
      {"optional members left out", R"({"position":0,"stepType":"S","title":"","links":[],"decisionOptions":[]})", true,
       step},
      {"no links", R"({"position":0,"stepType":"S","title":"","decisionOptions":[]})", false, step},
      {"no decision options", R"({"position":0,"stepType":"S","title":"","links":[]})", false, step},
      {"minutes 0", step_with(R"("stepType":"S","title":"","links":[],"decisionOptions":[],"estimatedMinutes":0)"),
       true, step},
      {"minutes 4294967295",
       step_with(R"("stepType":"S","title":"","links":[],"decisionOptions":[],"estimatedMinutes":4294967295)"), true,
       step},
      {"minutes 4294967296",
       step_with(R"("stepType":"S","title":"","links":[],"decisionOptions":[],"estimatedMinutes":4294967296)"), false,
       step},
      {"minutes 3.0", step_with(R"("stepType":"S","title":"","links":[],"decisionOptions":[],"estimatedMinutes":3.0)"),
       false, step},
      {"minutes -1", step_with(R"("stepType":"S","title":"","links":[],"decisionOptions":[],"estimatedMinutes":-1)"),
       false, step},
      {"minutes \"3\"",
       step_with(R"("stepType":"S","title":"","links":[],"decisionOptions":[],"estimatedMinutes":"3")"), false, step},
      {"position -0", R"({"position":-0,"stepType":"S","title":"","links":[],"decisionOptions":[]})", false, step},
      {"position 1e2", R"({"position":1e2,"stepType":"S","title":"","links":[],"decisionOptions":[]})", false, step},
      {"a key in another case", step_with(kStepBody + R"(,"Title":"x")"), false, step},
      {"an extra member", step_with(kStepBody + R"(,"extra":null)"), false, step},
      {"a member twice, both null", step_with(kStepBody + R"(,"media":null)"), false, step},
      {"the nine values as an array", R"([0,"STANDARD","Go",null,[],null,null,[],null])", true, step},
      {"eight values", R"([0,"STANDARD","Go",null,[],null,null,[]])", false, step},
      {"ten values", R"([0,"STANDARD","Go",null,[],null,null,[],null,1])", false, step},
      {"a trailing comma in the array", R"([0,"STANDARD","Go",null,[],null,null,[],null,])", false, step},
      {"null for a step", "null", false, step},
      {"bodyRichtext of any kind", step_with(R"("stepType":"S","title":"","links":[],"decisionOptions":[],)"
                                             R"("bodyRichtext":[1,"two",{"b":1,"a":2}])"),
       true, step},
      {"metadata as an array",
       step_with(R"("stepType":"S","title":"","links":[],"decisionOptions":[],"metadata":[])"), false, step},
      {"metadata as a string",
       step_with(R"("stepType":"S","title":"","links":[],"decisionOptions":[],"metadata":"m")"), false, step},
      {"media null", step_with(R"("stepType":"S","title":"","links":[],"decisionOptions":[],"media":null)"), true,
       step},
      {"a raw control character", step_with(R"("stepType":"S","title":"a)" "\x01" R"(","links":[],"decisionOptions":[])"),
       false, step},
      {"bytes that are not UTF-8",
       step_with(R"("stepType":"S","title":"\xff","links":[],"decisionOptions":[])"), false, step},
      {"an unpaired surrogate", step_with(R"("stepType":"S","title":"\ud800","links":[],"decisionOptions":[])"), false,
       step},
      {"a number past a double",
       step_with(R"("stepType":"S","title":"","links":[],"decisionOptions":[],"metadata":{"n":1e400})"), false, step},
      {"a guide of any kind", guide_head, true, guide},
      {"tags null", R"({"id":"x","title":"t","kind":"k","visibility":"v","tags":null,"steps":[]})", false, guide},
      {"a null tag", R"({"id":"x","title":"t","kind":"k","visibility":"v","tags":[null],"steps":[]})", false, guide},
      {"no tags", R"({"id":"x","title":"t","kind":"k","visibility":"v","steps":[]})", false, guide},
      {"description null then given again",
       R"({"id":"x","title":"t","description":null,"kind":"k","visibility":"v","tags":[],"steps":[],"description":"d"})",
       false, guide},
      {"steps first", R"({"steps":[],"id":"x","title":"t","kind":"k","visibility":"v","tags":[]})", true, guide},
      {"a link as two elements", R"(["Docs","https://x"])", true, link},
      {"a link as one element", R"(["Docs"])", false, link},
      {"a link as three elements", R"(["Docs","https://x","y"])", false, link},
      {"an option as three elements", R"(["Yes",null,1])", true, option},
      {"an option as two elements", R"(["Yes",1])", false, option},
      {"an option with no target", R"({"label":"Yes","position":1})", true, option},
      {"an option position null", R"({"label":"Yes","position":null})", false, option},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string got = row.read(row.text);
    if (row.ok) {
      EXPECT_EQ(got, "ok");
    } else {
      EXPECT_NE(got, "ok");
    }
  }
  // Closed records refuse an unknown key by name, before its value.
  EXPECT_EQ(read_outcome<qmf::read_qmf_link>(R"({"label":"a","href":)"),
            "unknown field `href`, expected `label` or `url` at line 1 column 20");
}

TEST(QmfRecords, AnnotationReading) {
  struct Row {
    std::string text;
    bool ok;
    // A parsed object keeps one value per key, so this row only meets text.
    bool key_twice = false;
  };
  const Row rows[] = {
      {R"({"type":"callout","id":"a","number":3,"x":12,"y":1.5,"label":""})", true},
      {R"({"id":"a","number":3,"x":12,"y":1.5,"label":"","type":"callout"})", true},
      {R"({"id":"a","number":3,"x":12,"y":1.5,"label":""})", false},
      {R"({"type":"callout","type":"callout","id":"a","number":3,"x":1,"y":1,"label":""})", false, true},
      {R"({"type":"Callout","id":"a","number":3,"x":1,"y":1,"label":""})", false},
      {R"({"type":1,"id":"a","number":3,"x":1,"y":1,"label":""})", false},
      {R"({"type":"rectangle","id":"r","x":1,"y":1,"width":2,"height":2,"label":""})", true},
      {R"({"type":"rectangle","id":"r","x":1,"y":1,"width":2,"height":2,"label":"","variant":null})", true},
      {R"({"type":"rectangle","id":"r","x":1,"y":1,"width":2,"height":2,"label":"","variant":"outline"})", true},
      {R"({"type":"rectangle","id":"r","x":1,"y":1,"width":2,"height":2,"label":"","variant":"blur"})", false},
      {R"({"type":"rectangle","id":"r","x":1,"y":1,"width":2,"height":2,"label":"","variant":{"outline":null}})", true},
      {R"({"type":"rectangle","id":"r","x":1,"y":1,"width":2,"height":2,"label":"","variant":{"outline":{}}})", true},
      {R"({"type":"rectangle","id":"r","x":1,"y":1,"width":2,"height":2,"label":"","variant":{"outline":1}})", false},
      {R"({"type":"rectangle","id":"r","x":1,"y":1,"width":2,"height":2,"label":"","variant":{"blur":null}})", false},
      {R"({"type":"rectangle","id":"r","x":1,"y":1,"width":2,"height":2,"label":"","variant":{}})", false},
      {R"({"type":"rectangle","id":"r","x":1,"y":1,"width":2,"height":2,"label":"","variant":3})", false},
      {R"({"type":"callout","id":"a","number":3,"x":1,"y":1,"label":"","width":2})", false},
      {R"({"type":"arrow","id":"a","x":1,"y":1,"x2":1,"y2":1,"label":""})", false},
      {R"({"type":"callout","id":"a","number":3.0,"x":1,"y":1,"label":""})", false},
      {R"({"type":"callout","id":"a","number":-1,"x":1,"y":1,"label":""})", false},
      {R"({"type":"callout","id":"a","number":4294967296,"x":1,"y":1,"label":""})", false},
      {R"({"type":"callout","id":"a","number":3,"x":"12","y":1,"label":""})", false},
      {R"({"type":"callout","id":"a","number":3,"x":1,"y":1})", false},
      {R"({"type":"callout","id":"a","number":3,"x":1,"y":1,"label":null})", false},
      {R"(["callout","a",3,1,1,""])", true},
      {R"(["callout","a",3,1,1])", false},
      {R"(["callout","a",3,1,1,"",""])", false},
      {R"(["rectangle","r",1,1,2,2,""])", true},
      {R"(["rectangle","r",1,1,2,2,"","outline"])", true},
      {R"([])", false},
      {R"("callout")", false},
      {"3", false},
      {"true", false},
      {"null", false},
  };
  for (const auto& [text, ok, key_twice] : rows) {
    EXPECT_EQ(read_outcome<qmf::read_qmf_annotation>(text) == "ok", ok) << text;
    if (key_twice) continue;
    auto parsed = json::parse_tree(text);
    ASSERT_TRUE(parsed.ok()) << text;
    auto from_value = qmf::read_annotation_value(std::move(*parsed));
    EXPECT_EQ(from_value.ok(), ok) << text;
    if (!from_value) {
      EXPECT_EQ(from_value.error().find(" at line "), std::string::npos) << from_value.error();
    }
  }
  // The tag alone, from a parsed value.
  EXPECT_EQ(*qmf::read_annotation_tag(json::Value("arrow")), qmf::AnnotationTag::arrow);
  EXPECT_FALSE(qmf::read_annotation_tag(json::Value("Arrow")).ok());
  EXPECT_FALSE(qmf::read_annotation_tag(json::Value(1)).ok());
  // The first missing field in declared order; a foreign member first wins.
  EXPECT_EQ(read_outcome<qmf::read_qmf_annotation>(R"({"type":"callout","number":3,"x":1,"y":1})"),
            "missing field `id` at line 1 column 41");
  EXPECT_NE(read_outcome<qmf::read_qmf_annotation>(R"({"type":"callout","foo":1,"number":3})").find("unknown field `foo`"),
            std::string::npos);
  auto a = json::read_text(R"({"x":12,"label":"","id":"a","y":1,"number":3,"type":"callout"})", qmf::read_qmf_annotation);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(std::get<qmf::Callout>(*a), (qmf::Callout{"a", 3, 12.0, 1.0, ""}));
}

TEST(QmfRecords, WrittenForms) {
  qmf::GuideDoc doc = qmftest::base_doc(qmftest::guide_id(1), 1, true);
  qmf::Step& step = doc.guide.steps[0];
  step.title = "Quote \" slash \\ tab \t bell \x07 del \x7F \xC3\xA9 /";
  step.metadata = json::Value::parse(R"({"b":1,"a":-2,"c":0.5,"a":18446744073709551615})");
  step.decisionOptions = {{"Yes", std::nullopt, 1}};
  step.media->annotations = {qmf::Rectangle{"r", 12, 0.5, 1e21, 3, "", std::nullopt},
                             qmf::Rectangle{"o", std::nan(""), 1, 1, 1, "", qmf::RectangleVariant::outline}};
  const std::string text = qmf::write_guide_doc(doc);
  const std::string expected_step =
      R"({"position":0,"stepType":"STANDARD","title":"Quote \" slash \\ tab \t bell \u0007 del )"
      "\x7F \xC3\xA9 /"
      R"(","bodyRichtext":null,"links":[],"estimatedMinutes":null,"metadata":{"a":18446744073709551615,"b":1,"c":0.5},)"
      R"("decisionOptions":[{"label":"Yes","targetStepPosition":null,"position":1}],)"
      R"("media":{"file":"media/)" + std::string(64, 'a') +
      R"(.webp","mimeType":"image/webp","width":4,"height":3,"annotations":[)"
      R"({"type":"rectangle","id":"r","x":12.0,"y":0.5,"width":1.0e+21,"height":3.0,"label":""},)"
      R"({"type":"rectangle","id":"o","x":null,"y":1.0,"width":1.0,"height":1.0,"label":"","variant":"outline"}]}})";
  const std::string expected = R"({"schemaVersion":3,"exportedAt":"2025-03-07T14:05:09.042Z","guide":{"id":")" +
                               qmftest::guide_id(1) +
                               R"(","title":"Send an invoice","description":null,"outcome":null,"kind":"STANDARD",)"
                               R"("visibility":"private","tags":["billing"],"estimatedMinutes":null,"metadata":null,)"
                               R"("steps":[)" + expected_step + "]}}";
  EXPECT_EQ(text, expected);

  // What is written reads back (the NaN aside, which is written as null).
  step.media->annotations.pop_back();
  auto back = qmf::read_guide_doc(qmf::write_guide_doc(doc));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, doc);
  EXPECT_TRUE(qmf::read_guide_doc(qmf::write_guide_doc(doc) + "\n").ok());
  EXPECT_FALSE(qmf::read_guide_doc(qmf::write_guide_doc(doc) + "x").ok());
}

TEST(QmfRecords, EnvelopeAndProbe) {
  qmf::Envelope e;
  e.format = "quellmark.qmf";
  e.formatVersion = 1;
  e.createdAt = "2025-03-07T14:05:09.042Z";
  e.createdBy = qmftest::creator();
  e.guides = {qmftest::guide_id(1)};
  e.files["media/b"] = {"bb", 2};
  e.files["covers/a"] = {"aa", 1};
  const std::string text = qmf::write_qmf_envelope(e);
  EXPECT_EQ(text,
            R"({"format":"quellmark.qmf","formatVersion":1,"createdAt":"2025-03-07T14:05:09.042Z",)"
            R"("createdBy":{"app":"Quellmark Vorsel","version":"1.5.1","system":"linux"},"guides":[")" +
                qmftest::guide_id(1) + R"("],"files":{"covers/a":{"sha256":"aa","bytes":1},"media/b":{"sha256":"bb","bytes":2}}})");
  auto back = qmf::read_qmf_envelope(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, e);

  // A name given twice keeps its later value; one key more fails the record
  // while the probe still reads the versions.
  auto twice = qmf::read_qmf_envelope(
      R"({"format":"f","formatVersion":1,"createdAt":"c","createdBy":{"app":"a","version":"v","system":"s"},)"
      R"("guides":[],"files":{"n":{"sha256":"1","bytes":1},"n":{"sha256":"2","bytes":2}}})");
  ASSERT_TRUE(twice.ok()) << twice.error();
  EXPECT_EQ(twice->files.at("n").sha256, "2");
  const std::string newer = R"({"format":"f","formatVersion":5000000000,"later":{"x":[1]}})";
  EXPECT_FALSE(qmf::read_qmf_envelope(newer).ok());
  auto probe = qmf::read_qmf_versioned(newer);
  ASSERT_TRUE(probe.ok()) << probe.error();
  EXPECT_EQ(probe->formatVersion, 5000000000u);
  EXPECT_FALSE(probe->schemaVersion.has_value());
  EXPECT_FALSE(qmf::read_qmf_versioned(R"({"formatVersion":1.0})").ok());
  EXPECT_FALSE(qmf::read_qmf_versioned(R"({"formatVersion":1,"formatVersion":1})").ok());
  EXPECT_TRUE(qmf::read_qmf_versioned(R"({"formatVersion":null})").ok());
  EXPECT_TRUE(qmf::read_qmf_versioned(R"(["quellmark.qmf",1,null])").ok());
}

TEST(QmfRecords, NestingBudgetIsTheWholeDocument) {
  // The document, the guide, the steps array and a step take four levels.
  auto doc_nested = [](int body_levels) {
    std::string body = std::string(static_cast<std::size_t>(body_levels), '[') +
                       std::string(static_cast<std::size_t>(body_levels), ']');
    return R"({"schemaVersion":3,"exportedAt":"e","guide":{"id":"x","title":"t","kind":"k","visibility":"v","tags":[],)"
           R"("steps":[{"position":0,"stepType":"S","title":"","links":[],"decisionOptions":[],"bodyRichtext":)" +
           body + "}]}}";
  };
  EXPECT_TRUE(qmf::read_guide_doc(doc_nested(123)).ok());
  EXPECT_FALSE(qmf::read_guide_doc(doc_nested(124)).ok());
  // Skipped and buffered values count too: an annotation member, and a key
  // the probe does not know.
  const std::string deep(130, '['), shut(130, ']');
  EXPECT_FALSE(qmf::read_qmf_versioned("{\"other\":" + deep + shut + "}").ok());
  EXPECT_FALSE(json::read_text(R"({"type":"callout","id":)" + deep + shut + "}", qmf::read_qmf_annotation).ok());
  // Hostile depth far past the budget ends without reaching the stack's end.
  const std::string hostile(1'000'000, '[');
  EXPECT_FALSE(qmf::read_guide_doc(hostile).ok());
  EXPECT_FALSE(qmf::read_qmf_versioned("{\"x\":" + hostile).ok());
}

}  // namespace records_test
