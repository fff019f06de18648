#include "recorder/system/appearance.hpp"

#include <algorithm>
#include <array>

namespace recorder::system {

namespace {

using platform::shell::Shell;
using ShellTheme = platform::shell::Theme;

// The recording bar and the steps flyout draw their own backgrounds and are
// not among these.
constexpr std::array<std::string_view, 5> kThemedLabels = {"setup", "update", "settings", "home", "main"};

}  // namespace

platform::shell::Rgb background_for(ShellTheme theme) { return theme == ShellTheme::Dark ? kDarkBackground : kLightBackground; }

void apply_window_background(Shell& shell, const std::string& label) {
  auto theme = shell.window_theme(label);
  const auto colour = theme.ok() ? background_for(*theme) : kLightBackground;
  // A window left in its old colour still works; nothing to report.
  (void)shell.set_background_color(label, colour);
  (void)shell.set_view_background_color(label, colour);
}

void set_start_backgrounds(Shell& shell) {
  for (const char* label : {"settings", "main"}) {
    if (shell.has_window(label)) apply_window_background(shell, label);
  }
}

bool follow_theme_change(Shell& shell, const platform::shell::WindowEvent& event,
                         std::span<const std::string> app_labels) {
  if (event.kind != platform::shell::WindowEventKind::ThemeChanged) return false;
  const bool ours = std::find(kThemedLabels.begin(), kThemedLabels.end(), event.label) != kThemedLabels.end() ||
                    std::find(app_labels.begin(), app_labels.end(), event.label) != app_labels.end();
  if (!ours) return false;
  // The web view keeps its colour: the page paints over it by now.
  (void)shell.set_background_color(event.label, background_for(event.theme));
  return true;
}

platform::shell::Theme shell_theme(settings::Appearance appearance) {
  using settings::Appearance;
  switch (appearance) {
    case Appearance::light:
      return platform::shell::Theme::Light;
    case Appearance::dark:
      return platform::shell::Theme::Dark;
    case Appearance::system:
      break;
  }
  return platform::shell::Theme::System;
}

}  // namespace recorder::system
