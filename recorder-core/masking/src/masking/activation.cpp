#include "recorder/masking/activation.hpp"

#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/masking/installed_apps.hpp"
#include "recorder/settings/never_recorded.hpp"
#include "recorder/system/presence.hpp"

namespace recorder::masking {
namespace {

using platform::desktop::Activation;
using platform::desktop::TopWindow;

bool in_front(const platform::desktop::Desktop& desktop, platform::desktop::WindowId window) {
  return desktop.foreground_window() == window;
}

// Ends in ".desktop", or a packaged app's id: a "!" and no path.
bool is_app_entry_id(std::string_view key) {
  if (key.find_first_of("\\/") != std::string_view::npos) return false;
  if (key.find('!') != std::string_view::npos) return true;
  return key.size() > 8 && settings::same_ignoring_ascii_case(key.substr(key.size() - 8), ".desktop");
}

}  // namespace

void focus_app_window(platform::desktop::Desktop& desktop, std::string_view key) {
  auto process = capture::windows::find_app_window(desktop, key);
  if (!process) return;
  capture::element::DesktopInspectionServices inspection(desktop);
  // Never for the task bar: it is no app window the user works in.
  if (!system::process_has_visible_window(*process, key, inspection)) return;
  if (auto foreground = desktop.foreground_window()) {
    if (capture::windows::app_process_of_window(desktop, *foreground) == process) return;
  }
  std::optional<TopWindow> target;
  for (const TopWindow& window : desktop.top_level_windows()) {
    if (!window.visible || capture::windows::app_process_of_window(window) != process) continue;
    if (window.owner == 0) {
      target = window;
      break;
    }
    if (!target) target = window;
  }
  if (!target) return;
  if (target->minimized) (void)desktop.restore_window(target->id);
  if (desktop.activate_window(target->id, Activation::normal).ok() && in_front(desktop, target->id)) return;
  // The system has no way to join the foreground's input here, so forcing
  // is the last resort.
  if (!in_front(desktop, target->id)) (void)desktop.activate_window(target->id, Activation::forced);
}

void open_app(platform::desktop::Desktop& desktop, std::string_view key) {
  if (key.empty() || key.find('\0') != std::string_view::npos) return;
  if (is_app_entry_id(key)) {
    (void)desktop.launch_app_entry(key);
    return;
  }
  const std::string path(key);
  if (is_installed_program_path(desktop, path)) (void)desktop.launch_program(path);
}

bool post_app_job(platform::shell::Shell& shell, std::string key, bool focus) {
  return shell.post([key = std::move(key), focus] {
    if (!platform::desktop::installed()) return;
    auto& desktop = platform::desktop::get();
    if (focus) {
      focus_app_window(desktop, key);
    } else {
      open_app(desktop, key);
    }
  });
}

}  // namespace recorder::masking
