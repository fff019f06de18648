#pragma once

// What lives beside the click hooks: the typing thread's slot, the
// foreground noted at every click and chord with the typing handed over at
// that moment, giving the foreground back to the window that had it at
// start, the one-key Escape shortcut two owners share, and what the user
// sees right after start-up.

#include <cstdint>
#include <optional>

#include "platform/desktop/basics.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/start_mode.hpp"
#include "recorder/steps/intake.hpp"

namespace recorder::capture::hooks {

using dispatch::AppHandle;

// ----------------------------------------------------------- typing thread

// Starts `quellmark-typing` unless one runs; a thread that cannot start
// leaves the recording without typing.
void start_typing_thread(AppHandle app);
// Pause and finish (false): the thread hands its last typing over as it
// ends. Discard (true): that typing is dropped and the state emptied.
// Waits for the thread without a limit.
void release_typing_thread(bool discard);
// At exit: waits at most 250 ms, then leaves a stuck thread to end alone.
void stop_typing_thread();
bool typing_thread_running();

// The hook side's operations on the typing state; the caller holds the
// typing lock.
std::optional<steps::TypingRecord> note_click(steps::TypingState& state, std::uint64_t now);
std::optional<steps::TypingRecord> take_typing_and_reset(steps::TypingState& state);

// ------------------------------------------------------ foreground notes

// The foreground at the last click or chord of a recording.
platform::desktop::WindowId noted_foreground_window();
// Notes the foreground and hands pending typing on as a job of its own.
void note_foreground_window(AppHandle app);
// Note the foreground, put the pending typing into the job and offer it to
// the capture queue without waiting; false when refused (the typing goes
// with the job).
bool queue_click_capture(steps::ClickJob job);
bool queue_chord_capture(steps::ClickJob job);

// When one of the program's own invisible windows holds the foreground,
// the window that had it at start gets it back, if it is still shown.
void return_foreground_to_start_window();

// ------------------------------------------------------- the Escape claim

enum class EscapeOwner : std::uint8_t { nobody = 0, paneCard = 1, guidedRun = 2 };
inline constexpr const char* kSingleKeyShortcut = "Escape";

// The latest claim wins; only the holder (or anyone, with no holder)
// releases. After a failed registration nothing registers until then.
void claim_single_key_shortcut(AppHandle app, EscapeOwner owner, bool claim);
// The shell's shortcut handler passes every press and release of Escape here.
void single_key_shortcut_pressed(AppHandle app, platform::shell::GlobalShortcuts::State state);
EscapeOwner single_key_shortcut_owner();
// Whether the input hook is to hand Escape to the holder: a claim is held
// and the shell could not register the key (the desktop's key binder
// refuses a key without modifiers, as a grab of it would take Escape from
// every program). Read by the hook's handlers, without the claim lock.
bool single_key_shortcut_wants_hook();
// An Escape press the input hook heard: the holder's handler runs on the
// main thread, as the shell's would.
void escape_heard_by_hook(AppHandle app);

// --------------------------------------------------------- start-up view

// Opens what the start mode asks for, then lets the Home panel get ready,
// held back at login, during setup and while launch requests wait.
void present_at_start(AppHandle app, recorder::windows::StartMode mode);

// Tests: the slot, the claim and the noted window back to their start.
void reset_typing_for_tests();

}  // namespace recorder::capture::hooks
