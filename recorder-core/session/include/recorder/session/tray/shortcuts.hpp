#pragma once

// The two global shortcuts, record and pause: their slots, start-up
// registration, changing them, their presses, and whether a key chord the
// click interpreter saw is one of them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"
#include "platform/shell/shortcut_keys.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/records/step_values.hpp"

namespace recorder::tray {

using dispatch::AppHandle;
using session::ShortcutRefusal;
using session::ShortcutStates;
using session::Which;

// A text the program takes as a shortcut: it parses and holds Ctrl, Alt or Cmd.
std::optional<platform::shell::ShortcutKeys> shortcut_of(std::string_view text);

// Start-up: record, then pause, from the stored keys or the system's
// default; a stored text that is no shortcut gives the default, the stored
// preference untouched. Stops the program when a default does not parse.
void register_shortcuts(AppHandle app);

ShortcutStates shortcut_texts();
// Waits for start-up registration at most `longest` on the process's clock.
ShortcutStates shortcut_texts_after_registration(std::chrono::milliseconds longest = std::chrono::seconds(10));

dispatch::Outcome<ShortcutStates, ShortcutRefusal> change_shortcut(AppHandle app, Which which,
                                                                   const std::string& keys);

// The slot's text while it is registered.
std::optional<std::string> registered_shortcut_text(Which which);

bool is_registered_chord(const records::Held& held, std::string_view key);

// The shell's handler for both shortcuts.
void on_shortcut_pressed(AppHandle app, const std::string& accelerator,
                         platform::shell::GlobalShortcuts::State state);

// Empties both slots, for tests.
void reset_shortcuts_for_tests();

}  // namespace recorder::tray
