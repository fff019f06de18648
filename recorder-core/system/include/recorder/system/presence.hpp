#pragma once

// Whether an app named by its key is installed or on screen, and the
// capture failure a grab's failed system call stands for.
//
// An app key is the task bar's window class `Shell_TrayWnd` (the task bar
// counts as an app), a packaged app's model id (with a `!` and no `\`), a
// desktop-entry id, or the full path of a program file.

#include <cstdint>
#include <optional>
#include <string_view>

#include "recorder/records/capture/grab_failure.hpp"
#include "recorder/system/neighbour_services.hpp"

namespace recorder::system {

inline constexpr std::string_view kTaskBarKey = "Shell_TrayWnd";

// The task bar always; a packaged app or a desktop-entry id (ending in
// ".desktop") when the shell can name it; a path
// when it names an existing file that is not a folder. Any failure: false.
bool app_is_present(std::string_view key, const CaptureServices& capture);

// Whether the process has an app window on screen. Never for the task bar:
// it is no window of an app the user picks.
bool process_has_visible_window(ProcessId process, std::string_view key, const InspectionServices& inspection);

// A failed system call of a screen grab: its result code, none when the
// failure carried no code.
struct GrabError {
  std::optional<std::uint32_t> code;
};

capture::GrabFailure check_capture_hresult(const GrabError& error, const CaptureServices& capture);

}  // namespace recorder::system
