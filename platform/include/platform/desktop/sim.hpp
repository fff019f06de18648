#pragma once

// The simulated desktop: a scenario (JSON) says what is on screen, and tests
// change it as the user or the system would.
//
// Scenario form:
//   {"displays": [{"id": "1", "name": "Built-in", "bounds": [0, 0, 1920, 1080],
//                  "workArea": [0, 0, 1920, 1040], "scale": 1.25, "primary": true}]}

#include <mutex>
#include <string_view>

#include "json/value.hpp"
#include "platform/desktop/desktop.hpp"

namespace platform::desktop {

class SimDesktop final : public Desktop {
 public:
  SimDesktop() = default;
  static Result<std::unique_ptr<SimDesktop>> from_scenario(const json::Value& scenario);
  static Result<std::unique_ptr<SimDesktop>> from_scenario_text(std::string_view text);

  std::vector<Display> displays() const override;
  void set_displays(std::vector<Display> displays);

 private:
  mutable std::mutex mutex_;
  std::vector<Display> displays_;
};

}  // namespace platform::desktop
