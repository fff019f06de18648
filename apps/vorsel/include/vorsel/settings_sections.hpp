#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"
#include "recorder/session/system/settings_service.hpp"

namespace vorsel {

// The app's table of Settings sections, in the sidebar's order.
std::string_view settings_sections_text();

// The program's one owner of the Settings window and the preferences'
// commands.
recorder::system::SettingsService& settings_service();

// The app's own window labels, which the core's window hooks treat like
// its own windows.
std::span<const std::string> app_window_labels();

}  // namespace vorsel
