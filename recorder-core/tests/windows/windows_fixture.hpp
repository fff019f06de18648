#pragma once

// What the window and start-up tests share: the app hooks a test sets for
// itself (the record is installed once per process, so it forwards to what
// the running test gave), owners that record what they are asked, and a
// headless shell on a loop thread with the program's parts installed.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/owner_fakes.hpp"
#include "capture/test_hooks.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/capture/service.hpp"
#include "recorder/program/app_hooks.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/program/updates_service.hpp"
#include "recorder/program/windows_service.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/session/windows/review_window.hpp"
#include "recorder/settings/service.hpp"
#include "testkit/case_name.hpp"
#include "testkit/testkit.hpp"

namespace windows_test {

using dispatch_test::Calls;
using platform::shell::WindowSpec;
using recorder::dispatch::AppHandle;

struct Session final : recorder::session::Service {
  Calls& calls;
  std::atomic<bool> recording{false};
  explicit Session(Calls& c) : calls(c) {}
  void cancel_armed_capture(AppHandle) override { calls.add("cancel_armed_capture"); }
  void open_setup_window(AppHandle) override { calls.add("open_setup_window"); }
  void drop_untouched_editing_session(AppHandle) override { calls.add("drop_untouched_editing_session"); }
  void finish_at_exit() override { calls.add("finish_at_exit"); }
  recorder::session::Activity activity() const override { return {false, recording.load(), false}; }
};

struct Settings final : recorder::settings::Service {
  Calls& calls;
  bool throws = false;
  explicit Settings(Calls& c) : calls(c) {}
  void show_settings_window(AppHandle) override { calls.add("show_settings_window"); }
  bool settings_close_requested(AppHandle, platform::shell::WindowEvent& event) override {
    if (throws) throw std::runtime_error("the settings hook broke");
    if (event.kind != platform::shell::WindowEventKind::CloseRequested || event.label != "settings") return false;
    calls.add("settings_close_requested");
    event.prevent_close();
    return true;
  }
};

struct Updates final : recorder::updates::Service {
  Calls& calls;
  explicit Updates(Calls& c) : calls(c) {}
  // As the updates' owner does: dismissing hides the update window.
  void dismiss_found_update(AppHandle app) override {
    calls.add("dismiss_found_update");
    (void)app.shell->hide("update");
    recorder::windows::remember_hidden_window("update");
  }
  void open_update_window(AppHandle) override { calls.add("open_update_window"); }
  void start_update_schedule(AppHandle) override { calls.add("start_update_schedule"); }
  void start_crash_reports(bool allowed) override { calls.add(std::string("start_crash_reports ") + (allowed ? "on" : "off")); }
};

struct Windows final : recorder::windows::Service {
  Calls& calls;
  explicit Windows(Calls& c) : calls(c) {}
  void show_home_window(AppHandle) override { calls.add("show_home_window"); }
  void hide_home_window(AppHandle app) override {
    calls.add("hide_home_window");
    (void)app.shell->hide("home");
  }
};

struct Capture final : recorder::capture::Service {
  Calls& calls;
  explicit Capture(Calls& c) : calls(c) {}
  void present_at_start(AppHandle, recorder::windows::StartMode mode) override {
    calls.add("present_at_start " + std::to_string(static_cast<int>(mode)));
  }
};

// The window table's rows as the tests' program has them.
inline std::optional<WindowSpec> test_row(std::string_view label) {
  if (label != "library" && label != "viewer" && label != "setup" && label != "main") return std::nullopt;
  WindowSpec window_spec;
  window_spec.label = std::string(label);
  window_spec.url = std::string(label) + ".html";
  window_spec.width = 960;
  window_spec.height = 640;
  window_spec.visible = false;
  return window_spec;
}

// A headless shell on its loop thread, the program's parts installed with
// the fakes above, and an empty hidden set.
class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestHooks::get().reset(&calls);
    recorder::windows::reset_window_registry_for_tests();
    recorder::windows::reset_review_fit_for_tests();
    recorder::startup::install_program({owners(), test_row, &runtime});
  }
  void TearDown() override {
    recorder::startup::install_program({});
    TestHooks::get().reset(nullptr);
  }

  recorder::dispatch::Services owners() {
    recorder::dispatch::Services s;
    s.session = &session;
    s.settings = &settings;
    s.updates = &updates;
    s.windows = &windows;
    s.capture = &capture;
    return s;
  }
  AppHandle app() { return AppHandle{&loop.shell()}; }
  platform::shell::HeadlessShell& shell() { return loop.shell(); }

  void make_window(const std::string& label, bool visible = true) {
    loop.on_loop([&] {
      WindowSpec window_spec;
      window_spec.label = label;
      window_spec.url = label + ".html";
      window_spec.visible = visible;
      ASSERT_TRUE(shell().create_window(window_spec));
    });
  }
  // The operations on `label` since the last call, without the label.
  std::vector<std::string> operations_on(const std::string& label) {
    std::vector<std::string> ops;
    const auto all = shell().operations();
    for (std::size_t i = seen_; i < all.size(); ++i) {
      const auto& line = all[i];
      if (line.size() > label.size() && line.compare(line.size() - label.size() - 1, std::string::npos, " " + label) == 0) {
        ops.push_back(line.substr(0, line.size() - label.size() - 1));
      }
    }
    return ops;
  }
  void forget_operations() { seen_ = shell().operations().size(); }

  Calls calls;
  Session session{calls};
  Settings settings{calls};
  Updates updates{calls};
  Windows windows{calls};
  Capture capture{calls};
  platform::Runtime runtime{platform::Runtime::Sizes{1, 2}};
  testkit::LoopThread loop;
  std::size_t seen_ = 0;
};

}  // namespace windows_test
