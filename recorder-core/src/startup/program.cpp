#include "recorder/startup/program.hpp"

#include <mutex>

namespace recorder::startup {

namespace {
std::mutex program_mutex;
Program installed_program;
}  // namespace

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
