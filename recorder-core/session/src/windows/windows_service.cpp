#include "recorder/session/windows/windows_service.hpp"

#include "recorder/program/pane.hpp"
#include "recorder/program/start_mode.hpp"
#include "recorder/session/windows/home_panel.hpp"
#include "recorder/session/windows/panel_place.hpp"
#include "recorder/session/windows/recording_bar.hpp"
#include "recorder/session/windows/review_window.hpp"

namespace recorder::windows {

StartMode WindowsService::start_mode() const { return windows::start_mode(); }
void WindowsService::show_main_window(AppHandle app) { windows::show_main_window(app); }
void WindowsService::hide_main_window(AppHandle app) { windows::hide_main_window(app); }
void WindowsService::fit_review_window(AppHandle app, bool sent) { windows::fit_review_window(app, sent); }

void WindowsService::show_home_window(AppHandle app) { windows::show_home_window(app); }
void WindowsService::hide_home_window(AppHandle app) { windows::hide_home_window(app); }
void WindowsService::home_window_event(AppHandle app, platform::shell::WindowEvent& event) {
  windows::home_window_event(app, event);
}
bool WindowsService::home_card() const { return windows::home_card(); }
void WindowsService::set_home_card(bool card) { windows::set_home_card(card); }
double WindowsService::home_panel_height(bool card) const { return windows::home_panel_height(card); }
bool WindowsService::post_home_resize(AppHandle app, double) { return windows::post_home_resize(app); }
void WindowsService::return_from_pane(AppHandle app) { windows::return_from_pane(app); }
bool WindowsService::open_pane_card_window(AppHandle app, const std::string& origin, PaneKind) {
  return windows::open_pane_card_window(app, origin);
}
bool WindowsService::toggle_steps_flyout(AppHandle app, bool open) { return windows::toggle_steps_flyout(app, open); }
void WindowsService::show_home_when_ready(AppHandle app, std::uint8_t hold_home_back) {
  windows::show_home_when_ready(app, hold_home_back);
}
void WindowsService::raise_window(AppHandle app, const std::string& label) { windows::raise_window(app, label); }
void WindowsService::dismiss_pane_card(AppHandle app) { windows::dismiss_pane_card(app); }

WindowsService& windows_service() {
  static WindowsService service;
  return service;
}

}  // namespace recorder::windows
