#pragma once

// The shell's one window-event handler: every event of every window goes
// to the program's window hooks, always in the same order, and each hook
// takes only what is its own.

#include "platform/shell/shell.hpp"
#include "recorder/program/command.hpp"

namespace recorder::windows {

// In order: the review window, the app's windows, Settings' close, the
// setup window, the update window's close (the found update is dismissed),
// a panel's close (never let through: the Home panel hides, the others stay
// as they are), the theme, the Home panel, the hidden set, and what capture
// makes of a focus gain. A hook whose owner the program does not hold is
// skipped; a hook that fails is reported and the next one still runs.
void window_event_fan_out(dispatch::AppHandle app, platform::shell::WindowEvent& event);

}  // namespace recorder::windows
