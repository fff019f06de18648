#pragma once

// The step checks of the program's recordings: the app hooks' host, the
// session's live recording, and the process's one queue over the desktop.

#include <cstdint>
#include <optional>
#include <string_view>

#include "recorder/capture/step_check/step_check.hpp"

namespace recorder::capture::step_check {

// The app hooks' host and the session's live recording.
CheckSources program_check_sources();

// The process's queue, over the program's sources and desktop.
void queue_step_check(std::optional<std::uint32_t> pid, std::optional<std::string_view> app, double x, double y,
                      std::int64_t click_ms);

}  // namespace recorder::capture::step_check
