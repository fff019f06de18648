#include "recorder/windows/windows_service.hpp"

#include "recorder/windows/review_window.hpp"
#include "recorder/windows/start_mode.hpp"

namespace recorder::windows {

StartMode WindowsService::start_mode() const { return windows::start_mode(); }
void WindowsService::show_main_window(AppHandle app) { windows::show_main_window(app); }
void WindowsService::hide_main_window(AppHandle app) { windows::hide_main_window(app); }
void WindowsService::fit_review_window(AppHandle app, bool sent) { windows::fit_review_window(app, sent); }

WindowsService& windows_service() {
  static WindowsService service;
  return service;
}

}  // namespace recorder::windows
