// Reading guide files into the waiting import and filing them into a
// library: the dialog, the refusals, the slot's life, the collection
// choice, replacing and skipping, and what every confirmation announces.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>

#include "merge/support/pictures.hpp"
#include "qmf/file.hpp"
#include "qmf/names.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/capture/records/install.hpp"
#include "recorder/storage/guides.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/lookups.hpp"
#include "testkit/case_name.hpp"
#include "testkit/small_disk.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/files/import.hpp"

namespace import_test {

namespace fs = std::filesystem;
namespace storage = recorder::storage;
using vorsel::files::GuideImport;
using vorsel::files::ImportRefusal;
using vorsel::library::Library;

// Libraries over folders of the test; any of them may be away.
struct FakeLibraries final : vorsel::files::ImportLibraries {
  std::map<Library, fs::path> folders;
  std::set<Library> away;
  int announced = 0;
  std::vector<std::string> forgotten;

  std::vector<vorsel::library::TurnedOnLibrary> turned_on_libraries(recorder::dispatch::AppHandle) override {
    std::vector<vorsel::library::TurnedOnLibrary> on;
    for (const auto& [library, folder] : folders) on.push_back({library, folder.string()});
    return on;
  }
  std::optional<fs::path> resolve_library(Library library) override {
    if (away.count(library) || !folders.count(library)) return std::nullopt;
    return folders.at(library);
  }
  void forget_made_collection(Library, const std::string& name) override { forgotten.push_back(name); }
  void announce_library_change(recorder::dispatch::AppHandle) override { ++announced; }
};

struct FileGuideSpec {
  std::string id;
  std::string title;
  std::size_t pictures = 1;
  std::optional<std::string> collection;
  std::size_t texts = 0;
};
FileGuideSpec guide_in_file(std::string id, std::string title, std::size_t pictures = 1,
                            std::optional<std::string> collection = std::nullopt, std::size_t texts = 0) {
  return {std::move(id), std::move(title), pictures, std::move(collection), texts};
}

std::string picture(std::uint8_t shade) {
  return mergetest::webp_lossless(mergetest::flat_picture(40, 30, 3, shade));
}

qmf::FileGuide file_guide(const FileGuideSpec& made) {
  qmf::FileGuide guide;
  guide.doc.schemaVersion = 3;
  guide.doc.exportedAt = "2026-03-07T14:05:09.042Z";
  guide.doc.guide.id = made.id;
  guide.doc.guide.title = made.title;
  guide.doc.guide.kind = "STANDARD";
  guide.doc.guide.visibility = "private";
  if (made.collection) guide.doc.guide.metadata = json::Value{{"collection", *made.collection}};
  auto add = [&](bool media, std::uint8_t shade) {
    qmf::Step step;
    step.position = static_cast<std::uint32_t>(guide.doc.guide.steps.size());
    step.stepType = "STANDARD";
    step.title = media ? "Click Save" : "Read this";
    if (media) {
      qmf::Media m;
      m.mimeType = "image/webp";
      m.width = 40;
      m.height = 30;
      step.media = m;
      guide.frames.push_back(picture(shade));
    } else {
      guide.frames.push_back(std::nullopt);
    }
    guide.doc.guide.steps.push_back(std::move(step));
  };
  if (made.pictures == 0) add(false, 0);
  for (std::size_t k = 0; k < made.pictures; ++k) {
    add(true, static_cast<std::uint8_t>(0x40 + 0x10 * k));
    for (std::size_t t = 0; t < made.texts; ++t) add(false, 0);
  }
  return guide;
}

void write_guide_file(const fs::path& path, const std::vector<FileGuideSpec>& specs) {
  std::vector<qmf::FileGuide> guides;
  for (const auto& one : specs) guides.push_back(file_guide(one));
  auto written = qmf::write_qmf_file(path, guides, qmf::CreatedBy{"Quellmark Vorsel", "1.2.0", "linux"},
                                     std::chrono::system_clock::time_point(std::chrono::seconds(1'770'000'000)));
  ASSERT_FALSE(written) << *written;
}

const std::string kFirst = std::string(32, 'a');
const std::string kSecond = std::string(32, 'b');

std::vector<std::string> folders_in(const fs::path& store) {
  std::vector<std::string> ids;
  for (const auto& entry : storage::list_guide_folders(store)) ids.push_back(entry.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

json::Value manifest_of(const fs::path& store, const std::string& id) {
  auto read = storage::read_guide_manifest(store, id);
  if (!read) return nullptr;
  return json::Value::parse(read->second);
}

std::optional<std::string> title_of(const fs::path& store, const std::string& id) {
  const auto tree = manifest_of(store, id);
  if (!tree.is_object() || !tree.contains("recording") || !tree["recording"].is_object()) return std::nullopt;
  const auto& title = tree["recording"].value("title", json::Value());
  if (!title.is_string()) return std::nullopt;
  return title.get<std::string>();
}

class GuideImportTest : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  testkit::TempFolder temp;
  FakeLibraries libraries;
  GuideImport import{libraries};
  fs::path local;
  fs::path folder;

  void SetUp() override {
    local = temp.path() / "local";
    folder = temp.path() / "folder";
    fs::create_directories(local);
    fs::create_directories(folder);
    libraries.folders = {{Library::local, local}, {Library::folder, folder}};
    // The program installs the step conversion the store files guides with.
    recorder::capture::step_records::install_step_records();
  }
  void TearDown() override { storage::install_guide_steps_to_recorded_steps(nullptr); }
  recorder::dispatch::AppHandle app() { return {&loop.shell()}; }
  fs::path file(const std::string& name, const std::vector<FileGuideSpec>& specs) {
    auto path = temp.path() / name;
    write_guide_file(path, specs);
    return path;
  }
  // The user picks `path` in the dialog; none cancels it.
  recorder::dispatch::Outcome<std::optional<qmf::ImportView>, ImportRefusal> pick(std::optional<std::string> path) {
    loop.shell().plugins().file_dialog.answer_next(std::move(path));
    return import.choose_and_read_import(app());
  }
  recorder::dispatch::Outcome<std::int64_t, ImportRefusal> confirm(Library library, bool as_in_file,
                                                                   std::optional<std::string> collection,
                                                                   std::vector<std::uint64_t> replace = {},
                                                                   std::vector<std::uint64_t> skip = {}) {
    return import.import_into_library(app(), library, as_in_file, std::move(collection), replace, skip);
  }
};

TEST_F(GuideImportTest, PicksAFileAndListsTheLibrariesThatHoldEachGuide) {
  // A locked folder and one without a manifest both hold the id.
  fs::create_directories(local / kFirst);
  std::ofstream(local / kFirst / ".lock") << "";
  fs::create_directories(folder / kFirst);
  auto path = file("two.qmf", {guide_in_file(kFirst, "Send an invoice", 2, "Billing", 1), guide_in_file(kSecond, "Pay a bill", 1)});

  auto read = pick(path.string());
  ASSERT_TRUE(read);
  ASSERT_TRUE(read.value());
  const auto& view = *read.value();
  EXPECT_EQ(view.app, "Quellmark Vorsel");
  EXPECT_EQ(view.version, "1.2.0");
  EXPECT_EQ(view.system, "linux");
  ASSERT_EQ(view.guides.size(), 2u);
  EXPECT_EQ(view.guides[0].title, "Send an invoice");
  EXPECT_EQ(view.guides[0].steps, 4u) << "recorded steps and their text steps";
  EXPECT_EQ(view.guides[0].collection, "Billing");
  EXPECT_EQ(view.guides[0].inLibraries, (std::vector<std::string>{"local", "folder"}));
  EXPECT_TRUE(view.guides[1].inLibraries.empty());
  EXPECT_EQ(import.waiting_count(), 2u);

  const auto asked = loop.shell().plugins().file_dialog.asked;
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].mode, platform::shell::FileDialogRequest::Mode::Open);
  ASSERT_EQ(asked[0].filters.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].extensions, (std::vector<std::string>{"qmf"}));
}

TEST_F(GuideImportTest, ACancelledDialogKeepsWhatWaits) {
  ASSERT_TRUE(pick(file("one.qmf", {guide_in_file(kFirst, "Send an invoice")}).string()));
  auto cancelled = pick(std::nullopt);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled.value(), std::nullopt);
  EXPECT_EQ(import.waiting_count(), 1u);
  auto filed = confirm(Library::local, true, std::nullopt);
  ASSERT_TRUE(filed);
  EXPECT_EQ(filed.value(), 1);
  EXPECT_EQ(folders_in(local), (std::vector<std::string>{kFirst}));
}

struct RefusedCase {
  std::string what;
  std::function<std::string(const fs::path&)> make;  // the path picked
  ImportRefusal why;
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.what; }

class RefusedRead : public GuideImportTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRead, RefusesAndLeavesTheWaitingGuides) {
  ASSERT_TRUE(pick(file("earlier.qmf", {guide_in_file(kFirst, "Earlier")}).string()));
  const auto fill = import.waiting_fill();
  auto read = pick(GetParam().make(temp.path()));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), GetParam().why);
  EXPECT_EQ(import.waiting_count(), 1u);
  EXPECT_EQ(import.waiting_fill(), fill);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedRead,
    ::testing::Values(
        RefusedCase{"a guide without pictures",
                    [](const fs::path& dir) {
                      write_guide_file(dir / "bare.qmf", {guide_in_file(kSecond, "No pictures", 0)});
                      return (dir / "bare.qmf").string();
                    },
                    ImportRefusal::noGuides},
        RefusedCase{"a text file named qmf",
                    [](const fs::path& dir) {
                      std::ofstream(dir / "notes.qmf") << "just some notes\n";
                      return (dir / "notes.qmf").string();
                    },
                    ImportRefusal::notAGuideFile},
        RefusedCase{"a file that cannot be opened",
                    [](const fs::path& dir) { return (dir / "missing.qmf").string(); }, ImportRefusal::unreadable},
        RefusedCase{"a folder named qmf",
                    [](const fs::path& dir) {
                      fs::create_directories(dir / "folder.qmf");
                      return (dir / "folder.qmf").string();
                    },
                    ImportRefusal::unreadable},
        RefusedCase{"a chosen entry that is not an absolute path",
                    [](const fs::path&) { return std::string("relative/guide.qmf"); }, ImportRefusal::unreadable}),
    testkit::named_by_what);

TEST(ImportRefusalOfReader, MapsTheReadersKinds) {
  EXPECT_EQ(vorsel::files::import_refusal_of(qmf::QmfError::io(qmf::IoKind::PermissionDenied)),
            ImportRefusal::unreadable);
  EXPECT_EQ(vorsel::files::import_refusal_of(qmf::QmfError::of(qmf::QmfErrorKind::NewerVersion)),
            ImportRefusal::newer);
  // An older schema is a guide document the reader refuses.
  EXPECT_EQ(vorsel::files::import_refusal_of(
                qmf::QmfError::bad_guide(0, qmf::GuideFault::of(qmf::GuideFaultKind::WrongSchemaVersion))),
            ImportRefusal::notAGuideFile);
  EXPECT_EQ(vorsel::files::import_refusal_of(qmf::QmfError::of(qmf::QmfErrorKind::Zip)), ImportRefusal::notAGuideFile);
}

TEST_F(GuideImportTest, ASecondReadReplacesTheFirstAndConfirmingTwiceFindsNothing) {
  ASSERT_TRUE(pick(file("first.qmf", {guide_in_file(kFirst, "First file")}).string()));
  ASSERT_TRUE(pick(file("second.qmf", {guide_in_file(kSecond, "Second file")}).string()));
  auto filed = confirm(Library::local, true, std::nullopt);
  ASSERT_TRUE(filed);
  EXPECT_EQ(filed.value(), 1);
  EXPECT_EQ(folders_in(local), (std::vector<std::string>{kSecond}));
  EXPECT_EQ(title_of(local, kSecond), "Second file");

  auto again = confirm(Library::local, true, std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), ImportRefusal::nothingWaiting);
  EXPECT_EQ(libraries.announced, 2) << "both reached the library";
}

TEST_F(GuideImportTest, AnAwayLibraryKeepsTheGuidesWaitingAndTellsNobody) {
  ASSERT_TRUE(pick(file("one.qmf", {guide_in_file(kFirst, "Send an invoice")}).string()));
  libraries.away.insert(Library::folder);
  auto refused = confirm(Library::folder, true, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ImportRefusal::notFiled);
  EXPECT_EQ(import.waiting_count(), 1u);
  EXPECT_EQ(libraries.announced, 0);

  libraries.away.clear();
  auto filed = confirm(Library::folder, true, std::nullopt);
  ASSERT_TRUE(filed);
  EXPECT_EQ(folders_in(folder), (std::vector<std::string>{kFirst}));
}

TEST_F(GuideImportTest, AGuideThatCannotBeFiledEmptiesTheSlot) {
  ASSERT_TRUE(pick(file("one.qmf", {guide_in_file(kFirst, "Send an invoice")}).string()));
  // The library's folder is a file: nothing can be put in it.
  const fs::path blocked = temp.path() / "blocked";
  std::ofstream(blocked) << "not a folder";
  libraries.folders[Library::local] = blocked;
  auto refused = confirm(Library::local, true, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ImportRefusal::notFiled);
  EXPECT_EQ(import.waiting_count(), 0u);
  EXPECT_EQ(libraries.announced, 1);
}

// Guides that do not fit in the library's disk: the user hears that the
// disk is full, not to try again, and no half-filed guide is left there.
TEST_F(GuideImportTest, AGuideThatDoesNotFitIsRefusedAsAFullDisk) {
  ASSERT_TRUE(pick(file("big.qmf", {guide_in_file(kFirst, "Send an invoice", 40)}).string()));
  const auto ran = testkit::on_small_disk(local, "64k", [&] {
    auto refused = confirm(Library::local, true, std::nullopt);
    bool staged = false;
    for (const auto& entry : fs::directory_iterator(local))
      staged = staged || entry.path().filename().string().starts_with(".incoming-");
    return !refused && refused.error() == ImportRefusal::diskFull && folders_in(local).empty() && !staged;
  });
  if (ran == testkit::SmallDisk::unmountable) GTEST_SKIP() << "a file system of its own cannot be mounted here (not root?)";
  EXPECT_EQ(ran, testkit::SmallDisk::held) << "the import was not refused as a full disk, or left something behind";
}

TEST_F(GuideImportTest, TheCollectionChoice) {
  const auto path = file("two.qmf", {guide_in_file(kFirst, "In Billing", 1, "Billing"), guide_in_file(kSecond, "Without", 1)});
  auto collection_of = [&](const std::string& id) { return storage::manifest_collection(manifest_of(local, id)); };

  // Not as in the file and no collection: none, even for a guide with one.
  ASSERT_TRUE(pick(path.string()));
  ASSERT_TRUE(confirm(Library::local, false, std::nullopt));
  EXPECT_EQ(collection_of(kFirst), std::nullopt);
  EXPECT_EQ(collection_of(kSecond), std::nullopt);
  EXPECT_TRUE(libraries.forgotten.empty());

  // As in the file: the given collection is ignored.
  ASSERT_TRUE(pick(path.string()));
  ASSERT_TRUE(confirm(Library::local, true, "Ignored", {0, 1}));
  EXPECT_EQ(collection_of(kFirst), "Billing");
  EXPECT_EQ(collection_of(kSecond), std::nullopt);
  EXPECT_TRUE(libraries.forgotten.empty());

  // A new collection of 70 characters: filed under its clipped name, and
  // that is the made collection forgotten.
  const std::string long_name(70, 'n');
  const std::string clipped = std::string(63, 'n') + "\u2026";
  ASSERT_TRUE(pick(path.string()));
  ASSERT_TRUE(confirm(Library::local, false, long_name, {0, 1}));
  EXPECT_EQ(collection_of(kFirst), clipped);
  EXPECT_EQ(collection_of(kSecond), clipped);
  EXPECT_EQ(libraries.forgotten, (std::vector<std::string>{clipped}));
}

TEST_F(GuideImportTest, ReplaceTakesTheIdAndOtherwiseTheGuideIsFiledBeside) {
  ASSERT_TRUE(pick(file("old.qmf", {guide_in_file(kFirst, "Old version")}).string()));
  ASSERT_TRUE(confirm(Library::local, true, std::nullopt));
  const auto newer = file("new.qmf", {guide_in_file(kFirst, "New version")});

  ASSERT_TRUE(pick(newer.string()));
  ASSERT_TRUE(confirm(Library::local, true, std::nullopt));
  auto ids = folders_in(local);
  ASSERT_EQ(ids.size(), 2u) << "filed beside under a new id";
  const std::string beside = ids[0] == kFirst ? ids[1] : ids[0];
  EXPECT_EQ(title_of(local, kFirst), "Old version");
  EXPECT_EQ(title_of(local, beside), "New version");

  ASSERT_TRUE(pick(newer.string()));
  // A position in both lists is skipped.
  auto skipped = confirm(Library::local, true, std::nullopt, {0}, {0});
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped.value(), 0);
  EXPECT_EQ(title_of(local, kFirst), "Old version");

  ASSERT_TRUE(pick(newer.string()));
  // Positions that match nothing are ignored.
  auto replaced = confirm(Library::local, true, std::nullopt, {0, 7});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced.value(), 1);
  EXPECT_EQ(folders_in(local).size(), 2u);
  EXPECT_EQ(title_of(local, kFirst), "New version");
}

TEST_F(GuideImportTest, SkippingEveryGuideFilesNoneAndStillAnnounces) {
  ASSERT_TRUE(pick(file("two.qmf", {guide_in_file(kFirst, "One"), guide_in_file(kSecond, "Two")}).string()));
  auto filed = confirm(Library::local, true, std::nullopt, {}, {0, 1});
  ASSERT_TRUE(filed);
  EXPECT_EQ(filed.value(), 0);
  EXPECT_TRUE(folders_in(local).empty());
  EXPECT_EQ(libraries.announced, 1);
  EXPECT_EQ(import.waiting_count(), 0u);
}

TEST_F(GuideImportTest, CancelClearsTheWaitingGuides) {
  ASSERT_TRUE(pick(file("one.qmf", {guide_in_file(kFirst, "One")}).string()));
  import.clear_waiting_import();
  auto refused = confirm(Library::local, true, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ImportRefusal::nothingWaiting);
}

TEST_F(GuideImportTest, TheStartUpReadAnswersReadOrRefused) {
  vorsel::files::ImportFiles files(import);
  auto read = files.read_import_file(app(), file("one.qmf", {guide_in_file(kFirst, "One")}).string(),
                                     libraries.turned_on_libraries(app()));
  EXPECT_EQ(read.answer["kind"], "read");
  EXPECT_EQ(read.answer["view"]["guides"][0]["title"], "One");
  EXPECT_EQ(read.fill, import.waiting_fill());

  auto refused = files.read_import_file(app(), (temp.path() / "missing.qmf").string(), {});
  EXPECT_EQ(refused.answer.dump(), R"({"kind":"refused","why":"unreadable"})");
  EXPECT_EQ(refused.fill, std::nullopt);
}

TEST(ReadGuidesFromBytes, ReadsGuidesInEnvelopeOrderAndRefusesAsTheFileRead) {
  std::vector<qmf::FileGuide> guides = {file_guide(guide_in_file(kSecond, "Second", 2, std::nullopt, 1)),
                                        file_guide(guide_in_file(kFirst, "No pictures", 0)), file_guide(guide_in_file(kFirst, "First"))};
  guides[2].doc.guide.id = std::string(31, 'c') + "d";
  auto bytes = qmf::write_qmf_bytes(guides, qmf::CreatedBy{"Quellmark Vorsel", "1.2.0", "linux"},
                                    std::chrono::system_clock::time_point(std::chrono::seconds(1'770'000'000)));
  ASSERT_TRUE(bytes);
  auto read = vorsel::files::read_guides_from_bytes(*bytes);
  ASSERT_TRUE(std::holds_alternative<std::vector<storage::IncomingGuide>>(read));
  const auto& list = std::get<std::vector<storage::IncomingGuide>>(read);
  ASSERT_EQ(list.size(), 2u) << "the guide without pictures is left out";
  EXPECT_EQ(list[0].title, "Second");
  EXPECT_EQ(list[0].steps.size(), 2u);
  EXPECT_EQ(list[0].steps[0].after.size(), 1u);
  EXPECT_EQ(list[1].title, "First");

  auto refused = vorsel::files::read_guides_from_bytes("plain text");
  ASSERT_TRUE(std::holds_alternative<ImportRefusal>(refused));
  EXPECT_EQ(std::get<ImportRefusal>(refused), ImportRefusal::notAGuideFile);
}

}  // namespace import_test
