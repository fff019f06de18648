// The Library window's work on several guides, in the real program on the
// GTK shell: with two guides of real pictures in the local library, Ctrl+A
// chooses both and the details strip counts them; their menu's Translate…
// finds no AI provider and opens Settings at its AI section; Delete removes
// both folders from disk after the confirmation, and the window is empty.
// Under a window manager, the Viewer goes into full screen and back, and
// each answer is the window's state once the manager has acted.
// Each run is a process of its own, with private folders.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "json/parse.hpp"
#include "label_guide.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/storage/folders.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

using platform::shell::Shell;
namespace fs = std::filesystem;

namespace library_choice_e2e_test {

constexpr const char* kStep = "VORSEL_LIBRARY_CHOICE_STEP";

vorsel::e2e::PageSteps::Done answers(std::string word) {
  return [word = std::move(word)](const std::string& a) {
    auto tree = json::parse_tree(a);
    return tree.ok() && *tree == word;
  };
}

std::string put_guide(const fs::path& library) {
  auto stored = recorder::storage::store_server_guide_folder(library, vorsel::e2e::label_guide(), 1'800'000'000'000, false);
  return std::holds_alternative<std::string>(stored) ? std::get<std::string>(stored) : std::string();
}

bool open_library(Shell& shell) {
  return platform::shell::gtk::testing::activate_tray_item(shell, "quellmark.app-item");
}

// The menu of the first card, then one of its items by its text.
std::string menu_item(const std::string& item) {
  return R"JS(
    const more = document.querySelector('.qm-card button[aria-label^="More actions"]');
    if (!more) return null;
    if (!document.querySelector('.qm-menu')) more.click();
    const wanted = )JS" +
         json::Value(item).dump() + R"JS(;
    const entry = [...document.querySelectorAll('.qm-menu [role=menuitem]')].find((m) => m.textContent === wanted);
    if (!entry || entry.disabled) return null;
    entry.click();
    return 'chosen';
  )JS";
}

TEST(LibraryChoiceEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of LibraryChoiceEndToEnd.SeveralGuidesAtOnce";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  const fs::path first = *library / put_guide(*library);
  const fs::path second = *library / put_guide(*library);
  ASSERT_NE(first, second);

  vorsel::e2e::PageSteps steps(std::chrono::seconds(90));
  steps.native("the tray's Open Library is chosen", [&] { return open_library(shell); });
  steps.native("the Library window is shown", [&] { return vorsel::e2e::window_shown(shell, "library"); });
  steps.in_page("both cards are listed", "library", R"JS(
    return document.querySelectorAll('.qm-card').length === 2 ? 'listed' : null;
  )JS",
                answers("listed"));
  steps.in_page("Ctrl+A chooses both, and the details strip counts them", "library", R"JS(
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true }));
    const strip = document.querySelector('.qm-library__details');
    const done = [...document.querySelectorAll('button')].some((b) => b.textContent === 'Done');
    if (!strip || !done || document.querySelectorAll('.qm-card--chosen').length !== 2) return null;
    return strip.textContent;
  )JS",
                answers("2 guides selected4 steps"));
  steps.in_page("Translate… is chosen for both", "library", menu_item("Translate\u2026"), answers("chosen"));
  steps.in_page("the dialog finds no AI provider and keeps Translate off", "library", R"JS(
    const dialog = document.querySelector('[role=dialog]');
    const line = dialog?.querySelector('.qm-translate__target');
    const translate = dialog && [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Translate');
    if (!line || !translate) return null;
    return dialog.querySelector('select').value + ' / ' + line.textContent + ' / ' + (translate.disabled ? 'off' : 'on');
  )JS",
                answers("German / Choose an AI provider in Settings to translate guides. Open Settings / off"));
  steps.in_page("Open Settings is pressed", "library", R"JS(
    const open = [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Open Settings');
    if (!open) return null;
    open.click();
    return 'pressed';
  )JS",
                answers("pressed"));
  steps.native("the Settings window is shown", [&] { return vorsel::e2e::window_shown(shell, "settings"); });
  steps.in_page("Settings shows its AI section", "settings", R"JS(
    return document.getElementById('settings-pane')?.dataset.section ?? null;
  )JS",
                answers("ai"));
  // One Escape: a second would end selection mode.
  steps.in_page("Escape is pressed once", "library", R"JS(
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    return 'pressed';
  )JS",
                answers("pressed"));
  steps.in_page("the dialog is closed and the choice kept", "library", R"JS(
    if (document.querySelector('[role=dialog]')) return null;
    return document.querySelectorAll('.qm-card--chosen').length === 2 ? 'kept' : null;
  )JS",
                answers("kept"));
  steps.in_page("Delete is chosen for both", "library", menu_item("Delete"), answers("chosen"));
  steps.in_page("the deletion of both is confirmed", "library", R"JS(
    const dialog = document.querySelector('[role=dialog]');
    if (!dialog || !dialog.textContent.includes('Delete 2 guides?')) return null;
    const button = [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Delete permanently');
    button.click();
    return 'confirmed';
  )JS",
                answers("confirmed"));
  steps.native("both guide folders are gone", [&] { return !fs::exists(first) && !fs::exists(second); });
  steps.in_page("the window is empty, with no problem and out of selection mode", "library", R"JS(
    if (document.querySelector('.qm-card') || document.querySelector('[role=dialog]')) return null;
    if (document.querySelector('.qm-library__problem') || document.querySelector('.qm-library__details')) return 'left over';
    return document.body.textContent.includes('No guides yet.') ? 'empty' : null;
  )JS",
                answers("empty"));
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
}

TEST(LibraryChoiceEndToEnd, SeveralGuidesAtOnce) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("LibraryChoiceEndToEnd.OneRun", kStep, "library-choice"), 0);
}

// Whether the window manager has put the Viewer into full screen.
bool viewer_full_screen(Shell& shell) {
  GtkWindow* window = platform::shell::gtk::testing::gtk_window_of(shell, "viewer");
  GdkWindow* gdk = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

TEST(ViewerFullScreenEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of ViewerFullScreenEndToEnd.InAndOutUnderAWindowManager";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  ASSERT_EQ(put_guide(*library).size(), 32u);

  vorsel::e2e::PageCall on("viewer", "set_viewer_fullscreen", "{ on: true }");
  vorsel::e2e::PageCall off("viewer", "set_viewer_fullscreen", "{ on: false }");
  vorsel::e2e::PageSteps steps(std::chrono::seconds(90));
  steps.native("the tray's Open Library is chosen", [&] { return open_library(shell); });
  steps.native("the Library window is shown", [&] { return vorsel::e2e::window_shown(shell, "library"); });
  steps.in_page("View is pressed", "library", R"JS(
    const view = [...document.querySelectorAll('.qm-card button')].find((b) => b.textContent.trim() === 'View');
    if (!view) return null;
    view.click();
    return 'pressed';
  )JS",
                answers("pressed"));
  steps.native("the Viewer is shown", [&] { return vorsel::e2e::window_shown(shell, "viewer"); });
  steps.native("full screen is asked for", [&] { return on.answered(shell); });
  steps.native("the window manager puts the Viewer into full screen", [&] { return viewer_full_screen(shell); });
  steps.native("full screen is left", [&] { return off.answered(shell); });
  steps.native("the window manager takes it out again", [&] { return !viewer_full_screen(shell); });
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  // Each answer is the state asked for, not the one before the manager acted.
  EXPECT_EQ(vorsel::e2e::answer_of(on), true) << on.result();
  EXPECT_EQ(vorsel::e2e::answer_of(off), false) << off.result();
}

TEST(ViewerFullScreenEndToEnd, InAndOutUnderAWindowManager) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("ViewerFullScreenEndToEnd.OneRun", kStep, "viewer-full-screen"), 0);
}

}  // namespace library_choice_e2e_test
