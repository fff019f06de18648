#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recorder/commands/startup/run_app.hpp"
#include "vorsel/context.hpp"

namespace vorsel {

// What the shell needs of the context before its loop runs: the access
// check in front of every page call, the stored pages on the app scheme,
// the default window icon and, when the system seam is installed, the
// program's data and configuration folders as the opener's own. Fails when
// a check is installed already.
platform::Status prepare_shell(platform::shell::Shell& shell, const AppContext& context);
// Settles the language of the process from the stored preference (else the
// system's locale) and gives every page it through the `language` plug-in.
void register_language(platform::shell::Shell& shell, const AppContext& context);
// Once the loop is ready: the windows of the table made at start, hidden.
void create_start_windows(platform::shell::Shell& shell, const AppContext& context);

// The context as the runner reads it.
std::unique_ptr<recorder::startup::AppContext> program_context(AppContext context);
// Builds the context on a thread with an 8 MiB stack; a context that cannot
// be built ends the process (exit code 101).
std::unique_ptr<recorder::startup::AppContext> create_app_context();

// The app's hooks: its launches, its two windows, its own start-up work,
// the Settings sections and the tray's Library item. `qmlib` answers the
// library's pictures; an empty one registers nothing.
recorder::startup::AppHooks program_hooks(platform::shell::SchemeHandler qmlib = {});
// Everything the runner is handed, for these arguments (the program first).
// The parts' installed objects are joined first (`install_program_neighbours`).
recorder::startup::AppDescription program_description(std::vector<std::string> arguments);

// The desktop the program records on: `x11` when QUELLMARK_DESKTOP says so
// or, unset, when DISPLAY names a display; the simulated one when it says
// `sim` or when there is no display. Any other value fails with the
// sentence that ends the start.
enum class DesktopKind { x11, sim };
platform::Result<DesktopKind> choose_desktop(const char* asked, const char* display);

// The program's main: installs the platform (system, desktop, shell) and
// hands the runner the program's description; answers the exit code.
int app_main(int argc, char** argv);

}  // namespace vorsel
