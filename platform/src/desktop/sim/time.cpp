#include <thread>

#include "platform/clock.hpp"
#include "state.hpp"

namespace platform::desktop::sim {

bool on_fake_clock() { return dynamic_cast<FakeClock*>(&platform::clock()) != nullptr; }

void spend(std::chrono::milliseconds time) {
  if (time <= std::chrono::milliseconds::zero()) return;
  if (auto* fake = dynamic_cast<FakeClock*>(&platform::clock())) {
    fake->advance(time);
  } else {
    std::this_thread::sleep_for(time);
  }
}

}  // namespace platform::desktop::sim
