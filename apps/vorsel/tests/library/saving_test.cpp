// The save panel's commands over the real session engine and real library
// folders: what would be saved, naming, the library chosen, collections,
// edits written back, appending, opening for editing, and the edit kept
// across a restart through "editing.json".

#include <gtest/gtest.h>

#include <webp/decode.h>

#include <cstdlib>
#include <ctime>

#include "library_support.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/place.hpp"
#include "recorder/storage/probe.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"
#include "testkit/time_zone.hpp"
#include "vorsel/dispatch/library_sync.hpp"

namespace vorsel::library {
namespace saving_test {

using namespace library_support;
using recorder::manifest::EditProblem;

// 3 Mar 2025, 09:05 UTC.
constexpr std::uint64_t kStarted = 1'740'992'700'000;

using testkit::InZone;

// An unfinished recording of `steps` steps; the second carries two text
// steps after it when there are three or more.
recorder::manifest::Manifest recording_manifest(std::size_t steps, std::optional<std::string> title = std::nullopt) {
  std::vector<std::string> titles;
  for (std::size_t i = 0; i < steps; ++i) titles.push_back("Click " + std::to_string(i + 1));
  auto m = guide_manifest(std::move(title), titles);
  m.recording.startedAt = kStarted;
  m.recording.end.reset();
  if (steps >= 3) {
    m.steps[1].after.push_back({20, "Check the total", std::nullopt, std::nullopt, {}, std::nullopt});
    m.steps[1].after.push_back({21, "Sign", std::nullopt, std::nullopt, {}, std::string("u-21")});
  }
  return m;
}

std::string text_of(const json::Ordered& value) { return value.dump(); }

class SavingTest : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  testkit::TempFolder data;
  InZone zone{"UTC"};
  FakeServer server;
  recorder::session::SessionFlags flags;
  std::unique_ptr<recorder::session::Engine> engine;
  std::unique_ptr<ProgramLibrary> library;

  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = data.str();
    ASSERT_TRUE(platform::system::install(std::move(system)).ok());
    make_engine();
    loop.on_loop([&] {
      platform::shell::WindowSpec spec;
      spec.label = "library";
      spec.url = "library.html";
      ASSERT_TRUE(loop.shell().create_window(spec).ok());
    });
    (void)dispatch::library_sync_notifier().wait_for(std::chrono::milliseconds(0));
  }
  void TearDown() override {
    library.reset();
    engine.reset();
    platform::system::uninstall_for_tests();
  }

  // A new process over the same folders: the engine and the library anew.
  void make_engine() {
    library.reset();
    engine.reset();
    flags.zero_counters();
    flags.changes_mark.store(false);
    engine = std::make_unique<recorder::session::Engine>(std::make_shared<recorder::session::SessionNeighbours>(),
                                                         flags);
    ProgramLibrary::Options options;
    options.server = &server;
    options.engine = engine.get();
    library = std::make_unique<ProgramLibrary>(std::move(options));
  }
  void restart() {
    engine->settle_before_restart();
    make_engine();
    engine->recover_interrupted_recording(app());
    library->check_editing_marker(app());
  }

  AppHandle app() { return AppHandle{&loop.shell()}; }
  fs::path app_data() { return *storage::app_data_dir(); }
  fs::path local() { return *storage::library_dir(); }
  fs::path sessions() { return *storage::sessions_dir(); }
  fs::path marker() { return app_data() / "editing.json"; }
  fs::path shared() { return data.path() / "shared"; }
  fs::path folder_store() { return storage::library_dir_in(shared()); }

  // A recording left by a crash, brought back as the engine does at start.
  void recover(const recorder::manifest::Manifest& m, char id = 'e') {
    put_guide(sessions(), id_of(id), m);
    engine->recover_interrupted_recording(app());
  }
  void place_folder() {
    fs::create_directories(shared());
    fs::create_directories(app_data());
    ASSERT_TRUE(storage::write_library_place(shared()).ok());
  }
  std::size_t changes() {
    std::size_t n = 0;
    for (const auto& e : loop.shell().events("library")) n += e.event == "library://changed";
    return n;
  }
  recorder::manifest::Manifest manifest_in(const fs::path& store, const std::string& id) {
    auto probed = storage::probe_folder_manifest(store / id);
    auto* readable = std::get_if<storage::probe::Readable>(&probed);
    if (!readable) ADD_FAILURE() << "no readable guide " << id << " in " << store;
    return readable ? readable->manifest : recorder::manifest::Manifest{};
  }
  std::optional<std::string> collection_of(const fs::path& store, const std::string& id) {
    json::Value tree = json::Value::parse(slurp(store / id / "manifest.json"));
    if (!tree.contains("collection") || !tree["collection"].is_string()) return std::nullopt;
    return tree["collection"].get<std::string>();
  }
  std::vector<std::string> guide_ids(const fs::path& store) {
    std::vector<std::string> ids;
    for (const auto& entry : storage::list_guide_folders(store)) ids.push_back(entry.id);
    return ids;
  }
  std::string save(std::optional<Library> lib = std::nullopt, std::optional<std::string> collection = std::nullopt) {
    auto saved = library->save_draft_to_library(app(), lib, std::move(collection));
    return saved ? text_of(saved.value()) : std::string(name_of(saved.error()));
  }
  std::string open(Library lib, char id) {
    auto opened = library->open_guide_for_editing(app(), lib, id_of(id));
    return opened ? "null" : std::string(name_of(opened.error()));
  }
  std::string title_now() { return library->draft_save_view()["title"].get<std::string>(); }
};

// ------------------------------------------------------------ the view

TEST_F(SavingTest, TheViewCountsTextStepsAndNamesTheDraftAsGiven) {
  EXPECT_TRUE(library->draft_save_view().is_null());
  recover(recording_manifest(3));
  EXPECT_EQ(text_of(library->draft_save_view()),
            R"({"title":"Recording, 3 Mar 2025, 09:05","zoomEnabled":true,"steps":5,"editing":false})");

  struct Named {
    std::string given;
    std::string shown;
  };
  const std::vector<Named> names = {
      {"  Pay   rent  ", "Pay rent"},
      {std::string(250, 'x'), std::string(199, 'x') + "\u2026"},
      {"   ", "Recording, 3 Mar 2025, 09:05"},
  };
  for (const auto& name : names) {
    auto view = library->title_draft(app(), name.given);
    ASSERT_TRUE(view) << name.given;
    EXPECT_EQ(view.value()["title"], name.shown) << name.given;
    EXPECT_EQ(title_now(), name.shown);
  }
  auto zoom = library->set_draft_zoom(app(), false);
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom.value()["zoomEnabled"], false);
}

TEST_F(SavingTest, NamingRefusesWithNothingOnHandThenWhileUploaded) {
  auto none = library->title_draft(app(), "Pay");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), EditProblem::nothingToEdit);
  EXPECT_EQ(library->set_draft_zoom(app(), true).error(), EditProblem::nothingToEdit);

  recover(recording_manifest(2));
  {
    auto held = engine->hold_session();
    held.record.upload.guideId = "on-the-server";
  }
  EXPECT_EQ(library->title_draft(app(), "Pay").error(), EditProblem::uploaded);
  EXPECT_EQ(library->set_draft_zoom(app(), true).error(), EditProblem::uploaded);
}

// ------------------------------------------------------------ saving

struct Choice {
  std::string what;
  bool folder_placed;
  std::vector<Library> off;
  std::optional<Library> asked;
  std::string saved_into;
};

class LibraryChoice : public SavingTest, public ::testing::WithParamInterface<Choice> {};

TEST_P(LibraryChoice, TheAskedOrFirstOnLibraryOrLocal) {
  const auto& c = GetParam();
  if (c.folder_placed) place_folder();
  for (auto kind : c.off) ASSERT_TRUE(library->store_library_on(kind, false));
  recover(recording_manifest(2));
  auto saved = library->save_draft_to_library(app(), c.asked, std::nullopt);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.value()["library"], c.saved_into);
  const fs::path store = c.saved_into == "folder" ? folder_store() : local();
  EXPECT_EQ(guide_ids(store), (std::vector<std::string>{id_of('e')}));
  EXPECT_EQ(text_of(saved.value()), R"({"library":")" + c.saved_into + R"(","id":")" + id_of('e') +
                                        R"(","title":"Recording, 3 Mar 2025, 09:05","steps":2,"edited":false})");
  EXPECT_TRUE(library->draft_save_view().is_null());
  EXPECT_EQ(changes(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Saving, LibraryChoice,
    ::testing::Values(Choice{"all on and none asked saves locally", true, {}, std::nullopt, "local"},
                      Choice{"local off saves into the folder", true, {Library::local}, std::nullopt, "folder"},
                      Choice{"all off saves locally all the same", true,
                             {Library::local, Library::folder, Library::server}, std::nullopt, "local"},
                      Choice{"a library asked for is used although off", true, {Library::folder}, Library::folder,
                             "folder"}),
    testkit::named_by_what);

TEST_F(SavingTest, ACollectionIsFiledTrimmedAndLeavesTheMadeOnes) {
  ASSERT_TRUE(library->make_library_collection(app(), Library::local, "Onboarding"));
  ASSERT_TRUE(library->make_library_collection(app(), Library::local, "Billing"));
  recover(recording_manifest(2), 'a');
  ASSERT_NE(save(std::nullopt, "  Onboarding  "), "notSaved");
  EXPECT_EQ(collection_of(local(), id_of('a')), "Onboarding");
  EXPECT_EQ(library->made_collections_of(Library::local), (std::vector<std::string>{"Billing"}));

  recover(recording_manifest(2), 'b');
  ASSERT_NE(save(std::nullopt, "   "), "notSaved");
  EXPECT_EQ(collection_of(local(), id_of('b')), std::nullopt);
}

// The Library's card of a guide just saved finds its cover made small at
// the save, not from the whole frame when first shown; a guide whose steps
// were never masked shows no cover and keeps none.
TEST_F(SavingTest, ASaveMakesTheGuidesSmallCoverAtOnce) {
  const fs::path records = app_data() / "listing-records";
  storage::keep_listing_records_in(records);
  auto kept = [&] {
    std::vector<std::string> bytes;
    if (!fs::exists(records / "covers")) return bytes;
    for (const auto& file : fs::directory_iterator(records / "covers")) bytes.push_back(slurp(file.path()));
    return bytes;
  };
  std::vector<std::uint8_t> rgba(std::size_t{960} * 540 * 4, 128);
  const std::string frame = *recorder::tables::encode_webp_at(rgba, 960, 540, 80);
  auto m = recording_manifest(2);
  recover(m, 'a');
  put(sessions() / id_of('a') / m.steps[0].frame.file, frame);
  ASSERT_NE(save(), "notSaved");
  const auto covers = kept();
  ASSERT_EQ(covers.size(), 1u);
  const std::string small = covers[0].substr(covers[0].find('\n') + 1);
  int width = 0, height = 0;
  ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const std::uint8_t*>(small.data()), small.size(), &width, &height));
  EXPECT_EQ(width, 192);
  EXPECT_EQ(height, 108);

  auto unmasked = recording_manifest(2);
  for (auto& step : unmasked.steps) step.redacted = false;
  recover(unmasked, 'b');
  for (const auto& step : unmasked.steps) put(sessions() / id_of('b') / step.frame.file, frame);
  ASSERT_NE(save(), "notSaved");
  EXPECT_EQ(kept().size(), 1u);
  storage::keep_listing_records_in(std::nullopt);
}

TEST_F(SavingTest, AnAwayFolderRefusesAndKeepsTheRecordingForLater) {
  place_folder();
  recover(recording_manifest(2));
  fs::remove_all(shared());
  EXPECT_EQ(save(Library::folder), "libraryAway");
  EXPECT_EQ(changes(), 0u);
  EXPECT_FALSE(library->draft_save_view().is_null());
  EXPECT_TRUE(fs::exists(sessions() / id_of('e')));
  fs::create_directories(shared());
  EXPECT_NE(save(Library::folder), "libraryAway");
  EXPECT_EQ(guide_ids(folder_store()), (std::vector<std::string>{id_of('e')}));
}

// ------------------------------------------------------------ editing

TEST_F(SavingTest, AnEditIsWrittenBackWhereItCameFromWhateverThePanelAsks) {
  place_folder();
  put_guide(local(), id_of('a'), guide_manifest("Payroll", {"One", "Two"}));
  EXPECT_EQ(open(Library::local, 'a'), "null");
  EXPECT_EQ(slurp(marker()), R"({"library":"local","id":")" + id_of('a') + R"("})");
  EXPECT_EQ(library->editing_library(), Library::local);
  EXPECT_EQ(library->draft_save_view()["editing"], true);
  ASSERT_TRUE(library->title_draft(app(), "Payroll, checked"));

  EXPECT_EQ(save(Library::folder, "Onboarding"),
            R"({"library":"local","id":")" + id_of('a') + R"(","title":"Payroll, checked","steps":2,"edited":true})");
  EXPECT_EQ(manifest_in(local(), id_of('a')).recording.title, "Payroll, checked");
  EXPECT_EQ(collection_of(local(), id_of('a')), std::nullopt);
  EXPECT_TRUE(guide_ids(folder_store()).empty());
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(library->editing_library(), std::nullopt);
}

TEST_F(SavingTest, AddingAppendsToAGuideAndLeavesAnOpenEditAlone) {
  put_guide(local(), id_of('b'), guide_manifest("Expenses", {"One"}));
  auto four = recording_manifest(4);
  for (auto& step : four.steps) step.after.clear();
  recover(four);
  EXPECT_EQ(library->add_draft_to_library_guide(app(), Library::local, "not-an-id").error(), SaveRefusal::noSuchGuide);
  auto added = library->add_draft_to_library_guide(app(), Library::local, id_of('b'));
  ASSERT_TRUE(added);
  EXPECT_EQ(text_of(added.value()),
            R"({"library":"local","id":")" + id_of('b') + R"(","title":"Expenses","steps":4,"edited":false})");
  EXPECT_EQ(manifest_in(local(), id_of('b')).steps.size(), 5u);

  // An edit of A appended to B: A stays as it was, and so does the marker.
  put_guide(local(), id_of('a'), guide_manifest("Payroll", {"One", "Two"}));
  const std::string before = slurp(local() / id_of('a') / "manifest.json");
  EXPECT_EQ(open(Library::local, 'a'), "null");
  const std::string kept = slurp(marker());
  ASSERT_TRUE(library->add_draft_to_library_guide(app(), Library::local, id_of('b')));
  EXPECT_EQ(slurp(local() / id_of('a') / "manifest.json"), before);
  EXPECT_EQ(slurp(marker()), kept);
  EXPECT_EQ(library->editing_library(), Library::local);
}

TEST_F(SavingTest, OpeningAnotherGuideDiscardsOnlyAnUnchangedEdit) {
  put_guide(local(), id_of('a'), guide_manifest("A", {"One"}));
  put_guide(local(), id_of('b'), guide_manifest("B", {"One", "Two"}));
  EXPECT_EQ(open(Library::local, 'a'), "null");
  EXPECT_EQ(open(Library::local, 'b'), "null");
  EXPECT_FALSE(fs::exists(sessions() / id_of('a')));
  EXPECT_EQ(title_now(), "B");
  EXPECT_EQ(slurp(marker()), R"({"library":"local","id":")" + id_of('b') + R"("})");

  // The same guide again keeps the edit and its changes.
  ASSERT_TRUE(library->title_draft(app(), "B renamed"));
  EXPECT_EQ(open(Library::local, 'b'), "null");
  EXPECT_EQ(title_now(), "B renamed");
  EXPECT_EQ(open(Library::local, 'a'), "changesOnHand");
  EXPECT_EQ(title_now(), "B renamed");

  // A missing guide is refused and still announced.
  const std::size_t before = changes();
  EXPECT_EQ(open(Library::local, 'c'), "changesOnHand");
  ASSERT_TRUE(library->save_draft_to_library(app(), std::nullopt, std::nullopt));
  EXPECT_EQ(open(Library::local, 'c'), "noSuchGuide");
  EXPECT_EQ(changes(), before + 3);
}

TEST_F(SavingTest, ARecordingOfItsOwnCannotBeSwappedForAGuide) {
  put_guide(local(), id_of('a'), guide_manifest("A", {"One"}));
  recover(recording_manifest(2));
  EXPECT_EQ(open(Library::local, 'a'), "recordingOnHand");
  EXPECT_EQ(changes(), 1u);
  EXPECT_FALSE(fs::exists(marker()));
}

// Guide X in the local and the folder library: opening either is opening
// that one, and a save writes only the one the edit came from.
TEST_F(SavingTest, OneIdInTwoLibrariesIsTwoGuides) {
  place_folder();
  put_guide(local(), id_of('d'), guide_manifest("Local X", {"One"}));
  put_guide(folder_store(), id_of('d'), guide_manifest("Folder X", {"One", "Two"}));
  const std::string local_before = slurp(local() / id_of('d') / "manifest.json");
  EXPECT_EQ(open(Library::local, 'd'), "null");
  EXPECT_EQ(open(Library::folder, 'd'), "null");
  EXPECT_EQ(title_now(), "Folder X");
  EXPECT_EQ(library->editing_library(), Library::folder);

  ASSERT_TRUE(library->title_draft(app(), "Folder X, renamed"));
  EXPECT_EQ(open(Library::local, 'd'), "changesOnHand");
  auto saved = library->save_draft_to_library(app(), Library::local, std::nullopt);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.value()["library"], "folder");
  EXPECT_EQ(manifest_in(folder_store(), id_of('d')).recording.title, "Folder X, renamed");
  EXPECT_EQ(slurp(local() / id_of('d') / "manifest.json"), local_before);
}

// After a crash that lost "editing.json", a copy of a guide two libraries
// hold is an ordinary recording: saving it adds a guide, replacing none.
TEST_F(SavingTest, AnUnmarkedCopyOfAHeldIdIsSavedUnderAFreshId) {
  place_folder();
  put_guide(local(), id_of('d'), guide_manifest("Local X", {"One"}));
  put_guide(folder_store(), id_of('d'), guide_manifest("Folder X", {"One"}));
  const std::string local_before = slurp(local() / id_of('d') / "manifest.json");
  const std::string folder_before = slurp(folder_store() / id_of('d') / "manifest.json");
  put_guide(sessions(), id_of('d'), recording_manifest(2, "Copy of X"));
  restart();
  EXPECT_EQ(library->draft_save_view()["editing"], false);

  auto saved = library->save_draft_to_library(app(), Library::local, std::nullopt);
  ASSERT_TRUE(saved);
  const std::string fresh = saved.value()["id"].get<std::string>();
  EXPECT_NE(fresh, id_of('d'));
  EXPECT_EQ(saved.value()["edited"], false);
  EXPECT_EQ(slurp(local() / id_of('d') / "manifest.json"), local_before);
  EXPECT_EQ(slurp(folder_store() / id_of('d') / "manifest.json"), folder_before);
  EXPECT_EQ(manifest_in(local(), fresh).recording.title, "Copy of X");
}

// ------------------------------------------------------------ restart

TEST_F(SavingTest, TheMarkerRestoresAnEditThatTheNextSaveWritesBack) {
  place_folder();
  put_guide(folder_store(), id_of('a'), guide_manifest("A", {"One", "Two"}));
  EXPECT_EQ(open(Library::folder, 'a'), "null");
  restart();
  EXPECT_EQ(library->draft_save_view()["editing"], true);
  EXPECT_EQ(library->editing_library(), Library::folder);
  EXPECT_TRUE(fs::exists(marker()));
  auto saved = library->save_draft_to_library(app(), Library::local, std::nullopt);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved.value()["library"], "folder");
  EXPECT_EQ(saved.value()["edited"], true);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(guide_ids(local()).empty());
}

TEST_F(SavingTest, WithoutAMarkerOnlyAnIdOneLibraryHoldsIsRestored) {
  place_folder();
  put_guide(folder_store(), id_of('a'), guide_manifest("A", {"One"}));
  put_guide(sessions(), id_of('a'), recording_manifest(2, "Copy of A"));
  restart();
  EXPECT_EQ(library->draft_save_view()["editing"], true);
  EXPECT_EQ(library->editing_library(), Library::folder);

  // Held by two libraries: which one it came from is unknown.
  engine->settle_before_restart();
  put_guide(local(), id_of('a'), guide_manifest("A", {"One"}));
  make_engine();
  engine->recover_interrupted_recording(app());
  library->check_editing_marker(app());
  EXPECT_EQ(library->draft_save_view()["editing"], false);
  EXPECT_EQ(library->editing_library(), std::nullopt);
}

TEST_F(SavingTest, AMarkerWithNothingOnHandIsRemoved) {
  fs::create_directories(app_data());
  put(marker(), R"({"library":"local","id":")" + id_of('a') + R"("})");
  restart();
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(library->editing_library(), std::nullopt);
}

struct MarkerForm {
  std::string what;
  std::string text;
  std::optional<Edited> read;
};

class MarkerForms : public ::testing::TestWithParam<MarkerForm> {};

TEST_P(MarkerForms, ReadAsTheRecordOrAsAbsent) {
  EXPECT_EQ(parse_editing_marker(GetParam().text), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Saving, MarkerForms,
    ::testing::Values(
        MarkerForm{"as written", R"({"library":"folder","id":"g"})", Edited{Library::folder, "g"}},
        MarkerForm{"members in any order", R"({"id": "g", "library": "server"})", Edited{Library::server, "g"}},
        MarkerForm{"other members skipped", R"({"id":"g","at":3,"library":"local"})", Edited{Library::local, "g"}},
        MarkerForm{"the array form", R"(["folder", "g"])", Edited{Library::folder, "g"}},
        MarkerForm{"a repeated member", R"({"library":"local","id":"g","id":"h"})", std::nullopt},
        MarkerForm{"a member missing", R"({"library":"local"})", std::nullopt},
        MarkerForm{"an unknown library", R"({"library":"cloud","id":"g"})", std::nullopt},
        MarkerForm{"an array of three", R"(["local","g","h"])", std::nullopt},
        MarkerForm{"a torn file", R"({"library":"local","id":"gg)", std::nullopt}),
    testkit::named_by_what);

TEST(EditingMarker, IsWrittenCompactWithoutALineEnd) {
  EXPECT_EQ(render_editing_marker({Library::server, "abc"}), R"({"library":"server","id":"abc"})");
}

TEST(LibrariesHoldingGuide, TakeIdsOfEitherCaseAndAnyFolder) {
  testkit::TempFolder a;
  testkit::TempFolder b;
  const std::string upper(32, 'A');
  fs::create_directories(a.path() / upper);
  fs::create_directories(b.path() / upper);  // no manifest: it counts all the same
  fs::create_directories(a.path() / std::string(31, 'a'));
  const std::vector<TurnedOnLibrary> both = {{Library::local, a.str()}, {Library::server, b.str()}};
  EXPECT_EQ(libraries_holding_guide(both, upper).size(), 2u);
  EXPECT_TRUE(libraries_holding_guide(both, std::string(31, 'a')).empty());
  EXPECT_TRUE(libraries_holding_guide(both, std::string(32, 'g')).empty());
}

}  // namespace saving_test
}  // namespace vorsel::library
