// The chooser's list and the record tab's target commands, answered in
// their declared key order.

#include "recorder/capture/targets/commands.hpp"

#include <gtest/gtest.h>

#include "json/hash.hpp"
#include "json/print.hpp"
#include "targets_fixture.hpp"

namespace recorder::capture::targets {
namespace targets_commands_test {

using testing::TargetsFixture;

constexpr char kDesk[] = R"({"ownProcess": 100,
  "displays": [{"id": "A", "bounds": [0, 0, 1920, 1080], "paths": [{"monitorPath": "P#1", "friendlyName": "Dell"}]},
               {"id": "B", "bounds": [1920, 0, 1920, 1080], "paths": [{"monitorPath": "Q#1", "friendlyName": "Sam"}]},
               {"id": "C", "bounds": [3840, 0, 1920, 1080], "paths": [{"monitorPath": "R#1", "friendlyName": "Dell"}]}],
  "processes": [{"pid": 200, "image": "/usr/bin/editor"}, {"pid": 300, "image": "/usr/bin/sidebar"},
                {"pid": 100, "image": "/usr/bin/vorsel"}],
  "windows": [
    {"id": 5, "process": 200, "visible": true, "toolWindow": true, "owner": 1, "bounds": [120, 120, 200, 300]},
    {"id": 6, "process": 300, "visible": true, "bounds": [0, 0, 50, 400], "title": "Side"},
    {"id": 1, "process": 200, "visible": true, "bounds": [100, 100, 800, 600], "title": "  Notes \t draft \n"},
    {"id": 7, "process": 100, "visible": true, "bounds": [0, 0, 400, 400], "title": "Mine"},
    {"id": 2, "process": 200, "visible": true, "bounds": [200, 200, 800, 600], "title": " \t "}]})";

TEST(TargetList, OffersAppsByTheirFrontWindowWithoutPalettesOrNarrowWindows) {
  auto desk = capture::testing::sim_of(kDesk);
  const TargetList list = list_targets(*desk);
  EXPECT_EQ(json::message_text(answers::build_message(list.answer)),
            R"({"displays":[)"
            R"({"key":)" + std::to_string(json::fnv1a_32("P#1")) + R"(,"name":"Dell","sub":"Display 1","place":)"
            R"({"x":0.08000000000000007,"y":0.374,"width":0.27999999999999997,"height":0.25199999999999995}},)"
            R"({"key":)" + std::to_string(json::fnv1a_32("Q#1")) + R"(,"name":"Sam","sub":null,"place":)"
            R"({"x":0.36000000000000004,"y":0.374,"width":0.27999999999999997,"height":0.25199999999999995}},)"
            R"({"key":)" + std::to_string(json::fnv1a_32("R#1")) + R"(,"name":"Dell","sub":"Display 3","place":)"
            R"({"x":0.64,"y":0.374,"width":0.27999999999999997,"height":0.25199999999999995}}],)"
            R"("apps":[{"pid":200,"name":"editor","icon":null}],)"
            R"("windows":[{"id":1,"pid":200,"app":"editor","title":"Notes draft"},)"
            R"({"id":2,"pid":200,"app":"editor","title":null}]})");
  // The sidebar's process was read, but offers nothing.
  ASSERT_EQ(list.identities.size(), 2u);
  EXPECT_EQ(offered_window_ids(*desk), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 200}, {2, 200}}));
}

TEST(TargetList, TitlesKeepTheirFirst120Characters) {
  EXPECT_EQ(clean_window_title(std::nullopt), std::nullopt);
  EXPECT_EQ(clean_window_title(std::string(200, 'a')), std::string(120, 'a'));
  std::string umlauts;
  for (int i = 0; i < 130; ++i) umlauts += "\xC3\xA4";
  auto cut = clean_window_title(umlauts);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 240u);
}

constexpr char kOne[] = R"({"ownProcess": 100,
  "displays": [{"id": "A", "bounds": [0, 0, 1920, 1080], "paths": [{"monitorPath": "P#1", "friendlyName": "Dell"}]}],
  "processes": [{"pid": 200, "image": "/usr/bin/editor"}],
  "windows": [{"id": 1, "process": 200, "visible": true, "bounds": [100, 100, 800, 600], "title": "Notes"}]})";

constexpr char kTwoAlike[] = R"({"ownProcess": 100,
  "displays": [{"id": "A", "bounds": [0, 0, 1920, 1080], "paths": [{"monitorPath": "P#1", "friendlyName": "Dell"}]},
               {"id": "B", "bounds": [1920, 0, 1920, 1080], "paths": [{"monitorPath": "Q#1", "friendlyName": "Dell"}]}]})";

std::string text_of(const json::Ordered& tree) { return json::message_text(tree); }

TEST(TargetCommands, DescribeTheTargetInForce) {
  {
    TargetsFixture f(kOne);
    f.targets.replace_for_tests({"P#1", std::nullopt, std::nullopt, TargetKind::screen});
    TargetCommands commands(f.targets);
    EXPECT_EQ(text_of(commands.current_target()),
              R"({"kind":"screen","name":null,"sub":null,"displays":1,"display":null,"app":null,"pid":null,)"
              R"("window":null,"icon":null,"unready":null,"screenOnly":false})");
  }
  {
    TargetsFixture f(kTwoAlike);
    f.targets.replace_for_tests({"Q#1", std::nullopt, std::nullopt, TargetKind::screen});
    TargetCommands commands(f.targets);
    EXPECT_EQ(text_of(commands.current_target()),
              R"({"kind":"screen","name":"Dell","sub":"Display 2","displays":2,"display":)" +
                  std::to_string(json::fnv1a_32("Q#1")) +
                  R"(,"app":null,"pid":null,"window":null,"icon":null,"unready":null,"screenOnly":false})");
  }
  {
    TargetsFixture f(kOne);
    f.targets.replace_for_tests({std::nullopt, ChosenAppRecord{"Paint", "/usr/bin/paint", 900}, std::nullopt,
                                 TargetKind::app});
    TargetCommands commands(f.targets, IconSource{[](std::uint32_t) { return std::optional<std::string>("icon"); }});
    EXPECT_EQ(text_of(commands.current_target()),
              R"({"kind":"app","name":"Paint","sub":null,"displays":0,"display":null,"app":null,"pid":null,)"
              R"("window":null,"icon":null,"unready":"The app you chose is not open.","screenOnly":false})");
    f.allowed = false;
    EXPECT_EQ(text_of(commands.current_target()),
              R"({"kind":"screen","name":null,"sub":null,"displays":1,"display":null,"app":null,"pid":null,)"
              R"("window":null,"icon":null,"unready":null,"screenOnly":true})");
  }
  {
    TargetsFixture f(kOne);
    f.targets.replace_for_tests({std::nullopt, std::nullopt, ChosenWindow{1, 200}, TargetKind::window});
    TargetCommands commands(f.targets,
                            IconSource{[](std::uint32_t pid) { return std::optional<std::string>("icon/" + std::to_string(pid)); }});
    EXPECT_EQ(text_of(commands.current_target()),
              R"({"kind":"window","name":"Notes","sub":null,"displays":0,"display":null,"app":"editor","pid":200,)"
              R"("window":1,"icon":"icon/200","unready":null,"screenOnly":false})");
  }
}

TEST(TargetCommands, PicksAndFallbacks) {
  TargetsFixture f(kOne);
  TargetCommands commands(f.targets);
  auto picked = commands.choose_target(Pick{Pick::Window{1}});
  ASSERT_TRUE(picked);
  EXPECT_EQ((*picked)["name"], "Notes");
  EXPECT_EQ(f.file_text(), R"({"kind":"window"})");
  EXPECT_EQ(commands.choose_target(Pick{Pick::Window{8}}), std::nullopt);

  // A body that throws asks nothing more of the system.
  f.throwing = true;
  EXPECT_EQ(commands.choose_target(Pick{Pick::Window{1}}), std::nullopt);
  EXPECT_EQ(text_of(commands.current_target()),
            R"({"kind":"window","name":null,"sub":null,"displays":0,"display":null,"app":null,"pid":null,)"
            R"("window":null,"icon":null,"unready":"The window you chose is closed.","screenOnly":false})");
  EXPECT_EQ(text_of(commands.switch_target(TargetKind::app)).substr(0, 31), R"({"kind":"app","name":null,"sub")");
  EXPECT_EQ(text_of(commands.recording_targets()), R"({"displays":[],"apps":[],"windows":[]})");
}

TEST(TargetCommands, ReadinessReadsTheRestartFlagAndClearsTheAskedOne) {
  TargetsFixture f(kOne);
  TargetCommands commands(f.targets);
  EXPECT_EQ(commands.capture_readiness(), (json::Value{{"status", "ready"}}));
  f.session.latch = {true, true};
  EXPECT_EQ(commands.capture_readiness(), (json::Value{{"status", "needsRestart"}}));
  EXPECT_FALSE(f.session.latch.asked);
}

TEST(TargetCommands, RecordingTargetsHandsTheIthAddressToTheIthApp) {
  TargetsFixture f(kOne);
  IconSource icons;
  icons.app_icon_addresses = [](const TargetList& list) {
    return std::vector<std::optional<std::string>>(list.answer.apps.size(), "http://razezuv.localhost/a");
  };
  TargetCommands commands(f.targets, icons);
  EXPECT_EQ(commands.recording_targets()["apps"][0]["icon"], "http://razezuv.localhost/a");
}

}  // namespace targets_commands_test
}  // namespace recorder::capture::targets
