#pragma once

// The program's own window operations behind the windows commands: the
// start mode, the review window, the Home panel, the steps flyout and the
// pane card.

#include "recorder/program/windows_service.hpp"

namespace recorder::windows {

class WindowsService : public Service {
 public:
  StartMode start_mode() const override;
  void show_main_window(AppHandle app) override;
  void hide_main_window(AppHandle app) override;
  void fit_review_window(AppHandle app, bool sent) override;

  void show_home_window(AppHandle app) override;
  void hide_home_window(AppHandle app) override;
  void home_window_event(AppHandle app, platform::shell::WindowEvent& event) override;
  bool home_card() const override;
  void set_home_card(bool card) override;
  double home_panel_height(bool card) const override;
  // The whole placement runs again: the height follows from the card flag.
  bool post_home_resize(AppHandle app, double height) override;
  void return_from_pane(AppHandle app) override;
  bool open_pane_card_window(AppHandle app, const std::string& origin, PaneKind kind) override;
  bool toggle_steps_flyout(AppHandle app, bool open) override;
  void show_home_when_ready(AppHandle app, std::uint8_t hold_home_back) override;
  void raise_window(AppHandle app, const std::string& label) override;
  void dismiss_pane_card(AppHandle app) override;
};

// The one the program holds.
WindowsService& windows_service();

}  // namespace recorder::windows
