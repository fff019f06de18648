#pragma once

// The tray icon and its menu: built once at start-up, refreshed on the main
// thread from the session's state, and the actions of its items.

#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/program/command.hpp"
#include "recorder/session/tray/status.hpp"

namespace recorder::tray {

using dispatch::AppHandle;

inline constexpr std::string_view kTrayId = "quellmark";

// The menu as it is built, before the adjustments of the running system.
std::vector<platform::shell::MenuItem> tray_menu_items(const TrayView& view, bool start_under_way);

// "&" doubled, so no letter is underlined.
std::string escape_menu_text(std::string_view text);
// The text alone, or the text, a tab and the keys.
std::string label_with_shortcut(std::string text, const std::optional<std::string>& keys);

// Main thread. Fails when the icon cannot be made.
platform::Status build_tray_menu(AppHandle app);
// Whether the tray was built on a desktop with no host to show it: then
// nothing on screen reaches the program but its own windows, and a later
// launch brings up the Home panel whatever else is open.
bool tray_without_host();
// Main thread; nothing before the tray exists.
void refresh_tray(AppHandle app);
// Posts a refresh to the main thread.
void post_refresh_tray(AppHandle app);
void handle_tray_menu_event(AppHandle app, const std::string& id);
void handle_tray_icon_event(AppHandle app, const platform::shell::TrayIconEvent& event);

// What the record shortcut and the record item do.
void toggle_recording(AppHandle app, bool from_tray);
// What the pause shortcut and the pause item do.
void toggle_pause(AppHandle app);

// The last refused start, shown in the status line.
void remember_start_refusal(AppHandle app, std::optional<std::string> text);

// Asks the shell where the icon is and keeps its display.
void remember_tray_icon_rect(AppHandle app);
void remember_tray_display(std::optional<platform::shell::TrayIconRect> rect);

// Starts the theme watcher; the program stops when it cannot.
void spawn_theme_watcher(AppHandle app);

// Forgets the tray and the refusal, for tests.
void reset_tray_for_tests();

}  // namespace recorder::tray
