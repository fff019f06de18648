#pragma once

// The app hooks a test sets for itself: the record is installed once per
// process, so it forwards to what the running test gave.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/owner_fakes.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/program/app_hooks.hpp"

namespace windows_test {

using dispatch_test::Calls;
using recorder::dispatch::AppHandle;

// The hooks every test of this program sees: the app's windows are
// `library` and `viewer`, and the rest goes to what the test set.
struct TestHooks {
  std::mutex mutex;
  std::shared_ptr<recorder::startup::AppEvents> events = std::make_shared<recorder::startup::AppEvents>();
  bool ready = true;
  std::function<void(platform::shell::Shell&)> extend_builder;
  std::function<void(AppHandle)> app_setup;
  Calls* calls = nullptr;

  static TestHooks& get() {
    static TestHooks hooks;
    static const bool installed = [] {
      recorder::startup::AppHooks record;
      record.window_labels = {"library", "viewer"};
      record.ready = [] {
        std::lock_guard lock(hooks.mutex);
        return hooks.ready;
      };
      record.window_hidden = [](AppHandle, const std::string& label) {
        std::lock_guard lock(hooks.mutex);
        if (hooks.calls) hooks.calls->add("window_hidden " + label);
      };
      record.extend_builder = [](platform::shell::Shell& shell) {
        std::function<void(platform::shell::Shell&)> extend;
        {
          std::lock_guard lock(hooks.mutex);
          extend = hooks.extend_builder;
        }
        if (extend) extend(shell);
      };
      record.app_setup = [](AppHandle app) {
        std::function<void(AppHandle)> setup;
        {
          std::lock_guard lock(hooks.mutex);
          setup = hooks.app_setup;
        }
        if (setup) setup(app);
      };
      record.events = std::make_shared<Forwarding>();
      return recorder::startup::install_app_hooks(std::move(record));
    }();
    (void)installed;
    return hooks;
  }

  // Back to nothing set, for a test of its own.
  void reset(Calls* to) {
    std::lock_guard lock(mutex);
    events = std::make_shared<recorder::startup::AppEvents>();
    ready = true;
    extend_builder = nullptr;
    app_setup = nullptr;
    calls = to;
  }
  std::shared_ptr<recorder::startup::AppEvents> current() {
    std::lock_guard lock(mutex);
    return events;
  }

  struct Forwarding final : recorder::startup::AppEvents {
    void opened_with(const std::vector<std::string>& a) override { get().current()->opened_with(a); }
    bool second_launch(AppHandle app, const std::vector<std::string>& a, const std::string& cwd) override {
      return get().current()->second_launch(app, a, cwd);
    }
    void after_setup(AppHandle app) override { get().current()->after_setup(app); }
    std::optional<std::uint8_t> start_presentation() const override { return get().current()->start_presentation(); }
    std::optional<std::uint8_t> take_pending_launch() override { return get().current()->take_pending_launch(); }
  };
};

}  // namespace windows_test
