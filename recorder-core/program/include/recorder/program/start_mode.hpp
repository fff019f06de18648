#pragma once

// How the process was started, as one process-wide byte: the setup step,
// the tray, a later launch and the setup commands read it.

#include <cstdint>

namespace recorder::windows {

// 0 while first-run setup is under way, 1 for an ordinary start, 2 for a
// start at login.
enum class StartMode : std::uint8_t { setup = 0, normal = 1, at_login = 2 };

// The mode now, by a plain atomic load. A byte of 3 or more reads as setup.
StartMode start_mode();
// Written with a release store: once by start-up before the loop runs, and
// to `normal` when setup finishes.
void set_start_mode(StartMode mode);
// Tests: stores any byte, as a stray write would.
void store_start_mode_byte_for_tests(std::uint8_t byte);

// The rule at start-up: setup while the setup marker exists or the app says
// it is not ready, else a start at login when "--at-login" was given, else
// an ordinary start. Setup wins over the login start.
StartMode decide_start_mode(bool marker_present, bool app_ready, bool at_login);

}  // namespace recorder::windows
