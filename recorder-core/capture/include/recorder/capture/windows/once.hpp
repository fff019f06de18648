#pragma once

// The one-time set-ups of the windows side. The outline windows that mark
// the recorded area are the shell's own windows, so their class needs no
// registering, and no apartment needs keeping alive; both stay one-time
// cells so that every caller reads the same answer.

#include <string_view>

namespace recorder::capture::windows {

// Whether the outline windows' class is ready: always, after the first call.
bool register_outline_class(std::string_view class_name);

// Keeps the automation objects' apartment alive for the process: nothing
// to keep on this desktop.
void keep_mta_alive();

}  // namespace recorder::capture::windows
