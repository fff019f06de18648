#pragma once

// The frame tests' setting: a memory system with a fresh preference store,
// a fake clock, and a simulated desktop made from a scenario and installed
// for the process; full-resolution frames off.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/capture/display_grab/display_grab.hpp"
#include "recorder/settings/store.hpp"
#include "settings/settings_fixture.hpp"
#include "system/sim_scenario.hpp"

namespace recorder::capture::testing {

using Pixel = std::array<std::uint8_t, 4>;

inline Pixel pixel_at(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t(y) * width + x) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

inline Pixel pixel_at(const CapturedFrame& frame, std::uint32_t x, std::uint32_t y) {
  return pixel_at(frame.pixels, frame.width, x, y);
}

// The sim's presses carry the process clock's milliseconds, as the
// pictures it keeps are stamped.
inline std::uint32_t press_stamp(const platform::FakeClock& clock) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(clock.steady_now().time_since_epoch()).count());
}

class FramesTest : public settings::testing_support::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    platform::set_clock_for_tests(clock_);
    full_resolution_frames = false;
  }
  void TearDown() override {
    full_resolution_frames = false;
    platform::desktop::uninstall_for_tests();
    platform::set_clock_for_tests(nullptr);
    SettingsTest::TearDown();
  }

  platform::desktop::SimDesktop& use(std::string_view scenario) {
    platform::desktop::uninstall_for_tests();
    auto sim = sim_of(scenario);
    desk_ = sim.get();
    EXPECT_TRUE(platform::desktop::install(std::move(sim)).ok());
    return *desk_;
  }

  void never_record(std::vector<settings::NeverApp> apps) {
    settings::set_never_recorded_preference(settings::testing_support::kId, apps);
  }

  void clear_never_record() {
    for (const auto& app : settings::preferences_or_default().neverRecord) {
      settings::record_app_again_preference(settings::testing_support::kId, app.bundle);
    }
  }

  std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
  platform::desktop::SimDesktop* desk_ = nullptr;
};

}  // namespace recorder::capture::testing
