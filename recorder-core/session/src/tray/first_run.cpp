#include "recorder/session/tray/first_run.hpp"

#include <atomic>

#include "recorder/program/program.hpp"
#include "recorder/program/setup_marker.hpp"
#include "recorder/session/tray/neighbours.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/system/appearance.hpp"

namespace recorder::tray {

namespace {

const std::string kSetup(kSetupLabel);

// Centred the first time only, so a reopened window keeps its place.
std::atomic<bool> centred{false};

void open_on_main_thread(AppHandle app) {
  auto& shell = *app.shell;
  if (!shell.has_window(kSetup)) {
    auto row = startup::window_spec_for(kSetup);
    if (!row || !shell.create_window(*row)) {
      tray_neighbours()->show_settings_window(app);
      return;
    }
    system::apply_window_background(shell, kSetup);
  }
  windows::forget_hidden_window(kSetup);
  (void)shell.unminimize(kSetup);
  if (!centred.exchange(true)) (void)shell.center(kSetup);
  (void)shell.show(kSetup);
  (void)shell.focus(kSetup);
}

}  // namespace

void open_setup_window(AppHandle app) {
  if (!app.shell) return;
  if (app.shell->on_main_thread()) {
    open_on_main_thread(app);
  } else {
    (void)app.shell->post([app] { open_on_main_thread(app); });
  }
}

void hide_setup_window(AppHandle app) {
  if (!app.shell || !app.shell->has_window(kSetup)) return;
  (void)app.shell->hide(kSetup);
  windows::remember_hidden_window(kSetup);
}

void setup_window_event(AppHandle app, platform::shell::WindowEvent& event) {
  if (event.label != kSetup || event.kind != platform::shell::WindowEventKind::CloseRequested) return;
  event.prevent_close();
  hide_setup_window(app);
}

dispatch::Outcome<dispatch::Nothing, session::FinishRefusal> finish_setup(AppHandle app) {
  auto n = tray_neighbours();
  const bool ready = n->setup_ready();
  // The latch is read whatever the hook said, so its asked flag clears.
  const bool restart = n->restart_needed();
  if (!ready) return session::FinishRefusal::notFinished;
  if (restart) return session::FinishRefusal::needsRestart;
  const bool posted = app.shell && app.shell->post([app] {
    auto n = tray_neighbours();
    clear_setup_marker();
    n->set_start_mode(windows::StartMode::normal);
    hide_setup_window(app);
    n->show_home_window(app);
  });
  if (!posted) return session::FinishRefusal::notFinished;
  return dispatch::Nothing{};
}

void clear_setup_marker() { startup::clear_setup_marker(tray_neighbours()->identifier()); }

void reset_setup_window_for_tests() { centred.store(false); }

}  // namespace recorder::tray
