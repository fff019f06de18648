// The Library window in the real program on the GTK shell: with a guide of
// real pictures in the local library, the tray's "Open Library" brings the
// window up; its card is listed with a cover that loads, a search for a
// word of a step finds it and names that step, and View shows it in the
// Viewer, whose page reads the guide back. From the card's menu it is then
// renamed, taken out of its collection and deleted, each seen on disk.
// Run as a process of its own, with private folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "json/parse.hpp"
#include "label_guide.hpp"
#include "own_process.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/storage/folders.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

using platform::shell::Shell;
namespace fs = std::filesystem;

namespace library_window_e2e_test {

constexpr const char* kStep = "VORSEL_LIBRARY_WINDOW_STEP";

json::Value parsed(const std::string& text) {
  auto tree = json::parse_tree(text);
  return tree.ok() ? *tree : json::Value();
}

vorsel::e2e::PageSteps::Done answers(std::string word) {
  return [word = std::move(word)](const std::string& a) { return parsed(a) == word; };
}

std::string put_guide(const fs::path& library) {
  auto stored = recorder::storage::store_server_guide_folder(library, vorsel::e2e::label_guide(), 1'800'000'000'000, false);
  return std::holds_alternative<std::string>(stored) ? std::get<std::string>(stored) : std::string();
}

TEST(LibraryWindowEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of LibraryWindowEndToEnd.OpenSearchAndView";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  const std::string id = put_guide(*library);
  ASSERT_EQ(id.size(), 32u);

  vorsel::e2e::PageSteps steps(std::chrono::seconds(90));
  steps.native("the tray's Open Library is chosen", [&] {
    return platform::shell::gtk::testing::activate_tray_item(shell, "quellmark.app-item");
  });
  steps.native("the Library window is shown", [&] {
    auto shown = shell.has_window("library") ? shell.is_visible("library") : platform::Result<bool>(false);
    return shown && *shown;
  });
  steps.in_page("the card is listed under its collection and its cover loads", "library", R"JS(
    const cards = [...document.querySelectorAll('.qm-card')];
    if (cards.length !== 1) return null;
    const img = cards[0].querySelector('.qm-card__cover img');
    if (!img || !img.complete || img.naturalWidth === 0) return null;
    const group = document.querySelector('.qm-library__group-name')?.textContent;
    return group + ' / ' + cards[0].querySelector('.qm-card__title').textContent + ' / ' +
           cards[0].querySelector('.qm-card__meta').textContent.replace(/ · .*/, '');
  )JS",
                answers("Office / Print a label / 2 steps"));
  steps.in_page("a word of a step is searched for", "library", R"JS(
    const field = document.querySelector('.qm-library__search');
    if (!field) return null;
    field.focus();
    field.value = 'press';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return 'typed';
  )JS",
                answers("typed"));
  steps.in_page("the search finds the card and names the step", "library", R"JS(
    const count = document.querySelector('.qm-library__count');
    const metas = [...document.querySelectorAll('.qm-card__meta')].map((m) => m.textContent);
    if (!count || metas.length !== 1 || !metas[0].startsWith('Step')) return null;
    return count.textContent + ' / ' + metas[0];
  )JS",
                answers("1 guide matches \"press\" / Step 2 \u00b7 Press print"));
  steps.in_page("View is pressed", "library", R"JS(
    const view = [...document.querySelectorAll('.qm-card button')].find((b) => b.textContent.trim() === 'View');
    if (!view) return null;
    view.click();
    return 'pressed';
  )JS",
                answers("pressed"));
  steps.native("the Viewer is shown", [&] {
    auto shown = shell.has_window("viewer") ? shell.is_visible("viewer") : platform::Result<bool>(false);
    return shown && *shown;
  });
  vorsel::e2e::PageCall presented("viewer", "presented_guide");
  steps.native("the Viewer's page reads the guide", [&] { return presented.answered(shell); });
  // The card's own menu, as a user works it.
  auto from_menu = [&](std::string what, std::string item) {
    steps.in_page(std::move(what), "library", R"JS(
      const more = document.querySelector('.qm-card button[aria-label^="More actions"]');
      if (!more) return null;
      if (!document.querySelector('.qm-menu')) more.click();
      const wanted = )JS" + json::Value(item).dump() + R"JS(;
      const entry = [...document.querySelectorAll('.qm-menu [role=menuitem]')].find((m) => m.textContent === wanted);
      if (!entry) return null;
      entry.click();
      return 'chosen';
    )JS",
                  answers("chosen"));
  };
  const fs::path folder = *library / id;
  steps.in_page("the search is cleared with Escape", "library", R"JS(
    const field = document.querySelector('.qm-library__search');
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    return document.querySelector('.qm-library__count') ? null : 'cleared';
  )JS",
                answers("cleared"));
  from_menu("Rename is chosen", "Rename");
  steps.in_page("a new title is typed", "library", R"JS(
    const field = document.querySelector('.qm-card__rename');
    if (!field) return null;
    field.value = '  Print  two labels ';
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    return 'typed';
  )JS",
                answers("typed"));
  steps.native("the manifest holds the new title", [&] {
    return parsed(vorsel::e2e::file_text(folder / "manifest.json"))["recording"]["title"] == "Print two labels";
  });
  steps.in_page("the card shows it", "library", R"JS(
    return document.querySelector('.qm-card__title')?.textContent ?? null;
  )JS",
                answers("Print two labels"));
  from_menu("Move to collection is chosen", "Move to collection");
  from_menu("No collection is chosen", "No collection");
  steps.native("the manifest names no collection", [&] {
    const auto tree = parsed(vorsel::e2e::file_text(folder / "manifest.json"));
    return tree.is_object() && (!tree.contains("collection") || tree["collection"].is_null());
  });
  from_menu("Delete is chosen", "Delete");
  steps.in_page("the deletion is confirmed", "library", R"JS(
    const button = [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Delete permanently');
    if (!button) return null;
    button.click();
    return 'confirmed';
  )JS",
                answers("confirmed"));
  steps.native("the guide's folder is gone", [&] { return !fs::exists(folder); });
  steps.in_page("the window says there are no guides", "library", R"JS(
    return document.querySelector('.qm-card') ? null : document.body.textContent.includes('No guides yet.') ? 'empty' : null;
  )JS",
                answers("empty"));
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  const auto guide = vorsel::e2e::answer_of(presented);
  EXPECT_EQ(guide["library"], "local") << presented.result();
  EXPECT_EQ(guide["id"], id) << presented.result();
  EXPECT_EQ(guide["title"], "Print a label") << presented.result();
  EXPECT_EQ(guide["steps"].size(), 2u) << presented.result();
}

TEST(LibraryWindowEndToEnd, OpenSearchAndView) {
  if (std::getenv(kStep)) GTEST_SKIP();
  char folder[] = "/tmp/vorsel-library-window.XXXXXX";
  ASSERT_TRUE(mkdtemp(folder));
  const int code = vorsel::e2e::run_in_own_process("LibraryWindowEndToEnd.OneRun", [&] {
    setenv(kStep, "1", 1);
    setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder, 1);
  });
  EXPECT_EQ(code, 0);
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace library_window_e2e_test
