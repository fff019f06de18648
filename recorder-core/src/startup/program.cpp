#include "recorder/startup/program.hpp"

#include <mutex>

namespace recorder::startup {

namespace {
std::mutex program_mutex;
Program installed;
}  // namespace

void install_program(Program program) {
  std::lock_guard lock(program_mutex);
  installed = std::move(program);
}

Program program() {
  std::lock_guard lock(program_mutex);
  return installed;
}

std::optional<platform::shell::WindowSpec> window_spec_for(std::string_view label) {
  WindowLookup lookup;
  {
    std::lock_guard lock(program_mutex);
    lookup = installed.window_spec;
  }
  if (!lookup) return std::nullopt;
  return lookup(label);
}

platform::Runtime& background_runtime() {
  std::lock_guard lock(program_mutex);
  return installed.runtime ? *installed.runtime : platform::process_runtime();
}

}  // namespace recorder::startup
