#include "recorder/program/app_hooks.hpp"

#include <atomic>

namespace recorder::startup {

namespace {

// Every part filled, so readers never test for an empty hook.
AppHooks completed(AppHooks hooks) {
  if (!hooks.app) hooks.app = std::make_shared<AppObject>();
  if (!hooks.ready) hooks.ready = [] { return true; };
  if (!hooks.window_hidden) hooks.window_hidden = [](AppHandle, const std::string&) {};
  if (!hooks.extend_builder) hooks.extend_builder = [](platform::shell::Shell&) {};
  if (!hooks.app_setup) hooks.app_setup = [](AppHandle) {};
  if (!hooks.events) hooks.events = std::make_shared<AppEvents>();
  return hooks;
}

const AppHooks& default_record() {
  static const AppHooks record = completed(AppHooks{});
  return record;
}

// Written once, then read without a lock; the record lives as long as the
// process.
std::atomic<const AppHooks*> installed{nullptr};

}  // namespace

bool install_app_hooks(AppHooks hooks) {
  auto record = std::make_unique<const AppHooks>(completed(std::move(hooks)));
  const AppHooks* expected = nullptr;
  if (!installed.compare_exchange_strong(expected, record.get(), std::memory_order_acq_rel)) return false;
  (void)record.release();
  return true;
}

const AppHooks& app_hooks_record() {
  const AppHooks* record = installed.load(std::memory_order_acquire);
  return record ? *record : default_record();
}

AppObject& app_hooks() { return *app_hooks_record().app; }

}  // namespace recorder::startup
