#include "recorder/session/windows/fan_out.hpp"

#include <string_view>

#include "platform/threads.hpp"
#include "recorder/capture/service.hpp"
#include "recorder/program/app_hooks.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/program/updates_service.hpp"
#include "recorder/program/windows_service.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/session/windows/review_window.hpp"
#include "recorder/settings/service.hpp"
#include "recorder/system/appearance.hpp"

namespace recorder::windows {

namespace {

using platform::shell::WindowEvent;
using platform::shell::WindowEventKind;
using startup::call_owner;

bool is_panel(std::string_view label) {
  return label == "home" || label == "overlay" || label == "flyout" || label == "run-card";
}

// One hook: a failure inside it is reported and ends only this hook.
template <class Hook>
void run_hook(Hook&& hook) {
  try {
    hook();
  } catch (const dispatch::Unwired&) {
    // Its owner has no body for it yet: as good as empty.
  } catch (...) {
    platform::threads::report_crash("window event", platform::threads::describe_current_exception());
  }
}

bool close_of(const WindowEvent& event, std::string_view label) {
  return event.kind == WindowEventKind::CloseRequested && event.label == label;
}

}  // namespace

void window_event_fan_out(dispatch::AppHandle app, WindowEvent& event) {
  const auto owners = startup::program().owners;
  run_hook([&] { main_window_event(app, event); });
  run_hook([&] { app_window_event(app, event); });
  run_hook([&] {
    (void)call_owner(owners.settings, [&](settings::Service& s) { (void)s.settings_close_requested(app, event); });
  });
  run_hook([&] { (void)call_owner(owners.session, [&](session::Service& s) { s.setup_window_event(app, event); }); });
  if (close_of(event, "update")) {
    // The window stays; dismissing the found update hides it, and an
    // update found later offers itself again.
    event.prevent_close();
    run_hook([&] { (void)call_owner(owners.updates, [&](updates::Service& u) { u.dismiss_found_update(app); }); });
  }
  if (event.kind == WindowEventKind::CloseRequested && is_panel(event.label)) {
    // A window manager's close (Alt+F4) would destroy the panel for good:
    // Home would fall back to Settings and a recording would lose its bar.
    event.prevent_close();
    if (event.label == "home") {
      run_hook([&] {
        if (!call_owner(owners.windows, [&](Service& w) { w.hide_home_window(app); })) (void)app.shell->hide("home");
      });
    }
  }
  run_hook([&] {
    (void)system::follow_theme_change(*app.shell, event, startup::app_hooks_record().window_labels);
  });
  run_hook([&] { (void)call_owner(owners.windows, [&](Service& w) { w.home_window_event(app, event); }); });
  run_hook([&] { track_window_events(event); });
  run_hook([&] {
    (void)call_owner(owners.capture, [&](capture::Service& c) { c.allow_capture_on_focus(app, event); });
  });
}

}  // namespace recorder::windows
