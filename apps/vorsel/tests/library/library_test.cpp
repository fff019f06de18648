// The program's library over real folders: switches, views, listing,
// search, collections, housekeeping, the folder library's place, the
// backup and revealing a folder.

#include "vorsel/library/program_library.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "library_support.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/storage/place.hpp"
#include "recorder/storage/recording_folder.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/dispatch/library_sync.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/files/service.hpp"

namespace vorsel::library {
namespace library_test {

using namespace library_support;

namespace fs = std::filesystem;
namespace storage = recorder::storage;
using platform::shell::FileDialogRequest;

struct FakeFiles final : files::Service {
  std::vector<std::string> stores;
  std::string path;
  std::optional<ExportError> refusal;
  recorder::dispatch::Outcome<Nothing, ExportError> write_backup_file(const std::vector<std::string>& folders,
                                                                      const std::string& to) override {
    stores = folders;
    path = to;
    if (refusal) return *refusal;
    return Nothing{};
  }
};

class LibraryTest : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  testkit::TempFolder data;
  FakeServer server;
  FakeFiles files;
  std::unique_ptr<ProgramLibrary> library;

  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = data.str();
    ASSERT_TRUE(platform::system::install(std::move(system)).ok());
    library = std::make_unique<ProgramLibrary>(ProgramLibrary::Options{&server, &files, {}});
    loop.on_loop([&] {
      platform::shell::WindowSpec spec;
      spec.label = "settings";
      spec.url = "settings.html";
      ASSERT_TRUE(loop.shell().create_window(spec).ok());
    });
    (void)dispatch::library_sync_notifier().wait_for(std::chrono::milliseconds(0));
  }
  void TearDown() override { platform::system::uninstall_for_tests(); }

  AppHandle app() { return AppHandle{&loop.shell()}; }
  platform::shell::HeadlessShell::Plugins::FileDialogDouble& dialogs() { return loop.shell().plugins().file_dialog; }
  platform::shell::HeadlessShell::Plugins::OpenerDouble& opener() { return loop.shell().plugins().opener; }
  fs::path app_data() { return *storage::app_data_dir(); }
  fs::path local() { return *storage::library_dir(); }
  fs::path server_store() { return *storage::server_library_dir(); }
  std::size_t changes() {
    std::size_t n = 0;
    for (const auto& e : loop.shell().events("settings")) n += e.event == "library://changed";
    return n;
  }
  static bool woken() { return dispatch::library_sync_notifier().wait_for(std::chrono::milliseconds(0)); }
  // A folder library at `folder`, recorded as chosen.
  void place_folder(const fs::path& folder) {
    fs::create_directories(folder);
    fs::create_directories(app_data());
    ASSERT_TRUE(storage::write_library_place(folder).ok());
  }
  void pair(std::optional<std::string> name = "Team server") {
    std::lock_guard lock(server.mutex);
    server.pairing = Pairing{std::move(name), "https://guides.example.org:8443"};
  }
  std::string views() {
    json::Ordered all = json::Ordered::array();
    for (auto& v : library->list_library_views(app())) all.push_back(v);
    return all.dump();
  }
  std::vector<std::string> on_kinds() {
    std::vector<std::string> kinds;
    for (const auto& l : library->turned_on_libraries(app())) kinds.emplace_back(name_of(l.library));
    return kinds;
  }
};

// ---------------------------------------------------------------- switches

TEST_F(LibraryTest, SwitchesAreWrittenInTheirLayoutAndEveryTurnAnnounces) {
  EXPECT_EQ(on_kinds(), (std::vector<std::string>{"local"}));
  place_folder(data.path() / "shared");
  pair();
  EXPECT_EQ(on_kinds(), (std::vector<std::string>{"local", "folder", "server"}));

  EXPECT_TRUE(library->turn_library_on(app(), Library::folder, false));
  EXPECT_EQ(slurp(app_data() / "libraries.json"), "{\n  \"off\": [\n    \"folder\"\n  ]\n}");
  EXPECT_EQ(on_kinds(), (std::vector<std::string>{"local", "server"}));
  EXPECT_TRUE(library->turn_library_on(app(), Library::server, false));
  EXPECT_EQ(slurp(app_data() / "libraries.json"), "{\n  \"off\": [\n    \"folder\",\n    \"server\"\n  ]\n}");
  EXPECT_TRUE(library->turn_library_on(app(), Library::folder, true));
  EXPECT_TRUE(library->turn_library_on(app(), Library::server, true));
  // Already on: written again, announced again.
  EXPECT_TRUE(library->turn_library_on(app(), Library::server, true));
  EXPECT_EQ(slurp(app_data() / "libraries.json"), "{\n  \"off\": []\n}");
  EXPECT_EQ(changes(), 5u);
  // Five nudges while nobody waited are one wake.
  EXPECT_TRUE(woken());
  EXPECT_FALSE(woken());
}

struct SwitchFile {
  std::string what;
  std::string text;
  std::vector<std::string> on;
};

class SwitchFiles : public LibraryTest, public ::testing::WithParamInterface<SwitchFile> {};

TEST_P(SwitchFiles, ReadAsTheirRecordOrAsAllOn) {
  place_folder(data.path() / "shared");
  pair();
  put(app_data() / "libraries.json", GetParam().text);
  EXPECT_EQ(on_kinds(), GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(
    Library, SwitchFiles,
    ::testing::Values(SwitchFile{"object form", R"({"off": ["folder"], "other": 1})", {"local", "server"}},
                      SwitchFile{"array form", R"([["server"]])", {"local", "folder"}},
                      SwitchFile{"one-key object element", R"({"off": [{"local": null}]})", {"folder", "server"}},
                      SwitchFile{"repeated off", R"({"off": ["server"], "off": []})", {"local", "folder", "server"}},
                      SwitchFile{"unknown kind", R"({"off": ["Folder"]})", {"local", "folder", "server"}},
                      SwitchFile{"not json", "{ off", {"local", "folder", "server"}}),
    testkit::named_by_what);

TEST_F(LibraryTest, AnUnwritableSwitchAnswersFalseAndStillAnnounces) {
  fs::create_directories(app_data() / "libraries.json.part" / "blocked");
  EXPECT_FALSE(library->turn_library_on(app(), Library::folder, false));
  EXPECT_EQ(changes(), 1u);
  EXPECT_TRUE(woken());
  EXPECT_FALSE(woken());
}

// Without a pairing there is no server library; with one it resolves
// whatever the server answered last, so that a disconnected computer still
// shows, opens and exports the guides waiting to publish.
TEST_F(LibraryTest, AServerLibraryResolvesWhilePairedWhateverTheServerAnswered) {
  ASSERT_FALSE(library->resolve_library(Library::server).ok());
  EXPECT_EQ(library->resolve_library(Library::server).error(), LibraryError::absent);
  pair();
  for (auto reach : {Reach::unreachable, Reach::unpaired, Reach::refused}) {
    server.now = reach;
    auto resolved = library->resolve_library(Library::server);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved.value(), app_data() / "server-library.noindex");
  }
}

TEST_F(LibraryTest, SwitchAndCollectionWritesFromFourThreadsLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 10; ++i) {
        (void)library->make_library_collection(app(), Library::local, "c" + std::to_string(t * 10 + i));
        (void)library->store_library_on(t % 2 ? Library::folder : Library::server, false);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(library->made_collections_of(Library::local).size(), 40u);
  EXPECT_EQ(slurp(app_data() / "libraries.json"), "{\n  \"off\": [\n    \"folder\",\n    \"server\"\n  ]\n}");
}

// ----------------------------------------------------------------- views

TEST_F(LibraryTest, ViewsKeepTheirMembersInOrderOverEveryKind) {
  put_guide(local(), id_of('a'), guide_manifest("Print", {"Open"}), 1'800'000'000'000, "  Team   notes ");
  put_guide(local(), id_of('b'), guide_manifest(std::nullopt, {"Open"}));
  fs::create_directories(local() / std::string(31, 'c'));
  put(local() / id_of('d'), "a file, not a guide");
  put(local() / id_of('e') / "manifest.json", "{ damaged");
  const fs::path shared = data.path() / "shared";
  place_folder(shared);
  put_guide(storage::library_dir_in(shared), id_of('f'), guide_manifest("Shared", {"Open"}));
  pair(std::nullopt);
  ASSERT_TRUE(library->make_library_collection(app(), Library::local, "b").ok());
  ASSERT_TRUE(library->make_library_collection(app(), Library::local, "Team notes").ok());
  ASSERT_TRUE(library->make_library_collection(app(), Library::local, "a").ok());
  ASSERT_TRUE(library->turn_library_on(app(), Library::server, false));

  EXPECT_EQ(views(),
            R"([{"library":"local","on":true,"away":false,"name":null,"folder":null,"guides":3,)"
            R"("made":["b","Team notes","a"],"collections":["Team notes","a","b"]},)"
            R"({"library":"folder","on":true,"away":false,"name":"shared","folder":")" +
                shared.string() +
                R"(","guides":1,"made":[],"collections":[]},)"
                R"({"library":"server","on":false,"away":false,"name":"https://guides.example.org:8443",)"
                R"("folder":null,"guides":0,"made":[],"collections":[]}])");

  // Away: the folder's name stays so the page can say which one is gone.
  fs::remove_all(shared);
  EXPECT_NE(views().find(R"({"library":"folder","on":true,"away":true,"name":"shared")"), std::string::npos);
  ASSERT_TRUE(storage::write_library_place(fs::path("/")).ok());
  EXPECT_NE(views().find(R"({"library":"folder","on":true,"away":false,"name":null,"folder":"/")"),
            std::string::npos);
}

TEST_F(LibraryTest, GuidesAndHitsAreTaggedLibraryByLibrary) {
  put_guide(local(), id_of('1'), guide_manifest("Install the printer", {"Open settings"}), 1'800'000'001'000);
  put_guide(local(), id_of('2'), guide_manifest("Send the report", {"Open mail", "Attach the printer list"}),
            1'800'000'001'000);
  const fs::path shared = data.path() / "shared";
  place_folder(shared);
  put_guide(storage::library_dir_in(shared), id_of('1'), guide_manifest("Printer again", {"Open"}));

  json::Ordered guides = json::Ordered::array();
  for (auto& g : library->list_guides_of_libraries(app())) guides.push_back(g);
  ASSERT_EQ(guides.size(), 3u);
  std::vector<std::string> order;
  for (const auto& g : guides) order.push_back(g["library"].get<std::string>() + " " + g["id"].get<std::string>());
  // Equal save times: by id.
  EXPECT_EQ(order, (std::vector<std::string>{"local " + id_of('1'), "local " + id_of('2'), "folder " + id_of('1')}));
  EXPECT_EQ(guides[0].begin().key(), "library");
  EXPECT_EQ(std::next(guides[0].begin()).key(), "id");

  json::Ordered hits = json::Ordered::array();
  for (auto& h : library->search_library_guides(app(), "  PRINTER ")) hits.push_back(h);
  EXPECT_EQ(hits.dump(), R"([{"library":"local","id":")" + id_of('1') + R"(","step":null},)" +
                             R"({"library":"local","id":")" + id_of('2') +
                             R"(","step":{"number":2,"title":"Attach the printer list"}},)" +
                             R"({"library":"folder","id":")" + id_of('1') + R"(","step":null}])");
  ASSERT_TRUE(library->turn_library_on(app(), Library::folder, false));
  EXPECT_EQ(library->search_library_guides(app(), "printer").size(), 2u);
  EXPECT_EQ(library->list_guides_of_libraries(app()).size(), 2u);
}

// A guide being written (its lock held) and a guide folder whose manifest
// is gone show as guides that cannot be read, after the readable ones; a
// folder named by 31 digits is no guide, and a search finds neither.
TEST_F(LibraryTest, LockedAndBareGuideFoldersAreListedAsUnreadable) {
  put_guide(local(), id_of('1'), guide_manifest("Install the printer", {"Open settings"}), 1'800'000'001'000);
  put_guide(local(), id_of('2'), guide_manifest("Held printer", {"Open"}), 1'700'000'000'000);
  put_guide(local(), id_of('3'), guide_manifest("Gone printer", {"Open"}));
  fs::remove(local() / id_of('3') / "manifest.json");
  fs::create_directories(local() / id_of('4').substr(1));
  auto held = storage::lock_folder(local() / id_of('2') / ".lock");
  ASSERT_TRUE(held);

  json::Ordered guides = json::Ordered::array();
  for (auto& g : library->list_guides_of_libraries(app())) guides.push_back(g);
  auto unreadable = [](const std::string& id, std::uint64_t saved) {
    return R"({"library":"local","id":")" + id + R"(","title":"","steps":0,"startedAt":0,"savedAt":)" +
           std::to_string(saved) +
           R"(,"cover":null,"unreadable":true,"collection":null,"runsHere":false,"translation":null})";
  };
  ASSERT_EQ(guides.size(), 3u) << guides.dump();
  EXPECT_EQ(guides[0]["id"], id_of('1'));
  EXPECT_EQ(guides[1].dump(), unreadable(id_of('2'), 1'700'000'000'000));
  EXPECT_EQ(guides[2].dump(), unreadable(id_of('3'), 0));
  EXPECT_EQ(library->search_library_guides(app(), "printer").size(), 1u);

  held = {};
  EXPECT_EQ(library->list_guides_of_libraries(app())[1]["title"], "Held printer");
}

TEST_F(LibraryTest, AHungFolderCheckHoldsOneThreadAndTheMainThreadRuns) {
  std::mutex mutex;
  std::condition_variable released;
  bool go = false;
  std::atomic<int> checks{0};
  ProgramLibrary hung(ProgramLibrary::Options{&server, &files, [&](const fs::path&) {
                                                ++checks;
                                                std::unique_lock lock(mutex);
                                                released.wait(lock, [&] { return go; });
                                                return true;
                                              }});
  place_folder(data.path() / "share");
  dispatch::Services services;
  services.library = &hung;
  platform::Runtime runtime{platform::Runtime::Sizes{2, 4}};
  loop.shell().set_command_handler(dispatch::make_command_handler(loop.shell(), runtime, {{}, services}));
  std::vector<std::future<platform::shell::Answer>> calls;
  for (int i = 0; i < 3; ++i) calls.push_back(loop.shell().invoke("settings", "libraries_view"));
  ASSERT_TRUE(testkit::wait_until([&] { return checks.load() == 1; }));
  bool ran = false;
  loop.on_loop([&] { ran = true; });
  EXPECT_TRUE(ran);
  // Time for the other two calls to reach the check and wait on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(checks.load(), 1);
  {
    std::lock_guard lock(mutex);
    go = true;
  }
  released.notify_all();
  for (auto& call : calls) {
    auto answer = testkit::wait_answer(call);
    EXPECT_TRUE(answer.ok);
    EXPECT_NE(platform::shell::payload_json_text(answer.body).value_or("").find(R"("name":"share")"),
              std::string::npos);
  }
  EXPECT_EQ(checks.load(), 1);
}

// ------------------------------------------------------------ collections

TEST_F(LibraryTest, MadeCollectionsAreClippedKeptOnceAndWrittenInKindOrder) {
  EXPECT_FALSE(library->make_library_collection(app(), Library::local, " \t ").ok());
  auto made = library->make_library_collection(app(), Library::server, "  two   words ");
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made.value(), "two words");
  ASSERT_TRUE(library->make_library_collection(app(), Library::local, std::string(70, 'x')).ok());
  ASSERT_TRUE(library->make_library_collection(app(), Library::local, "two words").ok());
  ASSERT_TRUE(library->make_library_collection(app(), Library::local, "two words").ok());
  EXPECT_EQ(slurp(app_data() / "collections.json"),
            "{\n  \"local\": [\n    \"" + std::string(63, 'x') +
                "…\",\n    \"two words\"\n  ],\n  \"server\": [\n    \"two words\"\n  ]\n}");
  // Made names only emit: no nudge.
  EXPECT_EQ(changes(), 4u);
  EXPECT_FALSE(woken());
  ASSERT_TRUE(library->delete_library_collection(app(), Library::local, std::string(63, 'x') + "…").ok());
  ASSERT_TRUE(library->delete_library_collection(app(), Library::local, "two words").ok());
  // Unlike making a name, deleting one needs the library to resolve.
  EXPECT_FALSE(library->delete_library_collection(app(), Library::server, "two words").ok());
  pair();
  ASSERT_TRUE(library->delete_library_collection(app(), Library::server, "two words").ok());
  EXPECT_EQ(slurp(app_data() / "collections.json"), "{}");
  // A member naming no library empties the whole map.
  put(app_data() / "collections.json", R"({"local": ["a"], "elsewhere": ["b"]})");
  EXPECT_TRUE(library->made_collections_of(Library::local).empty());
  put(app_data() / "collections.json", R"({"local": ["a"], "local": ["b"]})");
  EXPECT_EQ(library->made_collections_of(Library::local), (std::vector<std::string>{"b"}));
}

std::optional<std::string> stored_collection(const fs::path& store, const std::string& id) {
  json::Value tree = json::Value::parse(slurp(store / id / "manifest.json"));
  if (!tree.contains("collection")) return std::nullopt;
  return tree["collection"].get<std::string>();
}

TEST_F(LibraryTest, RenameDeleteAndMoveRewriteTheGuidesAndTheMadeList) {
  put_guide(local(), id_of('1'), guide_manifest("One", {"Open"}), 1'800'000'000'000, "Alpha");
  put_guide(local(), id_of('2'), guide_manifest("Two", {"Open"}), 1'800'000'000'000, "alpha");
  put_guide(local(), id_of('3'), guide_manifest("Three", {"Open"}), 1'800'000'000'000, std::string(80, 'k'));
  for (const char* name : {"Alpha", "Beta", "Gamma"})
    ASSERT_TRUE(library->make_library_collection(app(), Library::local, name).ok());

  // Onto the third name: one list entry, the guides in it.
  ASSERT_TRUE(library->rename_library_collection(app(), Library::local, "Alpha", "  Gamma ").ok());
  EXPECT_EQ(stored_collection(local(), id_of('1')), "Gamma");
  EXPECT_EQ(stored_collection(local(), id_of('2')), "alpha");
  EXPECT_EQ(library->made_collections_of(Library::local), (std::vector<std::string>{"Gamma", "Beta"}));
  EXPECT_FALSE(library->rename_library_collection(app(), Library::local, "Gamma", " ").ok());
  EXPECT_EQ(stored_collection(local(), id_of('1')), "Gamma");

  // A stored name longer than the limit belongs to its clipped form.
  ASSERT_TRUE(library->delete_library_collection(app(), Library::local, std::string(63, 'k') + "…").ok());
  EXPECT_EQ(stored_collection(local(), id_of('3')), std::nullopt);

  ASSERT_TRUE(library->move_guide_to_collection(app(), Library::local, id_of('2'), " Beta ").ok());
  EXPECT_EQ(stored_collection(local(), id_of('2')), "Beta");
  EXPECT_EQ(library->made_collections_of(Library::local), (std::vector<std::string>{"Gamma"}));
  ASSERT_TRUE(library->move_guide_to_collection(app(), Library::local, id_of('2'), "   ").ok());
  EXPECT_EQ(stored_collection(local(), id_of('2')), std::nullopt);
  (void)woken();

  // No such guide: refused, announced all the same.
  const auto before = changes();
  EXPECT_FALSE(library->move_guide_to_collection(app(), Library::local, id_of('9'), "Beta").ok());
  EXPECT_EQ(changes(), before + 1);
  EXPECT_TRUE(woken());
  // A library that does not resolve: refused without a word.
  EXPECT_FALSE(library->move_guide_to_collection(app(), Library::folder, id_of('1'), "Beta").ok());
  EXPECT_FALSE(library->rename_library_collection(app(), Library::server, "Gamma", "Delta").ok());
  EXPECT_EQ(changes(), before + 1);
}

// ----------------------------------------------------------- housekeeping

TEST_F(LibraryTest, HousekeepingRenamesCopiesAndDeletesInTheLibraryGiven) {
  put_guide(local(), id_of('1'), guide_manifest("Print", {"Open"}));
  ASSERT_TRUE(library->rename_library_guide(app(), Library::local, id_of('1'), "  New \t  name ").ok());
  EXPECT_EQ(json::Value::parse(slurp(local() / id_of('1') / "manifest.json"))["recording"]["title"], "New name");
  EXPECT_FALSE(library->rename_library_guide(app(), Library::local, id_of('9'), "x").ok());

  auto copy = library->duplicate_library_guide(app(), Library::local, id_of('1'));
  ASSERT_TRUE(copy.ok());
  EXPECT_TRUE(storage::is_id(copy.value()));
  EXPECT_EQ(json::Value::parse(slurp(local() / copy.value() / "manifest.json"))["recording"]["title"],
            "Copy of New name");
  {
    auto held = storage::lock_folder(local() / id_of('1') / ".lock");
    ASSERT_TRUE(held);
    EXPECT_FALSE(library->duplicate_library_guide(app(), Library::local, id_of('1')).ok());
  }

  pair();
  put_guide(server_store(), id_of('5'), guide_manifest("Shared", {"Open"}));
  ASSERT_TRUE(library->delete_library_guide(app(), Library::server, id_of('5')).ok());
  EXPECT_FALSE(fs::exists(server_store() / id_of('5')));
  ASSERT_TRUE(library->delete_library_guide(app(), Library::local, id_of('1')).ok());
  ASSERT_TRUE(library->delete_library_guide(app(), Library::local, id_of('1')).ok());
  EXPECT_EQ(server.marked, (std::vector<std::string>{id_of('5')}));
  // Every outcome in a library that resolved was announced.
  EXPECT_EQ(changes(), 7u);
  EXPECT_FALSE(library->delete_library_guide(app(), Library::folder, id_of('1')).ok());
  EXPECT_EQ(changes(), 7u);
}

// ------------------------------------------------------ folder and backup

TEST_F(LibraryTest, ACancelledChoiceChangesNothing) {
  auto chosen = library->choose_folder_library(app());
  ASSERT_TRUE(chosen.ok());
  EXPECT_FALSE(chosen.value());
  EXPECT_EQ(changes(), 0u);
  EXPECT_FALSE(storage::library_folder_from_place());
  std::lock_guard lock(dialogs().mutex);
  ASSERT_EQ(dialogs().asked.size(), 1u);
  const auto& asked = dialogs().asked[0];
  EXPECT_EQ(asked.mode, FileDialogRequest::Mode::Folder);
  EXPECT_EQ(asked.title, "Choose folder");
  EXPECT_TRUE(asked.default_path.empty() && asked.filters.empty());
}

TEST_F(LibraryTest, AChosenFolderWithGuidesBecomesTheFolderLibraryTurnedOn) {
  const fs::path shared = data.path() / "shared";
  put_guide(storage::library_dir_in(shared), id_of('f'), guide_manifest("Shared", {"Open"}));
  ASSERT_TRUE(library->store_library_on(Library::folder, false));
  dialogs().answer_next(shared.string());
  auto chosen = library->choose_folder_library(app());
  ASSERT_TRUE(chosen.ok());
  EXPECT_TRUE(chosen.value());
  EXPECT_EQ(storage::library_folder_from_place(), shared);
  EXPECT_EQ(on_kinds(), (std::vector<std::string>{"local", "folder"}));
  EXPECT_EQ(library->list_guides_of_libraries(app()).size(), 1u);
  EXPECT_EQ(changes(), 1u);
  EXPECT_TRUE(woken());
}

struct RefusedFolder {
  std::string what;
  // The folder offered, made in the data folder.
  std::function<fs::path(const fs::path& data, const fs::path& local, const fs::path& server)> make;
};

class RefusedFolders : public LibraryTest, public ::testing::WithParamInterface<RefusedFolder> {};

TEST_P(RefusedFolders, AFolderWhoseStoreIsAnotherLibrarysIsRefused) {
  const fs::path before = data.path() / "before";
  place_folder(before);
  const fs::path offered = GetParam().make(data.path(), local(), server_store());
  dialogs().answer_next(offered.string());
  EXPECT_FALSE(library->choose_folder_library(app()).ok());
  EXPECT_EQ(storage::library_folder_from_place(), before);
  EXPECT_EQ(changes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Library, RefusedFolders,
    ::testing::Values(
        RefusedFolder{"the data folder", [](const fs::path&, const fs::path& local,
                                            const fs::path&) { return local.parent_path(); }},
        RefusedFolder{"the data folder before its library is made",
                      [](const fs::path&, const fs::path& local, const fs::path&) {
                        fs::create_directories(local.parent_path());
                        return local.parent_path() / "." / "";
                      }},
        RefusedFolder{"a folder whose store links to the local one",
                      [](const fs::path& data, const fs::path& local, const fs::path&) {
                        fs::create_directories(local);
                        fs::create_directories(data / "linked");
                        fs::create_directory_symlink(local, data / "linked" / "library.noindex");
                        return data / "linked";
                      }},
        RefusedFolder{"a folder whose store links to the server one",
                      [](const fs::path& data, const fs::path&, const fs::path& server) {
                        fs::create_directories(server);
                        fs::create_directories(data / "linked");
                        fs::create_directory_symlink(server, data / "linked" / "library.noindex");
                        return data / "linked";
                      }}),
    testkit::named_by_what);

TEST_F(LibraryTest, TheBackupAsksWhereThenWritesEveryLibraryThatIsOn) {
  const fs::path shared = data.path() / "shared";
  place_folder(shared);
  dialogs().answer_next((data.path() / "backup.qmf").string());
  auto written = library->write_library_backup(app());
  ASSERT_TRUE(written.ok());
  EXPECT_TRUE(written.value());
  EXPECT_EQ(files.stores, (std::vector<std::string>{local().string(), storage::library_dir_in(shared).string()}));
  EXPECT_EQ(files.path, (data.path() / "backup.qmf").string());
  {
    std::lock_guard lock(dialogs().mutex);
    const auto& asked = dialogs().asked.at(0);
    EXPECT_EQ(asked.mode, FileDialogRequest::Mode::Save);
    EXPECT_EQ(asked.title, "Back up");
    EXPECT_EQ(asked.default_path, recorder::words::product_name().name + " library.qmf");
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].name, "Quellmark guide");
    EXPECT_EQ(asked.filters[0].extensions, (std::vector<std::string>{"qmf"}));
    // Settings was shown: it owns the dialog.
    EXPECT_EQ(asked.parent_window, "settings");
  }
  // All off: the dialog first, then the owner's refusal.
  for (auto kind : {Library::local, Library::folder, Library::server}) ASSERT_TRUE(library->store_library_on(kind, false));
  files.refusal = ExportError::noSuchGuide;
  loop.on_loop([&] { ASSERT_TRUE(loop.shell().hide("settings").ok()); });
  dialogs().answer_next((data.path() / "none.qmf").string());
  auto none = library->write_library_backup(app());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), ExportError::noSuchGuide);
  EXPECT_TRUE(files.stores.empty());
  {
    std::lock_guard lock(dialogs().mutex);
    EXPECT_EQ(dialogs().asked.at(1).parent_window, "");
  }
  // Cancelled: nothing written.
  files.path.clear();
  auto cancelled = library->write_library_backup(app());
  ASSERT_TRUE(cancelled.ok());
  EXPECT_FALSE(cancelled.value());
  EXPECT_TRUE(files.path.empty());
  EXPECT_EQ(changes(), 0u);
}

TEST_F(LibraryTest, RevealMakesTheStoreAndHandsItToTheOpener) {
  EXPECT_TRUE(library->reveal_library_folder(app(), Library::local));
  EXPECT_TRUE(fs::is_directory(local()));
  ASSERT_TRUE(testkit::wait_until([&] {
    std::lock_guard lock(opener().mutex);
    return opener().opened.size() == 1;
  }));
  {
    std::lock_guard lock(opener().mutex);
    EXPECT_EQ(opener().opened[0], local().string());
  }
  {
    std::lock_guard lock(opener().mutex);
    opener().no_file_manager = true;
  }
  // Nothing opens folders here: the page says it could not.
  EXPECT_FALSE(library->reveal_library_folder(app(), Library::local));
  EXPECT_FALSE(library->reveal_library_folder(app(), Library::server));
  place_folder(data.path() / "gone");
  fs::remove_all(data.path() / "gone");
  EXPECT_FALSE(library->reveal_library_folder(app(), Library::folder));
}

}  // namespace library_test
}  // namespace vorsel::library
