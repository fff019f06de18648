// Starting a guided run of a saved guide in the real program on the GTK
// shell and the X11 desktop, under a window manager, with the fixture app
// open: the local library holds a guide of three steps in the fixture app
// and one recorded on a Mac. Home's Journeys tab, clicked in the page, lists
// only the first, with its app and "3 steps"; a word narrows the list; Run,
// then Run again, leaves no line, the run-card window shows and run_card
// reads step 1 of that guide; Stop on the dock ends the run. The Library
// window's card menu then starts the same guide through its Run. The run is
// a process of its own, as the seams are installed once per process.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "harness.hpp"
#include "json/parse.hpp"
#include "label_guide.hpp"
#include "page_call.hpp"
#include "platform/gtk/testing.hpp"
#include "recorder/commands/startup/run_app.hpp"
#include "recorder/records/storage/folders.hpp"
#include "recorder/session/runs/frame.hpp"
#include "recorder/session/windows/home_panel.hpp"
#include "recorder/storage/imports.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "x11_program.hpp"

namespace run_start_e2e_test {

using namespace std::chrono_literals;
using platform::shell::Shell;
namespace runs = recorder::runs;

constexpr const char* kStep = "VORSEL_RUN_START_RUN";

json::Value parsed(const std::string& text) {
  auto tree = json::parse_tree(text);
  return tree.ok() ? *tree : json::Value();
}

vorsel::e2e::PageSteps::Done answers(std::string word) {
  return [word = std::move(word)](const std::string& a) { return parsed(a) == word; };
}

recorder::storage::IncomingStep fixture_step(const char* title, const char* control, std::uint8_t shade) {
  recorder::storage::IncomingStep step;
  step.title = title;
  step.width = 64;
  step.height = 48;
  step.frame = vorsel::e2e::plain_picture(64, 48, shade);
  step.appName = "Quellmark Fixture";
  step.appKey = "quellmark-fixture.desktop";
  recorder::storage::IncomingElement element;
  element.role = "button";
  element.name = control;
  step.element = std::move(element);
  return step;
}

// Three steps in the fixture app, as recorded on this desktop.
recorder::storage::IncomingGuide fixture_tour() {
  recorder::storage::IncomingGuide guide;
  guide.title = "Fixture tour";
  guide.steps.push_back(fixture_step("Press Dialog later", "Dialog later", 40));
  guide.steps.push_back(fixture_step("Press Menu", "Menu", 120));
  guide.steps.push_back(fixture_step("Press Dialog later again", "Dialog later", 200));
  return guide;
}

std::string put_guide(const std::filesystem::path& library, const recorder::storage::IncomingGuide& guide,
                      std::uint64_t ms) {
  auto stored = recorder::storage::store_server_guide_folder(library, guide, ms, false);
  return std::holds_alternative<std::string>(stored) ? std::get<std::string>(stored) : std::string();
}

// The run-card window is shown and the run's card reads `title`'s step 1,
// then Stop on the dock ends the run and the window hides.
void run_and_stop(vorsel::e2e::PageSteps& steps, Shell& shell, std::string where,
                  std::shared_ptr<vorsel::e2e::PageCall> card) {
  steps.native(where + ": the run-card window shows", [&shell] { return vorsel::e2e::window_shown(shell, runs::kRunCardWindow); });
  steps.native(where + ": run_card reads step 1 of the guide", [&shell, card] {
    if (!card->answered(shell)) return false;
    const auto answer = vorsel::e2e::answer_of(*card);
    if (!answer.is_object() || answer["guide"] != "Fixture tour" || answer["step"] != 1) {
      *card = vorsel::e2e::PageCall(runs::kRunCardWindow, "run_card");
      return false;
    }
    return true;
  });
  steps.in_page(where + ": Stop is pressed on the dock", runs::kRunCardWindow, R"JS(
    const host = [...document.body.children].find(e => e.shadowRoot);
    const dock = host && host.shadowRoot.querySelector('[data-testid=dock]');
    const stop = dock && [...dock.querySelectorAll('button')].find(b => b.textContent === 'Stop');
    if (!stop || dock.hidden) return null;
    stop.click();
    return 'pressed';
  )JS",
                answers("pressed"));
  steps.native(where + ": the run ends and its window hides", [&shell] {
    return !runs::current_run_card() && !vorsel::e2e::window_shown(shell, runs::kRunCardWindow);
  });
}

TEST(RunStartEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of RunStartEndToEnd.HomeAndTheLibraryStartASavedGuide";
  ASSERT_EQ(vorsel::e2e::install_x11_program(), "");
  Shell& shell = platform::shell::get();
  const recorder::dispatch::AppHandle app{&shell};
  auto description = vorsel::program_description({"/usr/bin/quellmark-vorsel"});
  const auto library = recorder::storage::library_dir();
  ASSERT_TRUE(library);
  ASSERT_EQ(put_guide(*library, fixture_tour(), 1'800'000'000'000).size(), 32u);
  auto elsewhere = vorsel::e2e::label_guide();
  elsewhere.title = "Made on a Mac";
  elsewhere.os = "macos";
  ASSERT_EQ(put_guide(*library, elsewhere, 1'800'000'000'001).size(), 32u);

  std::unique_ptr<e2e::desktop::Fixture> fixture;
  auto from_home = std::make_shared<vorsel::e2e::PageCall>(runs::kRunCardWindow, "run_card");
  auto from_library = std::make_shared<vorsel::e2e::PageCall>(runs::kRunCardWindow, "run_card");

  vorsel::e2e::PageSteps steps(std::chrono::seconds(120));
  steps.native("the fixture app is started", [&] {
    fixture = e2e::desktop::Fixture::start();
    return fixture != nullptr;
  });
  steps.native("its main window is mapped", [&] { return fixture->window("main", 20ms) != 0; });
  steps.native("Home is shown", [&] {
    if (!shell.has_window("home")) return false;
    recorder::windows::show_home_window(app);
    return vorsel::e2e::window_shown(shell, "home");
  });
  steps.in_page("the Journeys tab is clicked", "home", R"JS(
    const tab = document.getElementById('home-tab-journeys');
    if (!tab) return null;
    tab.click();
    return 'clicked';
  )JS",
                answers("clicked"));
  steps.in_page("it lists only the fixture's guide, with its app and step count", "home", R"JS(
    const items = [...document.querySelectorAll('.qm-journey')];
    if (items.length === 0) return null;
    return items.map(i => i.querySelector('.qm-journey__title').textContent + ' / ' +
                           i.querySelector('.qm-journey__line').textContent).join(' + ');
  )JS",
                answers("Fixture tour / Quellmark Fixture \u00b7 3 steps"));
  auto type = [&](std::string word, std::string shows) {
    steps.in_page("\"" + word + "\" is typed in the search", "home", R"JS(
      const field = document.querySelector('.qm-journeys__search');
      if (!field) return null;
      field.focus();
      field.value = )JS" + json::Value(word).dump() + R"JS(;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      return 'typed';
    )JS",
                  answers("typed"));
    steps.in_page("\"" + word + "\" shows " + shows, "home", R"JS(
      const titles = [...document.querySelectorAll('.qm-journey__title')].map(t => t.textContent);
      return titles.length ? titles.join(' + ') : (document.body.textContent.includes('No journeys match') ? 'none' : null);
    )JS",
                  answers(shows));
  };
  type("mac", "none");
  type("fixture TOUR", "Fixture tour");
  steps.in_page("Run is pressed on the item, then Run", "home", R"JS(
    const arm = document.querySelector('button[aria-label="Run Fixture tour"]');
    if (arm) { arm.click(); return null; }
    const start = [...document.querySelectorAll('.qm-journey__start button')].find(b => b.textContent === 'Run');
    if (!start || start.disabled) return null;
    start.click();
    return 'started';
  )JS",
                answers("started"));
  steps.in_page("the start leaves no line and the item disarmed", "home", R"JS(
    if (document.querySelector('.qm-journey--armed')) return null;
    const line = document.querySelector('.qm-journey__outcome');
    return line ? line.textContent : 'no line';
  )JS",
                answers("no line"));
  run_and_stop(steps, shell, "from Home", from_home);

  steps.native("the tray's Open Library is chosen", [&] {
    return platform::shell::gtk::testing::activate_tray_item(shell, "quellmark.app-item");
  });
  steps.native("the Library window is shown", [&] { return vorsel::e2e::window_shown(shell, "library"); });
  steps.in_page("Run is chosen from the card's menu", "library", R"JS(
    const card = [...document.querySelectorAll('.qm-card')].find(c => c.querySelector('.qm-card__title')?.textContent === 'Fixture tour');
    if (!card) return null;
    if (!document.querySelector('.qm-menu')) {
      card.querySelector('button[aria-label^="More actions"]').click();
      return null;
    }
    const run = [...document.querySelectorAll('.qm-menu [role=menuitem]')].find(m => m.textContent === 'Run');
    if (!run) return null;
    run.click();
    return 'chosen';
  )JS",
                answers("chosen"));
  run_and_stop(steps, shell, "from the Library", from_library);
  steps.start(shell);

  const int code = recorder::startup::run_app(std::move(description));
  EXPECT_EQ(steps.failed, "");
  EXPECT_EQ(code, 0);
  if (fixture) {
    EXPECT_TRUE(fixture->quit());
  }
}

TEST(RunStartEndToEnd, HomeAndTheLibraryStartASavedGuide) {
  if (std::getenv(kStep)) GTEST_SKIP();
  EXPECT_EQ(vorsel::e2e::run_x11_program("RunStartEndToEnd.OneRun", kStep, "run-start"), 0);
}

}  // namespace run_start_e2e_test
