#include <gtest/gtest.h>

#include <functional>

#include "qmf/checks.hpp"
#include "qmf/names.hpp"
#include "support/fixtures.hpp"

using qmf::GuideFault;
using qmf::GuideFaultKind;
using qmf::StepFault;

namespace checks_test {

using Edit = std::function<void(qmf::GuideDoc&)>;

std::string chars(std::size_t n, const char* one = "a") {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += one;
  return text;
}

json::Value rich(std::vector<std::string> texts) {
  json::Value paragraphs = json::Value::array();
  for (const auto& t : texts) {
    paragraphs.push_back({{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", t}}}}});
  }
  return {{"type", "doc"}, {"content", paragraphs}};
}

// An object whose compact text is exactly `bytes` long: {"k":"…"}.
json::Value metadata_of(std::size_t bytes) { return {{"k", std::string(bytes - 8, 'x')}}; }

qmf::Step& step(qmf::GuideDoc& d, std::size_t k = 0) { return d.guide.steps[k]; }
qmf::Media& media(qmf::GuideDoc& d) { return *d.guide.steps[0].media; }

std::optional<GuideFault> fault(GuideFaultKind kind) { return GuideFault::of(kind); }
std::optional<GuideFault> at(StepFault f, std::uint64_t k = 0) { return GuideFault::step_refused(f, k); }

TEST(QmfChecks, OneEditOfASoundDocument) {
  struct Row {
    const char* what;
    Edit edit;
    std::optional<GuideFault> outcome;
  };
  const Row rows[] = {
      {"sound", [](auto&) {}, std::nullopt},
      {"no steps", [](auto& d) { d.guide.steps.clear(); }, std::nullopt},
      {"schema 2", [](auto& d) { d.schemaVersion = 2; }, fault(GuideFaultKind::WrongSchemaVersion)},
      {"schema 4", [](auto& d) { d.schemaVersion = 4; }, fault(GuideFaultKind::WrongSchemaVersion)},
      {"exportedAt", [](auto& d) { d.exportedAt = "yesterday"; }, fault(GuideFaultKind::BadExportedAt)},
      {"id upper case", [](auto& d) { d.guide.id[3] = 'A'; }, fault(GuideFaultKind::BadGuideId)},
      {"id of 31", [](auto& d) { d.guide.id.pop_back(); }, fault(GuideFaultKind::BadGuideId)},
      {"id of 33", [](auto& d) { d.guide.id += "0"; }, fault(GuideFaultKind::BadGuideId)},
      {"title of 200 in 600 bytes", [](auto& d) { d.guide.title = chars(200, "\xE2\x82\xAC"); }, std::nullopt},
      {"title with a line feed", [](auto& d) { d.guide.title = "a\nb"; }, std::nullopt},
      {"title of 201", [](auto& d) { d.guide.title = chars(201); }, fault(GuideFaultKind::BadGuideTitle)},
      {"empty title", [](auto& d) { d.guide.title = ""; }, fault(GuideFaultKind::BadGuideTitle)},
      {"empty description", [](auto& d) { d.guide.description = ""; }, std::nullopt},
      {"description of 2001", [](auto& d) { d.guide.description = chars(2001); },
       fault(GuideFaultKind::GuideDescriptionTooLong)},
      {"outcome of 2001", [](auto& d) { d.guide.outcome = chars(2001); }, fault(GuideFaultKind::GuideOutcomeTooLong)},
      {"kind in lower case", [](auto& d) { d.guide.kind = "standard"; }, fault(GuideFaultKind::UnknownGuideKind)},
      {"visibility capitalised", [](auto& d) { d.guide.visibility = "Private"; },
       fault(GuideFaultKind::UnknownVisibility)},
      {"guide minutes 0", [](auto& d) { d.guide.estimatedMinutes = 0; }, fault(GuideFaultKind::ZeroGuideMinutes)},
      {"guide minutes 1", [](auto& d) { d.guide.estimatedMinutes = 1; }, std::nullopt},
      {"guide metadata at the cap", [](auto& d) { d.guide.metadata = metadata_of(16384); }, std::nullopt},
      {"guide metadata one over", [](auto& d) { d.guide.metadata = metadata_of(16385); },
       fault(GuideFaultKind::GuideMetadataTooLarge)},
      {"empty guide metadata", [](auto& d) { d.guide.metadata = json::Value::object(); }, std::nullopt},
      {"500 steps", [](auto& d) { d = qmftest::base_doc(d.guide.id, 500, false); }, std::nullopt},
      {"501 sound steps", [](auto& d) { d = qmftest::base_doc(d.guide.id, 501, false); },
       fault(GuideFaultKind::TooManySteps)},
      {"501 steps, one of them broken",
       [](auto& d) {
         d = qmftest::base_doc(d.guide.id, 501, false);
         step(d).position = 9;
       },
       fault(GuideFaultKind::TooManySteps)},
      {"steps from 1", [](auto& d) { for (auto& s : d.guide.steps) ++s.position; }, at(StepFault::PositionNotIndex)},
      {"lower failing index wins",
       [](auto& d) {
         d = qmftest::base_doc(d.guide.id, 8, false);
         step(d, 3).title = "";
         step(d, 7).stepType = "NOTE";
       },
       at(StepFault::BadStepTitle, 3)},
      {"step type", [](auto& d) { step(d).stepType = "tip"; }, at(StepFault::UnknownStepType)},
      {"step title of 121", [](auto& d) { step(d).title = chars(121); }, at(StepFault::BadStepTitle)},
      {"empty doc", [](auto& d) { step(d).bodyRichtext = json::Value{{"type", "doc"}, {"content", json::Value::array()}}; },
       std::nullopt},
      {"doc without content", [](auto& d) { step(d).bodyRichtext = json::Value{{"type", "doc"}}; },
       at(StepFault::NotARichTextDoc)},
      {"doc whose content is an object",
       [](auto& d) { step(d).bodyRichtext = json::Value{{"type", "doc"}, {"content", json::Value::object()}}; },
       at(StepFault::NotARichTextDoc)},
      {"body as a string", [](auto& d) { step(d).bodyRichtext = json::Value("hello"); }, at(StepFault::NotARichTextDoc)},
      {"Doc capitalised",
       [](auto& d) { step(d).bodyRichtext = json::Value{{"type", "Doc"}, {"content", json::Value::array()}}; },
       at(StepFault::NotARichTextDoc)},
      {"2000 over paragraphs", [](auto& d) { step(d).bodyRichtext = rich({chars(1000), chars(999), "a"}); },
       std::nullopt},
      {"2001 over paragraphs", [](auto& d) { step(d).bodyRichtext = rich({chars(1000), chars(1000), "a"}); },
       at(StepFault::StepDescriptionTooLong)},
      {"url that is a prefix", [](auto& d) { step(d).links = {{"Docs", "https://"}}; }, at(StepFault::BadLink)},
      {"url one past a prefix", [](auto& d) { step(d).links = {{"Docs", "http://x"}}; }, std::nullopt},
      {"prefix in upper case", [](auto& d) { step(d).links = {{"Docs", "HTTPS://x"}}; }, at(StepFault::BadLink)},
      {"mailto link", [](auto& d) { step(d).links = {{"Mail", "mailto:help@example.com"}}; }, at(StepFault::BadLink)},
      {"empty link label", [](auto& d) { step(d).links = {{"", "https://x"}}; }, at(StepFault::BadLink)},
      {"step minutes 0", [](auto& d) { step(d).estimatedMinutes = 0; }, at(StepFault::ZeroStepMinutes)},
      {"step metadata at the cap", [](auto& d) { step(d).metadata = metadata_of(65536); }, std::nullopt},
      {"step metadata one over", [](auto& d) { step(d).metadata = metadata_of(65537); },
       at(StepFault::StepMetadataTooLarge)},
      {"option position 0", [](auto& d) { step(d).decisionOptions = {{"Yes", std::nullopt, 0}}; },
       at(StepFault::BadDecisionOption)},
      {"option without label", [](auto& d) { step(d).decisionOptions = {{"", std::nullopt, 1}}; },
       at(StepFault::BadDecisionOption)},
      {"target equal to the count", [](auto& d) { step(d).decisionOptions = {{"Yes", 2, 1}}; },
       at(StepFault::TargetOutOfRange)},
      {"target 0", [](auto& d) { step(d).decisionOptions = {{"Yes", 0, 1}}; }, std::nullopt},
      {"media type", [](auto& d) { media(d).mimeType = "image/png"; }, at(StepFault::UnknownMediaType)},
      {"media file upper hex", [](auto& d) { media(d).file = qmf::media_entry_name(std::string(64, 'A')); },
       at(StepFault::NotAFrameName)},
      {"media file a cover", [](auto& d) { media(d).file = "covers/" + d.guide.id + ".webp"; },
       at(StepFault::NotAFrameName)},
      {"5000 × 5000", [](auto& d) { media(d).width = media(d).height = 5000; }, std::nullopt},
      {"5000 × 5001",
       [](auto& d) {
         media(d).width = 5000;
         media(d).height = 5001;
       },
       at(StepFault::BadFrameSize)},
      {"16384 × 1",
       [](auto& d) {
         media(d).width = 16384;
         media(d).height = 1;
       },
       at(StepFault::BadFrameSize)},
      {"width 0", [](auto& d) { media(d).width = 0; }, at(StepFault::BadFrameSize)},
      {"100 annotations",
       [](auto& d) {
         media(d).annotations.clear();
         for (int i = 0; i < 100; ++i) media(d).annotations.push_back(qmf::Callout{std::to_string(i), 1, 1, 1, ""});
       },
       std::nullopt},
      {"101 annotations",
       [](auto& d) {
         for (int i = 0; i < 100; ++i) media(d).annotations.push_back(qmf::Callout{std::to_string(i), 1, 1, 1, ""});
       },
       at(StepFault::TooManyAnnotations)},
      {"repeated id", [](auto& d) { media(d).annotations.push_back(qmf::Arrow{"c1", 0, 0, 1, 1, ""}); },
       at(StepFault::BadAnnotation)},
      {"one id on two steps' pictures",
       [](auto& d) { step(d, 1).media->annotations = step(d, 0).media->annotations; }, std::nullopt},
      {"empty id", [](auto& d) { media(d).annotations = {qmf::Callout{"", 1, 1, 1, ""}}; },
       at(StepFault::BadAnnotation)},
      {"label of 201", [](auto& d) { media(d).annotations = {qmf::Callout{"a", 1, 1, 1, chars(201)}}; },
       at(StepFault::BadAnnotation)},
      {"callout number 0", [](auto& d) { media(d).annotations = {qmf::Callout{"a", 0, 1, 1, ""}}; },
       at(StepFault::BadAnnotation)},
      {"callout at 0 and 100", [](auto& d) { media(d).annotations = {qmf::Callout{"a", 1, 0, 100, ""}}; },
       std::nullopt},
      {"rectangle to the edge",
       [](auto& d) { media(d).annotations = {qmf::Rectangle{"r", 50, 0, 50, 100, "", std::nullopt}}; }, std::nullopt},
      {"rectangle of width 0",
       [](auto& d) { media(d).annotations = {qmf::Rectangle{"r", 10, 10, 0, 10, "", std::nullopt}}; },
       at(StepFault::BadAnnotation)},
      {"rectangle at x 100",
       [](auto& d) { media(d).annotations = {qmf::Rectangle{"r", 100, 10, 0.001, 10, "", std::nullopt}}; },
       at(StepFault::BadAnnotation)},
      {"arrow with NaN",
       [](auto& d) { media(d).annotations = {qmf::Arrow{"a", 0, std::nan(""), 1, 1, ""}}; },
       at(StepFault::BadAnnotation)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    qmf::GuideDoc doc = qmftest::base_doc(qmftest::guide_id(7));
    row.edit(doc);
    EXPECT_EQ(qmf::check_guide_doc(doc), row.outcome);
  }
}

TEST(QmfChecks, RichTextCounting) {
  // Two paragraphs with text nodes of 5 and 6, and of 2 code points.
  json::Value doc = rich({"hello", "world!"});
  doc["content"][1]["content"] = json::Value::array({{{"type", "text"}, {"text", "ab"}}});
  doc["content"][0]["content"].push_back({{"type", "text"}, {"text", "world!"}});
  EXPECT_EQ(qmf::rich_text_chars(doc), 13u);
  // Any depth through "content", also under a text node; a number as text
  // and a "text" member of another node count nothing.
  json::Value deep = {{"type", "doc"},
                      {"content",
                       {{{"type", "text"}, {"text", "\xC3\xA9t\xC3\xA9"}, {"content", {{"type", "text"}, {"text", "xy"}}}},
                        {{"type", "text"}, {"text", 12}},
                        {{"type", "heading"}, {"text", "ignored"}}}}};
  EXPECT_EQ(qmf::rich_text_chars(deep), 5u);
}

TEST(QmfChecks, MetadataIsMeasuredAsItsRewrite) {
  // Spaces and escaped non-ASCII in a file do not count; the rewrite does.
  const json::Value escaped = json::Value::parse("{ \"k\" : \"\\u00e9\" }");
  EXPECT_TRUE(qmf::metadata_within_cap(escaped, 10));  // {"k":"é"} is 10 bytes
  EXPECT_FALSE(qmf::metadata_within_cap(escaped, 9));
  EXPECT_TRUE(qmf::metadata_within_cap(std::nullopt, 0));
  EXPECT_TRUE(qmf::metadata_within_cap(json::Value::object(), 2));
}

TEST(QmfChecks, CreatedBy) {
  const std::pair<qmf::CreatedBy, bool> rows[] = {
      {qmftest::creator(), true},
      {{"Vorsel", "1.0", ""}, false},
      {{"Vorsel", "1.0\t", "linux"}, false},
      {{"Vor\xE2\x80\x8Fsel", "1.0", "linux"}, false},
      {{"Vorsel\xC2\x85", "1.0", "linux"}, false},
      {{chars(80, "\xC3\xA9"), "1.0", "linux"}, true},
      {{chars(81), "1.0", "linux"}, false},
  };
  for (const auto& [by, ok] : rows) EXPECT_EQ(qmf::created_by_within_caps(by), ok) << by.app << "/" << by.version;
}

TEST(QmfChecks, EnvelopeGuideIds) {
  const std::string a = qmftest::guide_id(1);
  const std::string b = qmftest::guide_id(2);
  EXPECT_TRUE(qmf::check_envelope_guide_ids({}));
  EXPECT_TRUE(qmf::check_envelope_guide_ids({a, b}));
  EXPECT_FALSE(qmf::check_envelope_guide_ids({a, b, a}));
  EXPECT_FALSE(qmf::check_envelope_guide_ids({a, b.substr(1)}));
  EXPECT_FALSE(qmf::check_envelope_guide_ids({"A" + a.substr(1)}));
}

}  // namespace checks_test
