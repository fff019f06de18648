#pragma once

// What the commands need of the program's windows: the Home panel, the
// recording bar and steps flyout, the review window, the pane card, and the
// start mode the process was started in.

#include <cstdint>
#include <string>

#include "recorder/program/command.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/program/start_mode.hpp"

namespace recorder::windows {

using dispatch::AppHandle;

// What a pane card is asked for.
enum class PaneKind : std::uint8_t { screen_recording = 0, accessibility = 1, shortcuts = 2 };

class Service {
 public:
  virtual ~Service() = default;

  virtual StartMode start_mode() const { dispatch::unwired(); }

  virtual void show_home_window(AppHandle) { dispatch::unwired(); }
  virtual void hide_home_window(AppHandle) { dispatch::unwired(); }
  // The Home panel's events (it hides when it loses the focus).
  virtual void home_window_event(AppHandle, platform::shell::WindowEvent&) { dispatch::unwired(); }
  // The Home panel's card flag, and the height it wants with a card flag
  // for the session phase now.
  virtual bool home_card() const { dispatch::unwired(); }
  virtual void set_home_card(bool) { dispatch::unwired(); }
  virtual double home_panel_height(bool /*card*/) const { dispatch::unwired(); }
  // Posts a resize of the `home` window to the main thread; false when
  // there is no such window or the task could not be posted.
  virtual bool post_home_resize(AppHandle, double /*height*/) { dispatch::unwired(); }

  virtual void return_from_pane(AppHandle) { dispatch::unwired(); }
  virtual bool open_pane_card_window(AppHandle, const std::string& /*origin*/, PaneKind) { dispatch::unwired(); }

  // Prepares the Home panel on a thread of its own once it can; while
  // `hold_home_back` is not 0 it is not shown when it is ready.
  virtual void show_home_when_ready(AppHandle, std::uint8_t /*hold_home_back*/) { dispatch::unwired(); }
  // Brings the window to the front and gives it the focus.
  virtual void raise_window(AppHandle, const std::string& /*label*/) { dispatch::unwired(); }
  // Escape while the pane card holds the one-key shortcut.
  virtual void dismiss_pane_card(AppHandle) { dispatch::unwired(); }

  virtual void show_main_window(AppHandle) { dispatch::unwired(); }
  virtual void hide_main_window(AppHandle) { dispatch::unwired(); }
  virtual void fit_review_window(AppHandle, bool /*sent*/) { dispatch::unwired(); }

  // Answers the steps-open value after the change.
  virtual bool toggle_steps_flyout(AppHandle, bool /*open*/) { dispatch::unwired(); }
};

}  // namespace recorder::windows
