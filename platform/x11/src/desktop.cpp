#include <unistd.h>

#include "apps.hpp"
#include "atspi/link.hpp"
#include "platform/x11/desktop.hpp"
#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

X11Desktop::X11Desktop(std::string display)
    : display_name_(std::move(display)), apps_(std::make_unique<AppIndex>()) {
  query_ = Connection::open(display_name_, &problem_);
}

X11Desktop::~X11Desktop() {
  std::lock_guard lock(a11y_mutex_);
  if (a11y_) a11y_->shutdown();
}

SystemFacts X11Desktop::system() const { return SystemFacts{"linux", std::nullopt, std::nullopt}; }

// X has neither apartments nor per-thread scaling: the calls keep nothing
// and change nothing.
Status X11Desktop::join_automation_apartment() { return done(); }
void X11Desktop::leave_automation_apartment() {}
std::optional<DpiAwareness> X11Desktop::set_thread_dpi_awareness(DpiAwareness awareness) {
  thread_local DpiAwareness current = DpiAwareness::per_monitor_v2;
  auto before = current;
  current = awareness;
  return before;
}

std::uint32_t X11Desktop::own_process_id() const { return static_cast<std::uint32_t>(::getpid()); }

std::unique_ptr<Desktop> make_x11_desktop(const std::optional<std::string>& display, std::string* problem) {
  auto desktop = std::make_unique<X11Desktop>(display.value_or(""));
  if (problem) *problem = desktop->problem();
  return desktop;
}

std::uint64_t display_layout_reads(const Desktop& desktop) {
  const auto* x11 = dynamic_cast<const X11Desktop*>(&desktop);
  return x11 ? x11->layout_reads() : 0;
}

}  // namespace platform::desktop::x11
