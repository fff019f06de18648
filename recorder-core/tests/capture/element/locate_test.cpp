#include "recorder/capture/element/locate.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::element {
namespace locate_test {

namespace desk = platform::desktop;
using namespace std::chrono_literals;

// What the scenario of a row differs in.
struct Screen {
  desk::WindowId front = 7;
  bool file_menu_open = false;
  bool long_list = false;
  bool edit_menu_open = false;
  std::pair<int, int> cursor{700, 550};
};

std::string scenario(const Screen& screen) {
  std::string list;
  if (screen.long_list) {
    list = R"({"type": 50008, "runtimeId": [30], "bounds": [600, 100, 100, 300], "children": [)";
    for (int i = 0; i < 64; ++i) {
      list += std::string(i ? "," : "") + R"({"type": 50007, "name": "Row )" + std::to_string(i) + R"("})";
    }
    list += "]},";
  }
  return R"({"ownProcess": 100,
    "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
    "cursor": [)" + std::to_string(screen.cursor.first) + ", " + std::to_string(screen.cursor.second) + R"(],
    "processes": [{"pid": 4242, "image": "/opt/mail/mail"}, {"pid": 5151, "image": "/opt/notes/notes"},
                  {"pid": 100, "image": "/opt/vorsel/vorsel"}],
    "foreground": )" + std::to_string(screen.front) + R"(,
    "windows": [
      {"id": 7, "process": 4242, "visible": true, "bounds": [0, 0, 800, 600], "title": "Mail", "elements": [
        {"type": 50026, "runtimeId": [1], "bounds": [0, 40, 800, 40], "children": [
          {"ref": "save", "type": 50000, "runtimeId": [2], "name": "Save", "bounds": [10, 50, 60, 20]},
          {"type": 50000, "runtimeId": [3], "name": "Save…", "bounds": [80, 50, 60, 20]},
          {"type": 50000, "runtimeId": [4], "name": "Save  File", "automationId": "savefile",
           "bounds": [150, 50, 80, 20]}]},
        {"type": 50010, "runtimeId": [10], "bounds": [0, 20, 800, 20], "children": [
          {"type": 50011, "runtimeId": [11], "name": "File", "bounds": [0, 20, 40, 20],
           "expand": ")" + (screen.file_menu_open ? "expanded" : "collapsed") + R"(", "children": [
            {"type": 50009, "runtimeId": [12], "bounds": [0, 100, 120, 40], "children": [
              {"type": 50011, "runtimeId": [13], "name": "Open", "bounds": [0, 100, 120, 20]},
              {"type": 50011, "runtimeId": [14], "name": "Quit", "bounds": [0, 120, 120, 20]}]}]},
          {"type": 50011, "runtimeId": [15], "name": "Edit", "bounds": [40, 20, 40, 20],
           "expand": ")" + (screen.edit_menu_open ? "expanded" : "collapsed") + R"(", "children": [
            {"type": 50011, "runtimeId": [16], "name": "Undo", "bounds": [40, 100, 120, 20]}]}]},
        {"type": 50026, "runtimeId": [20], "bounds": [300, 200, 200, 200], "children": [
          {"type": 50009, "runtimeId": [21], "bounds": [300, 200, 120, 40], "children": [
            {"type": 50011, "runtimeId": [22], "name": "Copy", "bounds": [300, 200, 120, 20]},
            {"ref": "paste", "type": 50011, "runtimeId": [23], "name": "Paste", "bounds": [300, 220, 120, 20]}]}]},
        )" + list + R"(
        {"type": 50002, "runtimeId": [40], "name": "Wrap", "bounds": [10, 500, 60, 20]}]},
      {"id": 9, "process": 5151, "visible": true, "bounds": [900, 0, 400, 300], "title": "Notes", "elements": [
        {"type": 50000, "runtimeId": [50], "name": "Go", "bounds": [910, 10, 40, 20]}]},
      {"id": 8, "process": 100, "visible": true, "bounds": [900, 400, 400, 300], "title": "Vorsel", "elements": [
        {"type": 50000, "runtimeId": [60], "name": "Save", "bounds": [910, 410, 40, 20]}]}]})";
}

// The accessibility request answers a wait until the fake clock reaches
// `ready_at`.
class Inspection final : public system::InspectionServices {
 public:
  explicit Inspection(desk::Desktop& desktop) : real_(desktop) {}
  std::optional<std::chrono::nanoseconds> enable_app_accessibility(system::ProcessId, int mode) override {
    EXPECT_EQ(mode, 2);
    const auto now = lookup_now();
    if (ready_at && now < *ready_at) return *ready_at - now;
    return std::nullopt;
  }
  std::vector<system::ProcessId> list_app_windows() const override { return real_.list_app_windows(); }
  std::optional<Instant> ready_at;

 private:
  DesktopInspectionServices real_;
};

class LocateTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_clock_for_tests(clock_); }
  void TearDown() override {
    inspection_.reset();
    root_.reset();
    desk::uninstall_for_tests();
    platform::set_clock_for_tests(nullptr);
    std::filesystem::remove(program_);
  }
  void load(const Screen& screen) {
    auto sim = desk::SimDesktop::from_scenario_text(scenario(screen));
    ASSERT_TRUE(sim.ok()) << sim.error().message;
    sim_ = sim->get();
    ASSERT_TRUE(desk::install(std::move(*sim)));
    root_ = AutomationRoot::build(*sim_);
    ASSERT_TRUE(root_);
    inspection_ = std::make_unique<Inspection>(*sim_);
  }
  LocatedControl locate(const LocateStep& step, const StopTest& stop = {}) {
    return locate_recorded_control(LocateServices{*sim_, *root_, system::capture_services(), *inspection_}, step, stop,
                                   lookup_now() + 300ms);
  }

  std::shared_ptr<platform::FakeClock> clock_ = std::make_shared<platform::FakeClock>();
  desk::SimDesktop* sim_ = nullptr;
  std::shared_ptr<AutomationRoot> root_;
  std::unique_ptr<Inspection> inspection_;
  std::filesystem::path program_ = std::filesystem::temp_directory_path() / "locate-test-program";
};

LocateStep step_of(std::string key, std::uint8_t place, std::optional<TargetMatcher> primary) {
  LocateStep step;
  step.app_key = std::move(key);
  step.place = place;
  step.primary = std::move(primary);
  return step;
}

struct LocateCase {
  std::string what;
  Screen screen;
  LocateStep step;
  std::uint8_t code;
  std::optional<Box> frame{};
  std::optional<Box> area{};
  std::optional<std::size_t> reveal{};
  std::optional<std::size_t> menus{};  // open menus read
};

class LocateTable : public LocateTest, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(LocateTable, AnswersWhereTheControlIsOrWhyNot) {
  const auto& c = GetParam();
  load(c.screen);
  LocateStep step = c.step;
  if (step.app_key == "program file") {
    std::ofstream(program_) << "#!/bin/sh\n";
    step.app_key = program_.string();
  }
  auto located = locate(step);
  EXPECT_EQ(located.code, c.code);
  if (c.frame) {
    EXPECT_TRUE(located.element);
    EXPECT_EQ(located.frame, *c.frame);
  }
  if (c.area) {
    EXPECT_EQ(located.search_area, c.area);
  }
  EXPECT_EQ(located.reveal_item, c.reveal);
  if (c.menus) {
    EXPECT_EQ(located.open_menus.size(), *c.menus);
  }
}

const std::string kMail = "/opt/mail/mail";
constexpr Box kWindow{0, 0, 800, 600};

LocateStep with_role(std::optional<std::string> role, std::uint8_t place = kPlacementElsewhere) {
  LocateStep step = step_of(kMail, place, std::nullopt);
  step.wanted_role = std::move(role);
  return step;
}

LocateStep with_reveal() {
  LocateStep step = step_of(kMail, kPlacementElsewhere, ByLabel{"AXButton", "missing"});
  step.reveal = {RevealItem{ByLabel{"AXButton", "nowhere"}, std::nullopt},
                 RevealItem{ByLabel{"AXButton", "absent"}, ById{"AXButton", "savefile"}}};
  return step;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LocateTable,
    ::testing::Values(
        LocateCase{"an existing program file can be started", {}, step_of("program file", 2, ByLabel{"AXButton", "go"}),
                   kLocatedCanStart},
        LocateCase{"an unknown key cannot be found", {}, step_of("/opt/none/none", 2, ByLabel{"AXButton", "go"}),
                   kLocatedAppMissing},
        LocateCase{"no matcher and no role is nothing to look for", {}, with_role(std::nullopt), kLocatedNothing},
        LocateCase{"the program itself is never searched", {.front = 8},
                   step_of("/opt/vorsel/vorsel", 2, ByLabel{"AXButton", "save"}), kLocatedNothing},
        LocateCase{"save against save with an ellipsis is several", {}, step_of(kMail, 2, ByLabel{"AXButton", "save"}),
                   kLocatedSeveral},
        LocateCase{"a label matcher finds a title with doubled white space", {},
                   step_of(kMail, 2, ByLabel{"AXButton", "save file"}), kLocatedFoundInArea, Box{150, 50, 80, 20},
                   kWindow},
        LocateCase{"an identifier matcher finds its control", {}, step_of(kMail, 2, ById{"AXButton", "savefile"}),
                   kLocatedFoundInArea, Box{150, 50, 80, 20}, kWindow},
        LocateCase{"a context menu is found by probing around the pointer", {.cursor = {310, 205}},
                   step_of(kMail, 1, ByLabel{"AXMenuItem", "paste"}), kLocatedFoundInArea, Box{300, 220, 120, 20},
                   Box{300, 200, 120, 40}, std::nullopt, 1},
        LocateCase{"a dropped down menu bar menu is found with the pointer away", {.file_menu_open = true},
                   step_of(kMail, 1, ByLabel{"AXMenuItem", "open"}), kLocatedFoundInArea, Box{0, 100, 120, 20},
                   Box{0, 100, 120, 40}},
        LocateCase{"a dropped down menu bar item listing its entries itself stands for its menu",
                   {.edit_menu_open = true}, step_of(kMail, 1, ByLabel{"AXMenuItem", "undo"}), kLocatedFoundInArea,
                   Box{40, 100, 120, 20}, Box{40, 20, 40, 20}},
        LocateCase{"a closed menu bar menu with the pointer away finds nothing", {},
                   step_of(kMail, 1, ByLabel{"AXMenuItem", "open"}), kLocatedNothing},
        LocateCase{"a menu bar item is searched without the open menus", {.cursor = {310, 205}},
                   step_of(kMail, 1, ByLabel{"AXMenuBarItem", "file"}), kLocatedFoundInArea, Box{0, 20, 40, 20},
                   kWindow, std::nullopt, 0},
        LocateCase{"a reveal item is answered with its place in the list", {}, with_reveal(), kLocatedFoundInArea,
                   Box{150, 50, 80, 20}, kWindow, 1},
        LocateCase{"a wanted role alone finds its one control", {}, with_role("AXCheckBox"), kLocatedFoundInArea,
                   Box{10, 500, 60, 20}, kWindow},
        LocateCase{"a list of sixty four items ends the role search with none", {.long_list = true},
                   with_role("AXCheckBox"), kLocatedNothing}),
    testkit::named_by_what);

TEST_F(LocateTest, AnotherAppInFrontAnswersFourWithoutReadingTheAppsTree) {
  load({.front = 9});
  auto located = locate(step_of(kMail, 2, ByLabel{"AXButton", "save file"}));
  EXPECT_EQ(located.code, kLocatedNotInFront);
  EXPECT_EQ(located.process, 4242u);
  EXPECT_EQ(sim_->reads("save", desk::Property::control_type, desk::Form::current), 0);
  EXPECT_EQ(sim_->reads("save", desk::Property::name, desk::Form::current), 0);
}

TEST_F(LocateTest, AnAppSeenForTheFirstTimeAnswersTheWaitAndIsSearchedAfterIt) {
  load({});
  inspection_->ready_at = lookup_now() + 400ms;
  const LocateStep step = step_of(kMail, 2, ById{"AXButton", "savefile"});
  auto first = locate(step);
  EXPECT_EQ(first.code, kLocatedWait);
  EXPECT_EQ(first.wait, std::chrono::nanoseconds(400ms));
  clock_->advance(400ms);
  EXPECT_EQ(locate(step).code, kLocatedFoundInArea);
}

TEST_F(LocateTest, AStopTestFiringMidWalkFindsNothing) {
  load({});
  int asked = 0;
  auto located = locate(step_of(kMail, 2, ByLabel{"AXButton", "save file"}),
                        [&](const ElementNode&) { return ++asked > 2; });
  EXPECT_EQ(located.code, kLocatedNothing);
  EXPECT_GT(asked, 2);
}

// A look whose time runs out keeps its place: the looks after it go on from
// there, each node is read as often as by one look that is never stopped,
// and the answer is that look's. Until then a look has no answer.
TEST_F(LocateTest, ALookThatRunsOutGoesOnWhereItStoppedInTheNextLook) {
  load({});
  const LocateStep step = step_of(kMail, 2, ByLabel{"AXMenuItem", "paste"});
  auto reads = [&] {
    return sim_->reads("paste", desk::Property::name, desk::Form::current) +
           sim_->reads("paste", desk::Property::name, desk::Form::cached);
  };
  const auto whole = locate(step);
  ASSERT_EQ(whole.code, kLocatedFoundInArea);
  const int once = reads();
  ASSERT_GT(once, 0);

  LookProgress progress;
  int looks = 0;
  LocatedControl located;
  do {
    ASSERT_LT(++looks, 50);
    int taken = 0;
    located = locate_recorded_control(LocateServices{*sim_, *root_, system::capture_services(), *inspection_}, step,
                                      [&](const ElementNode&) { return ++taken > 2; }, lookup_now() + 300ms,
                                      &progress);
    if (located.unfinished) {
      EXPECT_EQ(located.code, kLocatedNothing);
      EXPECT_FALSE(located.element.has_value());
      EXPECT_TRUE(progress.unfinished());
    }
  } while (located.unfinished);
  EXPECT_GT(looks, 2);
  EXPECT_EQ(located.code, whole.code);
  EXPECT_EQ(located.frame, whole.frame);
  EXPECT_EQ(reads(), 2 * once);
  // An answered look keeps nothing: the next starts afresh.
  EXPECT_FALSE(progress.unfinished());
  EXPECT_EQ(locate_recorded_control(LocateServices{*sim_, *root_, system::capture_services(), *inspection_}, step, {},
                                    lookup_now() + 300ms, &progress)
                .code,
            kLocatedFoundInArea);
  EXPECT_EQ(reads(), 3 * once);
}

}  // namespace locate_test
}  // namespace recorder::capture::element
