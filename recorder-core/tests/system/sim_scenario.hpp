#pragma once

// A simulated desktop made from a scenario text; the test fails, and gets
// an empty desktop, when the scenario is refused.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "platform/desktop/sim.hpp"

namespace recorder::capture::testing {

inline std::unique_ptr<platform::desktop::SimDesktop> sim_of(std::string_view scenario) {
  auto made = platform::desktop::SimDesktop::from_scenario_text(scenario);
  if (!made) {
    ADD_FAILURE() << made.error().message;
    return std::make_unique<platform::desktop::SimDesktop>();
  }
  return std::move(*made);
}

}  // namespace recorder::capture::testing
