#pragma once

// The typing thread's body: it follows which text field of the recorded
// app has the keyboard focus and which fields change their text, and from
// the times of the last click and the last typed key decides whether a
// change is the user's typing. Each finished burst (1.5 s quiet, the focus
// leaving the field, or the next click) is handed over as a typing record.
// It reads no keystrokes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "recorder/steps/intake.hpp"

namespace recorder::steps {

inline constexpr std::uint64_t kTypingQuietMs = 1500, kClickFillsFieldMs = 300, kKeyTypedWithinMs = 1000;
inline constexpr std::chrono::milliseconds kTypingPass{250};

// What the watcher reads beside the desktop's accessibility.
class TypingWatchSide {
 public:
  virtual ~TypingWatchSide() = default;
  virtual platform::desktop::Desktop& desktop() = 0;
  // Whether the app of this foreground window is followed: not the
  // program's own, not a never-recorded one, and inside the live target.
  virtual bool follows(platform::desktop::WindowId window, std::uint32_t process) = 0;
  // Asks the app to open its accessibility; how long to let it, if at all.
  virtual std::optional<std::chrono::nanoseconds> enable_accessibility(std::uint32_t /*process*/, int /*hint*/) {
    return std::nullopt;
  }
  // The foreground window noted at the last click.
  virtual platform::desktop::WindowId last_click_window() = 0;
};

// The process the watcher follows (0 for none); the click intake reads it.
std::atomic<std::uint32_t>& typing_process_slot();

// Two snapshots are one field when both runtime ids are the same and not
// empty.
bool same_field(const FieldSnapshot& a, const FieldSnapshot& b);

// The focus moved (the caller holds the typing lock). Typing pending in a
// field the focus left is given back to be handed over.
std::optional<TypingRecord> set_typing_focus(TypingState& state, std::optional<FieldSnapshot> field);
// The same for a field in a window owned by another one (a dialog): a
// change there counts as typing only right after a typed key.
std::optional<TypingRecord> set_typing_focus_in_owned_window(TypingState& state, std::optional<FieldSnapshot> field);

// Whether a text change of `changed` at `now` starts typing (the caller
// holds the typing lock). `apply` false only asks; true also makes the
// changes the rule makes (a pending field's time, a cleared owned focus).
bool text_change_starts_typing(TypingState& state, const std::vector<std::int32_t>& changed, std::uint64_t now,
                               bool apply);
// Starts typing in the focused field; the typing pending in another field,
// if any, is given back.
std::optional<TypingRecord> start_typing(TypingState& state, std::uint64_t now);
// The pending typing once it has been quiet for 1.5 s.
std::optional<TypingRecord> take_quiet_typing(TypingState& state, std::uint64_t now);

using HandOver = std::function<void(TypingRecord)>;

// Runs until `stop`; at the end the last typing is handed over unless
// `discard` is set. Returns at once when the desktop's accessibility
// cannot be watched.
void run_typing_watcher(TypingWatchSide& side, const HandOver& hand_over, const std::atomic<bool>& stop,
                        const std::atomic<bool>& discard);

}  // namespace recorder::steps
