#include "recorder/session/tray/neighbours.hpp"

#include <mutex>

#include "platform/desktop/desktop.hpp"
#include "recorder/capture/service.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/capture/window_grab/capability.hpp"
#include "recorder/program/app_hooks.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/program/windows_service.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/windows/home_panel.hpp"
#include "recorder/session/windows/panel_place.hpp"
#include "recorder/session/windows/recording_bar.hpp"
#include "recorder/settings/service.hpp"

namespace recorder::tray {

namespace {

using startup::call_owner;

std::mutex installed_mutex;
std::shared_ptr<TrayNeighbours>& installed() {
  static auto& held = *new std::shared_ptr<TrayNeighbours>(std::make_shared<TrayNeighbours>());
  return held;
}

}  // namespace

bool TrayNeighbours::start_under_way() { return session::session_flags().start_under_way.load(); }
bool TrayNeighbours::single_capture_armed() { return session::session_flags().armed_flag.load(); }
bool TrayNeighbours::capture_phase_idle() { return session::session_flags().capture_phase.load() == 0; }

std::optional<json::Value> TrayNeighbours::check_start_readiness(AppHandle app) {
  return session::session_service().check_start_readiness(app);
}

bool TrayNeighbours::setup_ready() {
  const auto& ready = startup::app_hooks_record().ready;
  return !ready || ready();
}

bool TrayNeighbours::restart_needed() { return session::readiness_latch().read().restart; }

void TrayNeighbours::reveal_recording_folder(AppHandle app) {
  std::optional<std::filesystem::path> folder;
  (void)call_owner(startup::program().owners.session, [&](session::Service& s) { folder = s.recording_folder(); });
  if (folder && app.shell) (void)app.shell->opener().open_path(folder->string());
}

void TrayNeighbours::announce_start_answer(AppHandle app, const json::Value& answer) {
  windows::answer_home_start(app, answer);
}

void TrayNeighbours::show_home_window(AppHandle app) { windows::show_home_window(app); }
void TrayNeighbours::toggle_home_window(AppHandle app) { windows::toggle_home_window(app); }
void TrayNeighbours::emit_home_choose_target(AppHandle app, std::uint8_t kind) {
  windows::emit_home_choose_target(app, kind);
}
bool TrayNeighbours::steps_flyout_open() { return dispatch::flags::steps_open.load(); }
void TrayNeighbours::toggle_steps_flyout(AppHandle app, bool open) { (void)windows::toggle_steps_flyout(app, open); }
bool TrayNeighbours::recording_bar_made() { return windows::bar_made.load(); }

void TrayNeighbours::show_review_window(AppHandle app) {
  if (!app.shell) return;
  json::Value at = json::Value::object();
  at["at"] = nullptr;
  app.shell->emit_all("session://review", at);
  (void)call_owner(startup::program().owners.windows, [&](windows::Service& w) { w.show_main_window(app); });
}

void TrayNeighbours::show_settings_window(AppHandle app) {
  (void)call_owner(startup::program().owners.settings, [&](settings::Service& s) { s.show_settings_window(app); });
}
void TrayNeighbours::open_settings_at(AppHandle app, const std::string& section) {
  (void)call_owner(startup::program().owners.settings,
                   [&](settings::Service& s) { s.open_settings_at(app, section); });
}
bool TrayNeighbours::settings_section_exists(const std::string& section) {
  bool found = false;
  (void)call_owner(startup::program().owners.settings,
                   [&](settings::Service& s) { found = s.find_settings_section(section); });
  return found;
}
void TrayNeighbours::exit_application(AppHandle app, int code) {
  if (app.shell) app.shell->quit(code);
}

double TrayNeighbours::pointer_scale() {
  auto monitor = windows::pointer_monitor();
  return monitor && monitor->scale > 0 ? monitor->scale : 1.0;
}

std::uint8_t TrayNeighbours::chosen_target_kind() {
  return static_cast<std::uint8_t>(capture::targets::targets().chosen_target_snapshot());
}
bool TrayNeighbours::window_capture_usable() { return capture::window_grab::window_capture_allowed(); }
void TrayNeighbours::change_target_kind(AppHandle app, std::uint8_t kind) {
  (void)call_owner(startup::program().owners.capture, [&](capture::Service& c) {
    (void)c.switch_target(app, static_cast<capture::TargetKind>(kind));
  });
}
std::size_t TrayNeighbours::display_count() {
  return platform::desktop::installed() ? platform::desktop::get().displays().size() : 0;
}

windows::StartMode TrayNeighbours::start_mode() { return windows::start_mode(); }
void TrayNeighbours::set_start_mode(windows::StartMode mode) { windows::set_start_mode(mode); }

std::string TrayNeighbours::identifier() { return words::product_name().identifier; }

void install_tray_neighbours(std::shared_ptr<TrayNeighbours> neighbours) {
  std::lock_guard lock(installed_mutex);
  installed() = neighbours ? std::move(neighbours) : std::make_shared<TrayNeighbours>();
}

std::shared_ptr<TrayNeighbours> tray_neighbours() {
  std::lock_guard lock(installed_mutex);
  return installed();
}

}  // namespace recorder::tray
