#pragma once

// What the end-to-end runs of the stored Settings page share: a start in a
// process of its own over fresh folders with the preferences it is given,
// a sidebar tab clicked, and a page's answer read as JSON.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <system_error>

#include "json/value.hpp"
#include "own_process.hpp"
#include "platform/runtime.hpp"
#include "platform/system/system.hpp"
#include "program_shell.hpp"
#include "recorder/program/program.hpp"
#include "recorder/session/windows/fan_out.hpp"
#include "recorder/settings/store.hpp"
#include "script.hpp"
#include "vorsel/app.hpp"
#include "vorsel/dispatch/wiring.hpp"

namespace vorsel::e2e {

// Runs `test` as a process of its own with `step` set, its config and data
// under a new temporary folder and `preferences` as its stored preferences;
// answers its exit status. The folder goes afterwards.
inline int run_settings_in_own_process(const std::string& test, const char* step, const std::string& preferences) {
  char folder[] = "/tmp/vorsel-settings.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 127;
  const std::string config = std::string(folder) + "/config";
  std::filesystem::create_directories(std::filesystem::path(config) / kIdentifier);
  std::ofstream(std::filesystem::path(config) / kIdentifier / "preferences.json") << preferences;
  const int status = run_in_own_process(test, [&] {
    setenv(step, "1", 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
  });
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return status;
}

// A script that clicks the sidebar's tab of `section`; it answers true once
// the pane shows that section.
inline std::string click_tab(const std::string& section) {
  return "const t = document.querySelector('[role=tab][data-section=" + section +
         "]'); if (!t) return false; t.click();"
         " return document.getElementById('settings-pane').dataset.section === '" +
         section + "';";
}

// Starts the program as its set-up does, for a run of its windows: the
// Linux system, the program's shell over `context` (which must outlive the
// run), the stored preferences, the program's own owners behind the
// command path, its window table and its window events handed on. Answers
// what could not be started, empty when all was.
inline std::string start_program_windows(const AppContext& context) {
  if (!platform::system::install(std::make_unique<platform::system::LinuxSystem>())) {
    return "the system could not be installed";
  }
  if (auto installed = install_program_shell(context); !installed) return installed.error().message;
  platform::shell::Shell& shell = platform::shell::get();
  recorder::settings::read_preferences_file(kIdentifier);
  const auto services = dispatch::program_services();
  shell.set_command_handler(dispatch::make_command_handler(shell, platform::process_runtime(), services));
  const recorder::dispatch::AppHandle app{&shell};
  recorder::startup::install_program(recorder::startup::Program{
      services.recorder,
      [&context](std::string_view label) -> std::optional<platform::shell::WindowSpec> {
        for (const auto& row : context.windows) {
          if (row.label == label) return shell_window_spec(row);
        }
        return std::nullopt;
      },
      nullptr});
  shell.set_window_event_handler(
      [app](platform::shell::WindowEvent& event) { recorder::windows::window_event_fan_out(app, event); });
  return {};
}

// Steps run one after another on the loop: each evaluates its script in the
// Settings page until `done` takes the answer, the whole within a deadline.
class SettingsSteps : public PageSteps {
 public:
  SettingsSteps() : PageSteps(std::chrono::seconds(90)) {}
  void then(std::string what, std::string script, Done done) {
    in_page(std::move(what), "settings", std::move(script), std::move(done));
  }
  // A step on the native side; it runs until it answers true.
  void then_native(std::string what, std::function<bool()> act) { native(std::move(what), std::move(act)); }
};

// A page's answer as JSON; null when it is none.
inline json::Value parsed(const std::string& text) {
  try {
    return json::Value::parse(text);
  } catch (...) {
    return json::Value();
  }
}

}  // namespace vorsel::e2e
