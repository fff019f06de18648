#include "platform/desktop/sim.hpp"

#include <gtest/gtest.h>

using namespace platform::desktop;

TEST(SimDesktop, ReadsDisplaysFromItsScenario) {
  auto sim = SimDesktop::from_scenario_text(R"({"displays": [
      {"id": "a", "name": "Left", "bounds": [-1280, 0, 1280, 1024], "scale": 1.0},
      {"id": "b", "name": "Main", "bounds": [0, 0, 2560, 1440], "workArea": [0, 0, 2560, 1400],
       "scale": 1.5, "primary": true}]})");
  ASSERT_TRUE(sim.ok()) << sim.error().message;
  auto displays = (*sim)->displays();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[1].work_area, (Rect{0, 0, 2560, 1400}));
  EXPECT_EQ(displays[1].scale, 1.5);
  EXPECT_EQ(display_at(displays, -5, 10)->id, "a");
  EXPECT_EQ(display_at(displays, 5000, 5000)->id, "b");  // off every display: the primary
}

TEST(SimDesktop, RefusesBrokenScenarios) {
  for (const char* text : {"[", R"({"displays": {}})", R"({"displays": [{"name": "x"}]})",
                           R"({"displays": [{"bounds": [0, 0, 0, 10]}]})",
                           R"({"displays": [{"bounds": [0, 0, 10, 10], "scale": -1}]})"}) {
    EXPECT_FALSE(SimDesktop::from_scenario_text(text).ok()) << text;
  }
}
