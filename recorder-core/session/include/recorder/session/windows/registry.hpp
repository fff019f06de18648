#pragma once

// The program's large windows by label: they are shown and hidden, never
// closed while the program runs. The program remembers which of them it
// hid itself, so that a later launch brings back only what the user
// minimized, and it builds the app's windows from the window table the
// first time they are needed. Main thread, unless said.

#include <set>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"
#include "recorder/program/command.hpp"

namespace recorder::windows {

using dispatch::AppHandle;

// The labels of the windows the program hid, in byte order, behind one
// lock. Any thread.
void remember_hidden_window(const std::string& label);
void forget_hidden_window(const std::string& label);
std::set<std::string> hidden_windows();
// Tests: empties the hidden set and the list of windows centred once.
void reset_window_registry_for_tests();

// Hides the window when it exists; either way remembers the label and
// tells the app's `window_hidden` hook.
void hide_window_by_label(AppHandle app, const std::string& label);
// For the app's labels only: full screen off first, then as above.
void hide_app_window_by_label(AppHandle app, const std::string& label);
// Shows one of the app's windows, building it from its row the first time
// (with the background of its theme); centred on its first show only. False
// for another label, a label without a row, or a build that failed; true
// once the window exists, whatever the show did.
bool open_window_by_label(AppHandle app, const std::string& label);
// Before a guided run: every visible app window out of the way, minimized,
// or hidden when it is in full screen or will not minimize.
void minimise_app_windows(AppHandle app);

// Window-event hooks: a close of an app window hides it (out of full
// screen); a window of the program that gains the focus is no longer
// one the program hid.
void app_window_event(AppHandle app, platform::shell::WindowEvent& event);
void track_window_events(const platform::shell::WindowEvent& event);

// A recording puts Settings and the app's windows away; the ones that were
// on screen when it began come back when it ends (finished, discarded or
// not started after all), behind the review window that the end may open.
// The first notes which are on screen (adding to what an earlier start that
// has not ended yet noted), the second shows them again and forgets them.
void note_windows_before_recording(AppHandle app);
void bring_back_windows_after_recording(AppHandle app);

// A later launch that handed nothing over: when every open window of the
// program is minimized by the user, brings them back (the app's stay
// minimized) and answers true; true and nothing changes when one is on
// screen; false when none is open.
bool restore_open_windows(AppHandle app);

}  // namespace recorder::windows
