#pragma once

// The set-up step the shell runs once its loop exists: the recorder's
// state, windows, shortcuts and tray, in a fixed order.

#include <cstdint>
#include <string>

#include "platform/result.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/program/start_mode.hpp"

namespace recorder::system {

// One of the program's small web-view windows, as the panel builder takes it.
struct PanelSpec {
  std::string label;
  std::string page;
  std::string title;
  double width = 0;
  double height = 0;
  std::uint8_t background = 0;  // 0 by theme, 1 always dark, 2 transparent
  bool passive = false;         // never the active window
};

using windows::StartMode;

// The steps other parts of the program own, and the app's own hooks.
class SetupHooks {
 public:
  virtual ~SetupHooks() = default;
  virtual void register_readiness_latch() = 0;
  virtual void recover_interrupted_recording() = 0;
  virtual void read_remembered_target() = 0;
  virtual void app_setup() = 0;
  virtual void read_outline_setting() = 0;
  virtual void warm_up_ocr() = 0;
  // The start-at-login refresh; the step runs it on the blocking pool.
  virtual void refresh_start_at_login() = 0;
  virtual void build_bar_and_flyout() = 0;
  virtual platform::Status build_panel(const PanelSpec& panel) = 0;
  virtual void register_shortcuts() = 0;
  virtual platform::Status build_tray_menu() = 0;
  virtual void present_start_window(StartMode mode) = 0;
  virtual void app_ready() = 0;
  virtual void start_update_worker() = 0;
};

// The Home panel as set-up builds it.
PanelSpec home_panel_spec();

// Runs the set-up step on the main thread, before any window event is
// dispatched. Only a failure to build the tray fails it; every other step
// deals with its own failures and the start goes on. The start-at-login
// refresh runs on the blocking pool after this returns, so `hooks` must
// live as long as the process.
platform::Status run_setup(platform::shell::Shell& shell, SetupHooks& hooks, std::string_view identifier,
                           StartMode mode);

// The panel builder as far as the program has one: a hidden, always-on-top
// window of fixed size with the background its window description asks for.
platform::Status build_panel_window(platform::shell::Shell& shell, const PanelSpec& panel);

}  // namespace recorder::system
