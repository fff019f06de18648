#pragma once

// The program's command path: the recorder's dispatcher as the shell's one
// command handler, offering the app's command paths to the app's
// dispatcher first.

#include "platform/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/commands/dispatch/recorder_dispatch.hpp"
#include "vorsel/dispatch/app_dispatch.hpp"

namespace vorsel::dispatch {

// The owners' operations the program holds; the commands of an owner that
// is missing here stay unwired.
struct ProgramServices {
  recorder::dispatch::Services recorder;
  Services app;
};

// What the program has today.
ProgramServices program_services();

// The handler the shell holds, over both dispatchers.
platform::shell::CommandHandler make_command_handler(platform::shell::Shell& shell, platform::Runtime& runtime,
                                                     ProgramServices services);

}  // namespace vorsel::dispatch
