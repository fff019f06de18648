#pragma once

#include <string>
#include <vector>

namespace vorsel {

// What the program knows about itself before anything else runs.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
};

// Built on a thread of its own with a large stack at start-up; a context
// that cannot be built ends the process with `kContextFailedExit`.
AppContext build_app_context();
constexpr int kContextFailedExit = 101;

struct LaunchOptions {
  bool at_login = false;
  std::vector<std::string> handed_over;  // everything else on the command line
};
LaunchOptions read_command_line(int argc, char** argv);

// The program's main: builds the context, installs the platform, becomes
// the single instance (or hands its launch to the running one), runs the
// shell's event loop until the user quits and answers the exit code.
int app_main(int argc, char** argv);

}  // namespace vorsel
