// The accessibility tree is not read on this desktop yet: both calls fail
// with a sentence the program can show as it stands.

#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

namespace {
const char* const kNoAccessibility = "Accessibility is not available yet on this desktop.";
}

Result<std::shared_ptr<Automation>> X11Desktop::open_automation(Timeouts) { return Error{kNoAccessibility}; }

Result<std::unique_ptr<Subscription>> X11Desktop::watch_value_changes(std::function<void(const ValueChange&)>) {
  return Error{kNoAccessibility};
}

}  // namespace platform::desktop::x11
