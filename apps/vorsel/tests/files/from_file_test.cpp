// A guide file's guide as a library guide: which steps are kept, where
// text steps go, how every metadata key is read, and the environment.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "recorder/session/capture/records/step_metadata.hpp"
#include "testkit/case_name.hpp"
#include "vorsel/files/import.hpp"

namespace from_file_test {

namespace storage = recorder::storage;
namespace records = recorder::records;
using vorsel::files::guide_from_file;

constexpr const char* kRunning = "linux";

qmf::Step media_step(const std::string& title, const std::string& file, json::Value metadata = nullptr) {
  qmf::Step step;
  step.stepType = "STANDARD";
  step.title = title;
  if (!metadata.is_null()) step.metadata = std::move(metadata);
  qmf::Media media;
  media.file = file;
  media.mimeType = "image/webp";
  media.width = 40;
  media.height = 30;
  step.media = media;
  return step;
}

qmf::Step text_step(const std::string& title, json::Value metadata = nullptr) {
  qmf::Step step;
  step.stepType = "STANDARD";
  step.title = title;
  if (!metadata.is_null()) step.metadata = std::move(metadata);
  return step;
}

const qmf::MediaEntries kMedia = {{"media/a.webp", "picture a"}, {"media/b.webp", "picture b"}};

// One recorded step whose metadata is `metadata`.
storage::IncomingStep step_with(json::Value metadata) {
  qmf::Guide guide;
  guide.id = "g";
  guide.steps.push_back(media_step("One", "media/a.webp", std::move(metadata)));
  auto made = guide_from_file(kMedia, guide, kRunning);
  EXPECT_TRUE(made);
  return made ? made->steps.at(0) : storage::IncomingStep{};
}

TEST(GuideFromFile, KeepsStepsWithTheirPicturesAndPlacesTextSteps) {
  qmf::Guide guide;
  guide.id = "20-characters-long-i";
  guide.title = std::string(250, 't');
  guide.steps = {text_step("dropped: before any recorded step"),
                 media_step("First", "media/a.webp"),
                 text_step("after first"),
                 media_step("Missing picture", "media/none.webp"),
                 text_step("joins first too"),
                 media_step("Second", "media/a.webp"),
                 text_step("after second")};
  guide.steps[2].links = {{"Docs", "https://example.com/docs"}, {"Second link", "https://example.com/2"}};
  auto made = guide_from_file(kMedia, guide, kRunning);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->title, guide.title) << "the store clips the title";
  EXPECT_EQ(made->id, "20-characters-long-i");
  ASSERT_EQ(made->steps.size(), 2u);
  EXPECT_EQ(made->steps[0].title, "First");
  EXPECT_EQ(made->steps[0].frame, "picture a");
  EXPECT_EQ(made->steps[1].frame, "picture a") << "an entry named twice is copied twice";
  EXPECT_EQ(made->steps[0].width, 40u);
  EXPECT_EQ(made->steps[0].height, 30u);
  ASSERT_EQ(made->steps[0].after.size(), 2u);
  EXPECT_EQ(made->steps[0].after[0].title, "after first");
  EXPECT_EQ(made->steps[0].after[0].link, (records::Link{"Docs", "https://example.com/docs"}));
  EXPECT_EQ(made->steps[0].after[1].title, "joins first too");
  EXPECT_EQ(made->steps[0].after[1].link, std::nullopt);
  ASSERT_EQ(made->steps[1].after.size(), 1u);
  EXPECT_EQ(made->steps[1].after[0].title, "after second");
}

TEST(GuideFromFile, NoRecordedStepGivesNothing) {
  qmf::Guide guide;
  guide.steps = {text_step("a"), media_step("not in the file", "media/none.webp"), text_step("b")};
  EXPECT_EQ(guide_from_file(kMedia, guide, kRunning), std::nullopt);
  guide.steps.clear();
  EXPECT_EQ(guide_from_file(kMedia, guide, kRunning), std::nullopt);
}

struct StepCase {
  std::string what;
  json::Value metadata;
  std::function<void(const storage::IncomingStep&)> check;
};
void PrintTo(const StepCase& c, std::ostream* out) { *out << c.what; }

class StepMetadata : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepMetadata, ReadsEachKeyByItsType) { GetParam().check(step_with(GetParam().metadata)); }

json::Value box(json::Value x, json::Value y, json::Value w, json::Value h) {
  return json::Value{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

INSTANTIATE_TEST_SUITE_P(
    Table, StepMetadata,
    ::testing::Values(
        StepCase{"no metadata takes every default", nullptr,
                 [](const storage::IncomingStep& s) {
                   EXPECT_EQ(s.action, records::Verb::click);
                   EXPECT_EQ(s.clickX, 50.0);
                   EXPECT_EQ(s.clickY, 50.0);
                   EXPECT_FALSE(s.targetRect || s.zoomRegion || s.appName || s.appKey || s.element || s.outcome ||
                                s.uid || s.repair);
                   EXPECT_FALSE(s.zoom);
                 }},
        StepCase{"action type and key", json::Value{{"action", "type"}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.action, records::Verb::type); }},
        StepCase{"action key", json::Value{{"action", "key"}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.action, records::Verb::key); }},
        StepCase{"action of another case or type is a click", json::Value{{"action", "Type"}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.action, records::Verb::click); }},
        StepCase{"click as unsigned negative and float", json::Value{{"clickX", 30}, {"clickY", -2.5}},
                 [](const storage::IncomingStep& s) {
                   EXPECT_EQ(s.clickX, 30.0);
                   EXPECT_EQ(s.clickY, -2.5);
                 }},
        StepCase{"click given as a string is absent", json::Value{{"clickX", "30"}, {"clickY", true}},
                 [](const storage::IncomingStep& s) {
                   EXPECT_EQ(s.clickX, 50.0);
                   EXPECT_EQ(s.clickY, 50.0);
                 }},
        StepCase{"boxes need all four numbers",
                 json::Value{{"targetRect", json::Value{{"x", 1}, {"y", 2}, {"width", 3}}},
                             {"zoomRegion", box(1, 2.5, 30, 40)}},
                 [](const storage::IncomingStep& s) {
                   EXPECT_EQ(s.targetRect, std::nullopt);
                   EXPECT_EQ(s.zoomRegion, (records::PercentBox{1, 2.5, 30, 40}));
                 }},
        StepCase{"a box side given as a string is none", json::Value{{"targetRect", box(1, 2, "3", 4)}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.targetRect, std::nullopt); }},
        StepCase{"zoom only as a boolean", json::Value{{"zoom", "true"}},
                 [](const storage::IncomingStep& s) { EXPECT_FALSE(s.zoom); }},
        StepCase{"an empty app name is kept", json::Value{{"app", {{"name", ""}, {"key", "a.desktop"}}}},
                 [](const storage::IncomingStep& s) {
                   EXPECT_EQ(s.appName, "");
                   EXPECT_EQ(s.appKey, "a.desktop");
                 }},
        StepCase{"a label without a role gives no element", json::Value{{"targetLabel", "Save"}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.element, std::nullopt); }},
        StepCase{"the element from its keys and its context",
                 json::Value{{"targetRole", "button"},
                             {"targetLabel", "Save"},
                             {"targetIdentifier", "save-button"},
                             {"targetState", "on"},
                             {"context",
                              {{"surface", {{"kind", "dialog"}}},
                               {"section", "Toolbar"},
                               {"siblings", json::Value::array({"Open", 3, "Close"})},
                               {"near", "File"}}}},
                 [](const storage::IncomingStep& s) {
                   ASSERT_TRUE(s.element);
                   EXPECT_EQ(*s.element, (storage::IncomingElement{"button", "Save", "save-button", true, "dialog",
                                                                   "Toolbar", {"Open", "Close"}, "File"}));
                 }},
        StepCase{"state off and context keys outside context are not read",
                 json::Value{{"targetRole", "check box"}, {"targetState", "off"}, {"section", "Top"}, {"near", "x"}},
                 [](const storage::IncomingStep& s) {
                   ASSERT_TRUE(s.element);
                   EXPECT_EQ(s.element->switched, false);
                   EXPECT_EQ(s.element->section, std::nullopt);
                   EXPECT_EQ(s.element->near, std::nullopt);
                 }},
        StepCase{"state ON gives no switched", json::Value{{"targetRole", "button"}, {"targetState", "ON"}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.element->switched, std::nullopt); }},
        StepCase{"outcome as written with its kind", json::Value{{"outcome", {{"kind", "menu"}}}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.outcome, records::Outcome::menu); }},
        StepCase{"outcome as a bare name", json::Value{{"outcome", "dialog"}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.outcome, records::Outcome::dialog); }},
        StepCase{"outcome popup is none", json::Value{{"outcome", "popup"}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.outcome, std::nullopt); }},
        StepCase{"a uid of 64 bytes is kept", json::Value{{"stepUid", std::string(64, 'u')}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.uid, std::string(64, 'u')); }},
        StepCase{"a uid of 65 bytes is not", json::Value{{"stepUid", std::string(65, 'u')}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.uid, std::nullopt); }},
        StepCase{"an empty uid is not", json::Value{{"stepUid", ""}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.uid, std::nullopt); }},
        StepCase{"repair is copied whole", json::Value{{"repair", {{"role", "button"}, {"path", {1, 2}}}}},
                 [](const storage::IncomingStep& s) {
                   EXPECT_EQ(s.repair, (json::Value{{"role", "button"}, {"path", {1, 2}}}));
                 }},
        StepCase{"a repair that is not an object is none", json::Value{{"repair", "button"}},
                 [](const storage::IncomingStep& s) { EXPECT_EQ(s.repair, std::nullopt); }}),
    testkit::named_by_what);

json::Value paragraph(const std::string& text) {
  return {{"type", "paragraph"}, {"content", json::Value::array({{{"type", "text"}, {"text", text}}})}};
}
json::Value infobox(json::Value variant, json::Value content) {
  json::Value box{{"type", "infobox"}, {"content", std::move(content)}};
  if (!variant.is_null()) box["attrs"] = {{"variant", std::move(variant)}};
  return box;
}

TEST(GuideFromFile, ReadsBodiesAnnotationsAndTextStepUids) {
  json::Value nested_group{{"type", "infoboxGroup"},
                           {"content", json::Value::array({infobox("tip", json::Value::array({paragraph("deep")}))})}};
  json::Value body{
      {"type", "doc"},
      {"content",
       json::Value::array(
           {paragraph("Open the menu."),
            {{"type", "blockquote"}, {"content", json::Value::array({paragraph("Then save."), nested_group})}},
            {{"type", "infoboxGroup"},
             {"content", json::Value::array({infobox("warning", json::Value::array({paragraph("Unsaved"), paragraph("work")})),
                                             infobox("Warning", json::Value::array({paragraph("a tip")})),
                                             infobox(nullptr, json::Value::array({paragraph("   ")}))})}}})}};
  qmf::Guide guide;
  auto recorded = media_step("One", "media/a.webp");
  recorded.bodyRichtext = body;
  recorded.media->annotations = {qmf::Rectangle{"r1", 1, 2, 3, 4, "box", qmf::RectangleVariant::outline},
                                 qmf::Callout{"c1", 2, 10, 20, "here"}};
  auto text = text_step("Afterwards", json::Value{{"stepUid", "text-uid"}});
  text.bodyRichtext = json::Value{{"type", "doc"}, {"content", json::Value::array({paragraph("More.")})}};
  guide.steps = {recorded, text};
  auto made = guide_from_file(kMedia, guide, kRunning);
  ASSERT_TRUE(made);
  const auto& step = made->steps.at(0);
  EXPECT_EQ(step.description, "Open the menu.\nThen save.");
  EXPECT_EQ(step.notes, (std::vector<records::Note>{{records::NoteKind::warning, "Unsaved work"},
                                                    {records::NoteKind::tip, "a tip"}}));
  ASSERT_EQ(step.annotations.size(), 2u);
  EXPECT_EQ(step.annotations[0], (records::Annotation{records::Rectangle{"r1", 1, 2, 3, 4, "box"}}));
  EXPECT_EQ(step.annotations[1], (records::Annotation{records::Callout{"c1", 2, 10, 20, "here"}}));
  ASSERT_EQ(step.after.size(), 1u);
  EXPECT_EQ(step.after[0].description, "More.");
  EXPECT_EQ(step.after[0].uid, "text-uid");
}

struct GuideCase {
  std::string what;
  json::Value metadata;
  std::optional<std::string> collection;
  bool zoom;
};
void PrintTo(const GuideCase& c, std::ostream* out) { *out << c.what; }

class GuideMetadata : public ::testing::TestWithParam<GuideCase> {};

TEST_P(GuideMetadata, ReadsCollectionAndZoom) {
  qmf::Guide guide;
  guide.metadata = GetParam().metadata.is_null() ? std::nullopt : std::optional(GetParam().metadata);
  guide.steps = {media_step("One", "media/a.webp")};
  auto made = guide_from_file(kMedia, guide, kRunning);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->collection, GetParam().collection);
  EXPECT_EQ(made->zoomEnabled, GetParam().zoom);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GuideMetadata,
    ::testing::Values(GuideCase{"no metadata", nullptr, std::nullopt, true},
                      GuideCase{"a collection and zoom off", {{"collection", "Billing"}, {"zoomEnabled", false}},
                                "Billing", false},
                      GuideCase{"zoom given as the string false", {{"zoomEnabled", "false"}}, std::nullopt, true},
                      GuideCase{"a blank collection", {{"collection", "   "}}, std::nullopt, true},
                      GuideCase{"a collection that is not a string", {{"collection", 7}}, std::nullopt, true},
                      GuideCase{"a collection of 70 characters", {{"collection", std::string(70, 'c')}},
                                std::string(63, 'c') + "\u2026", true}),
    testkit::named_by_what);

json::Value environment(const std::string& os) {
  return {{"environment",
           {{"os", {{"name", os}, {"version", "14.2"}}}, {"theme", "dark"}, {"language", "de-DE"}}}};
}

struct EnvironmentCase {
  std::string what;
  std::vector<qmf::Step> steps;
  std::optional<std::string> os;
};
void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.what; }

class Environment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(Environment, TheFirstStepThatNamesOneDecides) {
  qmf::Guide guide;
  guide.steps = GetParam().steps;
  auto made = guide_from_file(kMedia, guide, kRunning);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->os, GetParam().os);
  if (GetParam().os) {
    EXPECT_EQ(made->osVersion, "14.2");
    EXPECT_EQ(made->theme, recorder::manifest::Theme::dark);
    EXPECT_EQ(made->language, "de-DE");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Environment,
    ::testing::Values(
        EnvironmentCase{"windows", {media_step("a", "media/a.webp", environment("windows"))}, "windows"},
        EnvironmentCase{"macos", {media_step("a", "media/a.webp", environment("macos"))}, "macos"},
        EnvironmentCase{"the running system", {media_step("a", "media/a.webp", environment("linux"))}, "linux"},
        EnvironmentCase{"chromeos is unknown and later steps are not asked",
                        {media_step("a", "media/a.webp", environment("chromeos")),
                         media_step("b", "media/a.webp", environment("windows"))},
                        std::nullopt},
        EnvironmentCase{"a skipped step decides",
                        {media_step("gone", "media/none.webp", environment("macos")),
                         media_step("b", "media/a.webp", environment("windows"))},
                        "macos"},
        EnvironmentCase{"a text step before any recorded step decides",
                        {text_step("dropped", environment("windows")), media_step("b", "media/a.webp")},
                        "windows"},
        EnvironmentCase{"an environment that is not an object",
                        {media_step("a", "media/a.webp", json::Value{{"environment", "windows"}}),
                         media_step("b", "media/a.webp", environment("windows"))},
                        std::nullopt},
        EnvironmentCase{"no environment anywhere", {media_step("a", "media/a.webp")}, std::nullopt}),
    testkit::named_by_what);

// What the program writes for a step of its own reads back into the same
// step: the key names and forms of both sides agree.
TEST(GuideFromFile, ReadsBackTheMetadataTheProgramWrites) {
  storage::DraftStep draft;
  draft.wording.verb = records::Verb::click;
  draft.wording.appName = "Books";
  draft.wording.appKey = "org.example.Books.desktop";
  draft.wording.outcome = records::Outcome::dialog;
  draft.zoom = {30.5, 40, records::PercentBox{10, 20, 5, 6}, records::PercentBox{0, 0, 50, 50}, true};
  storage::GuideElement element;
  element.role = "button";
  element.name = "Save";
  element.identifier = "save";
  element.section = "Toolbar";
  element.near = "File";
  element.siblings = {"Open", "Close"};
  element.surface = storage::SurfaceKind::dialog;
  draft.element = element;
  draft.displayRect = {0, 0, 1280, 800};
  const recorder::manifest::System system{"linux", "24.04", recorder::manifest::Theme::dark, "fr-FR"};

  qmf::Guide guide;
  guide.steps.push_back(media_step("One", "media/a.webp",
                                   recorder::capture::step_records::write_step_metadata(draft, system)));
  auto made = guide_from_file(kMedia, guide, kRunning);
  ASSERT_TRUE(made);
  const auto& step = made->steps.at(0);
  EXPECT_EQ(step.action, records::Verb::click);
  EXPECT_EQ(step.clickX, 30.5);
  EXPECT_EQ(step.clickY, 40.0);
  EXPECT_EQ(step.targetRect, (records::PercentBox{10, 20, 5, 6}));
  EXPECT_EQ(step.zoomRegion, (records::PercentBox{0, 0, 50, 50}));
  EXPECT_TRUE(step.zoom);
  EXPECT_EQ(step.appName, "Books");
  EXPECT_EQ(step.appKey, "org.example.Books.desktop");
  EXPECT_EQ(step.outcome, records::Outcome::dialog);
  ASSERT_TRUE(step.element);
  EXPECT_EQ(*step.element,
            (storage::IncomingElement{"button", "Save", "save", std::nullopt, "dialog", "Toolbar", {"Open", "Close"},
                                      "File"}));
  EXPECT_EQ(made->os, "linux") << "a guide made here keeps its system";
  EXPECT_EQ(made->osVersion, "24.04");
  EXPECT_EQ(made->theme, recorder::manifest::Theme::dark);
  EXPECT_EQ(made->language, "fr-FR");
}

}  // namespace from_file_test
