#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "json/parse.hpp"
#include "recorder/records/manifest/translation.hpp"

namespace recorder::manifest {
namespace translation_test {

namespace fs = std::filesystem;
using records::Note;
using records::NoteKind;
using records::Step;

Manifest expenses() {
  Manifest m;
  m.recording.appVersion = "1.0.0";
  m.recording.startedAt = 1700000000000;
  m.recording.title = "Expenses";
  Step step;
  step.seq = 3;
  step.title = "Click Save";
  step.description = "Saves the form";
  step.detail = "Button";
  step.frame.file = "step-000003.webp";
  step.notes = {Note{NoteKind::tip, "Use Ctrl+S"}, Note{NoteKind::warning, "  "}};
  step.annotations = {records::Callout{"c", 1, 0, 0, "Here"}, records::Arrow{"a", 0, 0, 1, 1, ""}};
  step.after = {records::TextStep{4, "Next", std::nullopt, records::Link{"Docs", "https://d"}, {}, std::nullopt}};
  m.steps = {step};
  m.recording.accounting.captured = 1;
  return m;
}

TEST(GuideTexts, WorkedExampleInOrder) {
  auto texts = guide_texts(expenses(), "Expenses");
  EXPECT_EQ(texts.title, "Expenses");
  EXPECT_EQ(texts.entries, (std::vector<TextEntry>{{"title", "Expenses"},
                                                  {"s3.title", "Click Save"},
                                                  {"s3.text", "Saves the form"},
                                                  {"s3.note0", "Use Ctrl+S"},
                                                  {"s3.mark0", "Here"},
                                                  {"x4.title", "Next"},
                                                  {"x4.link", "Docs"}}));
}

TEST(GuideTexts, BlankTextsPositionsAndReplacedTexts) {
  Manifest m = expenses();
  Step& step = m.steps[0];
  step.rename = " ";
  step.bubble = "";
  step.notes = {Note{NoteKind::tip, ""}, Note{NoteKind::tip, "\xE3\x80\x80"}, Note{NoteKind::tip, " Keep "}};
  step.annotations.clear();
  step.after[0].link->label = "";
  step.after[0].description = "More";
  step.after[0].notes = {Note{NoteKind::tip, "n"}};
  auto texts = guide_texts(m, "");
  EXPECT_EQ(texts.entries, (std::vector<TextEntry>{{"title", ""},
                                                  {"s3.note2", " Keep "},
                                                  {"x4.title", "Next"},
                                                  {"x4.text", "More"},
                                                  {"x4.note0", "n"}}));

  step.bubble.reset();
  step.description.reset();
  step.rename = "Saved";
  EXPECT_EQ(guide_texts(m, "").entries[1], (TextEntry{"s3.title", "Saved"}));
  EXPECT_EQ(guide_texts(m, "").entries[2].key, "s3.note2");

  m.steps.clear();
  EXPECT_EQ(guide_texts(m, "T").entries, (std::vector<TextEntry>{{"title", "T"}}));
}

// Library folders under a temporary directory; a file named "held" in a
// guide folder stands for a .lock that a recording holds.
class FolderShelf : public GuideShelf {
 public:
  std::optional<fs::path> folder_for_id(const fs::path& library, std::string_view id) override {
    if (id.size() != 32 || id.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return {};
    fs::path folder = library / std::string(id);
    if (!fs::is_directory(folder)) return {};
    return folder;
  }

  Probe probe_folder_manifest(const fs::path& folder) override {
    if (fs::exists(folder / "held")) return probe(Probe::Outcome::locked);
    if (!fs::exists(folder / "manifest.json")) return probe(Probe::Outcome::noManifest);
    auto read = read_stored_manifest(contents(folder / "manifest.json"));
    if (auto* fault = std::get_if<ManifestFault>(&read)) return probe(Probe::Outcome::unreadable, *fault);
    auto& stored = std::get<StoredManifest>(read);
    const auto& end = stored.manifest.recording.end;
    if (end && std::holds_alternative<Discarded>(*end)) return probe(Probe::Outcome::discarded);
    Probe read_whole = probe(Probe::Outcome::read);
    read_whole.manifest = std::move(stored);
    return read_whole;
  }

  json::Result<std::string> read_guide_manifest(const fs::path& library, std::string_view id) override {
    auto folder = folder_for_id(library, id);
    if (!folder) return json::Failure{"no such guide"};
    if (!fs::exists(*folder / "manifest.json")) return json::Failure{"the guide's manifest could not be opened"};
    return contents(*folder / "manifest.json");
  }

  json::Result<std::string> copy_recording_into_guide_folder(const fs::path& library, const fs::path& source,
                                                             const std::string& manifest_text) override {
    if (fail_copy) return json::Failure{"the guide could not be written"};
    fs::path folder = library / kNewId;
    fs::create_directory(folder);
    std::ofstream(folder / "manifest.json", std::ios::binary) << manifest_text;
    for (const auto& entry : fs::directory_iterator(source)) {
      if (entry.path().extension() == ".webp") fs::copy_file(entry.path(), folder / entry.path().filename());
    }
    return std::string(kNewId);
  }

  std::string default_recording_title(std::uint64_t) override { return "Recording, 14 Nov 2023, 22:13"; }

  static Probe probe(Probe::Outcome outcome, ManifestFault fault = ManifestFault::damaged) {
    Probe answer;
    answer.outcome = outcome;
    answer.fault = fault;
    return answer;
  }

  static std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static constexpr char kNewId[] = "ffffffffffffffffffffffffffffffff";
  bool fail_copy = false;
};

class TranslatedCopy : public ::testing::Test {
 protected:
  static constexpr char kId[] = "0123456789abcdef0123456789ABCDEF";

  void SetUp() override {
    library_ = fs::temp_directory_path() /
               ("vorsel-translation-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(library_);
    fs::create_directories(library_ / kId);
    std::ofstream(library_ / kId / "step-000003.webp") << "picture";
  }
  void TearDown() override { fs::remove_all(library_); }

  // The source's manifest as stored, with keys the record does not name.
  void store(const Manifest& m) {
    auto tree = json::parse_tree(recording_manifest_json(m)).value();
    tree["translation"] = {{"language", "French"}, {"from", "Dépenses"}};
    tree["collection"] = "Finance";
    tree["steps"][0]["uid"] = "u3";
    tree["steps"][0]["repair"] = {{"role", "button"}};
    std::ofstream(library_ / kId / "manifest.json", std::ios::binary) << tree.dump(2);
  }

  fs::path library_;
  FolderShelf shelf_;
};

TEST_F(TranslatedCopy, NothingIsCollectedFromFoldersThatAreNotGuides) {
  store(expenses());
  auto collected = collect_guide_texts(shelf_, library_, kId);
  ASSERT_TRUE(collected);
  EXPECT_EQ(collected->title, "Expenses");

  for (const char* id : {"0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdeg",
                         "00000000000000000000000000000000"}) {
    EXPECT_FALSE(collect_guide_texts(shelf_, library_, id)) << id;
  }

  std::ofstream(library_ / kId / "held").put('x');
  EXPECT_FALSE(collect_guide_texts(shelf_, library_, kId));
  fs::remove(library_ / kId / "held");

  Manifest discarded = expenses();
  discarded.recording.end = End{Discarded{}};
  store(discarded);
  EXPECT_FALSE(collect_guide_texts(shelf_, library_, kId));

  std::ofstream(library_ / kId / "manifest.json", std::ios::trunc) << R"({"v":4})";
  EXPECT_FALSE(collect_guide_texts(shelf_, library_, kId));
  fs::remove(library_ / kId / "manifest.json");
  EXPECT_FALSE(collect_guide_texts(shelf_, library_, kId));
}

TEST_F(TranslatedCopy, UntitledGuideTakesTheDefaultTitle) {
  Manifest m = expenses();
  m.recording.title.reset();
  store(m);
  auto collected = collect_guide_texts(shelf_, library_, kId);
  ASSERT_TRUE(collected);
  EXPECT_EQ(collected->title, "Recording, 14 Nov 2023, 22:13");
  EXPECT_EQ(collected->entries[0], (TextEntry{"title", "Recording, 14 Nov 2023, 22:13"}));
}

TEST_F(TranslatedCopy, CopyCarriesTheMarkAndTheKeysBesideTheRecord) {
  store(expenses());
  TranslatedTexts texts{{"s3.title", "Speichern klicken"}};
  PutBack put_back = [](Manifest& m, const TranslatedTexts& t) { m.steps[0].rename = t.at("s3.title"); };
  auto id = make_translated_copy(shelf_, library_, kId, texts, "  " + std::string(70, 'G') + " ", put_back);
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(*id, FolderShelf::kNewId);

  std::string text = FolderShelf::contents(library_ / *id / "manifest.json");
  EXPECT_NE(text.find("\n  \"collection\": \"Finance\""), std::string::npos);
  auto tree = json::parse_tree(text).value();
  EXPECT_EQ(tree["translation"],
            (json::Value{{"language", std::string(63, 'G') + "\xE2\x80\xA6"}, {"from", "Expenses"}}));
  EXPECT_EQ(tree["steps"][0]["rename"], "Speichern klicken");
  EXPECT_EQ(tree["steps"][0]["uid"], "u3");
  EXPECT_EQ(tree["steps"][0]["repair"]["role"], "button");
  EXPECT_TRUE(fs::exists(library_ / *id / "step-000003.webp"));
  // The source stays as it was.
  EXPECT_FALSE(FolderShelf::contents(library_ / kId / "manifest.json").find("Speichern") != std::string::npos);
}

TEST_F(TranslatedCopy, LanguageAndFromWhenNothingIsLeft) {
  store(expenses());
  std::ofstream(library_ / kId / "held").put('x');
  auto id = make_translated_copy(shelf_, library_, kId, {}, "   ", nullptr);
  ASSERT_TRUE(id.ok()) << id.error();
  auto tree = json::parse_tree(FolderShelf::contents(library_ / *id / "manifest.json")).value();
  EXPECT_EQ(tree["translation"], (json::Value{{"language", ""}, {"from", ""}}));
}

TEST_F(TranslatedCopy, FailuresPassOnAndADiscardedSourceIsNoGuide) {
  EXPECT_EQ(make_translated_copy(shelf_, library_, "00000000000000000000000000000000", {}, "German", nullptr).error(),
            "no such guide");
  EXPECT_EQ(make_translated_copy(shelf_, library_, kId, {}, "German", nullptr).error(),
            "the guide's manifest could not be opened");

  std::ofstream(library_ / kId / "manifest.json") << R"({"v":1,"recording":{}})";
  EXPECT_EQ(make_translated_copy(shelf_, library_, kId, {}, "German", nullptr).error(),
            "the guide's manifest could not be read");

  store(expenses());
  shelf_.fail_copy = true;
  EXPECT_EQ(make_translated_copy(shelf_, library_, kId, {}, "German", nullptr).error(),
            "the guide could not be written");
  shelf_.fail_copy = false;

  // Deleted while its translation ran: marked discarded before the folder goes.
  Manifest discarded = expenses();
  discarded.recording.end = End{Discarded{}};
  store(discarded);
  EXPECT_EQ(make_translated_copy(shelf_, library_, kId, {}, "German", nullptr).error(), "no such guide");
  EXPECT_FALSE(fs::exists(library_ / FolderShelf::kNewId));
}

TEST(TranslatedManifestJson, ReplacesTheSourcesMarkAndRefusesWhatDoesNotRead) {
  auto tree = json::parse_tree(recording_manifest_json(expenses())).value();
  tree["translation"] = {{"language", "French"}, {"from", "x"}};
  auto text = translated_manifest_json(tree.dump(), {}, Translated{"German", "Expenses"}, nullptr);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(json::parse_tree(*text).value()["translation"], (json::Value{{"language", "German"}, {"from", "Expenses"}}));
  EXPECT_EQ(translated_manifest_json("{\"v\":7}", {}, Translated{}, nullptr).error(),
            "the guide's manifest could not be read");
}

}  // namespace translation_test
}  // namespace recorder::manifest
