#include "recorder/program/program.hpp"

#include <atomic>
#include <mutex>

namespace recorder::startup {

namespace {
std::mutex program_mutex;
Program installed_program;
std::atomic<platform::desktop::WindowId> foreground{0};
}  // namespace

platform::desktop::WindowId foreground_at_start() { return foreground.load(std::memory_order_acquire); }

void note_foreground_at_start(platform::desktop::WindowId window) {
  foreground.store(window, std::memory_order_release);
}

void set_foreground_at_start_for_tests(platform::desktop::WindowId window) { note_foreground_at_start(window); }

void install_program(Program program) {
  std::lock_guard lock(program_mutex);
  installed_program = std::move(program);
}

Program program() {
  std::lock_guard lock(program_mutex);
  return installed_program;
}

std::optional<platform::shell::WindowSpec> window_spec_for(std::string_view label) {
  WindowLookup lookup;
  {
    std::lock_guard lock(program_mutex);
    lookup = installed_program.window_spec;
  }
  if (!lookup) return std::nullopt;
  return lookup(label);
}

platform::Runtime& background_runtime() {
  std::lock_guard lock(program_mutex);
  return installed_program.runtime ? *installed_program.runtime : platform::process_runtime();
}

}  // namespace recorder::startup
