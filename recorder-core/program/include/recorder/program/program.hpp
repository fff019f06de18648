#pragma once

// What the running program holds beside its shell: the owners of the
// recorder's operations it was started with, and the lookup of the window
// table. Start-up installs them before the loop runs; the window code and
// the start-up hooks read them. An owner the program does not hold yet is
// skipped wherever it would be called, as its commands are refused.

#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

#include "platform/desktop/basics.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/program/services.hpp"

namespace recorder::startup {

// The row of the window table with this label as the shell makes windows;
// none for a label without a row (the panels have none).
using WindowLookup = std::function<std::optional<platform::shell::WindowSpec>(std::string_view label)>;

struct Program {
  dispatch::Services owners;
  WindowLookup window_spec;
  // Where background work runs; none: the process's runtime.
  platform::Runtime* runtime = nullptr;
};

// Start-up, and tests before they run the window code. Replaces what was there.
void install_program(Program program);
// A copy of what is installed; empty owners and no rows before that.
Program program();

// The window-table row for `label`, if the program has one.
std::optional<platform::shell::WindowSpec> window_spec_for(std::string_view label);
platform::Runtime& background_runtime();

// The window that was in the foreground when the process started; 0 for
// none. Noted once by start-up before any window exists.
platform::desktop::WindowId foreground_at_start();
void note_foreground_at_start(platform::desktop::WindowId window);
// Tests: as if the program had started with this window in front.
void set_foreground_at_start_for_tests(platform::desktop::WindowId window);

// Calls `call` with the owner when the program holds it and the owner has
// a body for the operation; false when it was skipped.
template <class Owner, class Call>
bool call_owner(Owner* owner, Call&& call) {
  if (owner == nullptr) return false;
  try {
    std::forward<Call>(call)(*owner);
  } catch (const dispatch::Unwired&) {
    return false;
  }
  return true;
}

}  // namespace recorder::startup
