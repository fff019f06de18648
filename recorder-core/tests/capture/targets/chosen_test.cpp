// The chosen target: how it resolves on the running system, how the
// changers refuse and record it, target.json in both directions, and which
// clicks lie inside a live target.

#include "recorder/capture/targets/chosen.hpp"

#include <gtest/gtest.h>

#include "recorder/capture/targets/list.hpp"
#include "targets_fixture.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::targets {
namespace chosen_test {

using testing::TargetsFixture;

constexpr char kTwoDisplays[] = R"({"ownProcess": 100,
  "displays": [{"id": "A", "bounds": [0, 0, 1920, 1080], "paths": [{"monitorPath": "DEL#A1#1", "friendlyName": "Dell"}]},
               {"id": "B", "bounds": [1920, 0, 1920, 1080], "scale": 2,
                "paths": [{"monitorPath": "SAM#B2#4", "friendlyName": "Sam"}]}],
  "processes": [{"pid": 200, "image": "/usr/bin/editor"}, {"pid": 300, "image": "/usr/bin/other"},
                {"pid": 400, "image": "/usr/sbin/guarded", "state": "denied"}],
  "windows": [
    {"id": 3, "process": 300, "visible": true, "bounds": [600, 100, 300, 200], "title": "Other"},
    {"id": 2, "process": 200, "visible": true, "topmost": true, "bounds": [150, 650, 200, 200], "title": "Menu"},
    {"id": 1, "process": 200, "visible": true, "bounds": [100, 100, 800, 600], "title": "  Notes \t draft \n"},
    {"id": 4, "process": 400, "visible": true, "bounds": [1000, 100, 400, 400], "title": "Guarded"}]})";

constexpr char kOneDisplay[] = R"({"ownProcess": 100,
  "displays": [{"id": "B", "bounds": [0, 0, 1920, 1080], "paths": [{"monitorPath": "SAM#B2#4", "friendlyName": "Sam"}]}],
  "processes": [{"pid": 200, "image": "/usr/bin/editor"}]})";

ChosenTarget chosen(TargetKind kind, std::optional<std::string> display = std::nullopt,
                    std::optional<ChosenAppRecord> app = std::nullopt, std::optional<ChosenWindow> window = std::nullopt) {
  return ChosenTarget{std::move(display), std::move(app), window, kind};
}

struct ResolveCase {
  std::string what;
  const char* scenario;
  ChosenTarget chosen;
  LiveTarget expected;
};

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, FindsTheChoiceOnTheRunningSystem) {
  const auto& c = GetParam();
  auto desk = capture::testing::sim_of(c.scenario);
  EXPECT_EQ(resolve_chosen_target(*desk, c.chosen), c.expected);
}

const auto kSam = displays::display_key("SAM#B2#4");
INSTANTIATE_TEST_SUITE_P(
    Targets, Resolve,
    ::testing::Values(
        ResolveCase{"one display remembered records the whole screen", kOneDisplay,
                    chosen(TargetKind::screen, "SAM#B2#4"), {LiveTarget::WholeScreen{}}},
        ResolveCase{"a second display brings the remembered one back", kTwoDisplays,
                    chosen(TargetKind::screen, "SAM#B2#4"), {LiveTarget::Display{kSam}}},
        ResolveCase{"a connector number changed is found by the base", kTwoDisplays,
                    chosen(TargetKind::screen, "SAM#B2#17"), {LiveTarget::Display{kSam}}},
        ResolveCase{"a remembered display not connected", kTwoDisplays, chosen(TargetKind::screen, "LG#C3#1"),
                    {LiveTarget::Gone{UnreadyReason::displayNotConnected}}},
        ResolveCase{"no app chosen", kTwoDisplays, chosen(TargetKind::app), {LiveTarget::Gone{UnreadyReason::noApp}}},
        ResolveCase{"the remembered process with the same key", kTwoDisplays,
                    chosen(TargetKind::app, std::nullopt, ChosenAppRecord{"editor", "/usr/bin/editor", 200}),
                    {LiveTarget::App{200}}},
        ResolveCase{"a reused process id gives way to the key", kTwoDisplays,
                    chosen(TargetKind::app, std::nullopt, ChosenAppRecord{"other", "/usr/bin/other", 200}),
                    {LiveTarget::App{300}}},
        ResolveCase{"an app without a key that is not running", kTwoDisplays,
                    chosen(TargetKind::app, std::nullopt, ChosenAppRecord{"gone", std::nullopt, std::nullopt}),
                    {LiveTarget::Gone{UnreadyReason::appNotOpen}}},
        ResolveCase{"no window chosen", kTwoDisplays, chosen(TargetKind::window),
                    {LiveTarget::Gone{UnreadyReason::noWindow}}},
        ResolveCase{"a closed window of a running process", kTwoDisplays,
                    chosen(TargetKind::window, std::nullopt, std::nullopt, ChosenWindow{9, 200}),
                    {LiveTarget::Gone{UnreadyReason::windowClosed}}},
        ResolveCase{"a window of a process that may not be opened runs", kTwoDisplays,
                    chosen(TargetKind::window, std::nullopt, std::nullopt, ChosenWindow{4, 400}),
                    {LiveTarget::Window{4, 400}}}),
    testkit::named_by_what);

TEST(Targets, UnreadyWordsInEnglish) {
  EXPECT_EQ(unready_word(UnreadyReason::displayNotConnected), "The display you chose is not connected.");
  EXPECT_EQ(unready_word(UnreadyReason::appNotOpen), "The app you chose is not open.");
}

TEST(Targets, TheFileIsWrittenCompactAndAnAppWithoutKeyIsLeftOut) {
  TargetsFixture f(kTwoDisplays);
  f.targets.replace_for_tests(chosen(TargetKind::app, "SAM#B2#4", ChosenAppRecord{"editor", "/usr/bin/editor", 200},
                                     ChosenWindow{1, 200}));
  f.targets.set_chosen_kind(TargetKind::window);
  EXPECT_EQ(f.file_text(),
            R"({"kind":"window","display":{"identity":"SAM#B2#4"},"app":{"bundle":"/usr/bin/editor","name":"editor"}})");
  EXPECT_FALSE(std::filesystem::exists(f.temp.path() / "data" / "target.json.partial"));

  f.targets.replace_for_tests(chosen(TargetKind::screen, std::nullopt, ChosenAppRecord{"bare", std::nullopt, 7}));
  f.targets.set_chosen_kind(TargetKind::app);
  EXPECT_EQ(f.file_text(), R"({"kind":"app"})");
  EXPECT_EQ(f.events, (std::vector<std::string>{"target://changed \"window\"", "target://changed \"app\""}));
}

TEST(Targets, ReadingTheFile) {
  struct Row {
    const char* text;
    ChosenTarget expected;
  };
  const Row rows[] = {
      // A window is never read back: the kind becomes screen, the rest stays.
      {R"({"kind":"window","display":{"identity":"SAM#B2#4"},"app":{"bundle":"k","name":"n"}})",
       chosen(TargetKind::screen, "SAM#B2#4", ChosenAppRecord{"n", "k", std::nullopt})},
      {R"({"app":{"name":"n"},"display":null})" "\n ",
       chosen(TargetKind::screen, std::nullopt, ChosenAppRecord{"n", std::nullopt, std::nullopt})},
      {R"({"kind":"app","kind":"screen"})", ChosenTarget{}},
      {R"({"kind":"app"} {})", ChosenTarget{}},
      {"not json", ChosenTarget{}},
  };
  for (const Row& row : rows) {
    TargetsFixture f(kOneDisplay);
    f.targets.replace_for_tests(chosen(TargetKind::app, "x"));
    f.write_file(row.text);
    f.targets.load_remembered_target();
    EXPECT_EQ(f.targets.copy_chosen_target(), row.expected) << row.text;
  }
  TargetsFixture f(kOneDisplay);
  f.targets.replace_for_tests(chosen(TargetKind::app, "x"));
  f.targets.load_remembered_target();  // no file
  EXPECT_EQ(f.targets.copy_chosen_target(), ChosenTarget{});
}

TEST(Targets, APickIsCheckedAgainstItsOwnList) {
  TargetsFixture f(kTwoDisplays);
  const PickList two = list_targets(*f.desk).pick_list();
  ASSERT_EQ(two.displays.size(), 2u);
  EXPECT_EQ(f.targets.apply_pick(Pick{Pick::Screen{two.displays[1].key}}, two), Change::done);
  EXPECT_EQ(f.targets.copy_chosen_target().display, "SAM#B2#4");

  // The only display is picked as null: the remembered one is kept.
  TargetsFixture one(kOneDisplay);
  one.targets.replace_for_tests(chosen(TargetKind::app, "SAM#B2#4"));
  EXPECT_EQ(one.targets.apply_pick(Pick{Pick::Screen{}}, list_targets(*one.desk).pick_list()), Change::done);
  EXPECT_EQ(one.targets.copy_chosen_target(), chosen(TargetKind::screen, "SAM#B2#4"));
  // With two displays null is the whole screen.
  EXPECT_EQ(f.targets.apply_pick(Pick{Pick::Screen{}}, two), Change::done);
  EXPECT_EQ(f.targets.copy_chosen_target().display, std::nullopt);

  EXPECT_EQ(f.targets.apply_pick(Pick{Pick::App{200}}, two), Change::done);
  EXPECT_EQ(f.targets.copy_chosen_target().app, (ChosenAppRecord{"editor", "/usr/bin/editor", 200}));
  EXPECT_EQ(f.targets.apply_pick(Pick{Pick::Window{1}}, two), Change::done);
  EXPECT_EQ(f.targets.copy_chosen_target().window, (ChosenWindow{1, 200}));
  f.events.clear();
  const std::string before = f.file_text();
  // Unlisted: a floating menu, a closed window, an unknown display or app.
  for (const Pick& pick : {Pick{Pick::Window{2}}, Pick{Pick::Window{9}}, Pick{Pick::Screen{7u}}, Pick{Pick::App{9}}}) {
    EXPECT_EQ(f.targets.apply_pick(pick, two), Change::refused);
  }
  EXPECT_EQ(f.file_text(), before);
  EXPECT_TRUE(f.events.empty());
}

TEST(Targets, NothingChangesWhileARecordingIsUnderWayExceptFromTheTray) {
  TargetsFixture f(kTwoDisplays);
  f.targets.switch_chosen_kind(TargetKind::app);
  const std::string before = f.file_text();
  f.session.under_way = true;
  f.events.clear();
  EXPECT_EQ(f.targets.switch_chosen_kind(TargetKind::window), Change::refused);
  EXPECT_EQ(f.targets.apply_pick(Pick{Pick::Window{1}}, list_targets(*f.desk).pick_list()), Change::refused);
  EXPECT_EQ(f.file_text(), before);
  EXPECT_TRUE(f.events.empty());
  f.targets.set_chosen_kind(TargetKind::window);
  EXPECT_EQ(f.targets.copy_chosen_target().kind, TargetKind::window);
  EXPECT_EQ(f.events, std::vector<std::string>{"target://changed \"window\""});
}

TEST(Targets, AnUnresolvableFolderKeepsTheChangeInMemory) {
  TargetsFixture f(kTwoDisplays);
  f.resolvable = false;
  EXPECT_EQ(f.targets.switch_chosen_kind(TargetKind::app), Change::done);
  EXPECT_EQ(f.targets.copy_chosen_target().kind, TargetKind::app);
  EXPECT_FALSE(std::filesystem::exists(f.file()));
}

TEST(Targets, ScreenOnlyWhenWindowCaptureIsNotAllowed) {
  TargetsFixture f(kTwoDisplays);
  f.targets.replace_for_tests(chosen(TargetKind::app, "SAM#B2#4", ChosenAppRecord{"editor", "/usr/bin/editor", 200}));
  f.allowed = false;
  EXPECT_EQ(f.targets.chosen_target_snapshot(), TargetKind::screen);
  EXPECT_EQ(f.targets.resolve_live_target(), LiveTarget{LiveTarget::WholeScreen{}});
  EXPECT_EQ(f.targets.copy_chosen_target().kind, TargetKind::app);
  f.allowed = true;
  EXPECT_EQ(f.targets.resolve_live_target(), LiveTarget{LiveTarget::App{200}});
}

TEST(Targets, StoringTheLiveTargetBumpsTheGeneration) {
  TargetsFixture f(kTwoDisplays);
  EXPECT_EQ(f.targets.live_target_area(), std::nullopt);
  f.targets.set_live_target({LiveTarget::App{200}});
  EXPECT_EQ(f.session.generations, 1);
  EXPECT_TRUE(f.targets.click_in_target(200));
  EXPECT_FALSE(f.targets.click_in_target(300));
  f.targets.set_live_target({LiveTarget::Display{kSam}});
  EXPECT_TRUE(f.targets.click_in_target(300));
  auto area = f.targets.live_target_area();
  ASSERT_TRUE(area);
  EXPECT_EQ(area->display, (Box{1920, 0, 960, 540}));
  EXPECT_EQ(area->windows.size(), 4u);
}

TEST(Targets, PointsInsideAWindowTarget) {
  TargetsFixture f(kTwoDisplays);
  f.targets.set_live_target({LiveTarget::Window{1, 200}});
  const auto area = f.targets.live_target_area();
  ASSERT_TRUE(area);
  struct Row {
    double x, y;
    bool expected;
  };
  // The menu of the same app where it covers the window counts, and not
  // where it hangs out; another app's window lying over the target does not.
  const Row rows[] = {{160, 660, true}, {160, 750, false}, {700, 150, false}, {120, 120, true}, {900, 120, false}};
  for (const Row& row : rows) {
    EXPECT_EQ(target_contains_point(&*area, row.x, row.y, false, 0), row.expected) << row.x << "," << row.y;
  }
  EXPECT_FALSE(target_contains_point(&*area, 120, 120, true, 300));
  EXPECT_TRUE(target_contains_point(nullptr, 5000, 5000, false, 0));

  TargetArea display{LiveTarget::Display{kSam}, Box{1920, 0, 960, 540}, {}};
  EXPECT_TRUE(target_contains_point(&display, 1920, 0, false, 0));
  EXPECT_FALSE(target_contains_point(&display, 2880, 10, false, 0));
}

// The windows a frame of each kind of target carries, and the merge of the
// lists read before and after its grab.
TEST(Targets, WindowsOfATargetAroundItsGrab) {
  using settings::WindowArea;
  const WindowArea editor{1, 200, 100, 100, 800, 600, false};
  const WindowArea other{3, 300, 600, 100, 300, 200, false};
  // A menu of the editor that floats and hangs outside it.
  const WindowArea menu{2, 200, 850, 650, 200, 200, true};
  // A window of the editor whose top is the editor's bottom edge.
  const WindowArea below{5, 200, 100, 700, 400, 100, false};
  // A dialog of the editor lying over it, handle above 32 bits.
  const WindowArea dialog{(std::uint64_t{7} << 32) | 6, 200, 300, 300, 200, 100, false};
  const std::vector<WindowArea> listed{other, menu, dialog, editor, below};
  struct Row {
    std::string what;
    LiveTarget target;
    std::vector<WindowArea> kept;
  };
  const Row rows[] = {
      {"screen", {LiveTarget::WholeScreen{}}, listed},
      {"display", {LiveTarget::Display{kSam}}, listed},
      {"app", {LiveTarget::App{200}}, {menu, dialog, editor, below}},
      {"window", {LiveTarget::Window{1, 200}}, {menu, dialog, editor}},
      {"window by its low bits", {LiveTarget::Window{6, 200}}, {menu, dialog}},
      {"window of another process", {LiveTarget::Window{1, 300}}, {}},
      {"window no longer listed", {LiveTarget::Window{9, 200}}, {}},
      {"gone", {LiveTarget::Gone{}}, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(windows_of_target(row.target, listed), row.kept) << row.what;

  // The dialog closed during the grab and a new one opened: the closed one
  // still stands, ahead of what was left.
  WindowArea moved = editor;
  moved.left = 0;
  const WindowArea opened{8, 200, 200, 200, 100, 100, false};
  EXPECT_EQ(merge_grab_windows({dialog, editor}, {opened, moved}), (std::vector<WindowArea>{dialog, opened, moved}));
  EXPECT_EQ(merge_grab_windows({}, {editor}), (std::vector<WindowArea>{editor}));
}

TEST(Targets, DisplayAtPointByTheCornerElseTheCentre) {
  const displays::MonitorSample monitors[] = {{"A", 1, 0, 0, 1920, 1080, {}}, {"B", 2, 1920, 0, 3840, 2160, {}}};
  EXPECT_EQ(display_at_point_among(monitors, 1800, 100, 400, 200), (Box{1800, 100, 400, 200}));
  // The corner lies off every monitor; the centre on the second.
  EXPECT_EQ(display_at_point_among(monitors, 2000, -100, 400, 400), (Box{1960, -50, 200, 200}));
  EXPECT_EQ(display_at_point_among(monitors, -900, -900, 10, 10), std::nullopt);
}

}  // namespace chosen_test
}  // namespace recorder::capture::targets
