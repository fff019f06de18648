#include "platform/desktop/sim.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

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

TEST(SimDesktop, ReadsWindowsForegroundAndSystem) {
  auto sim = SimDesktop::from_scenario_text(R"({
      "system": {"os": "windows", "currentBuild": " 19045 "},
      "displays": [{"id": "a", "bounds": [0, 0, 800, 600], "workArea": [0, 0, 800, 560], "primary": true}],
      "windows": [{"id": 7, "class": "Notepad", "process": 42, "visible": true, "appWindow": true},
                  {"id": 8, "process": 43, "toolWindow": true, "owner": 7}],
      "foreground": 7})");
  ASSERT_TRUE(sim.ok()) << sim.error().message;
  auto& desktop = **sim;
  EXPECT_EQ(desktop.top_level_windows(),
            (std::vector<TopWindow>{{.id = 7, .class_name = "Notepad", .process_id = 42, .visible = true, .app_window = true},
                                    {.id = 8, .process_id = 43, .tool_window = true, .owner = 7}}));
  EXPECT_EQ(desktop.foreground_window(), WindowId{7});
  EXPECT_EQ(desktop.system(), (SystemFacts{"windows", " 19045 ", std::nullopt}));
  EXPECT_EQ(*desktop.monitor_info("a"), (MonitorInfo{{0, 0, 800, 600}, {0, 0, 800, 560}, true}));
  EXPECT_FALSE(desktop.monitor_info("b").ok());
  desktop.fail_monitor_info("a");
  EXPECT_FALSE(desktop.monitor_info("a").ok());

  auto bare = SimDesktop::from_scenario_text("{}");
  EXPECT_EQ((*bare)->system(), (SystemFacts{"windows", std::nullopt, std::nullopt}));
  EXPECT_EQ((*bare)->foreground_window(), std::nullopt);

  for (const char* text : {R"({"windows": [{"process": 1}]})", R"({"windows": [{"id": 0}]})",
                           R"({"windows": [{"id": 1, "process": -1}]})", R"({"windows": [{"id": 1, "visible": 1}]})",
                           R"({"foreground": "7"})", R"({"system": {"currentBuild": 19045}})"}) {
    EXPECT_FALSE(SimDesktop::from_scenario_text(text).ok()) << text;
  }
}

TEST(SimDesktop, RecordsEachThreadsApartmentAndAwareness) {
  SimDesktop desktop;
  std::thread::id joined_id, refused_id;
  // The first thread stays alive until the second is done, so that the two
  // never share an id.
  std::promise<void> first_done, second_done;
  std::thread joined([&] {
    joined_id = std::this_thread::get_id();
    EXPECT_TRUE(desktop.join_automation_apartment().ok());
    EXPECT_EQ(desktop.set_thread_dpi_awareness(DpiAwareness::per_monitor_v2), DpiAwareness::unaware);
    first_done.set_value();
    second_done.get_future().wait();
  });
  first_done.get_future().wait();
  std::thread refused([&] {
    refused_id = std::this_thread::get_id();
    desktop.join_other_apartment_on_this_thread();
    EXPECT_FALSE(desktop.join_automation_apartment().ok());
    desktop.leave_automation_apartment();  // unbalanced: recorded as failed
    desktop.refuse_awareness_changes(true);
    EXPECT_EQ(desktop.set_thread_dpi_awareness(DpiAwareness::per_monitor_v2), std::nullopt);
  });
  refused.join();
  second_done.set_value();
  joined.join();
  EXPECT_EQ(desktop.apartment_joins_of(joined_id), 1);
  EXPECT_EQ(desktop.awareness_of(joined_id), DpiAwareness::per_monitor_v2);
  EXPECT_EQ(desktop.apartment_joins_of(refused_id), 0);
  EXPECT_EQ(desktop.awareness_of(refused_id), DpiAwareness::unaware);
  using Kind = SimDesktop::ThreadCall::Kind;
  EXPECT_EQ(desktop.thread_calls(), (std::vector<SimDesktop::ThreadCall>{
                                        {joined_id, Kind::join, true, DpiAwareness::unaware},
                                        {joined_id, Kind::set_awareness, true, DpiAwareness::per_monitor_v2},
                                        {refused_id, Kind::join, false, DpiAwareness::unaware},
                                        {refused_id, Kind::leave, false, DpiAwareness::unaware},
                                        {refused_id, Kind::set_awareness, false, DpiAwareness::per_monitor_v2}}));
}

TEST(DesktopSeam, AskingBeforeOneIsInstalledThrows) {
  if (installed()) GTEST_SKIP() << "another test of this process installed a desktop";
  EXPECT_THROW((void)get(), std::logic_error);
}
