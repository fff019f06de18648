#pragma once

// The set-up every thread that talks to the automation interfaces gets on
// its first use: the multithreaded apartment joined and per-monitor
// awareness set, both undone when the thread ends.

#include <optional>

#include "platform/desktop/desktop.hpp"

namespace recorder::system {

struct UiAutomationThreadState {
  bool joined = false;  // the apartment join succeeded, so the thread leaves it at its end
  // The awareness the thread had before, put back at its end.
  std::optional<platform::desktop::DpiAwareness> previous_awareness;
};

// The calling thread's state, made on its first use through the installed
// desktop. None once the thread's state has ended (a use from another
// thread-end step makes no new one).
const UiAutomationThreadState* ui_automation_thread_state();

}  // namespace recorder::system
