// The Library window's menus and dialogs over a full grid of guides, light
// and dark, in the real program on the X11 desktop. Each overlay is opened
// as a user opens it; the web view is then asked what stands at points
// inside the overlay (the overlay itself, never a card shown through it) and
// at a point of the grid beside a dialog (the veil over it), and a picture
// of the window is kept for each. Each look is a start of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "json/parse.hpp"
#include "kept_picture.hpp"
#include "label_guide.hpp"
#include "own_process.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/storage/folders.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/context.hpp"
#include "x11_program.hpp"

using platform::shell::Shell;
namespace fs = std::filesystem;

namespace library_looks_e2e_test {

constexpr const char* kStep = "VORSEL_LIBRARY_LOOKS_RUN";
constexpr const char* kLook = "VORSEL_LIBRARY_LOOK";

// Titles in several languages and lengths, so that the cards are dense.
constexpr const char* kTitles[] = {
    "Print a label",          "Drucker im Büro einrichten", "Настроить сетевой принтер", "プリンターを追加する",
    "Ajouter une imprimante", "Imprimir un informe mensual", "Skanuj dokumenty do folderu", "添加共享打印机",
    "Print a long monthly report with every appendix", "Επιλογή εκτυπωτή", "Yazıcıyı paylaşıma aç",
    "Rapport trimestriel",    "Etiketten drucken",          "Send the invoice",
};

json::Value parsed(const std::string& text) {
  auto tree = json::parse_tree(text);
  return tree.ok() ? *tree : json::Value();
}

bool keep_picture(Shell& shell, const std::string& name) {
  return !vorsel::e2e::keep_window_picture(shell, "library", "library-" + name).first.empty();
}

// What stands on top at the centre of each element the selector finds, and
// at a point of the grid left of the dialog: "inside" while every point hits
// the overlay, "veiled" when the grid's point hits the veil too.
std::string topmost_check(const std::string& selector, bool dialog) {
  return R"JS(
    const overlay = document.querySelector()JS" + json::Value(selector).dump() + R"JS();
    if (!overlay) return null;
    const parts = [...overlay.querySelectorAll('button, h2, p, select, [role=menuitem]')];
    if (parts.length === 0) return null;
    for (const part of parts) {
      const r = part.getBoundingClientRect();
      if (r.width === 0) continue;
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !overlay.contains(hit)) return 'covered at ' + (part.textContent || part.tagName) + ' by ' + (hit ? hit.className : 'nothing');
    }
    if (!)JS" + std::string(dialog ? "true" : "false") + R"JS() return 'inside';
    const box = overlay.getBoundingClientRect();
    const beside = document.elementFromPoint(Math.max(4, box.left - 40), box.top + 20);
    return beside && beside.classList.contains('qm-library__veil') ? 'inside, veiled' : 'grid not veiled: ' + (beside ? beside.className : 'nothing');
  )JS";
}

std::string choose_from_menu(const std::string& item) {
  return R"JS(
    const more = document.querySelector('.qm-card button[aria-label^="More actions"]');
    if (!more) return null;
    if (!document.querySelector('.qm-menu')) more.click();
    const entry = [...document.querySelectorAll('.qm-menu [role=menuitem]')].find((m) => m.textContent === )JS" +
         json::Value(item).dump() + R"JS();
    if (!entry) return null;
    entry.click();
    return 'chosen';
  )JS";
}

constexpr const char* kEscape = R"JS(
  document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  return document.querySelector('[role=dialog], .qm-menu') ? null : 'closed';
)JS";

TEST(LibraryLooksEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of LibraryLooksEndToEnd.OverlaysLightAndDark";
  const std::string look = std::getenv(kLook) ? std::getenv(kLook) : "light";
  const auto preferences = fs::path(std::getenv("XDG_CONFIG_HOME")) / vorsel::kIdentifier / "preferences.json";
  fs::create_directories(preferences.parent_path());
  std::ofstream(preferences) << R"({"appearance":")" << look << R"("})";

  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  std::uint8_t shade = 30;
  for (const char* title : kTitles) {
    auto guide = vorsel::e2e::label_guide();
    guide.title = title;
    for (auto& step : guide.steps) step.frame = vorsel::e2e::plain_picture(64, 48, shade += 13);
    auto stored = recorder::storage::store_server_guide_folder(*library, guide, 1'800'000'000'000, false);
    ASSERT_TRUE(std::holds_alternative<std::string>(stored));
  }

  std::string problems;
  auto answered = [&](std::string wanted) {
    return [&problems, wanted = std::move(wanted)](const std::string& a) {
      const auto value = parsed(a);
      if (value == wanted) return true;
      // The last thing found in the way, for the failure's message.
      if (value.is_string()) problems = value.get<std::string>();
      return false;
    };
  };
  auto done = [](std::string word) {
    return [word = std::move(word)](const std::string& a) { return parsed(a) == word; };
  };
  vorsel::e2e::PageSteps steps(std::chrono::seconds(90));
  steps.native("the tray's Open Library is chosen", [&] {
    return platform::shell::gtk::testing::activate_tray_item(shell, "quellmark.app-item");
  });
  steps.in_page("the grid is full and its covers have loaded", "library", R"JS(
    const covers = [...document.querySelectorAll('.qm-card__cover img')];
    if (covers.length < 12 || covers.some((img) => !img.complete || img.naturalWidth === 0)) return null;
    return 'full';
  )JS",
                done("full"));
  steps.native("the full grid's picture is kept", [&] { return keep_picture(shell, look + "-grid"); });
  steps.in_page("the card's menu is opened", "library", R"JS(
    const more = document.querySelector('.qm-card button[aria-label^="More actions"]');
    if (!more) return null;
    // Asked again until it answers: a second press would close the menu.
    if (!document.querySelector('.qm-menu')) more.click();
    return document.querySelector('.qm-menu') ? 'open' : null;
  )JS",
                done("open"));
  steps.in_page("the menu stands above the cards", "library", topmost_check(".qm-menu", false), answered("inside"));
  steps.native("the menu's picture is kept", [&] { return keep_picture(shell, look + "-menu"); });
  steps.in_page("the menu is closed", "library", kEscape, done("closed"));
  for (const auto& [item, name] : {std::pair<std::string, std::string>{"Delete", "delete"},
                                   {"Translate\u2026", "translate"},
                                   {"Export\u2026", "export"}}) {
    steps.in_page(item + " is chosen", "library", choose_from_menu(item), done("chosen"));
    steps.in_page("the " + name + " dialog stands above the veiled grid", "library",
                  topmost_check("[role=dialog]", true), answered("inside, veiled"));
    steps.native("the " + name + " dialog's picture is kept", [&, name] { return keep_picture(shell, look + "-" + name); });
    steps.in_page("the " + name + " dialog is closed", "library", kEscape, done("closed"));
  }
  steps.start(shell);
  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "") << problems;
  EXPECT_EQ(code, 0);
}

TEST(LibraryLooksEndToEnd, OverlaysLightAndDark) {
  if (std::getenv(kStep)) GTEST_SKIP();
  for (const char* look : {"light", "dark"}) {
    setenv(kLook, look, 1);
    EXPECT_EQ(vorsel::e2e::run_x11_program("LibraryLooksEndToEnd.OneRun", kStep, "library-looks"), 0) << look;
  }
  unsetenv(kLook);
}

}  // namespace library_looks_e2e_test
