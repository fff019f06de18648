#include "recorder/session/windows/registry.hpp"

#include "recorder/system/capture_exclusion.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "recorder/program/app_hooks.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/program/updates_service.hpp"
#include "recorder/session/windows/review_window.hpp"
#include "recorder/settings/service.hpp"
#include "recorder/system/appearance.hpp"

namespace recorder::windows {

namespace {

using platform::shell::Shell;
using platform::shell::WindowEvent;
using platform::shell::WindowEventKind;
using startup::app_hooks_record;
using startup::call_owner;

// The hidden set's lock is never held while the centred-once lock is
// taken, nor the other way round.
std::mutex hidden_mutex;
std::set<std::string> hidden;  // std::less: byte order, a prefix first
std::mutex centred_mutex;
std::vector<std::string> centred;

constexpr const char* kBuiltIn[] = {"main", "settings", "setup", "update"};

// The windows a recording put away that the user had on screen.
std::mutex recording_mutex;
std::vector<std::string> away_for_recording;

bool is_app_label(std::string_view label) {
  const auto& labels = app_hooks_record().window_labels;
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// A query that fails counts as false.
bool said_yes(const platform::Result<bool>& answer) { return answer.ok() && *answer; }

}  // namespace

void remember_hidden_window(const std::string& label) {
  std::lock_guard lock(hidden_mutex);
  hidden.insert(label);
}

void forget_hidden_window(const std::string& label) {
  std::lock_guard lock(hidden_mutex);
  hidden.erase(label);
}

std::set<std::string> hidden_windows() {
  std::lock_guard lock(hidden_mutex);
  return hidden;
}

void reset_window_registry_for_tests() {
  {
    std::lock_guard lock(hidden_mutex);
    hidden.clear();
  }
  {
    std::lock_guard lock(recording_mutex);
    away_for_recording.clear();
  }
  std::lock_guard lock(centred_mutex);
  centred.clear();
}

void hide_window_by_label(AppHandle app, const std::string& label) {
  Shell& shell = *app.shell;
  if (shell.has_window(label)) (void)shell.hide(label);
  // Remembered even without a window, so a window built later for the
  // label still counts as one the program put away.
  remember_hidden_window(label);
  app_hooks_record().window_hidden(app, label);
}

void hide_app_window_by_label(AppHandle app, const std::string& label) {
  if (!is_app_label(label)) return;
  // Out of full screen whether or not it is in it: hidden in full screen,
  // the window would come back covering the screen.
  if (app.shell->has_window(label)) (void)app.shell->set_fullscreen(label, false);
  hide_window_by_label(app, label);
}

bool open_window_by_label(AppHandle app, const std::string& label) {
  if (!is_app_label(label)) return false;
  Shell& shell = *app.shell;
  if (!shell.has_window(label)) {
    auto row = startup::window_spec_for(label);
    if (!row || !shell.create_window(*row)) return false;
    system::exclude_if_guarded(app, label);
    system::apply_window_background(shell, label);
  }
  forget_hidden_window(label);
  (void)shell.unminimize(label);
  {
    // Centred the first time only: the user may have moved it since. Every
    // time it is kept inside the work area of its display, on a small
    // screen made smaller than it was made.
    std::lock_guard lock(centred_mutex);
    const bool first = std::find(centred.begin(), centred.end(), label) == centred.end();
    if (first) centred.push_back(label);
    if (!keep_inside_work_area(shell, label, first) && first) (void)shell.center(label);
  }
  (void)shell.show(label);
  (void)shell.focus(label);
  return true;
}

void minimise_app_windows(AppHandle app) {
  Shell& shell = *app.shell;
  for (const std::string& label : app_hooks_record().window_labels) {
    if (!shell.has_window(label) || !said_yes(shell.is_visible(label))) continue;
    if (said_yes(shell.is_minimized(label))) continue;
    // A full-screen window covers the screen even when the manager says it
    // is minimized; it goes out of the way hidden.
    if (said_yes(shell.is_fullscreen(label)) || !shell.minimize(label)) hide_app_window_by_label(app, label);
  }
}

void app_window_event(AppHandle app, WindowEvent& event) {
  if (event.kind != WindowEventKind::CloseRequested || !is_app_label(event.label)) return;
  event.prevent_close();
  hide_app_window_by_label(app, event.label);
}

void track_window_events(const WindowEvent& event) {
  if (event.kind != WindowEventKind::Focused) return;
  const bool built_in = std::find(std::begin(kBuiltIn), std::end(kBuiltIn), event.label) != std::end(kBuiltIn);
  if (built_in || is_app_label(event.label)) forget_hidden_window(event.label);
}

void note_windows_before_recording(AppHandle app) {
  Shell& shell = *app.shell;
  std::vector<std::string> labels{"settings"};
  for (const auto& label : app_hooks_record().window_labels) labels.push_back(label);
  std::lock_guard lock(recording_mutex);
  for (const auto& label : labels) {
    if (!shell.has_window(label) || !said_yes(shell.is_visible(label)) || said_yes(shell.is_minimized(label))) continue;
    if (std::find(away_for_recording.begin(), away_for_recording.end(), label) == away_for_recording.end()) {
      away_for_recording.push_back(label);
    }
  }
}

void bring_back_windows_after_recording(AppHandle app) {
  std::vector<std::string> labels;
  {
    std::lock_guard lock(recording_mutex);
    labels.swap(away_for_recording);
  }
  for (const auto& label : labels) {
    if (label == "settings") {
      (void)call_owner(startup::program().owners.settings, [&](settings::Service& s) { s.show_settings_window(app); });
    } else {
      (void)open_window_by_label(app, label);
    }
  }
}

bool restore_open_windows(AppHandle app) {
  Shell& shell = *app.shell;
  struct Open {
    std::string label;
    bool minimized = false;
  };
  std::vector<Open> open;
  {
    std::vector<std::string> labels(std::begin(kBuiltIn), std::end(kBuiltIn));
    for (const auto& label : app_hooks_record().window_labels) labels.push_back(label);
    std::lock_guard lock(hidden_mutex);
    for (const auto& label : labels) {
      if (!shell.has_window(label)) continue;
      const bool visible = said_yes(shell.is_visible(label));
      const bool minimized = said_yes(shell.is_minimized(label));
      // Minimized by the user, not put away by the program.
      if (visible || (minimized && !hidden.count(label))) open.push_back({label, minimized});
    }
  }
  if (open.empty()) return false;
  if (std::any_of(open.begin(), open.end(), [](const Open& o) { return !o.minimized; })) return true;
  const auto owners = startup::program().owners;
  for (const Open& o : open) {
    if (o.label == "main") {
      show_main_window(app);
    } else if (o.label == "setup") {
      (void)call_owner(owners.session, [&](session::Service& s) { s.open_setup_window(app); });
    } else if (o.label == "update") {
      auto* updates = owners.updates;
      (void)shell.post([updates, app] {
        (void)call_owner(updates, [&](updates::Service& u) { u.open_update_window(app); });
      });
    } else if (o.label == "settings") {
      (void)call_owner(owners.settings, [&](settings::Service& s) { s.show_settings_window(app); });
    }
    // The app's windows stay minimized: the app brings its own back.
  }
  return true;
}

}  // namespace recorder::windows
