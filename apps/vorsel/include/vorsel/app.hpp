#pragma once

#include <string>
#include <vector>

#include "vorsel/context.hpp"

namespace vorsel {

// The context is built on a thread of its own with a large stack at
// start-up; a context that cannot be built ends the process with
// `kContextFailedExit`.
constexpr int kContextFailedExit = 101;

// What the shell needs of the context before its loop runs: the access
// check in front of every page call, the stored pages on the app scheme,
// the context-menu blocker, the default window icon and, when the system
// seam is installed, the program's data and configuration folders as the
// opener's own. Fails when a check is installed already.
platform::Status prepare_shell(platform::shell::Shell& shell, const AppContext& context);
// Settles the language of the process from the stored preference (else the
// system's locale) and gives every page it through the `language` plug-in.
void register_language(platform::shell::Shell& shell, const AppContext& context);
// Once the loop is ready: the windows of the table made at start, hidden.
void create_start_windows(platform::shell::Shell& shell, const AppContext& context);
// What the program does once its loop is ready: the start windows, then
// the set-up step with the program's own hooks (once per process). Fails
// when set-up does.
platform::Status start_windows_and_set_up(platform::shell::Shell& shell, const AppContext& context, bool at_login);

struct LaunchOptions {
  bool at_login = false;
  std::vector<std::string> handed_over;  // everything else on the command line
};
LaunchOptions read_command_line(int argc, char** argv);

// The desktop the program records on: `x11` when QUELLMARK_DESKTOP says so
// or, unset, when DISPLAY names a display; the simulated one when it says
// `sim` or when there is no display. Any other value fails with the
// sentence that ends the start.
enum class DesktopKind { x11, sim };
platform::Result<DesktopKind> choose_desktop(const char* asked, const char* display);

// The program's main: builds the context, installs the platform, becomes
// the single instance (or hands its launch to the running one), runs the
// shell's event loop until the user quits and answers the exit code.
int app_main(int argc, char** argv);

}  // namespace vorsel
