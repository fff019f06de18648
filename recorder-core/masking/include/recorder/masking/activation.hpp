#pragma once

// Bringing a guided run's app forward, or starting it. Both run on the main
// thread, fire and forget: they answer nothing and report nothing.
//
// The key is an app key as the capture side gives it: a desktop-entry or
// packaged app id, else the program's path.

#include <string>
#include <string_view>

#include "platform/desktop/desktop.hpp"
#include "platform/shell/shell.hpp"

namespace recorder::masking {

// Activates the first window without owner of the app's process (else its
// first window), restoring it when minimised; nothing when the app has no
// app window or is in front already. A normal activation the system
// refuses is followed by a forced one. The task bar is never activated.
void focus_app_window(platform::desktop::Desktop& desktop, std::string_view key);

// Starts an app entry the system knows, or a program file that an installed
// program's record names, with no arguments and no shell. Any other key, a
// script or a document a guide names for instance, starts nothing.
void open_app(platform::desktop::Desktop& desktop, std::string_view key);

// The run's job: `focus_app_window` when `focus` is set, else `open_app`,
// on the main thread over the installed desktop; false when it could not
// be posted.
bool post_app_job(platform::shell::Shell& shell, std::string key, bool focus);

}  // namespace recorder::masking
