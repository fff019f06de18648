#pragma once

// What the app component hands the recorder once at start: its start-up
// and launch events, its windows, its own start-up work and the bits of
// the tray and the session engine it serves. One record per process; the
// first installed stays, and a built-in default answers until then.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/step_check_host.hpp"
#include "recorder/records/manifest/links.hpp"

namespace recorder::startup {

using dispatch::AppHandle;

// The app's side of the process's launches. The defaults are what a
// program without an app component does: nothing waits, nothing is handled.
class AppEvents {
 public:
  virtual ~AppEvents() = default;
  // The process's own arguments, the program first; once, before the shell
  // is assembled.
  virtual void opened_with(const std::vector<std::string>& /*arguments*/) {}
  // A later launch's arguments (the program first) and working folder, on
  // the main thread; true when the app took something from them.
  virtual bool second_launch(AppHandle, const std::vector<std::string>& /*arguments*/, const std::string& /*cwd*/) {
    return false;
  }
  // Near the end of the setup step, right after the start presentation.
  virtual void after_setup(AppHandle) {}
  // 2 while launch requests wait, else none; changes nothing.
  virtual std::optional<std::uint8_t> start_presentation() const { return std::nullopt; }
  // The same answer, and the waiting mark is cleared.
  virtual std::optional<std::uint8_t> take_pending_launch() { return std::nullopt; }
  // Whether the Home panel shows the app's card.
  virtual bool home_shows_card() const { return false; }
};

// The app's object as the session engine reaches it: the library guide the
// next recording adds steps to (or retakes a step of), and taking it back
// when a start did not happen.
class AppObject {
 public:
  virtual ~AppObject() = default;
  virtual std::optional<manifest::Linked> take_pending_link() { return std::nullopt; }
  virtual void give_back_link(manifest::Linked) {}
};

// The tray's item for the app's own window: its text in the UI language,
// and what choosing it does.
struct TrayItem {
  std::function<std::string()> text;
  std::function<void(AppHandle)> open;
};

struct AppHooks {
  std::shared_ptr<AppObject> app;
  // Whether the program may leave setup; none answers yes.
  std::function<bool()> ready;
  // The app's own windows, which the recorder hides, restores and keeps
  // out of captures like its own.
  std::vector<std::string> window_labels;
  // After one of them was hidden by label.
  std::function<void(AppHandle, const std::string& label)> window_hidden;
  // Registers the app's plug-ins on the shell before it is built.
  std::function<void(platform::shell::Shell&)> extend_builder;
  // The app's own work in the setup step.
  std::function<void(AppHandle)> app_setup;
  // The settings-sections contract, in the sidebar's order.
  std::string settings_sections;
  std::optional<TrayItem> open_library_item;
  std::shared_ptr<AppEvents> events;
  // Empty unless the app wants published steps checked while recording.
  std::shared_ptr<StepCheckHost> step_check_host;
};

// Installs the record for the process; false (and `hooks` dropped) when one
// is installed already. Any thread.
bool install_app_hooks(AppHooks hooks);
// The installed record, else the default: no labels, hooks that do
// nothing, ready, default events and object. Any thread, any time.
const AppHooks& app_hooks_record();
// The object part.
AppObject& app_hooks();

}  // namespace recorder::startup
