// The stored Settings page in the program's own shell, driven as a user
// would: opened at the recording section, in German from the stored
// language; dark chosen in general turns the window dark and is stored; the
// full-resolution switch is stored; Italiano brings the restart offer; the
// close box hides Settings and showing it again finds the page as it was.
// The start is a process of its own (this program run again with one test),
// as a shell, its language and its access check are settled once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/testing.hpp"
#include "platform/runtime.hpp"
#include "platform/system/system.hpp"
#include "program_shell.hpp"
#include "recorder/program/program.hpp"
#include "recorder/session/windows/fan_out.hpp"
#include "recorder/settings/store.hpp"
#include "script.hpp"
#include "settings_steps.hpp"
#include "vorsel/app.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/settings_sections.hpp"

using json::Value;
using vorsel::e2e::click_tab;
using vorsel::e2e::parsed;

namespace settings_page_e2e_test {

using namespace std::chrono_literals;
using namespace platform::shell;

constexpr const char* kStep = "VORSEL_SETTINGS_PAGE_RUN";

std::filesystem::path preferences_file() {
  return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / vorsel::kIdentifier / "preferences.json";
}

std::string preferences_text() {
  std::ifstream in(preferences_file(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A call as the page makes it; the script's value is whether it answered.
std::string answers(const std::string& command) {
  return "(await webkit.messageHandlers.quellmark.postMessage({ op: 'invoke', name: '" + command +
         "', json: '{}', channels: [] })).ok";
}

// The sections and the reads of their groups, as the page places them.
const std::vector<std::pair<std::string, std::vector<std::string>>> kSectionReads = {
    {"general",
     {"app_language", "app_appearance", "open_at_login_state", "outline_shown", "crash_reports", "automatic_updates",
      "update_state"}},
    {"recording", {"shortcuts", "rail_shown", "shortcut_steps", "full_resolution", "never_recorded_apps"}},
    {"redaction", {"unblurred_kinds", "data_masking"}},
    {"library", {"libraries_view", "library_server"}},
    {"ai", {"ai_settings"}},
    {"help", {"help_view"}},
};

// The sidebar as the page shows it: each tab's section and words, and which
// is selected.
constexpr const char* kSidebar = R"JS(
  if (document.readyState !== 'complete') return null;
  const tabs = [...document.querySelectorAll('[role=tab]')];
  if (tabs.length === 0) return null;
  return { tabs: tabs.map((t) => [t.dataset.section, t.textContent]),
           selected: (tabs.find((t) => t.getAttribute('aria-selected') === 'true') || {}).dataset?.section ?? null };
)JS";

using Script = vorsel::e2e::SettingsSteps;

// The colour at a point of the window as the display shows it, as #RRGGBB.
std::string colour_at(Shell& shell, double fx, double fy) {
  auto picture = gtk::testing::window_picture(shell, "settings");
  if (!picture || picture->width == 0) return "";
  const int x = static_cast<int>(picture->width * fx), y = static_cast<int>(picture->height * fy);
  const auto* p = &picture->rgba[(static_cast<std::size_t>(y) * picture->width + x) * 4];
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", p[0], p[1], p[2]);
  return text;
}

TEST(SettingsPageEndToEnd, OneRun) {
  if (!std::getenv(kStep)) GTEST_SKIP() << "a step of SettingsPageEndToEnd.SectionsSwitchesAndTheCloseBox";
  ASSERT_TRUE(platform::system::install(std::make_unique<platform::system::LinuxSystem>()));
  const vorsel::AppContext context = vorsel::build_app_context(vorsel::stored_pages());
  auto installed = vorsel::e2e::install_program_shell(context);
  ASSERT_TRUE(installed) << installed.error().message;
  Shell& shell = get();
  // The stored preferences are read as the program's set-up reads them.
  recorder::settings::read_preferences_file(vorsel::kIdentifier);
  const auto services = vorsel::dispatch::program_services();
  shell.set_command_handler(vorsel::dispatch::make_command_handler(shell, platform::process_runtime(), services));
  const recorder::dispatch::AppHandle app{&shell};
  // Window events reach the owners as the program hands them on, so the
  // close box is Settings' own.
  recorder::startup::install_program(recorder::startup::Program{services.recorder, {}, nullptr});
  shell.set_window_event_handler([app](WindowEvent& event) { recorder::windows::window_event_fan_out(app, event); });

  // Which sections have a group whose read the handler answers, in order.
  std::string expected_script =
      "if (document.readyState !== 'complete' || location.protocol !== 'qmapp:') return null; const listed = [];";
  for (const auto& [section, reads] : kSectionReads) {
    expected_script += "if (";
    for (std::size_t i = 0; i < reads.size(); ++i) expected_script += (i ? " || " : "") + answers(reads[i]);
    expected_script += ") listed.push('" + section + "');";
  }
  expected_script += "return listed;";
  Value expected;
  Value sidebar;
  Value reopened;

  Script script;
  script.then("the handler's answers", expected_script, [&](const std::string& a) {
    expected = parsed(a);
    return expected.is_array();
  });
  script.then("the sidebar settles on recording", kSidebar, [&](const std::string& a) {
    sidebar = parsed(a);
    if (!sidebar.is_object() || sidebar["selected"] != "recording") return false;
    Value sections = Value::array();
    for (const auto& tab : sidebar["tabs"]) sections.push_back(tab[0]);
    return sections == expected;
  });
  script.then("general", click_tab("general"), [](const std::string& a) { return a == "true"; });
  script.then("dark", R"JS(
    const dark = [...document.querySelectorAll('[role=radio]')].find((b) => b.textContent === 'Dunkel');
    if (!dark) return null;
    if (dark.getAttribute('aria-checked') !== 'true') dark.click();
    return document.documentElement.dataset.theme ?? null;
  )JS",
              [](const std::string& a) { return a == "\"dark\""; });
  std::string dark_colour;
  script.then_native("the window is painted dark", [&] {
    dark_colour = colour_at(shell, 0.9, 0.95);
    return dark_colour == "#0D1117";
  });
  script.then("recording", click_tab("recording"), [](const std::string& a) { return a == "true"; });
  script.then("full resolution", R"JS(
    const s = document.querySelector('[role=switch][aria-label="Bildschirmfotos in voller Auflösung"]');
    if (!s) return null;
    if (s.getAttribute('aria-checked') !== 'true' && !s.disabled) s.click();
    return s.getAttribute('aria-checked');
  )JS",
              [&](const std::string& a) {
                return a == "\"true\"" && preferences_text().find(R"("fullResolution": true)") != std::string::npos;
              });
  // The lines under the switches stand there from the start, unfolded.
  std::string redaction;
  script.then("redaction", click_tab("redaction"), [](const std::string& a) { return a == "true"; });
  script.then("the redaction rows and their lines", R"JS(
    const lines = document.querySelector('.qm-settings__lines');
    if (!lines) return null;
    return { switches: [...document.querySelectorAll('[role=switch]')].map((s) => s.getAttribute('aria-label')),
             linesShown: lines.closest('.qm-reveal').getBoundingClientRect().height > 0 };
  )JS",
              [&](const std::string& a) {
                redaction = a;
                return parsed(a).is_object();
              });
  script.then("general again", click_tab("general"), [](const std::string& a) { return a == "true"; });
  std::string stored_choice;
  script.then("the stored language, and no restart offered", R"JS(
    const select = document.querySelector('select');
    return select ? { chosen: select.value, offer: document.querySelector('.qm-notice') !== null } : null;
  )JS",
              [&](const std::string& a) {
                stored_choice = a;
                return parsed(a).is_object();
              });
  script.then("Italiano", R"JS(
    const select = document.querySelector('select');
    if (!select) return null;
    if (select.value !== 'it') {
      select.value = 'it';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }
    const notice = document.querySelector('.qm-notice');
    return notice ? notice.textContent : null;
  )JS",
              [](const std::string& a) {
                return a.find("Italiano") != std::string::npos && a.find("Jetzt neu starten") != std::string::npos;
              });
  script.then("recording last", click_tab("recording"), [](const std::string& a) { return a == "true"; });
  script.then_native("the close box hides Settings", [&] {
    static bool asked = false;
    if (!asked) asked = gtk::testing::request_close(shell, "settings").ok();
    auto visible = shell.is_visible("settings");
    return visible && !*visible;
  });
  script.then_native("shown again", [&] {
    vorsel::settings_service().show_settings_window(app);
    return true;
  });
  script.then("the page as it was", R"JS(
    const selected = document.querySelector('[role=tab][aria-selected=true]');
    const full = document.querySelector('[role=switch][aria-label="Bildschirmfotos in voller Auflösung"]');
    if (!selected || !full || document.visibilityState !== 'visible') return null;
    return { section: selected.dataset.section, full: full.getAttribute('aria-checked'), theme: document.documentElement.dataset.theme };
  )JS",
              [&](const std::string& a) {
                reopened = parsed(a);
                return reopened.is_object();
              });

  int code = shell.run([&] {
    vorsel::create_start_windows(shell, context);
    vorsel::settings_service().open_settings_at(app, "recording");
    script.start(shell);
  });
  ASSERT_EQ(code, 0) << script.failed;

  // Every section is listed, the library and AI ones over the program's own
  // owners.
  EXPECT_EQ(expected, Value::parse(R"(["general","recording","redaction","library","ai","help"])"));
  EXPECT_EQ(sidebar["tabs"], Value::parse(R"([["general","Allgemein"],["recording","Aufnahme"],["redaction","Weichzeichnen"],)"
                                          R"(["library","Bibliothek"],["ai","KI"],["help","Hilfe"]])"))
      << sidebar.dump();
  EXPECT_EQ(dark_colour, "#0D1117");
  EXPECT_EQ(parsed(redaction), Value::parse(R"({"switches":["E-Mail-Adressen","Telefonnummern","Kartennummern",)"
                                            R"("Bankkonten","Postanschriften","Datenmaskierung"],"linesShown":true})"));
  EXPECT_EQ(parsed(stored_choice), Value::parse(R"({"chosen":"de","offer":false})"));
  const std::string stored = preferences_text();
  EXPECT_NE(stored.find(R"("appearance": "dark")"), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"("fullResolution": true)"), std::string::npos) << stored;
  EXPECT_NE(stored.find(R"("language": "it")"), std::string::npos) << stored;
  EXPECT_EQ(reopened, Value::parse(R"({"section":"recording","full":"true","theme":"dark"})"));
}

TEST(SettingsPageEndToEnd, SectionsSwitchesAndTheCloseBox) {
  if (std::getenv(kStep)) GTEST_SKIP();
  const int status =
      vorsel::e2e::run_settings_in_own_process("SettingsPageEndToEnd.OneRun", kStep, R"({"language":"de"})");
  EXPECT_EQ(status, 0);
}

}  // namespace settings_page_e2e_test
