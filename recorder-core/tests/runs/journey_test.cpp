#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../storage/library_fixture.hpp"
#include "contracts/app_icon.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/session/runs/journey.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/run_steps.hpp"
#include "testkit/case_name.hpp"

namespace journey_test {

using namespace recorder::runs;
using recorder::capture::element::ById;
using recorder::capture::element::ByLabel;

// A document of one guide with the given step objects.
std::string document(const std::string& steps, const std::string& id = "\"g1\"") {
  return R"({"data":{"guideId":)" + id + R"(,"title":" Print a page ","steps":[)" + steps + "]}}";
}
const std::string kClick = R"({"action":"click","id":"1","title":"Click Print","app":{"key":"writer.desktop","name":"Writer"}})";

std::optional<JourneyPayload> step_of(const std::string& text) { return build_journey_payload(json::Value::parse(text)); }

std::string png_bytes() { return std::string("\x89PNG\r\n\x1a\n", 8) + "rest"; }
std::string webp_bytes() { return std::string("RIFF\x10\0\0\0WEBPV", 13); }
std::string gif_bytes() { return "GIF89a"; }

struct DocCase {
  const char* what;
  std::string text;
  std::optional<RunProblem> problem;
};
class DocumentShape : public ::testing::TestWithParam<DocCase> {};

TEST_P(DocumentShape, ReadsOrRefusesTheWholeDocument) {
  const auto& c = GetParam();
  auto read = read_journey(c.text, "g1");
  if (c.problem) {
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), *c.problem);
  } else {
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ((*read)->guide_id, "g1");
    EXPECT_EQ((*read)->title, "Print a page");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Journey, DocumentShape,
    ::testing::Values(
        DocCase{"another guide id", document(kClick, "\"g2\""), RunProblem::unreadable},
        DocCase{"an id of spaces", document(kClick, "\"  \""), RunProblem::unreadable},
        DocCase{"an id with spaces round it", document(kClick, "\" g1 \""), std::nullopt},
        DocCase{"no steps", document(""), RunProblem::notRunnable},
        DocCase{"steps that are no array", R"({"data":{"guideId":"g1","title":"T","steps":{}}})", RunProblem::unreadable},
        DocCase{"a missing steps", R"({"data":{"guideId":"g1","title":"T"}})", RunProblem::unreadable},
        DocCase{"text after the value", document(kClick) + " x", RunProblem::unreadable},
        DocCase{"an untold drag", document(kClick + R"(,{"action":"drag","id":"2","title":"Drag"})"), RunProblem::unreadable},
        DocCase{"a told drag", document(kClick + R"(,{"action":"drag","told":true,"id":"2","title":"Drag"})"), std::nullopt},
        DocCase{"told as a string", document(R"({"action":"drag","told":"true","id":"2","title":"Drag"})"), RunProblem::unreadable},
        DocCase{"a click without an app", document(R"({"action":"click","id":"1","title":"Click"})"), RunProblem::unreadable},
        DocCase{"a click whose app has no name", document(R"({"action":"click","id":"1","title":"C","app":{"key":"k","name":" "}})"), RunProblem::unreadable},
        DocCase{"a step without an id", document(R"({"action":"key","title":"Press"})"), RunProblem::unreadable},
        DocCase{"a title of spaces", document(R"({"action":"key","id":"1","title":"\u3000 "})"), RunProblem::unreadable}),
    testkit::NamedByWhat{});

TEST(JourneyStep, KindsAppsAndTexts) {
  auto key = step_of(R"({"action":"key","id":" 7 ","title":" Press Ctrl+S ","description":"  Saves. "})");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->kind, JourneyStepKind::told);
  EXPECT_EQ(key->id, "7");
  EXPECT_EQ(key->title, "Press Ctrl+S");
  EXPECT_EQ(key->description, "Saves.");
  EXPECT_EQ(key->app_key, "");
  EXPECT_FALSE(key->icon);

  // An optional app without a name loses its key too, and keeps its icon.
  const auto icon = "data:image/png;base64," + contracts::base64_encode(png_bytes());
  auto nameless = step_of(R"({"action":"key","id":"1","title":"T","app":{"key":"k","icon":")" + icon + R"("}})");
  ASSERT_TRUE(nameless);
  EXPECT_EQ(nameless->app_key, "");
  EXPECT_EQ(nameless->app_name, "");
  ASSERT_TRUE(nameless->icon);
  EXPECT_EQ(nameless->icon->content_type, "image/png");

  auto typing = step_of(R"({"action":"type","id":"1","title":"Type","app":{"key":" k ","name":" Writer "}})");
  ASSERT_TRUE(typing);
  EXPECT_EQ(typing->kind, JourneyStepKind::typing);
  EXPECT_EQ(typing->app_key, "k");
  EXPECT_EQ(typing->app_name, "Writer");
}

TEST(JourneyStep, KeyChordsComeFromTheShortcutTitleFirst) {
  auto reworded = step_of(R"({"action":"key","id":"1","title":"Save the file","shortcutTitle":"Press Ctrl+S"})");
  ASSERT_TRUE(reworded && reworded->key_chord);
  EXPECT_EQ(reworded->key_chord->key, "S");
  EXPECT_TRUE(reworded->key_chord->held.control);
  auto from_title = step_of(R"({"action":"key","id":"1","title":"Press Ctrl+S","shortcutTitle":"Save"})");
  ASSERT_TRUE(from_title && from_title->key_chord);
  auto none = step_of(R"({"action":"key","id":"1","title":"Save the file"})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->key_chord);
}

struct IconCase {
  const char* what;
  std::string icon;
  std::optional<std::string> type;
};
class Icons : public ::testing::TestWithParam<IconCase> {};

TEST_P(Icons, TypesComeFromTheBytes) {
  const auto& c = GetParam();
  auto step = step_of(R"({"action":"key","id":"1","title":"T","app":{"key":"k","name":"N","icon":)" +
                      json::Value(c.icon).dump() + "}}");
  ASSERT_TRUE(step) << c.what;
  if (c.type) {
    ASSERT_TRUE(step->icon) << c.what;
    EXPECT_EQ(step->icon->content_type, *c.type) << c.what;
  } else {
    EXPECT_FALSE(step->icon) << c.what;
  }
}

// A data URL of `total` bytes: a PNG with filler behind it. Padded Base64
// behind the 22-byte prefix comes in fours, so 23998 is the longest one
// within the limit and 24002 the shortest beyond it.
std::string png_url_of_length(std::size_t total) {
  const std::string prefix = "data:image/png;base64,";
  std::string bytes = png_bytes();
  bytes.resize((total - prefix.size()) / 4 * 3, 'x');
  return prefix + contracts::base64_encode(bytes);
}
std::string unpadded(std::string text) {
  while (text.ends_with('=')) text.pop_back();
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Journey, Icons,
    ::testing::Values(
        IconCase{"webp bytes behind the png prefix", "data:image/png;base64," + contracts::base64_encode(webp_bytes()), "image/webp"},
        IconCase{"twelve webp bytes are not enough", "data:image/webp;base64," + contracts::base64_encode(webp_bytes().substr(0, 12)), std::nullopt},
        IconCase{"gif bytes behind a listed prefix", "data:image/jpeg;base64," + contracts::base64_encode(gif_bytes()), "image/gif"},
        IconCase{"a gif data url", "data:image/gif;base64," + contracts::base64_encode(gif_bytes()), std::nullopt},
        IconCase{"23998 bytes", png_url_of_length(23998), "image/png"},
        IconCase{"24002 bytes", png_url_of_length(24002), std::nullopt},
        IconCase{"base64 without padding", "data:image/png;base64," + unpadded(contracts::base64_encode(png_bytes().substr(0, 8))), std::nullopt},
        IconCase{"unknown bytes", "data:image/png;base64," + contracts::base64_encode("hello"), std::nullopt}),
    testkit::NamedByWhat{});

TEST(JourneyStep, SizesPointsAndSiblings) {
  auto step = step_of(R"({"action":"key","id":"1","title":"T",
      "targetSize":{"width":0,"height":3},"targetRect":{"x":-1,"y":2,"width":-5,"height":4.5},"clickX":3,
      "context":{"section":"  Tools ","near":" ","siblings":["a","","  ","b","c","d","e","f","g","h","i"]}})");
  ASSERT_TRUE(step);
  EXPECT_FALSE(step->target_size);
  EXPECT_EQ(step->target_rect, (JourneyRect{-1, 2, -5, 4.5}));
  EXPECT_FALSE(step->click_point);
  EXPECT_EQ(step->context.section, "Tools");
  EXPECT_FALSE(step->context.near);
  EXPECT_EQ(step->context.siblings, (std::vector<std::string>{"a", "  ", "b", "c", "d", "e", "f", "g"}));
}

TEST(JourneyStep, AClickRecordedWithoutItsControlIsLookedForByTheNameItsTitleQuotes) {
  const std::string app = R"("app":{"key":"w","name":"Writer"})";
  auto ok = step_of(R"({"action":"click","id":"1","title":"Click OK in the dialog",)" + app +
                    R"(,"shotArea":{"x":100,"y":50.5,"width":400,"height":200},"clickX":80,"clickY":85})");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->unrecorded);
  EXPECT_EQ(ok->target, (TargetMatcher{ByLabel{std::nullopt, "ok"}}));
  EXPECT_EQ(ok->shot_area, (JourneyRect{100, 50.5, 400, 200}));

  auto placed = step_of(R"({"action":"click","id":"1","title":"Click Resize in Window",)" + app + "}");
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->target, (TargetMatcher{ByLabel{std::nullopt, "resize in window"}}));
  EXPECT_EQ(placed->fallback_target, (TargetMatcher{ByLabel{std::nullopt, "resize"}}));

  auto here = step_of(R"({"action":"click","id":"1","title":"Click here",)" + app +
                      R"(,"shotArea":{"x":0,"y":0,"width":0,"height":200}})");
  ASSERT_TRUE(here);
  EXPECT_TRUE(here->unrecorded);
  EXPECT_FALSE(here->target);
  EXPECT_FALSE(here->shot_area);  // no width

  // A control recorded without a name: its role and the title's name.
  auto nameless = step_of(R"({"action":"click","id":"1","title":"Click OK","targetRole":"AXButton",)" + app + "}");
  ASSERT_TRUE(nameless);
  EXPECT_TRUE(nameless->unrecorded);
  EXPECT_EQ(nameless->target, (TargetMatcher{ByLabel{"AXButton", "ok"}}));

  auto named = step_of(R"({"action":"click","id":"1","title":"Click OK","targetRole":"AXButton","targetLabel":"Save",)" +
                       app + "}");
  ASSERT_TRUE(named);
  EXPECT_FALSE(named->unrecorded);
  EXPECT_EQ(named->target, (TargetMatcher{ByLabel{"AXButton", "save"}}));
  auto field = step_of(R"({"action":"click","id":"1","title":"Click Name","targetRole":"AXTextField",)" + app + "}");
  ASSERT_TRUE(field);
  EXPECT_FALSE(field->unrecorded);  // found by its role, as before
}

struct TargetCase {
  const char* what;
  std::string keys;
  std::optional<TargetMatcher> target;
  std::optional<TargetMatcher> fallback;
  std::optional<std::string> field_role;
};
class Targets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(Targets, MatchersAndTheFieldRole) {
  const auto& c = GetParam();
  auto step = step_of(R"({"action":"key","id":"1","title":"T")" + c.keys + "}");
  ASSERT_TRUE(step) << c.what;
  EXPECT_EQ(step->target, c.target) << c.what;
  EXPECT_EQ(step->fallback_target, c.fallback) << c.what;
  EXPECT_EQ(step->field_role, c.field_role) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Journey, Targets,
    ::testing::Values(
        TargetCase{"a field role alone", R"(,"targetRole":"AXTextField")", std::nullopt, std::nullopt, "AXTextField"},
        TargetCase{"a field role is compared untrimmed", R"(,"targetRole":" AXTextField")", std::nullopt, std::nullopt, std::nullopt},
        TargetCase{"a field role with a label", R"(,"targetRole":"AXTextField","targetLabel":"Name")",
                   TargetMatcher{ByLabel{"AXTextField", "name"}}, std::nullopt, std::nullopt},
        TargetCase{"an identifier without a role", R"(,"targetIdentifier":"save","targetLabel":"Save")",
                   TargetMatcher{ByLabel{std::nullopt, "save"}}, std::nullopt, std::nullopt},
        TargetCase{"an identifier without a role or label", R"(,"targetIdentifier":"save")", std::nullopt, std::nullopt, std::nullopt},
        TargetCase{"by identifier with its label", R"(,"targetRole":"AXButton","targetIdentifier":"save","targetLabel":"Save  Now")",
                   TargetMatcher{ById{"AXButton", "save"}}, TargetMatcher{ByLabel{"AXButton", "save now"}}, std::nullopt}),
    testkit::NamedByWhat{});

TEST(JourneyStep, Repairs) {
  auto only_reveal = step_of(R"({"action":"key","id":"1","title":"T","repair":{"reveal":[{"role":"AXMenuBarItem","name":"File"}]}})");
  ASSERT_TRUE(only_reveal);
  EXPECT_FALSE(only_reveal->repair);

  std::string reveal;
  for (int i = 0; i < 6; ++i) {
    if (i == 1) reveal += R"({"role":"AXMenuItem"},)";  // nothing to match by
    reveal += R"({"role":"AXMenuItem","name":"Item )" + std::to_string(i) + R"(","opens":"menu"},)";
  }
  reveal.pop_back();
  auto fixed = step_of(R"({"action":"key","id":"1","title":"T","repair":{"role":"AXButton","identifier":"ok","name":"OK",
      "size":{"width":10,"height":0},"context":{"near":"Done"},"reveal":[)" + reveal + "]}}");
  ASSERT_TRUE(fixed && fixed->repair);
  EXPECT_EQ(fixed->repair->target.target, (TargetMatcher{ById{"AXButton", "ok"}}));
  EXPECT_EQ(fixed->repair->target.fallback, (TargetMatcher{ByLabel{"AXButton", "ok"}}));
  EXPECT_EQ(fixed->repair->context.near, "Done");
  EXPECT_FALSE(fixed->repair->size);
  ASSERT_EQ(fixed->repair->reveal.size(), 4u);
  EXPECT_EQ(fixed->repair->reveal.front().name, "Item 0");
  EXPECT_EQ(fixed->repair->reveal.back().name, "Item 3");
}

TEST(JourneyStep, AppIconsAreSharedByKey) {
  const auto icon = "data:image/png;base64," + contracts::base64_encode(png_bytes());
  auto read = read_journey(
      document(R"({"action":"click","id":"1","title":"A","app":{"key":"k","name":"N","icon":")" + icon + R"("}},)"
               R"({"action":"click","id":"2","title":"B","app":{"key":"k","name":"N"}},)"
               R"({"action":"click","id":"3","title":"C","app":{"key":"other","name":"O"}})"),
      "g1");
  ASSERT_TRUE(read);
  const auto& steps = (*read)->steps;
  ASSERT_TRUE(steps[0].icon);
  EXPECT_EQ(steps[1].icon.get(), steps[0].icon.get());
  EXPECT_FALSE(steps[2].icon);
}

// ------------------------------------------------------------ from guides

class JourneyGuides : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    auto sim = std::make_unique<platform::desktop::SimDesktop>();
    desk = sim.get();
    ASSERT_TRUE(platform::desktop::install(std::move(sim)).ok());
    recorder::storage::install_step_metadata_writer(
        [](const recorder::storage::DraftStep&, const std::optional<recorder::manifest::System>&) {
          return json::Value::parse(R"({"action":"click","app":{"key":"writer.desktop","name":"Writer"}})");
        });
    library = root() / "library";
  }
  void TearDown() override {
    recorder::storage::install_step_metadata_writer(nullptr);
    platform::desktop::uninstall_for_tests();
    StorageTest::TearDown();
  }
  void put(const std::string& id, std::optional<std::string> os, std::vector<std::uint64_t> seqs = {1, 2}) {
    auto m = storage_test::masked_manifest(seqs);
    if (os) m.recording.system = recorder::manifest::System{*os, std::nullopt, std::nullopt, std::nullopt};
    storage_test::put_guide(library, id, m, 1'800'000'000'000);
  }
  platform::desktop::SimDesktop* desk = nullptr;
  std::filesystem::path library;
};

TEST_F(JourneyGuides, TheRecordingSystemDecides) {
  using storage_test::id_of;
  put(id_of('a'), "macos");
  put(id_of('b'), std::nullopt);
  put(id_of('c'), "linux");
  put(id_of('d'), std::nullopt, {});
  EXPECT_EQ(build_run_payload(library, id_of('a'), "windows").error(), RunProblem::recordedElsewhere);
  EXPECT_TRUE(build_run_payload(library, id_of('b'), "windows"));
  EXPECT_EQ(build_run_payload(library, id_of('c'), "windows").error(), RunProblem::recordedElsewhere);
  EXPECT_TRUE(build_run_payload(library, id_of('c'), "linux"));
  EXPECT_EQ(build_run_payload(library, id_of('d'), "windows").error(), RunProblem::notRunnable);
  EXPECT_EQ(build_run_payload(library, id_of('e'), "windows").error(), RunProblem::notFound);
  EXPECT_EQ(build_run_payload(library, "not an id", "windows").error(), RunProblem::notFound);
}

// Steps stored with their app's name and no key: the app this computer
// has by that name gives the key a run looks for; a name nothing here bears
// stays as it was.
TEST_F(JourneyGuides, AStepWithoutAnAppKeyFindsItsAppByName) {
  platform::desktop::uninstall_for_tests();
  auto sim = platform::desktop::SimDesktop::from_scenario_text(R"({"ownProcess": 100,
    "entries": [{"id": "demo.desktop", "name": "GTK+ Demo", "program": "/bin/sh", "noDisplay": true}]})");
  ASSERT_TRUE(sim);
  ASSERT_TRUE(platform::desktop::install(std::move(*sim)).ok());
  // The written metadata names the app by its key, else by its name.
  recorder::storage::install_step_metadata_writer(
      [](const recorder::storage::DraftStep& step, const std::optional<recorder::manifest::System>&) {
        json::Value app{{"kind", "app"}, {"name", *step.wording.appName}};
        app["key"] = step.wording.appKey ? *step.wording.appKey : *step.wording.appName;
        return json::Value{{"action", "click"}, {"app", app}};
      });
  auto m = storage_test::masked_manifest({1, 2, 3});
  m.steps[0].app = recorder::records::StepApp{"GTK+ Demo", std::nullopt, std::nullopt};
  m.steps[1].app = recorder::records::StepApp{"Gone App", std::nullopt, std::nullopt};
  m.steps[2].app = recorder::records::StepApp{"GTK+ Demo", "/usr/bin/gtk3-demo", std::nullopt};
  storage_test::put_guide(library, storage_test::kId, m, 1'800'000'000'000);
  auto built = build_run_payload(library, storage_test::kId, "linux");
  ASSERT_TRUE(built);
  const auto& steps = built->journey->steps;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].app_key, "/bin/sh");
  EXPECT_EQ(steps[1].app_key, "Gone App");
  EXPECT_EQ(steps[2].app_key, "/usr/bin/gtk3-demo");
}

TEST_F(JourneyGuides, AGuideBecomesItsStepsWithTheirFixes) {
  put(storage_test::kId, std::nullopt);
  ASSERT_TRUE(recorder::storage::set_guide_step_repair(library, storage_test::kId, 2,
                                                       json::Value::parse(R"({"role":"AXButton","name":"Print"})"))
                  .ok());
  auto built = build_run_payload(library, storage_test::kId, "windows");
  ASSERT_TRUE(built);
  const auto& journey = *built->journey;
  EXPECT_EQ(built->store, library);
  ASSERT_EQ(journey.steps.size(), 2u);
  EXPECT_EQ(journey.steps[0].id, "1");
  EXPECT_EQ(journey.steps[0].kind, JourneyStepKind::click);
  EXPECT_EQ(journey.steps[0].app_name, "Writer");
  EXPECT_FALSE(journey.steps[0].repair);
  ASSERT_TRUE(journey.steps[1].repair);
  EXPECT_EQ(journey.steps[1].repair->target.target, (TargetMatcher{ByLabel{"AXButton", "print"}}));
  EXPECT_EQ(write_run_problem(RunProblem::recordedElsewhere), "\"recordedElsewhere\"");
}

TEST(RecordedHere, DesktopEntriesNameLinux) {
  recorder::manifest::Manifest m;
  recorder::records::Step step;
  step.app = recorder::records::StepApp{"Writer", "org.example.Writer.desktop", std::nullopt};
  m.steps.push_back(step);
  EXPECT_EQ(recorder::storage::recording_system(m), "linux");
  EXPECT_TRUE(recorder::storage::recorded_here(m, "linux"));
  EXPECT_FALSE(recorder::storage::recorded_here(m, "windows"));
}

}  // namespace journey_test
