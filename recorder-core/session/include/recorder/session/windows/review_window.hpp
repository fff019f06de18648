#pragma once

// The review window `main`: shown and hidden by label, its close button
// turned into hiding it and ending the review, and its compact 360 × 300
// form after a guide was sent. Main thread.

#include <string>

#include "platform/shell/shell.hpp"
#include "recorder/program/command.hpp"

namespace recorder::windows {

using dispatch::AppHandle;

// Cancels an armed single-step capture, then unminimizes, shows and
// focuses the window; it is no longer one the program hid.
void show_main_window(AppHandle app);
// Hides it and remembers that the program did.
void hide_main_window(AppHandle app);
// A close request on `main`: prevented; the window hides and the review
// ends on the blocking pool.
void main_window_event(AppHandle app, platform::shell::WindowEvent& event);
// `sent` true from the normal form: compact; `sent` false from the compact
// form: back to the size it had, maximized again if it was. Anything else
// changes nothing.
void fit_review_window(AppHandle app, bool sent);
// Centres `label` at `width` × `height` logical pixels on the work area of
// the display that holds the centre of its frame; the shell centres it when
// no display does.
void centre_on_display(AppHandle app, const std::string& label, double width, double height);

// Keeps a window about to be shown inside the work area of the display it
// opens on (the one holding its frame's centre, else the primary one),
// frame and all: made smaller when it is larger, then moved in; `first`
// centres it there. False when no display could be read (nothing moved).
bool keep_inside_work_area(platform::shell::Shell& shell, const std::string& label, bool first);

// Tests: back to the normal form with nothing remembered.
void reset_review_fit_for_tests();

}  // namespace recorder::windows
