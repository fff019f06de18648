#pragma once

// The values that LinuxSystem reads from the desktop's own files and settings.

#include <optional>
#include <string>
#include <string_view>

#include "platform/system/system.hpp"

namespace platform::system {

// $XDG_CONFIG_HOME when it is absolute, else $HOME/.config; none when
// neither names a folder.
std::optional<std::string> config_home();

// `Run` or `StartupApproved\Run` `<name>` from the autostart entry.
std::optional<StoredValue> read_login_value(const LinuxSystem& system, std::string_view key,
                                            std::string_view name);
// `AppsUseLightTheme` from the desktop's colour scheme.
std::optional<StoredValue> read_theme_value();
// The same for the panel that holds the tray.
std::optional<StoredValue> read_panel_theme_value();

}  // namespace platform::system
