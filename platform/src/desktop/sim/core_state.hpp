#pragma once

// The core's own state in the simulated desktop: switches, counters and the
// per-thread bookkeeping of the automation apartment.

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model.hpp"
#include "platform/desktop/sim.hpp"

namespace platform::desktop::sim {

struct ThreadBookkeeping {
  int joins = 0;
  bool other_apartment = false;
  DpiAwareness awareness = DpiAwareness::unaware;
};

struct CoreState {
  std::set<std::string> failing_monitors;
  std::map<std::thread::id, ThreadBookkeeping> threads;
  std::vector<SimDesktop::ThreadCall> thread_calls;
  bool refuse_awareness = false;
};

}  // namespace platform::desktop::sim
