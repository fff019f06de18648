#include <limits>

#include "recorder/storage/guide_steps.hpp"
#include "recorder/storage/run_steps.hpp"
#include "recorder/storage/titles.hpp"
#include "library_fixture.hpp"

namespace storage_test {
namespace run_steps_test {

using namespace recorder::storage;

// Metadata as the step records would write it, taken from the step's
// detail so each test says what it holds.
class RunStepsTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    install_step_metadata_writer([this](const DraftStep&, const std::optional<recorder::manifest::System>&) {
      return metadata;
    });
  }
  void TearDown() override {
    install_step_metadata_writer(nullptr);
    StorageTest::TearDown();
  }
  DraftStep draft() {
    DraftStep step;
    step.seq = 12;
    step.wording.title = "Click Print";
    step.wording.descriptionWithOutcome = "In Writer.";
    step.framePath = "/lib/guide/step-000012.webp";
    return step;
  }
  json::Value metadata = json::Value::object();
};

TEST_F(RunStepsTest, AClickStepCarriesWhatTheRunLooksFor) {
  metadata = json::Value::parse(R"({"action":"click","app":{"key":"writer.desktop","name":"Writer"},
    "targetLabel":"Print","targetRole":"button","targetIdentifier":"","targetState":"on",
    "context":{"surface":{"kind":"dialog"},"section":"Toolbar","near":"Save","other":1},
    "outcome":{"kind":"dialog"},"targetRect":{"x":10,"y":20,"width":12.5,"height":50},
    "environment":{"window":{"width":2,"height":3}},"clickX":11,"clickY":21.5})");
  auto out = run_step_json(draft(), std::nullopt, json::Value{{"size", 1}});
  EXPECT_EQ(out.dump(),
            R"({"action":"click","app":{"key":"writer.desktop","name":"Writer"},"clickX":11,"clickY":21.5,)"
            R"("context":{"near":"Save","section":"Toolbar"},"description":"In Writer.","id":"12",)"
            R"("outcome":"dialog","repair":{"size":1},"screenshotUrl":"step-000012.webp","surface":"dialog",)"
            R"("targetLabel":"Print","targetRect":{"height":50,"width":12.5,"x":10,"y":20},"targetRole":"button",)"
            R"("targetSize":{"height":1.5,"width":0.3},"targetState":"on","title":"Click Print"})");
}

TEST_F(RunStepsTest, AKeyStepIsToldWithItsShortcutTitle) {
  auto step = draft();
  step.nameOverride = "Save the file";
  step.descriptionOverride = "";
  step.framePath = "/lib/guide/";
  auto out = run_step_json(step, std::nullopt, std::nullopt);
  EXPECT_EQ(out.dump(),
            R"({"action":"key","description":"","id":"12","shortcutTitle":"Click Print","title":"Save the file","told":true})");
}

TEST_F(RunStepsTest, MetadataEdgesDecideWhatIsWritten) {
  struct Case {
    const char* what;
    const char* metadata;
    const char* expected;  // the keys beyond id, title, description, screenshotUrl
  };
  const Case cases[] = {
      {"a click without an app key is told", R"({"action":"click"})", R"({"action":"click","told":true})"},
      {"an app without a name repeats its key", R"({"action":"type","app":{"key":"k","name":""}})",
       R"({"action":"type","app":{"key":"k","name":"k"}})"},
      {"an empty action counts as a key step", R"({"action":"","app":{"key":"k"}})",
       R"({"action":"key","app":{"key":"k","name":"k"},"shortcutTitle":"Click Print","told":true})"},
      {"a popup surface is not written", R"({"action":"click","context":{"surface":{"kind":"popup"}}})",
       R"({"action":"click","told":true})"},
      {"a menu surface is written", R"({"action":"click","context":{"surface":{"kind":"menu"}}})",
       R"({"action":"click","surface":"menu","told":true})"},
      {"a rectangle without sizes gets no size", R"({"action":"click","targetRect":{"x":1},"environment":{"window":{"width":2,"height":3}}})",
       R"({"action":"click","targetRect":{"x":1},"told":true})"},
      {"a rectangle that is no object gets neither", R"({"action":"click","targetRect":[1,2,3,4]})",
       R"({"action":"click","told":true})"},
      {"one click coordinate gives neither", R"({"action":"click","clickX":4})", R"({"action":"click","told":true})"},
      {"a size beyond every number is left out",
       R"({"action":"click","targetRect":{"width":1e300,"height":1},"environment":{"window":{"width":1e300,"height":1}}})",
       R"({"action":"click","targetRect":{"height":1,"width":1e300},"told":true})"},
  };
  for (const auto& c : cases) {
    metadata = json::Value::parse(c.metadata);
    auto out = run_step_json(draft(), std::nullopt, std::nullopt);
    for (const char* key : {"id", "title", "description", "screenshotUrl"}) out.erase(key);
    EXPECT_EQ(out.dump(), json::Value::parse(c.expected).dump()) << c.what;
  }
}

TEST_F(RunStepsTest, TextStepsTakeTheirTitleOrFirstLine) {
  recorder::records::TextStep text;
  text.seq = 7;
  text.title = "  ";
  text.description = "  First line \r\nSecond line  ";
  EXPECT_EQ(text_step_run_json(text)->dump(),
            R"({"action":"text","description":"First line \r\nSecond line","id":"7","title":"First line","told":true})");
  text.title = " Read this ";
  EXPECT_EQ((*text_step_run_json(text))["title"], "Read this");
  text.title = "";
  text.description = " \n more";
  EXPECT_EQ((*text_step_run_json(text))["title"], "more");  // the description is trimmed first
  text.description = " \n ";
  EXPECT_EQ(text_step_run_json(text), std::nullopt);
  text.description.reset();
  EXPECT_EQ(text_step_run_json(text), std::nullopt);
}

TEST_F(RunStepsTest, TheSystemComesFromTheHeaderOrTheStepsAgreeing) {
  auto with_keys = [](std::vector<std::optional<std::string>> keys) {
    auto m = sample_manifest({});
    for (std::size_t i = 0; i < keys.size(); ++i) {
      recorder::records::Step step;
      step.seq = i + 1;
      if (keys[i]) step.app = recorder::records::StepApp{"App", keys[i], std::nullopt};
      m.steps.push_back(step);
    }
    return m;
  };
  struct Case {
    const char* what;
    recorder::manifest::Manifest manifest;
    std::optional<std::string> system;
    bool on_windows;
  };
  auto stored = with_keys({"com.example.app"});
  stored.recording.system = recorder::manifest::System{"windows", std::nullopt, std::nullopt, std::nullopt};
  const Case cases[] = {
      {"the header's system wins", stored, "windows", true},
      {"a bundle identifier is macos", with_keys({std::nullopt, "plain", "com.example.app"}), "macos", false},
      {"a path is windows", with_keys({"C:\\Apps\\app.exe", "C:\\Other.exe"}), "windows", true},
      {"two systems give none", with_keys({"C:\\Apps\\app.exe", "com.example.app"}), std::nullopt, true},
      {"no keyed step gives none", with_keys({std::nullopt, "plain"}), std::nullopt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recording_system(c.manifest), c.system) << c.what;
    EXPECT_EQ(recorded_on_windows(c.manifest), c.on_windows) << c.what;
  }
}

TEST_F(RunStepsTest, RepairsAreStoredOnTheNumberedStep) {
  const fs::path library = root() / "library";
  put_guide(library, kId, masked_manifest({1, 2}), 1'800'000'000'000);
  auto build = [](const json::Value& evidence) -> std::optional<json::Value> {
    if (evidence.is_null()) return std::nullopt;
    return json::Value{{"context", evidence}};
  };
  EXPECT_TRUE(store_step_repair(library, kId, "+2", "picked", build));
  auto tree = json::Value::parse(slurp(library / kId / "manifest.json"));
  EXPECT_EQ(tree["steps"][1]["repair"].dump(), R"({"context":"picked"})");
  for (const char* number : {"", "+", "-1", "2a", " 2", "++2", "18446744073709551616"})
    EXPECT_FALSE(store_step_repair(library, kId, number, "picked", build)) << number;
  EXPECT_FALSE(store_step_repair(library, kId, "1", nullptr, build));
  EXPECT_FALSE(store_step_repair(library, kOtherId, "1", "picked", build));
  EXPECT_EQ(parse_step_number("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());

  LibraryGuideFiles files(build);
  EXPECT_TRUE(files.write_step_repair(library, kId, json::Value{{"id", "1"}}, "clicked"));
  tree = json::Value::parse(slurp(library / kId / "manifest.json"));
  EXPECT_EQ(tree["steps"][0]["repair"].dump(), R"({"context":"clicked"})");
  EXPECT_FALSE(files.write_step_repair(library, kId, json::Value{{"id", 1}}, "clicked"));
}

TEST_F(RunStepsTest, JourneysListNewestFirstThenById) {
  const fs::path library = root() / "library";
  auto guide = [](std::string title, std::optional<std::string> os = std::nullopt) {
    auto m = masked_manifest({1, 2});
    m.recording.title = std::move(title);
    m.steps[0].after.push_back({5, "After", std::nullopt, std::nullopt, {}, std::nullopt});
    if (os) m.recording.system = recorder::manifest::System{*os, std::nullopt, std::nullopt, std::nullopt};
    return m;
  };
  metadata = json::Value::parse(R"({"action":"click","app":{"key":"writer.desktop","name":"Writer"}})");
  put_guide(library, id_of('b'), guide("B"), 2000);
  put_guide(library, id_of('a'), guide("A"), 2000);
  put_guide(library, id_of('c'), guide("C"), 3000);
  put_guide(library, id_of('d'), guide("D", "macos"), 4000);
  auto journeys = list_folder_journeys(library);
  ASSERT_EQ(journeys.size(), 3u);
  EXPECT_EQ(journeys[0].id, id_of('c'));
  EXPECT_EQ(journeys[1].id, id_of('a'));
  EXPECT_EQ(journeys[2].id, id_of('b'));
  EXPECT_EQ(journeys[1], (recorder::masking::GuideSummary{2000, id_of('a'), "A", {"Writer"}, 3}));
  EXPECT_TRUE(list_folder_journeys(root() / "none").empty());
}

}  // namespace run_steps_test
}  // namespace storage_test
