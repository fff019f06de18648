#include "recorder/capture/element/wake.hpp"

#include <deque>
#include <optional>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "platform/threads.hpp"
#include "recorder/capture/windows/kinds.hpp"
#include "recorder/capture/windows/listing.hpp"

namespace recorder::capture::element {

namespace {

using platform::desktop::WindowId;

using platform::desktop::Automation;
using platform::desktop::Desktop;
using platform::desktop::DpiAwareness;
using platform::desktop::Element;

// Puts the thread's apartment and awareness back as they were, on every
// way out of the wake-up.
class AutomationThreadScope {
 public:
  explicit AutomationThreadScope(Desktop& desktop) : desktop_(desktop) {
    joined_ = desktop_.join_automation_apartment().ok();
    previous_ = desktop_.set_thread_dpi_awareness(DpiAwareness::per_monitor_v2);
  }
  ~AutomationThreadScope() {
    if (previous_) (void)desktop_.set_thread_dpi_awareness(*previous_);
    if (joined_) desktop_.leave_automation_apartment();
  }
  AutomationThreadScope(const AutomationThreadScope&) = delete;
  AutomationThreadScope& operator=(const AutomationThreadScope&) = delete;

 private:
  Desktop& desktop_;
  bool joined_ = false;
  std::optional<DpiAwareness> previous_;
};

}  // namespace

std::size_t wake_window_tree(Automation& automation, WindowId window) {
  auto start = automation.element_from_window(window, false);
  if (!start || !*start || (*start)->empty()) return 0;
  // Asking for the children is what makes the app build its tree; the
  // elements themselves are of no further use and go as they are walked.
  std::deque<Element> queue{std::move(**start)};
  std::size_t taken = 0;
  while (!queue.empty() && taken < kWakeWalkLimit) {
    Element element = std::move(queue.front());
    queue.pop_front();
    ++taken;
    auto children = automation.children_cached(element);
    if (!children) continue;
    for (Element& child : *children) queue.push_back(std::move(child));
  }
  return taken;
}

bool accessibility_wake_thread(std::uint32_t pid) {
  if (!platform::desktop::installed()) return false;
  try {
    Desktop& desktop = platform::desktop::get();
    AutomationThreadScope scope(desktop);
    std::vector<WindowId> windows;
    for (const auto& entry : capture::windows::list_visible_windows(desktop)) {
      if (entry.process_id == pid) windows.push_back(entry.handle);
    }
    const auto chromium = capture::windows::is_chromium_window(windows, desktop);
    if (chromium.empty()) return false;
    auto automation = desktop.open_automation(platform::desktop::Timeouts{});
    if (!automation || !*automation) return false;
    for (WindowId window : chromium) (void)wake_window_tree(**automation, window);
    return true;
  } catch (...) {
    platform::threads::report_crash("accessibility wake-up", platform::threads::describe_current_exception());
    return false;
  }
}

}  // namespace recorder::capture::element
