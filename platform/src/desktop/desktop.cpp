#include "platform/desktop/desktop.hpp"

#include <stdexcept>

#include "platform/running_system.hpp"
#include "platform/seam.hpp"

namespace platform::desktop {

namespace {
// Kept until exit on purpose, like the process runtime: work on its pools
// may still be asking the desktop when main returns, and must never meet it
// torn down by the exit's static destructors.
Seam<Desktop>& seam() {
  static Seam<Desktop>& instance = *new Seam<Desktop>("desktop");
  return instance;
}

// The system's name is answered from the installed desktop's facts for as
// long as one is installed.
std::string system_of_installed() {
  Desktop* desktop = seam().get();
  return desktop ? desktop->system().os : std::string();
}
}  // namespace

Status install(std::unique_ptr<Desktop> desktop) {
  answer_running_system_with(system_of_installed);
  return seam().install(std::move(desktop));
}
bool installed() { return seam().installed(); }
// Asking before a desktop is installed is a mistake of the caller's set-up;
// it is thrown, so a command body reports it instead of reading through null.
Desktop& get() {
  Desktop* desktop = seam().get();
  if (desktop == nullptr) throw std::logic_error("no desktop is installed");
  return *desktop;
}
void uninstall_for_tests() { seam().uninstall_for_tests(); }

const Display* display_at(const std::vector<Display>& displays, std::int32_t x, std::int32_t y) {
  const Display* primary = nullptr;
  for (const auto& d : displays) {
    if (d.bounds.contains(x, y)) return &d;
    if (d.primary && !primary) primary = &d;
  }
  return primary;
}

}  // namespace platform::desktop
