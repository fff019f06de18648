#pragma once

// Small questions about the computer and its apps, each read afresh: the
// system a recording is made on, the version text of Windows, what goes
// into a step's environment, which system an app identity comes from,
// which running process is a remembered app, and the line support sees.
//
// The system is the one whose apps the desktop shows: the simulated
// desktop is a Windows one with the version its scenario gives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contracts/environment.hpp"
#include "platform/desktop/desktop.hpp"
#include "recorder/system/neighbour_services.hpp"
#include "recorder/system/system_record.hpp"

namespace recorder::system {

// The system of this computer: its name and version from the installed
// desktop, the theme and the locale tag from the system's stored values.
System current_system();

// "11" from build 22000 on, else "10", then a blank and the trimmed display
// version when there is one; none without a build number.
std::optional<std::string> windows_version_text(std::optional<std::uint32_t> build,
                                                std::optional<std::string_view> display_version);

// The version text of the desktop's stored build number (trimmed, an
// unsigned 32-bit number) and display version; none without a build.
std::optional<std::string> read_windows_version(const platform::desktop::SystemFacts& facts);

// A step's environment within the contract's limits; none when no part
// passes. The size is the recorded one, in points.
std::optional<StepEnvironment> step_environment(const std::optional<System>& system, double width, double height,
                                                const contracts::EnvironmentContract& contract);
std::optional<StepEnvironment> step_environment(const std::optional<System>& system, double width, double height);

// `windows` for the task bar's class, a packaged app's model id or a path;
// `linux` for a desktop entry's app id; `macos` for a bundle identifier;
// none for anything else.
std::optional<std::string_view> system_short_name(std::string_view identity);

// The process of the frontmost app window whose app identity is exactly
// `identity`; none when no app on screen has it.
std::optional<ProcessId> find_app_process(std::string_view identity, const platform::desktop::Desktop& desktop,
                                          const CaptureServices& capture);

// The one-line client description: "Quellmark Vorsel 1.5.1, Windows 11 23H2,
// German". Built afresh on every call.
std::string describe_system();

}  // namespace recorder::system
