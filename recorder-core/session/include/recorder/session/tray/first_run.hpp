#pragma once

// First-run setup: the setup window, finishing setup, and the close of the
// setup window that only hides it.

#include "platform/shell/shell.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/program/session_service.hpp"

namespace recorder::tray {

using dispatch::AppHandle;

inline constexpr std::string_view kSetupLabel = "setup";

// Main thread: builds the window when needed, centres it the first time in
// the process, shows and focuses it; without a window the Settings window.
void open_setup_window(AppHandle app);
void hide_setup_window(AppHandle app);
// A close request of the setup window hides it instead.
void setup_window_event(AppHandle app, platform::shell::WindowEvent& event);
// Blocking pool: checks readiness; when finished, the marker goes, the
// start mode becomes normal and Home shows, on the main thread.
dispatch::Outcome<dispatch::Nothing, session::FinishRefusal> finish_setup(AppHandle app);
void clear_setup_marker();

// Forgets that the window was centred, for tests.
void reset_setup_window_for_tests();

}  // namespace recorder::tray
