#pragma once

// The recording bar at the right edge of the display under the pointer and
// the steps flyout beside it: made at start, shown for a recording's
// countdown, hidden when it ends. Main thread; the flags are read by the
// tray and the session from their own threads.

#include <atomic>

#include "recorder/program/command.hpp"

namespace recorder::windows {

using dispatch::AppHandle;

// Set once each panel was made.
inline std::atomic<bool> bar_made{false};
inline std::atomic<bool> flyout_made{false};
// Set by the session when a countdown begins: the flyout shows with the bar.
inline std::atomic<bool> steps_with_bar{false};

// Builds the bar, then the flyout; a failure leaves its flag clear.
void build_bar_and_flyout(AppHandle app);
void show_recording_bar(AppHandle app);
void hide_recording_bar(AppHandle app);
void hide_steps_flyout(AppHandle app);
// Answers the steps-open value now.
bool toggle_steps_flyout(AppHandle app, bool open);
// A recording's countdown begins.
void announce_countdown(AppHandle app);

}  // namespace recorder::windows
