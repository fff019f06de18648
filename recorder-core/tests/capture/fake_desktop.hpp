#pragma once

// A desktop that answers nothing but what a test sets: window classes, app
// icons and the like. Every other call answers as an empty desktop would.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop.hpp"

namespace recorder::capture::testing {

namespace desk = platform::desktop;

class FakeDesktop : public desk::Desktop {
 public:
  std::map<desk::WindowId, std::string> classes;
  mutable int class_reads = 0;

  std::vector<desk::Display> displays() const override { return {}; }
  platform::Result<desk::MonitorInfo> monitor_info(const std::string&) const override {
    return platform::Error{"no display"};
  }
  platform::Result<std::vector<desk::DisplayPath>> display_paths() const override {
    return std::vector<desk::DisplayPath>{};
  }
  std::optional<desk::Point> cursor_position() const override { return std::nullopt; }
  std::optional<desk::Edge> taskbar_edge() const override { return std::nullopt; }
  desk::DoubleClick double_click_settings() const override { return {}; }
  std::vector<desk::TopWindow> top_level_windows() const override { return {}; }
  std::optional<desk::WindowId> foreground_window() const override { return std::nullopt; }
  bool window_exists(desk::WindowId) const override { return false; }
  platform::Status activate_window(desk::WindowId, desk::Activation) override { return platform::Error{"no"}; }
  platform::Status restore_window(desk::WindowId) override { return platform::Error{"no"}; }
  std::uint32_t own_process_id() const override { return 1; }
  std::optional<std::string> window_app_id(desk::WindowId) const override { return std::nullopt; }
  std::optional<desk::WindowId> window_from_point(desk::Point) const override { return std::nullopt; }
  std::optional<desk::WindowId> window_parent(desk::WindowId) const override { return std::nullopt; }
  std::optional<desk::WindowId> window_root(desk::WindowId) const override { return std::nullopt; }
  std::optional<desk::WindowId> window_owner(desk::WindowId) const override { return std::nullopt; }
  std::optional<std::string> window_class(desk::WindowId window) const override {
    ++class_reads;
    auto it = classes.find(window);
    return it == classes.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::uint32_t> window_process(desk::WindowId) const override { return std::nullopt; }
  platform::Status set_display_affinity(desk::WindowId, bool) override { return platform::Error{"no"}; }
  desk::ProcessState process_state(std::uint32_t) const override { return desk::ProcessState::ended; }
  std::optional<std::string> process_image_path(std::uint32_t) const override { return std::nullopt; }
  std::optional<std::string> process_app_id(std::uint32_t) const override { return std::nullopt; }
  platform::Result<std::uint32_t, desk::IntegrityError> process_integrity(std::uint32_t) const override {
    return desk::IntegrityError::cannot_open;
  }
  std::optional<desk::VersionBlock> version_block(const std::string&) const override { return std::nullopt; }
  std::optional<std::string> app_display_name(std::string_view) const override { return std::nullopt; }
  std::vector<desk::InstalledProgram> installed_programs() const override { return {}; }
  std::optional<std::string> registered_program(std::string_view) const override { return std::nullopt; }
  std::optional<desk::DesktopEntry> read_desktop_entry(const std::string&) const override { return std::nullopt; }
  platform::Status launch_app_entry(std::string_view) override { return platform::Error{"no"}; }
  platform::Status launch_program(const std::string&) override { return platform::Error{"no"}; }
  std::optional<desk::IconBitmap> app_icon(std::string_view, std::uint32_t) const override { return std::nullopt; }
  platform::Result<std::unique_ptr<desk::InputHook>, desk::HookError> open_input_hook(desk::InputHookOptions) override {
    return desk::HookError::unsupported;
  }
  bool key_held(std::uint8_t) const override { return false; }
  platform::Result<desk::DisplayFrame, desk::GrabError> display_grab(const std::string&) override {
    return desk::GrabError{};
  }
  platform::Result<desk::WindowCapability> window_capture_capability() override { return desk::WindowCapability{}; }
  platform::Result<desk::WindowFrame, desk::GrabError> window_grab(desk::WindowId) override {
    return desk::GrabError{desk::GrabError::Kind::window_gone, 0};
  }
  platform::Result<std::shared_ptr<desk::Automation>> open_automation(desk::Timeouts) override {
    return platform::Error{"no automation"};
  }
  platform::Result<std::unique_ptr<desk::Subscription>> watch_value_changes(
      std::function<void(const desk::ValueChange&)>) override {
    return platform::Error{"no events"};
  }
  desk::SystemFacts system() const override { return {"linux"}; }
  platform::Status join_automation_apartment() override { return platform::done(); }
  void leave_automation_apartment() override {}
  std::optional<desk::DpiAwareness> set_thread_dpi_awareness(desk::DpiAwareness) override { return std::nullopt; }
};

}  // namespace recorder::capture::testing
