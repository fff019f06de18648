#pragma once

// Owners' operations as tests need them: each records what it was asked
// and answers what the test set.

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "recorder/capture/service.hpp"
#include "recorder/program/review_service.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/program/windows_service.hpp"
#include "recorder/settings/service.hpp"

namespace dispatch_test {

using namespace recorder;

// Calls in order, as "operation argument" lines; any thread.
class Calls {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct FakeSettings final : settings::Service {
  Calls& calls;
  std::set<std::string, std::less<>> sections{"help", "library", "permissions"};
  std::optional<std::string> pending;
  explicit FakeSettings(Calls& c) : calls(c) {}

  bool data_masking_setting() const override { return true; }
  bool crash_reports_on() const override { return true; }
  bool find_settings_section(std::string_view name) const override { return sections.count(name) != 0; }
  void open_settings_at(dispatch::AppHandle, const std::string& section) override {
    pending = section;
    calls.add("open_settings_at " + section);
  }
  void show_settings_window(dispatch::AppHandle) override { calls.add("show_settings_window"); }
  std::optional<std::string> take_settings_section() override { return std::exchange(pending, std::nullopt); }
  void restart_process(dispatch::AppHandle) override { calls.add("restart_process"); }
};

struct FakeSession final : session::Service {
  Calls& calls;
  session::Activity now;
  std::optional<std::filesystem::path> folder;
  explicit FakeSession(Calls& c) : calls(c) {}

  session::Activity activity() const override { return now; }
  void settle_before_restart() override { calls.add("settle_before_restart"); }
  void clear_setup_marker(dispatch::AppHandle) override { calls.add("clear_setup_marker"); }
  void open_setup_window(dispatch::AppHandle) override { calls.add("open_setup_window"); }
  std::optional<std::filesystem::path> recording_folder() override { return folder; }
  session::SessionView build_session_view() override { return json::Value{{"phase", "idle"}}; }
  std::optional<std::string> discard_recording(dispatch::AppHandle) override { return std::nullopt; }
  session::ShortcutStates shortcuts(dispatch::AppHandle) override {
    return {{"Ctrl+Shift+R", true}, {"Ctrl+Shift+P", false}};
  }
  dispatch::Outcome<session::ShortcutStates, session::ShortcutRefusal> set_shortcut(dispatch::AppHandle,
                                                                                   session::Which which,
                                                                                   const std::string& keys) override {
    calls.add("set_shortcut " + std::string(name_of(which)) + " " + keys);
    if (keys == "P") return session::ShortcutRefusal::needsAModifier;
    return shortcuts({});
  }
};

struct FakeWindows final : windows::Service {
  Calls& calls;
  windows::StartMode mode = windows::StartMode::normal;
  bool card = false;
  bool recording = false;
  explicit FakeWindows(Calls& c) : calls(c) {}

  windows::StartMode start_mode() const override { return mode; }
  void show_main_window(dispatch::AppHandle) override { calls.add("show_main_window"); }
  bool home_card() const override { return card; }
  void set_home_card(bool on) override { card = on; }
  // A card only makes the panel taller while no recording runs.
  double home_panel_height(bool with_card) const override { return with_card && !recording ? 452 : 384; }
  bool post_home_resize(dispatch::AppHandle, double height) override {
    calls.add("post_home_resize " + std::to_string(static_cast<int>(height)));
    return true;
  }
  bool open_pane_card_window(dispatch::AppHandle, const std::string& origin, windows::PaneKind kind) override {
    calls.add("open_pane_card_window " + origin + " " + std::to_string(static_cast<int>(kind)));
    return false;
  }
};

struct FakeReview final : review::Service {
  Calls& calls;
  explicit FakeReview(Calls& c) : calls(c) {}
  review::Edited rename_step(dispatch::AppHandle, std::uint64_t index, const std::string& name) override {
    calls.add("rename_step " + std::to_string(index) + " " + name);
    if (name == "throw") throw std::runtime_error("the draft could not be read");
    if (index > 10) return review::EditRefusal::noSuchStep;
    review::Steps list = review::Steps::array();
    list.push_back(json::Ordered{{"title", name}});
    return list;
  }
  review::Edited merge_step(dispatch::AppHandle, std::uint64_t index) override {
    calls.add("merge_step " + std::to_string(index));
    return review::Steps::array();
  }
};

struct FakeCapture final : capture::Service {
  Calls& calls;
  capture::ResetOutcome reset = capture::ResetOutcome::done;
  explicit FakeCapture(Calls& c) : calls(c) {}
  void send_display_preview(dispatch::AppHandle, dispatch::Channel channel) override {
    calls.add("send_display_preview");
    channel->send(json::Value{{"display", 1}});
  }
  capture::ResetOutcome reset_permissions(dispatch::AppHandle) override { return reset; }
};

}  // namespace dispatch_test
