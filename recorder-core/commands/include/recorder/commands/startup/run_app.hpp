#pragma once

// The runner that brings the process up: the app component fills one
// description, and `run_app` installs its hooks, builds the application
// context, assembles the shell in a fixed order, works out the start mode
// and runs the event loop until the program quits.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/commands/dispatch/recorder_dispatch.hpp"
#include "recorder/program/app_hooks.hpp"
#include "recorder/records/words/words.hpp"

namespace recorder::startup {

// The application context as the runner needs it: the program's identity,
// the window table, the plug-in settings, and the shell's own state (the
// access check, the stored pages, the default icon).
class AppContext {
 public:
  virtual ~AppContext() = default;
  virtual words::IdentityFields identity() const = 0;
  // The row with this label as the shell makes windows, or none.
  virtual std::optional<platform::shell::WindowSpec> window_spec(std::string_view label) const = 0;
  // The rows made when the loop is ready, hidden.
  virtual std::vector<platform::shell::WindowSpec> start_windows() const = 0;
  // The plug-ins' settings; the updater's endpoints among them.
  virtual json::Ordered& plugin_settings() = 0;
  // The script that keeps the pages' context menu to fields that take text.
  virtual std::string context_menu_script() const = 0;
  // What the shell is built with: its core plug-ins and state.
  virtual platform::Status prepare_shell(platform::shell::Shell& shell) const = 0;
};

// The schemes whose responders the recorder's owners give; an empty one
// registers nothing and keeps its place in the order.
struct SchemeResponders {
  platform::shell::SchemeHandler qmframe;
  platform::shell::SchemeHandler razezuv;
  platform::shell::SchemeHandler qmrun;
};

struct AppDescription {
  // Builds the context; `run_app` calls it on a thread with a large stack
  // (`build_context_on_big_stack`).
  std::function<std::unique_ptr<AppContext>()> make_context;
  // "unit :: name" of each app command, which the app's dispatcher takes.
  std::vector<std::string> app_command_paths;
  dispatch::AppHandler app_dispatcher;
  AppHooks hooks;
  // The process's arguments, the program first.
  std::vector<std::string> arguments;
  // The recorder's owners the program holds.
  dispatch::Services owners;
  SchemeResponders schemes;
  // Where commands and background work run; none: the process's runtime.
  platform::Runtime* runtime = nullptr;
};

// What an exit stops with when the context cannot be built.
constexpr int kContextFailedExit = 101;

// Runs `make` on a thread with an 8 MiB stack and waits for it. A thread
// that cannot be started stops the program with "unable to create thread
// with 8MiB stack"; a `make` that throws ends it with one line on the
// standard error stream and exit code 101, before any window exists. Both
// end the process at once (`quick_exit`): nothing of the program is up to
// be settled yet.
std::unique_ptr<AppContext> build_context_on_big_stack(std::function<std::unique_ptr<AppContext>()> make);

// Brings the program up on the installed platform and runs its loop;
// answers the exit code the loop was asked to end with, after the session
// settled what it holds. A later launch hands its arguments to the running
// program and answers 0.
int run_app(AppDescription description);

// What runs once the loop is ready: the windows the table makes at start,
// hidden, then the set-up step with the program's hooks and the start mode
// in force. Fails when set-up does.
platform::Status set_up_program(AppHandle app, const AppContext& context, const dispatch::Services& owners);

// Whether any argument after the program is exactly "--at-login".
bool has_at_login_arg(const std::vector<std::string>& arguments);

// A later launch, on the main thread: its arguments (the program first)
// go to the app; when the app takes nothing from them, the program's
// windows the user minimized come back, else the Home panel (or, during
// setup, the setup window) shows.
void handle_second_instance(AppHandle app, const std::vector<std::string>& arguments, const std::string& cwd);

}  // namespace recorder::startup
