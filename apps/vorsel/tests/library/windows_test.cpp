// The Library window and the Viewer over the headless shell: opening them,
// the guide the Viewer is told to show and forgets once it is put away,
// the links of that guide's text steps, and full screen as a window
// manager grants it, a loop turn later.

#include <gtest/gtest.h>

#include <regex>

#include "library_support.hpp"
#include "platform/desktop/sim.hpp"
#include "platform/system/system.hpp"
#include "recorder/program/app_hooks.hpp"
#include "recorder/program/program.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/storage/library_listing.hpp"
#include "recorder/storage/lookups.hpp"
#include "recorder/storage/pictures.hpp"
#include "recorder/storage/place.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/app.hpp"
#include "vorsel/dispatch/wiring.hpp"

namespace vorsel::library {
namespace windows_test {

using namespace library_support;

int picture_status(const std::string& url) { return storage::serve_library_picture_at(url).status; }

// Every picture address in a written guide.
std::vector<std::string> picture_urls(const json::Ordered& guide) {
  const std::string text = guide.dump();
  static const std::regex address(R"re("(http://qmlib\.localhost/[^"]+|qmlib://[^"]+)")re");
  std::vector<std::string> urls;
  for (std::sregex_iterator it(text.begin(), text.end(), address), end; it != end; ++it) urls.push_back((*it)[1]);
  return urls;
}

class ViewerWindows : public ::testing::Test {
 protected:
  testkit::LoopThread loop;
  testkit::TempFolder data;
  // The window hook start-up installs reaches the program's own library.
  ProgramLibrary& library = program_library();

  void SetUp() override {
    platform::system::uninstall_for_tests();
    auto system = std::make_unique<platform::system::MemorySystem>();
    system->data_home = data.str();
    ASSERT_TRUE(platform::system::install(std::move(system)).ok());
    // The presented guide's apps are looked up on the desktop.
    platform::desktop::uninstall_for_tests();
    ASSERT_TRUE(platform::desktop::install(std::make_unique<platform::desktop::SimDesktop>()).ok());
    (void)recorder::startup::install_app_hooks(vorsel::program_hooks());
    recorder::windows::reset_window_registry_for_tests();
    recorder::startup::install_program(
        {vorsel::dispatch::program_services().recorder,
         [](std::string_view label) -> std::optional<platform::shell::WindowSpec> {
           platform::shell::WindowSpec spec;
           spec.label = std::string(label);
           spec.url = spec.label + ".html";
           return spec;
         },
         nullptr});
  }
  void TearDown() override {
    // A first opening's listing pass needs the system services it started with.
    library.wait_for_warm_listing();
    library.forget_presented_guide(app());
    recorder::startup::install_program({});
    platform::desktop::uninstall_for_tests();
    platform::system::uninstall_for_tests();
  }

  AppHandle app() { return AppHandle{&loop.shell()}; }
  fs::path local() { return *storage::library_dir(); }
  platform::shell::HeadlessShell& shell() { return loop.shell(); }

  std::size_t sent(const std::string& window, const std::string& event) {
    std::size_t n = 0;
    for (const auto& e : shell().events(window)) n += e.event == event;
    return n;
  }
  // The main-thread work posted so far has run.
  void settle() {
    loop.on_loop([] {});
  }
  std::string read() {
    auto guide = library.read_presented_guide(app());
    return guide ? guide.value().dump() : std::string(name_of(guide.error()));
  }
  std::string presented_id() {
    auto guide = library.read_presented_guide(app());
    if (!guide || guide.value().is_null()) return "none";
    return guide.value()["library"].get<std::string>() + " " + guide.value()["id"].get<std::string>();
  }
  void put_plain_guide(const fs::path& store, char id, const std::string& title) {
    put_guide(store, id_of(id), guide_manifest(title, {"Open the list", "Print"}));
  }
};

TEST_F(ViewerWindows, OpeningTheLibraryBuildsItOnTheMainThreadAndAnImportIsToldToIt) {
  library.show_library_window(app());
  settle();
  ASSERT_TRUE(shell().has_window("library"));
  EXPECT_TRUE(*shell().is_visible("library"));

  loop.on_loop([&] { library.emit_library_import(app()); });
  EXPECT_EQ(sent("library", "library://import"), 1u);
}

// The first opening lists the guides while the window's page loads, so
// the listing's record is written though no page asked; opening it again
// lists nothing (the page asks then, as it does each time it is shown).
TEST_F(ViewerWindows, TheFirstOpeningListsTheGuidesWhileThePageLoads) {
  put_plain_guide(local(), 'a', "Print a list");
  testkit::TempFolder records;
  storage::forget_library_listing();
  storage::set_folder_settling_time(std::chrono::milliseconds(0));
  storage::keep_listing_records_in(records.path());
  auto recorded = [&] { return !fs::is_empty(records.path()); };
  library.show_library_window(app());
  settle();
  library.wait_for_warm_listing();
  storage::wait_for_listing_records();
  EXPECT_TRUE(recorded()) << "no pass over the library";

  fs::remove_all(records.path());
  fs::create_directories(records.path());
  storage::forget_library_listing();
  library.show_library_window(app());
  settle();
  library.wait_for_warm_listing();
  storage::wait_for_listing_records();
  EXPECT_FALSE(recorded()) << "a window already made lists again";
  storage::keep_listing_records_in(std::nullopt);
  storage::set_folder_settling_time(std::chrono::seconds(3));
}

TEST_F(ViewerWindows, APresentationOpensTheViewerWhateverItNamesAndTheSecondOneHolds) {
  EXPECT_EQ(read(), "null") << "nothing presented yet";

  put_plain_guide(local(), 'a', "Print a list");
  put_plain_guide(local(), 'c', "Sign a form");
  library.present_guide(app(), Library::local, id_of('b'));
  settle();
  ASSERT_TRUE(shell().has_window("viewer"));
  EXPECT_TRUE(*shell().is_visible("viewer"));
  EXPECT_EQ(sent("viewer", "viewer://present"), 1u);
  EXPECT_EQ(read(), "null") << "no such guide";

  library.present_guide(app(), Library::local, id_of('a'));
  library.present_guide(app(), Library::local, id_of('c'));
  settle();
  EXPECT_EQ(sent("viewer", "viewer://present"), 3u);
  EXPECT_EQ(presented_id(), "local " + id_of('c'));
}

TEST_F(ViewerWindows, PuttingTheViewerAwayForgetsTheGuideItsLinksAndItsPictures) {
  auto m = guide_manifest("Print a list", {"Open the list"});
  m.steps[0].after.push_back({7, "Read more", std::nullopt, recorder::records::Link{"more", "https://example.com/a"}, {}, std::nullopt});
  put_guide(local(), id_of('a'), m);
  library.present_guide(app(), Library::local, id_of('a'));
  settle();
  auto shown = library.read_presented_guide(app());
  ASSERT_TRUE(shown);
  const auto urls = picture_urls(shown.value());
  ASSERT_FALSE(urls.empty());
  EXPECT_EQ(picture_status(urls[0]), 200);
  ASSERT_TRUE(shell().set_fullscreen("viewer", true));

  library.close_viewer_window(app());
  settle();
  EXPECT_FALSE(*shell().is_visible("viewer"));
  EXPECT_FALSE(*shell().is_fullscreen("viewer"));
  EXPECT_EQ(read(), "null");
  EXPECT_FALSE(library.open_presented_step_link(app(), 7));
  EXPECT_EQ(picture_status(urls[0]), 404);

  // The window stays, and shows the next guide as it was: not full screen.
  library.present_guide(app(), Library::local, id_of('a'));
  settle();
  EXPECT_TRUE(*shell().is_visible("viewer"));
  EXPECT_FALSE(*shell().is_fullscreen("viewer"));
  EXPECT_EQ(presented_id(), "local " + id_of('a'));
}

TEST_F(ViewerWindows, TheHookForgetsOnlyWhenTheViewerGoes) {
  put_plain_guide(local(), 'a', "Print a list");
  library.present_guide(app(), Library::local, id_of('a'));
  settle();
  const auto& hook = recorder::startup::app_hooks_record().window_hidden;
  ASSERT_TRUE(hook);
  loop.on_loop([&] { hook(app(), "library"); });
  loop.on_loop([&] { hook(app(), "viewerx"); });
  EXPECT_EQ(presented_id(), "local " + id_of('a'));
  loop.on_loop([&] { hook(app(), "viewer"); });
  EXPECT_EQ(presented_id(), "none");
}

TEST_F(ViewerWindows, OnlyTheTextStepLinksThatPassTheRuleOpen) {
  struct Case {
    std::string what;
    std::uint64_t seq;
    std::optional<std::string> url;  // none: the step has no link
    bool opens;
  };
  const std::string long_tail(2048 - std::string("https://e.com/").size(), 'a');
  const std::vector<Case> cases = {
      {"a web link", 10, "https://example.com/a", true},
      {"a recorded step", 1, std::nullopt, false},
      {"no link", 11, std::nullopt, false},
      {"an ftp link", 12, "ftp://example.com/a", false},
      {"a blank inside", 13, "https://example.com/a b", false},
      {"2048 characters", 14, "https://e.com/" + long_tail, true},
      {"2049 characters", 15, "https://e.com/" + long_tail + "a", false},
      {"a mail link in capitals", 16, "MAILTO:someone@example.com", true},
      {"a seq beyond 32 bits", 1ull << 40, "http://example.com/far", true},
      {"no such seq", 99, std::nullopt, false},
  };
  auto m = guide_manifest("Links", {"Open the list"});
  for (const auto& c : cases) {
    if (c.seq == 1 || c.seq == 99) continue;
    std::optional<recorder::records::Link> link;
    if (c.url) link = recorder::records::Link{"here", *c.url};
    m.steps[0].after.push_back({c.seq, c.what, std::nullopt, link, {}, std::nullopt});
  }
  put_guide(local(), id_of('a'), m);
  EXPECT_FALSE(library.open_presented_step_link(app(), 10)) << "nothing presented";

  library.present_guide(app(), Library::local, id_of('a'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& opener = shell().plugins().opener;
    const std::size_t before = [&] {
      std::lock_guard lock(opener.mutex);
      return opener.opened.size();
    }();
    EXPECT_EQ(library.open_presented_step_link(app(), c.seq), c.opens);
    std::lock_guard lock(opener.mutex);
    ASSERT_EQ(opener.opened.size(), before + (c.opens ? 1 : 0));
    if (c.opens) {
      EXPECT_EQ(opener.opened.back(), *c.url);
    }
  }
}

TEST_F(ViewerWindows, AFolderLibraryThatIsAwayRefusesAndAnAbsentOneGivesNothing) {
  library.present_guide(app(), Library::folder, id_of('a'));
  EXPECT_EQ(read(), "null") << "no folder library chosen";

  const fs::path shared = data.path() / "shared";
  fs::create_directories(shared);
  fs::create_directories(*storage::app_data_dir());
  ASSERT_TRUE(storage::write_library_place(shared).ok());
  put_plain_guide(storage::library_dir_in(shared), 'a', "On the share");
  EXPECT_EQ(presented_id(), "folder " + id_of('a'));
  fs::remove_all(shared);
  EXPECT_EQ(read(), "libraryAway");
  EXPECT_FALSE(library.open_presented_step_link(app(), 1));
}

TEST_F(ViewerWindows, FullScreenAnswersTheGrantedRequestBeforeTheWindowShowsIt) {
  bool answer = true;
  loop.on_loop([&] { answer = library.set_viewer_window_fullscreen(app(), true); });
  EXPECT_FALSE(answer) << "no viewer yet";

  library.present_guide(app(), Library::local, id_of('a'));
  settle();
  shell().defer_full_screen(true);
  bool still_windowed = false;
  loop.on_loop([&] {
    answer = library.set_viewer_window_fullscreen(app(), true);
    still_windowed = !*shell().is_fullscreen("viewer");
  });
  EXPECT_TRUE(answer);
  EXPECT_TRUE(still_windowed);
  settle();
  EXPECT_TRUE(*shell().is_fullscreen("viewer"));

  // A refused request answers the state the window has.
  shell().fail_call("viewer", "not-fullscreen");
  loop.on_loop([&] { answer = library.set_viewer_window_fullscreen(app(), false); });
  EXPECT_TRUE(answer);
  shell().fail_call("viewer", "not-fullscreen", false);
  shell().defer_full_screen(false);
}

}  // namespace windows_test
}  // namespace vorsel::library
