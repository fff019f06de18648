#pragma once

// Window backgrounds in the colour of each window's theme, so that a window
// never flashes white before its page has drawn.

#include <span>
#include <string>
#include <string_view>

#include "platform/shell/shell.hpp"
#include "recorder/settings/choices.hpp"

namespace recorder::system {

inline constexpr platform::shell::Rgb kDarkBackground{13, 17, 23};      // #0D1117
inline constexpr platform::shell::Rgb kLightBackground{244, 246, 246};  // #F4F6F6

// The shell theme for a stored appearance: none follows the system.
platform::shell::Theme shell_theme(settings::Appearance appearance);

// The background of a theme: dark for dark, light for anything else.
platform::shell::Rgb background_for(platform::shell::Theme theme);

// Paints window `label` and its web view in the colour of the window's
// current theme; light when the theme cannot be read. Failures are dropped.
// Main thread.
void apply_window_background(platform::shell::Shell& shell, const std::string& label);

// At set-up: the backgrounds of `settings` and `main`, each when it exists.
void set_start_backgrounds(platform::shell::Shell& shell);

// The window-event hook for theme changes: repaints the native background
// of the program's own windows (`setup`, `update`, `settings`, `home`,
// `main` and the app's labels) in the new theme's colour. Other windows and
// other events are left alone. Answers whether it repainted.
bool follow_theme_change(platform::shell::Shell& shell, const platform::shell::WindowEvent& event,
                         std::span<const std::string> app_labels);

}  // namespace recorder::system
