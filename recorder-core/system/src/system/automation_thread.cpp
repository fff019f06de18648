#include "recorder/system/automation_thread.hpp"

namespace recorder::system {

namespace {

using platform::desktop::DpiAwareness;

enum class Life : unsigned char { not_made, alive, ended };

// Trivially destructible, so it can still be read while the thread's other
// values are being destroyed, after the state itself is gone.
thread_local Life life = Life::not_made;

class ThreadSetUp {
 public:
  ThreadSetUp() {
    life = Life::alive;
    if (!platform::desktop::installed()) return;
    auto& desktop = platform::desktop::get();
    state_.joined = desktop.join_automation_apartment().ok();
    state_.previous_awareness = desktop.set_thread_dpi_awareness(DpiAwareness::per_monitor_v2);
  }
  ThreadSetUp(const ThreadSetUp&) = delete;
  ThreadSetUp& operator=(const ThreadSetUp&) = delete;

  ~ThreadSetUp() {
    life = Life::ended;
    if (!platform::desktop::installed()) return;
    auto& desktop = platform::desktop::get();
    if (state_.joined) desktop.leave_automation_apartment();
    if (state_.previous_awareness) desktop.set_thread_dpi_awareness(*state_.previous_awareness);
  }

  const UiAutomationThreadState& state() const { return state_; }

 private:
  UiAutomationThreadState state_;
};

}  // namespace

const UiAutomationThreadState* ui_automation_thread_state() {
  if (life == Life::ended) return nullptr;
  thread_local ThreadSetUp set_up;
  return &set_up.state();
}

}  // namespace recorder::system
