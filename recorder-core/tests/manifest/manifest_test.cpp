#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "json/parse.hpp"
#include "json/print.hpp"
#include "recorder/records/manifest/listed.hpp"
#include "recorder/records/manifest/manifest.hpp"

namespace recorder::manifest {
namespace manifest_test {

using records::Mark;
using records::MarkKind;
using records::Step;
using records::Verb;

constexpr char kStep[] =
    R"({"index":0,"seq":12,"capturedAt":1700000000000,"action":"click",)"
    R"("kind":{"button":"left","count":1,"modifiers":{"control":false,"option":false,"shift":false,"command":false}},)"
    R"("title":"Click Save","click":{"x":100.5,"y":200},"marker":{"pixelX":201,"pixelY":400},)"
    R"("frame":{"file":"step-000012.webp","pixelWidth":1920,"pixelHeight":1080,"scale":2},"display":0,)"
    R"("accessibilityGranted":true})";

json::Value base_tree() {
  auto step = json::parse_tree(kStep);
  auto tree = json::parse_tree(
      R"({"v":1,"recording":{"appVersion":"1.0.0","startedAt":1700000000000,)"
      R"("displays":[{"x":0,"y":0,"width":1920,"height":1080,"scale":2}],)"
      R"("accounting":{"captured":1,"dropped":0,"ignored":0}},"steps":[],"removed":[]})");
  EXPECT_TRUE(step.ok() && tree.ok());
  (*tree)["steps"].push_back(*step);
  return *tree;
}

json::Value by_hand() { return json::parse_tree(R"({"kind":"byHand","x":1,"y":2,"width":3,"height":4})").value(); }

std::string fault_of(const std::string& text) {
  auto read = read_stored_manifest(text);
  if (std::holds_alternative<StoredManifest>(read)) return "ok";
  return std::string(name_of(std::get<ManifestFault>(read)));
}

// The library listing's read must come to the same verdict.
std::string listed_fault_of(const std::string& text) {
  auto read = read_listed_manifest(text);
  if (std::holds_alternative<ListedManifest>(read)) return "ok";
  return std::string(name_of(std::get<ManifestFault>(read)));
}

struct ReadCase {
  const char* what;
  std::function<void(json::Value&)> change;
  const char* fault;
};

TEST(ReadStoredManifest, VersionsRecordAndInvariants) {
  auto covered = [](const char* name, bool mark, bool redacted) {
    return [=](json::Value& m) {
      m["v"] = 2;
      auto& step = m["steps"][0];
      step["frame"]["file"] = name;
      if (mark) step["redactions"].push_back(by_hand());
      step["redacted"] = redacted;
    };
  };
  auto text_step = [](std::uint64_t seq) {
    return json::parse_tree(R"({"seq":)" + std::to_string(seq) + R"(,"title":"Next"})").value();
  };
  const ReadCase cases[] = {
      {"the plain manifest", [](json::Value&) {}, "ok"},
      {"version 3", [](json::Value& m) { m["v"] = 3; }, "ok"},
      {"version 4 with a record that would not read", [](json::Value& m) { m["v"] = 4; m["recording"] = 5; }, "newer"},
      {"version 0", [](json::Value& m) { m["v"] = 0; }, "damaged"},
      {"no version", [](json::Value& m) { m.erase("v"); }, "damaged"},
      {"version as a text", [](json::Value& m) { m["v"] = "3"; }, "damaged"},
      {"version 3.0", [](json::Value& m) { m["v"] = 3.0; }, "damaged"},
      {"version 2.0", [](json::Value& m) { m["v"] = 2.0; }, "damaged"},
      {"version -1", [](json::Value& m) { m["v"] = -1; }, "damaged"},
      {"version true", [](json::Value& m) { m["v"] = true; }, "damaged"},
      {"covered frame at version 1",
       [&](json::Value& m) { covered("step-12-covered-1.webp", true, true)(m); m["v"] = 1; }, "damaged"},
      {"covered frame at version 2", covered("step-12-covered-1.webp", true, true), "ok"},
      {"covered frame without a byHand mark", covered("step-12-covered-1.webp", false, true), "damaged"},
      {"covered frame, mark, not redacted", covered("step-12-covered-1.webp", true, false), "damaged"},
      {"plain frame with a byHand mark", covered("step-000012.webp", true, true), "damaged"},
      {"cover number 01", covered("step-12-covered-01.webp", true, true), "damaged"},
      {"cover number 4294967296", covered("step-12-covered-4294967296.webp", true, true), "damaged"},
      {"no digits", [](json::Value& m) { m["v"] = 3; m["steps"][0]["frame"]["file"] = "step-.webp"; }, "damaged"},
      {"not webp", [](json::Value& m) { m["v"] = 3; m["steps"][0]["frame"]["file"] = "step-12.png"; }, "damaged"},
      {"key step at version 2", [](json::Value& m) { m["v"] = 2; m["steps"][0]["action"] = "key"; }, "damaged"},
      {"key step at version 3", [](json::Value& m) { m["v"] = 3; m["steps"][0]["action"] = "key"; }, "ok"},
      {"two steps with one seq", [](json::Value& m) { m["steps"].push_back(m["steps"][0]); }, "damaged"},
      {"text step with the step's seq", [&](json::Value& m) { m["steps"][0]["after"].push_back(text_step(12)); },
       "damaged"},
      {"text steps of their own seqs",
       [&](json::Value& m) { m["steps"][0]["after"] = {text_step(13), text_step(14)}; m["removed"] = {15}; }, "ok"},
      {"removed the step's seq", [](json::Value& m) { m["removed"] = {12}; }, "damaged"},
      {"removed twice", [](json::Value& m) { m["removed"] = {3, 3}; }, "damaged"},
      {"no upload", [](json::Value& m) { m.erase("upload"); }, "ok"},
      {"empty upload", [](json::Value& m) { m["upload"] = json::Value::object(); }, "ok"},
      {"upload null", [](json::Value& m) { m["upload"] = nullptr; }, "damaged"},
      {"no removed", [](json::Value& m) { m.erase("removed"); }, "damaged"},
      {"no startedAt", [](json::Value& m) { m["recording"].erase("startedAt"); }, "damaged"},
      {"a step that does not read", [](json::Value& m) { m["steps"][0]["outcome"] = "message"; }, "damaged"},
      {"an end of a later reason", [](json::Value& m) { m["recording"]["end"] = {{"how", "stopped"}, {"because", "x"}}; },
       "ok"},
  };
  for (const ReadCase& row : cases) {
    SCOPED_TRACE(row.what);
    json::Value tree = base_tree();
    row.change(tree);
    EXPECT_EQ(fault_of(tree.dump()), row.fault);
    EXPECT_EQ(listed_fault_of(tree.dump()), row.fault) << "as the listing reads it";
  }
  for (const char* text : {"[]", "{\"v\":1", ""}) {
    EXPECT_EQ(fault_of(text), "damaged") << text;
    EXPECT_EQ(listed_fault_of(text), "damaged") << text;
  }
}

// What the listing passes over is still JSON checked by the same rules,
// and a text it cannot take apart (a member named twice, a step in array
// form) is read in full, with the full read's verdict and values.
TEST(ReadListedManifest, TheFullReadsVerdictsAndValues) {
  json::Value rich = base_tree();
  rich["steps"][0]["element"] = json::parse_tree(
      R"({"role":"button","name":"Save","secure":false,"siblings":["a","b"],"bounds":{"x":1,"y":2,"width":3,"height":4}})").value();
  rich["steps"][0]["notes"] = json::parse_tree(R"([{"kind":"tip","text":"Save often"}])").value();
  rich["steps"][0]["description"] = "Keeps the file";
  rich["steps"][0]["rename"] = "Save the file";
  rich["steps"][0]["app"] = json::parse_tree(R"({"name":"Editor","key":"editor","version":"2"})").value();
  rich["steps"][0]["screenWords"] = json::parse_tree(R"([{"text":"Datei","box":[1,2,3,4]}])").value();
  rich["collection"] = "Office";
  rich["translation"] = json::parse_tree(R"({"language":"German","from":"Save"})").value();

  auto listed = read_listed_manifest(rich.dump());
  auto whole = read_stored_manifest(rich.dump());
  ASSERT_TRUE(std::holds_alternative<ListedManifest>(listed));
  ASSERT_TRUE(std::holds_alternative<StoredManifest>(whole));
  const auto& got = std::get<ListedManifest>(listed);
  Manifest expected = std::get<StoredManifest>(whole).manifest;
  // The only members it leaves out.
  EXPECT_TRUE(expected.steps[0].element && !expected.steps[0].notes.empty());
  expected.steps[0].element.reset();
  expected.steps[0].notes.clear();
  EXPECT_EQ(got.manifest, expected);
  EXPECT_EQ(got.collection, "Office");
  EXPECT_EQ(got.translation, rich["translation"]);

  const std::string text = rich.dump();
  const std::string twice = text.substr(0, text.size() - 1) + R"(,"collection":"Later"})";
  auto named_twice = read_listed_manifest(twice);
  ASSERT_TRUE(std::holds_alternative<ListedManifest>(named_twice));
  EXPECT_EQ(std::get<ListedManifest>(named_twice).collection, json::parse_tree(twice).value()["collection"]);

  const std::string broken_control = std::string(R"({"v":1,"recording":)") + rich["recording"].dump() +
                                     R"(,"steps":[)" + std::string(kStep).substr(0, std::string(kStep).size() - 1) +
                                     R"(,"element":{"role":"button",}}],"removed":[]})";
  EXPECT_EQ(fault_of(broken_control), "damaged");
  EXPECT_EQ(listed_fault_of(broken_control), "damaged");
}

TEST(ReadStoredManifest, HeaderDefaultsAndTheStoredTree) {
  std::string text = base_tree().dump();
  auto read = read_stored_manifest(text);
  ASSERT_TRUE(std::holds_alternative<StoredManifest>(read));
  const auto& stored = std::get<StoredManifest>(read);
  const About& about = stored.manifest.recording;
  EXPECT_TRUE(about.zoomEnabled);
  EXPECT_FALSE(about.dataMasking);
  EXPECT_TRUE(about.unblurred.empty());
  EXPECT_FALSE(about.endedAt || about.end || about.title || about.linked || about.system);
  EXPECT_EQ(stored.manifest.upload, Upload{});
  EXPECT_EQ(stored.tree, json::parse_tree(text).value());
}

Step step_with(std::uint64_t seq, const std::string& file, Verb action = Verb::click) {
  Step step;
  step.seq = seq;
  step.index = seq;
  step.title = "Click";
  step.action = action;
  step.frame.file = file;
  return step;
}

TEST(RecordingManifestJson, LowestVersionThatAdmitsTheSteps) {
  std::vector<Step> steps{step_with(1, "step-1.webp")};
  EXPECT_EQ(manifest_version(steps), 1u);
  steps.push_back(step_with(2, "step-2-covered-1.webp"));
  EXPECT_EQ(manifest_version(steps), 2u);
  steps.push_back(step_with(3, "step-3.webp", Verb::key));
  EXPECT_EQ(manifest_version(steps), 3u);
  steps.erase(steps.begin() + 1);
  EXPECT_EQ(manifest_version(steps), 3u);
  EXPECT_EQ(manifest_version({}), 1u);
}

std::string golden(const std::string& name) {
  const char* root = std::getenv("VORSEL_SOURCE_DIR");
  std::ifstream file(std::string(root ? root : ".") + "/recorder-core/tests/manifest/golden/" + name,
                     std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

Manifest small_full_manifest() {
  Manifest m;
  m.v = 2;
  m.recording.appVersion = "1.4.0";
  m.recording.startedAt = 1700000000000;
  m.recording.endedAt = 1700000060000;
  m.recording.end = End{Stopped{EndReason::diskFull}};
  m.recording.displays = {Display{0, 0, 1706.67, 960, 1.5}};
  m.recording.accounting = Accounting{2, 1, DropCounts{.notSaved = 1}, 3};
  m.recording.title = "Expenses";
  m.recording.zoomEnabled = false;
  m.recording.unblurred = {"email", "phone"};
  m.recording.dataMasking = true;
  m.recording.linked = Linked{"https://guides.example", "ops", "Operations", "g1", "Onboarding", "howTo",
                              Recapture{"s1", "Open", 2}};
  m.recording.system = System{"windows", "11 23H2", Theme::light, "en-US"};
  Step step = step_with(4, "step-000004-covered-1.webp");
  step.index = 0;
  step.redacted = true;
  step.redactions = {Mark{MarkKind::byHand, 10, 20, 30, 40}};
  step.notes = {records::Note{records::NoteKind::tip, "Use Ctrl+S"}};
  m.steps = {step};
  m.removed = {7};
  m.upload.guideId = "remote";
  m.upload.steps = {Landed{4, "m4", std::nullopt}};
  return m;
}

TEST(RecordingManifestJson, SmallFullManifestMatchesGolden) {
  EXPECT_EQ(recording_manifest_json(small_full_manifest()), golden("small.manifest.json"));
}

TEST(RecordingManifestJson, HeaderKeysLeftOutOrNull) {
  Manifest m = small_full_manifest();
  m.recording.dataMasking = false;
  m.recording.linked.reset();
  m.recording.title.reset();
  auto tree = json::parse_tree(recording_manifest_json(m)).value();
  const auto& about = tree["recording"];
  EXPECT_FALSE(about.contains("dataMasking"));
  EXPECT_FALSE(about.contains("linked"));
  ASSERT_TRUE(about.contains("title"));
  EXPECT_TRUE(about["title"].is_null());
  EXPECT_FALSE(tree["upload"].contains("addedTo"));
}

TEST(RecordingManifestJson, WriteReadWriteGivesTheSameText) {
  std::string first = recording_manifest_json(small_full_manifest());
  auto read = read_stored_manifest(first);
  ASSERT_TRUE(std::holds_alternative<StoredManifest>(read));
  const auto& stored = std::get<StoredManifest>(read);
  EXPECT_EQ(stored.manifest, small_full_manifest());
  EXPECT_EQ(recording_manifest_json(stored.manifest), first);
  EXPECT_EQ(recording_manifest_json(stored.manifest, &stored.tree), first);
}

// A stored guide manifest with everything a rewrite must keep or drop.
std::string stored_fixture() {
  json::Value tree = json::parse_tree(recording_manifest_json(small_full_manifest())).value();
  tree["translation"] = {{"language", "German"}, {"from", "Spesen"}};
  tree["collection"] = "Finance";
  tree["later"] = {{"kept", true}};
  tree["recording"]["end"] = {{"how", "stopped"}, {"because", "solarFlare"}, {"since", 3}};
  tree["recording"]["laterHeader"] = "kept";
  tree["upload"]["addedTo"] = "board";
  auto& first = tree["steps"][0];
  first["uid"] = "u4";
  first["repair"] = {{"role", "button"}};
  first["frame"]["later"] = 1;
  json::Value second = first;
  second["seq"] = 5;
  second["uid"] = "u5";
  second["frame"]["file"] = "step-000005-covered-1.webp";
  tree["steps"].push_back(second);
  return json::stored_text(tree);
}

TEST(RecordingManifestJson, MergeKeepsWhatTheRecordDoesNotName) {
  auto read = read_stored_manifest(stored_fixture());
  ASSERT_TRUE(std::holds_alternative<StoredManifest>(read)) << stored_fixture();
  auto stored = std::get<StoredManifest>(std::move(read));
  EXPECT_EQ(stored.manifest.recording.end, End{Stopped{EndReason::other}});

  Manifest edited = stored.manifest;
  edited.steps.erase(edited.steps.begin() + 1);  // the step with seq 5 is gone
  edited.steps[0].notes.clear();
  edited.recording.linked.reset();
  edited.recording.title.reset();
  edited.upload.addedTo.reset();

  auto tree = json::parse_tree(recording_manifest_json(edited, &stored.tree)).value();
  EXPECT_EQ(tree["translation"]["from"], "Spesen");
  EXPECT_EQ(tree["collection"], "Finance");
  EXPECT_EQ(tree["later"]["kept"], true);
  ASSERT_EQ(tree["steps"].size(), 1u);
  const auto& step = tree["steps"][0];
  EXPECT_EQ(step["uid"], "u4");
  EXPECT_EQ(step["repair"]["role"], "button");
  EXPECT_EQ(step["frame"]["later"], 1);
  EXPECT_FALSE(step.contains("notes"));
  const auto& about = tree["recording"];
  EXPECT_EQ(about["end"]["because"], "solarFlare");
  EXPECT_EQ(about["end"]["since"], 3);
  EXPECT_EQ(about["laterHeader"], "kept");
  EXPECT_FALSE(about.contains("linked"));
  EXPECT_TRUE(about["title"].is_null());
  EXPECT_FALSE(tree["upload"].contains("addedTo"));
  EXPECT_EQ(tree["v"], 2);

  // A known reason gives way to the new end.
  edited.recording.end = End{Finished{}};
  tree = json::parse_tree(recording_manifest_json(edited, &stored.tree)).value();
  EXPECT_EQ(tree["recording"]["end"], (json::Value{{"how", "finished"}}));
}

TEST(RecordingManifestJson, UnknownReasonWithoutAStoredEndIsKept) {
  Manifest m = small_full_manifest();
  m.recording.end = End{Stopped{EndReason::other}};
  json::Value stored = json::parse_tree(recording_manifest_json(small_full_manifest())).value();
  stored["recording"].erase("end");
  auto tree = json::parse_tree(recording_manifest_json(m, &stored)).value();
  EXPECT_EQ(tree["recording"]["end"]["because"], "other");
}

}  // namespace manifest_test
}  // namespace recorder::manifest
