#pragma once

// What the tray, the global shortcuts and first-run setup need of the parts
// around them. The session is reached through the program's session owner;
// the rest through the bodies here, which call the landed owners. Tests
// install their own to record the calls.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "json/value.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/start_mode.hpp"

namespace recorder::tray {

using dispatch::AppHandle;

class TrayNeighbours {
 public:
  virtual ~TrayNeighbours() = default;

  // The session's values read without its lock.
  virtual bool start_under_way();
  virtual bool single_capture_armed();
  virtual bool capture_phase_idle();
  // The start's own checks: an answer when the start cannot go on.
  virtual std::optional<json::Value> check_start_readiness(AppHandle app);
  // The setup's readiness check: the readiness hook, then the latch.
  virtual bool setup_ready();
  virtual bool restart_needed();
  virtual void reveal_recording_folder(AppHandle app);
  // A refused start from a shortcut goes to the Home panel.
  virtual void announce_start_answer(AppHandle app, const json::Value& answer);

  // Windows.
  virtual void show_home_window(AppHandle app);
  virtual void toggle_home_window(AppHandle app);
  virtual void emit_home_choose_target(AppHandle app, std::uint8_t kind);
  virtual bool steps_flyout_open();
  virtual void toggle_steps_flyout(AppHandle app, bool open);
  virtual bool recording_bar_made();
  virtual void show_review_window(AppHandle app);
  virtual void show_settings_window(AppHandle app);
  virtual void open_settings_at(AppHandle app, const std::string& section);
  virtual bool settings_section_exists(const std::string& section);
  virtual void exit_application(AppHandle app, int code);
  // The scale of the monitor under the pointer; 1 when none is known.
  virtual double pointer_scale();

  // Capture targets.
  virtual std::uint8_t chosen_target_kind();
  virtual bool window_capture_usable();
  virtual void change_target_kind(AppHandle app, std::uint8_t kind);
  virtual std::size_t display_count();

  // Start mode.
  virtual windows::StartMode start_mode();
  virtual void set_start_mode(windows::StartMode mode);

  // The product's identifier, for the setup marker.
  virtual std::string identifier();
};

// Replaces what was installed; none goes back to the defaults.
void install_tray_neighbours(std::shared_ptr<TrayNeighbours> neighbours);
std::shared_ptr<TrayNeighbours> tray_neighbours();

}  // namespace recorder::tray
