#pragma once

// What the tray, shortcut and setup tests share: a session owner whose view
// a test sets, neighbours that record what they are asked, and a headless
// shell on its loop thread with both installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/owner_fakes.hpp"
#include "platform/shell/headless.hpp"
#include "platform/system/system.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/session/tray/first_run.hpp"
#include "recorder/session/tray/neighbours.hpp"
#include "recorder/session/tray/shortcuts.hpp"
#include "recorder/session/tray/tray.hpp"
#include "recorder/settings/store.hpp"
#include "testkit/testkit.hpp"

namespace tray_test {

using dispatch_test::Calls;
using platform::shell::MenuItem;
using recorder::dispatch::AppHandle;

inline json::Value view_json(const std::string& phase, std::uint64_t steps = 0, bool paused = false) {
  json::Value state = json::Value::object();
  state["phase"] = phase;
  if (phase != "idle") state["stepCount"] = steps;
  if (phase == "recording") state["paused"] = paused;
  json::Value view = json::Value::object();
  view["state"] = state;
  view["endedBecause"] = nullptr;
  view["damaged"] = nullptr;
  view["waitingForMacos"] = false;
  return view;
}

inline json::Value answer_json(const std::string& outcome, const std::string& message = {}) {
  json::Value answer = json::Value::object();
  answer["outcome"] = outcome;
  if (!message.empty()) answer["message"] = message;
  return answer;
}

struct FakeSession final : recorder::session::Service {
  Calls& calls;
  explicit FakeSession(Calls& c) : calls(c) {}
  std::mutex mutex;
  json::Value view = view_json("idle");
  json::Value start = answer_json("started");
  std::optional<std::string> discard_failure;

  void set_view(json::Value v) {
    std::lock_guard lock(mutex);
    view = std::move(v);
  }
  json::Value build_session_view() override {
    std::lock_guard lock(mutex);
    return view;
  }
  recorder::session::StartAnswer begin_session(AppHandle) override {
    calls.add("begin_session");
    std::lock_guard lock(mutex);
    return start;
  }
  std::optional<std::string> finish_session(AppHandle) override {
    calls.add("finish_session");
    return std::nullopt;
  }
  std::optional<std::string> pause_recording(AppHandle) override {
    calls.add("pause_recording");
    return std::nullopt;
  }
  std::optional<std::string> resume_recording(AppHandle) override {
    calls.add("resume_recording");
    return std::nullopt;
  }
  std::optional<std::string> discard_recording(AppHandle) override {
    calls.add("discard_recording");
    std::lock_guard lock(mutex);
    return discard_failure;
  }
};

struct FakeNeighbours final : recorder::tray::TrayNeighbours {
  Calls& calls;
  explicit FakeNeighbours(Calls& c) : calls(c) {}
  std::atomic<bool> under_way{false};
  std::atomic<bool> armed{false};
  std::atomic<bool> capture_idle{true};
  std::atomic<bool> usable{true};
  std::atomic<bool> flyout_open{false};
  std::atomic<bool> bar{true};
  std::atomic<std::uint8_t> kind{0};
  std::atomic<std::size_t> displays{1};
  std::atomic<recorder::windows::StartMode> mode{recorder::windows::StartMode::normal};
  std::atomic<bool> ready{true};
  std::atomic<bool> restart{false};
  std::atomic<double> scale{1.0};
  std::string id = "io.quellmark.tray-test";

  bool start_under_way() override { return under_way; }
  bool single_capture_armed() override { return armed; }
  bool capture_phase_idle() override { return capture_idle; }
  bool setup_ready() override { return ready; }
  // The record-again pre-check's answer; none is all clear.
  std::optional<json::Value> start_check;
  std::optional<json::Value> check_start_readiness(AppHandle) override { return start_check; }
  bool restart_needed() override { return restart; }
  void reveal_recording_folder(AppHandle) override { calls.add("reveal_recording_folder"); }
  void announce_start_answer(AppHandle, const json::Value& answer) override {
    calls.add("announce_start_answer " + answer.value("outcome", std::string()));
  }
  void show_home_window(AppHandle) override { calls.add("show_home_window"); }
  void toggle_home_window(AppHandle) override { calls.add("toggle_home_window"); }
  void emit_home_choose_target(AppHandle, std::uint8_t k) override {
    calls.add("emit_home_choose_target " + std::to_string(k));
  }
  bool steps_flyout_open() override { return flyout_open; }
  void toggle_steps_flyout(AppHandle, bool open) override {
    calls.add(std::string("toggle_steps_flyout ") + (open ? "open" : "closed"));
  }
  bool recording_bar_made() override { return bar; }
  void show_review_window(AppHandle) override { calls.add("show_review_window"); }
  void show_settings_window(AppHandle) override { calls.add("show_settings_window"); }
  void open_settings_at(AppHandle, const std::string& section) override { calls.add("open_settings_at " + section); }
  bool settings_section_exists(const std::string& section) override { return section == "permissions"; }
  void exit_application(AppHandle, int code) override { calls.add("exit_application " + std::to_string(code)); }
  double pointer_scale() override { return scale; }
  std::uint8_t chosen_target_kind() override { return kind; }
  bool window_capture_usable() override { return usable; }
  void change_target_kind(AppHandle, std::uint8_t k) override { calls.add("change_target_kind " + std::to_string(k)); }
  std::size_t display_count() override { return displays; }
  recorder::windows::StartMode start_mode() override { return mode; }
  void set_start_mode(recorder::windows::StartMode m) override {
    calls.add("set_start_mode " + std::to_string(static_cast<int>(m)));
    mode = m;
  }
  std::string identifier() override { return id; }
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<platform::system::MemorySystem>();
    system_ = owned.get();
    system_->roaming_home = folder.str();
    system_->data_home = folder.str() + "/data";
    system_->profile = folder.str() + "/home";
    platform::system::uninstall_for_tests();
    ASSERT_TRUE(platform::system::install(std::move(owned)).ok());
    recorder::settings::reset_preference_store_for_tests();
    recorder::dispatch::Services owners;
    owners.session = &session;
    recorder::startup::install_program({owners, {}, nullptr});
    recorder::tray::install_tray_neighbours(neighbours);
    recorder::tray::reset_tray_for_tests();
    recorder::tray::reset_shortcuts_for_tests();
    recorder::tray::reset_setup_window_for_tests();
  }
  void TearDown() override {
    loop.on_loop([] {});
    recorder::tray::reset_tray_for_tests();
    recorder::tray::reset_shortcuts_for_tests();
    recorder::tray::install_tray_neighbours(nullptr);
    recorder::startup::install_program({});
    // The tray's theme watcher waits on the system's key: let it go first.
    system_->break_key_watches();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    recorder::settings::reset_preference_store_for_tests();
    platform::system::uninstall_for_tests();
  }

  AppHandle app() { return AppHandle{&loop.shell()}; }
  platform::shell::HeadlessShell& shell() { return loop.shell(); }
  auto& tray() { return shell().plugins().tray; }
  auto& shortcuts() { return shell().plugins().shortcuts; }
  std::vector<MenuItem> menu() {
    std::lock_guard lock(tray().mutex);
    return tray().menu;
  }
  void build() {
    loop.on_loop([&] { ASSERT_TRUE(recorder::tray::build_tray_menu(app())); });
  }
  void refresh() {
    loop.on_loop([&] { recorder::tray::refresh_tray(app()); });
  }
  // Waits until the calls hold `line`.
  bool called(const std::string& line) {
    return testkit::wait_until([&] { return holds(line); });
  }
  // Whether the calls hold `line` once the loop has run what was posted to
  // it: for a call that must not come, asked after the flow has shown its end.
  bool called_by_now(const std::string& line) {
    loop.on_loop([] {});
    return holds(line);
  }
  bool holds(const std::string& line) {
    auto lines = calls.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  testkit::TempFolder folder;
  platform::system::MemorySystem* system_ = nullptr;
  Calls calls;
  FakeSession session{calls};
  std::shared_ptr<FakeNeighbours> neighbours = std::make_shared<FakeNeighbours>(calls);
  testkit::LoopThread loop;
};

}  // namespace tray_test
