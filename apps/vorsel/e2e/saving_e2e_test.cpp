// Saving in the real program on the GTK shell. A process records three
// steps and dies; at the next start the recording waits in review, and its
// save panel names it, files it into a new collection "Onboarding" and
// saves it into the local library: the panel tells the title and the step
// count, and the guide folder holds them. The guide is opened again for
// editing and renamed, and the process dies. At the next start the edit is
// back (the panel reads "Save changes"), and saving writes the guide back
// under its id, with "editing.json" gone. A last recording of two steps is
// added to the guide from the panel's "Add to a guide".
// Each is a process of its own (this program run again with one test).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "json/parse.hpp"
#include "own_process.hpp"
#include "page_call.hpp"
#include "platform/system/system.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/manifest/manifest.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/records/tables/step_picture.hpp"
#include "recorder/session/engine.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/library/program_library.hpp"
#include "x11_program.hpp"

using platform::shell::Shell;
namespace fs = std::filesystem;

namespace saving_e2e_test {

using namespace std::chrono_literals;

constexpr const char* kStep = "VORSEL_SAVING_STEP";
constexpr int kWidth = 96;
constexpr int kHeight = 60;

// Whether this process runs the step `which` of the whole test.
bool runs_step(const char* which) {
  const char* step = std::getenv(kStep);
  return step && std::string(step) == which;
}

json::Value parsed(const std::string& text) {
  auto tree = json::parse_tree(text);
  return tree.ok() ? *tree : json::Value();
}

vorsel::e2e::PageSteps::Done answers(std::string word) {
  return [word = std::move(word)](const std::string& a) { return parsed(a) == word; };
}

// The manifest as written so far; the folder of the recording on hand is
// locked, so it is read as a file.
std::optional<recorder::manifest::Manifest> manifest_in(const fs::path& folder) {
  auto read = recorder::manifest::read_stored_manifest(vorsel::e2e::file_text(folder / "manifest.json"));
  const auto* stored = std::get_if<recorder::manifest::StoredManifest>(&read);
  if (!stored) return std::nullopt;
  return stored->manifest;
}

using vorsel::e2e::only_library_guide;

json::Value guide_tree(const fs::path& folder) {
  return parsed(vorsel::e2e::file_text(folder / "manifest.json"));
}

fs::path app_data() { return *recorder::storage::app_data_dir(); }

// The review window, asked for as the Home panel asks, and the save panel
// once it shows.
void open_review(vorsel::e2e::PageSteps& steps, Shell& shell, vorsel::e2e::PageCall& call, int step_count) {
  // The start presents the Home panel a moment after the loop is up; coming
  // up over Review it would take the focus from the field being typed in.
  steps.native("the start has shown the Home panel", [&shell] { return vorsel::e2e::window_shown(shell, "home"); });
  steps.native("the recording waits stopped", [&shell, step_count] {
    if (!shell.has_window("main") || !shell.has_window("home")) return false;
    const auto view = recorder::session::session_service().build_session_view();
    return view["state"]["phase"] == "stopped" && view["state"]["stepCount"] == step_count;
  });
  steps.native("the review window is asked for", [&shell, &call] { return call.answered(shell); });
}

// The title field given `title` and left, as a user types it.
void type_title(vorsel::e2e::PageSteps& steps, std::string what, const std::string& title) {
  steps.in_page(std::move(what), "main", R"JS(
    const field = document.querySelector('.qm-save__title');
    if (!field) return null;
    field.focus();
    field.value = )JS" + json::Value(title).dump() + R"JS(;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new FocusEvent('blur'));
    return 'typed';
  )JS",
                answers("typed"));
}

// The words of the panel's notice after a save, once it shows.
void read_notice(vorsel::e2e::PageSteps& steps, std::string& notice) {
  steps.in_page("the notice tells the title and the step count", "main", R"JS(
    const saved = document.querySelector('.qm-save__saved');
    return saved ? saved.textContent : null;
  )JS",
                [&notice](const std::string& a) {
                  notice = parsed(a).is_string() ? parsed(a).get<std::string>() : "";
                  return !notice.empty();
                });
}

TEST(SavingEndToEnd, RecordThenDie) {
  const char* step = std::getenv(kStep);
  if (!step || std::string(step).rfind("record", 0) != 0) GTEST_SKIP() << "a step of SavingEndToEnd.SaveEditAndAppend";
  const std::uint8_t count = std::string(step) == "record3" ? 3 : 2;
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  recorder::session::register_readiness_latch();
  auto& engine = recorder::session::session_service();
  ASSERT_TRUE(std::holds_alternative<recorder::manifest::Started>(engine.start({})));
  for (std::uint8_t i = 0; i < count; ++i) {
    std::vector<std::uint8_t> rgba(kWidth * kHeight * 4, static_cast<std::uint8_t>(50 + 60 * i));
    recorder::storage::GuideStep capture;
    capture.wording.title = "Open part " + std::to_string(i + 1);
    capture.wording.verb = recorder::records::Verb::click;
    capture.redactions = std::vector<recorder::records::Mark>{};
    capture.click = {10.0 + i, 20};
    capture.capturedAt = 1'800'000'000'000 + i;
    capture.pixelWidth = kWidth;
    capture.pixelHeight = kHeight;
    engine.take_captured_step({}, capture, recorder::tables::encode_webp_at(rgba, kWidth, kHeight, 90).value());
  }
  auto written = [&] {
    const auto view = engine.build_session_view();
    if (!view["folder"].is_string()) return std::size_t{0};
    auto m = manifest_in(view["folder"].get<std::string>());
    return m ? m->steps.size() : 0;
  };
  for (int i = 0; i < 500 && written() < count; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(written(), count);
  ::raise(SIGKILL);
}

// Named, filed into a new collection and saved; then opened again for
// editing, renamed, and left behind by a crash.
TEST(SavingEndToEnd, SaveThenEditAndDie) {
  if (!runs_step("save")) GTEST_SKIP() << "a step of SavingEndToEnd.SaveEditAndAppend";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});

  vorsel::e2e::PageCall review("home", "open_review", R"({"index":null})");
  vorsel::e2e::PageSteps steps;
  open_review(steps, shell, review, 3);
  steps.in_page("the panel offers a save of three steps", "main", R"JS(
    const save = [...document.querySelectorAll('.qm-save button')].find((b) => b.textContent.trim() === 'Save to library');
    return save && document.querySelector('.qm-save__title') ? 'shown' : null;
  )JS",
                answers("shown"));
  type_title(steps, "a title is typed", "Payroll run");
  steps.in_page("a new collection is asked for", "main", R"JS(
    const select = [...document.querySelectorAll('.qm-place select')].pop();
    const fresh = select && [...select.options].find((o) => o.textContent === 'New collection\u2026');
    if (!fresh) return null;
    select.value = fresh.value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return 'asked';
  )JS",
                answers("asked"));
  steps.in_page("its name is typed", "main", R"JS(
    const field = document.querySelector('.qm-place input');
    if (!field) return null;
    field.value = 'Onboarding';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    return 'named';
  )JS",
                answers("named"));
  steps.in_page("Save is pressed", "main", R"JS(
    const select = [...document.querySelectorAll('.qm-place select')].pop();
    if (!select || select.selectedOptions[0]?.textContent !== 'Onboarding') return null;
    [...document.querySelectorAll('.qm-save button')].find((b) => b.textContent.trim() === 'Save to library').click();
    return 'pressed';
  )JS",
                answers("pressed"));
  std::string notice;
  read_notice(steps, notice);
  std::optional<fs::path> guide;
  json::Value saved_tree;
  std::string collections;
  steps.native("the local library holds the guide", [&] {
    guide = only_library_guide();
    if (!guide) return false;
    saved_tree = guide_tree(*guide);
    collections = vorsel::e2e::file_text(app_data() / "collections.json");
    return true;
  });
  // The Library window's Edit, as its page calls it.
  std::string opened;
  steps.native("the guide is opened for editing", [&] {
    auto& library = vorsel::library::program_library();
    auto answer = library.open_guide_for_editing(recorder::dispatch::AppHandle{&shell}, vorsel::library::Library::local,
                                                 guide->filename().string());
    opened = answer ? "null" : std::string(vorsel::library::name_of(answer.error()));
    return true;
  });
  steps.in_page("the panel reads Save changes", "main", R"JS(
    const button = [...document.querySelectorAll('.qm-save button')].find((b) => b.textContent.trim() === 'Save changes');
    const field = document.querySelector('.qm-save__title');
    return button && field && field.value === 'Payroll run' ? 'editing' : null;
  )JS",
                answers("editing"));
  type_title(steps, "the edit is renamed", "Payroll run, checked");
  steps.native("the copy's manifest holds the new title, then the process dies", [&] {
    const auto view = recorder::session::session_service().build_session_view();
    if (!view["folder"].is_string()) return false;
    auto m = manifest_in(view["folder"].get<std::string>());
    if (!m || m->recording.title != std::optional<std::string>("Payroll run, checked")) return false;
    EXPECT_NE(notice.find("Saved to your library"), std::string::npos) << notice;
    EXPECT_NE(notice.find("Payroll run \u00b7 3 steps"), std::string::npos) << notice;
    EXPECT_EQ(saved_tree["recording"]["title"], "Payroll run") << saved_tree.dump();
    EXPECT_EQ(saved_tree["collection"], "Onboarding") << saved_tree.dump();
    EXPECT_EQ(saved_tree["steps"].size(), 3u);
    EXPECT_EQ(collections.find("Onboarding"), std::string::npos) << collections;
    EXPECT_EQ(opened, "null");
    EXPECT_EQ(vorsel::e2e::file_text(app_data() / "editing.json"),
              R"({"library":"local","id":")" + guide->filename().string() + R"("})");
    EXPECT_EQ(guide_tree(*guide)["recording"]["title"], "Payroll run") << "the library's guide is untouched";
    // A killed process answers no verdict: the checks above pass it on in
    // a file of the run's folder.
    if (!::testing::Test::HasFailure()) std::ofstream(fs::path(std::getenv("XDG_RUNTIME_DIR")) / "saved-ok") << "ok";
    std::fflush(nullptr);
    ::raise(SIGKILL);
    return true;
  });
  steps.start(shell);
  (void)recorder::startup::run_app(std::move(description));
  ADD_FAILURE() << "the process was to die, " << steps.failed;
}

// The edit is back after the crash and is written over its guide.
TEST(SavingEndToEnd, SaveTheEditBack) {
  if (!runs_step("edit")) GTEST_SKIP() << "a step of SavingEndToEnd.SaveEditAndAppend";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const auto guide = only_library_guide();
  ASSERT_TRUE(guide);

  vorsel::e2e::PageCall review("home", "open_review", R"({"index":null})");
  vorsel::e2e::PageSteps steps;
  open_review(steps, shell, review, 3);
  steps.in_page("the panel reads Save changes and offers no library", "main", R"JS(
    const button = [...document.querySelectorAll('.qm-save button')].find((b) => b.textContent.trim() === 'Save changes');
    if (!button || document.querySelector('.qm-save__title')?.value !== 'Payroll run, checked') return null;
    if (document.querySelector('.qm-place')) return 'a place is offered';
    button.click();
    return 'pressed';
  )JS",
                answers("pressed"));
  json::Value tree;
  steps.native("the guide is written back under its id", [&] {
    tree = guide_tree(*guide);
    return tree["recording"]["title"] == "Payroll run, checked" && !fs::exists(app_data() / "editing.json");
  });
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(only_library_guide(), guide);
  EXPECT_EQ(tree["collection"], "Onboarding") << tree.dump();
  EXPECT_EQ(tree["steps"].size(), 3u);
  const auto view = recorder::session::session_service().build_session_view();
  EXPECT_EQ(view["state"]["phase"], "idle") << view.dump();
}

// A recording of two steps appended to the guide from "Add to a guide".
TEST(SavingEndToEnd, AppendToTheGuide) {
  if (!runs_step("append")) GTEST_SKIP() << "a step of SavingEndToEnd.SaveEditAndAppend";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const auto guide = only_library_guide();
  ASSERT_TRUE(guide);

  vorsel::e2e::PageCall review("home", "open_review", R"({"index":null})");
  vorsel::e2e::PageSteps steps;
  open_review(steps, shell, review, 2);
  steps.in_page("Add to a guide is pressed", "main", R"JS(
    const add = [...document.querySelectorAll('.qm-save button')].find((b) => b.textContent.trim() === 'Add to a guide');
    if (!add) return null;
    add.click();
    return 'pressed';
  )JS",
                answers("pressed"));
  steps.in_page("the guide is chosen and added to", "main", R"JS(
    const option = [...document.querySelectorAll('.qm-save__guide')].find((o) => o.textContent.includes('Payroll run, checked'));
    if (!option) return null;
    if (option.getAttribute('aria-selected') !== 'true') {
      option.click();
      return null;
    }
    [...document.querySelectorAll('.qm-save__chooser button')].find((b) => b.textContent.trim() === 'Add').click();
    return 'added';
  )JS",
                answers("added"));
  std::string notice;
  read_notice(steps, notice);
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  EXPECT_NE(notice.find("Added to a guide"), std::string::npos) << notice;
  EXPECT_NE(notice.find("Payroll run, checked \u00b7 2 steps"), std::string::npos) << notice;
  const json::Value tree = guide_tree(*guide);
  EXPECT_EQ(tree["steps"].size(), 5u) << tree.dump();
  EXPECT_EQ(tree["recording"]["title"], "Payroll run, checked");
}

TEST(SavingEndToEnd, SaveEditAndAppend) {
  if (std::getenv(kStep)) GTEST_SKIP();
  char folder[] = "/tmp/vorsel-saving.XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  auto step = [&](const char* test, const char* which) {
    return vorsel::e2e::run_in_own_process(std::string("SavingEndToEnd.") + test, [&] {
      setenv(kStep, which, 1);
      setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
      setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", folder, 1);
    });
  };
  // Killed: they never exit by themselves.
  ASSERT_EQ(step("RecordThenDie", "record3"), 128);
  ASSERT_EQ(step("SaveThenEditAndDie", "save"), 128);
  ASSERT_TRUE(fs::exists(fs::path(folder) / "saved-ok")) << "the saving process found a fault";
  ASSERT_EQ(step("SaveTheEditBack", "edit"), 0);
  ASSERT_EQ(step("RecordThenDie", "record2"), 128);
  EXPECT_EQ(step("AppendToTheGuide", "append"), 0);
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace saving_e2e_test
