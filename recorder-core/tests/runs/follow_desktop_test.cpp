// The follower's desktop calls as the program makes them, over the
// simulated desktop's windows and element trees: locating, the element
// reads, the foreground, the element under a click, surfaces that appear,
// the look-ahead thread, and a fix pointed out on the tree and read back
// from the guide's manifest.

#include <gtest/gtest.h>

#include <thread>

#include "../storage/library_fixture.hpp"
#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "recorder/session/runs/follow.hpp"

namespace follow_desktop_test {

using namespace recorder::runs;
using namespace std::chrono_literals;
using recorder::records::Point;
using recorder::records::Rect;
using recorder::capture::windows::WindowKind;

constexpr std::uint32_t kMail = 4242, kNotes = 5151;

// Mail in front with its tool bar, a menu bar whose File menu is closed,
// the check box the guide knew as "Remember me", and a dialog that shows
// later; Notes beside it.
const char* kScreen = R"({"ownProcess": 100,
  "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
  "cursor": [700, 550],
  "processes": [{"pid": 4242, "image": "/opt/mail/mail"}, {"pid": 5151, "image": "/opt/notes/notes"},
                {"pid": 100, "image": "/opt/vorsel/vorsel"}],
  "foreground": 7,
  "windows": [
    {"id": 20, "class": "#32770", "process": 4242, "caption": true, "owner": 7, "visible": false,
     "bounds": [200, 200, 300, 200], "title": "Open"},
    {"id": 7, "process": 4242, "visible": true, "caption": true, "bounds": [0, 0, 800, 600], "title": "Mail",
     "elements": [
      {"type": 50010, "runtimeId": [10], "bounds": [0, 20, 800, 20], "children": [
        {"type": 50011, "runtimeId": [11], "name": "File", "bounds": [0, 20, 40, 20], "expand": "collapsed"}]},
      {"type": 50026, "runtimeId": [1], "bounds": [0, 40, 800, 40], "children": [
        {"type": 50000, "runtimeId": [2], "name": "Save", "automationId": "save", "bounds": [10, 50, 60, 20]},
        {"type": 50000, "runtimeId": [3], "name": "Open", "automationId": "open", "bounds": [80, 50, 60, 20]}]},
      {"type": 50002, "runtimeId": [40], "name": "Keep me signed in", "automationId": "keep",
       "bounds": [10, 500, 140, 20], "toggle": "on"}]},
    {"id": 9, "process": 5151, "visible": true, "caption": true, "bounds": [900, 0, 400, 300], "title": "Notes",
     "elements": [{"type": 50000, "runtimeId": [50], "name": "Go", "bounds": [910, 10, 40, 20]}]}]})";

std::string journey_text(const std::string& id) {
  return R"({"data":{"guideId":")" + id + R"(","title":"Sign in","steps":[
    {"action":"click","id":"1","title":"Click Save","app":{"key":"/opt/mail/mail","name":"Mail"},
     "targetRole":"AXButton","targetIdentifier":"save","targetLabel":"Save"},
    {"action":"click","id":"2","title":"Tick Remember me","app":{"key":"/opt/mail/mail","name":"Mail"},
     "targetRole":"AXCheckBox","targetLabel":"Remember me"},
    {"action":"click","id":"3","title":"Tick Keep me signed in","app":{"key":"/opt/mail/mail","name":"Mail"},
     "targetRole":"AXCheckBox","targetIdentifier":"keep","targetState":"on"}]}})";
}

class FollowDesktop : public storage_test::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    platform::set_clock_for_tests(clock);
    auto sim = platform::desktop::SimDesktop::from_scenario_text(kScreen);
    ASSERT_TRUE(sim.ok()) << sim.error().message;
    desk = sim->get();
    ASSERT_TRUE(platform::desktop::install(std::move(*sim)));
    library = root() / "library";
    storage_test::put_guide(library, storage_test::kId, storage_test::masked_manifest({1, 2, 3}), 1'800'000'000'000);
    auto read = read_journey(journey_text(storage_test::kId), storage_test::kId);
    ASSERT_TRUE(read);
    journey = *read;
    generation = run_generation().bump();
  }
  void TearDown() override {
    run_generation().bump();
    platform::desktop::uninstall_for_tests();
    platform::set_clock_for_tests(nullptr);
    StorageTest::TearDown();
  }
  FollowServices program() { return program_follow_services(RunContext{AppHandle{}, generation}, nullptr); }
  std::optional<StepLocated> locate(FollowServices& s, std::size_t step) {
    recorder::capture::element::LookProgress look;
    return s.locate(journey->steps[step], platform::clock().steady_now() + 300ms, look);
  }

  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  platform::desktop::SimDesktop* desk = nullptr;
  std::filesystem::path library;
  JourneyShare journey;
  std::uint64_t generation = 0;
};

TEST_F(FollowDesktop, TheProgramsCallsReadTheLiveTree) {
  auto s = program();
  auto save = locate(s, 0);
  ASSERT_TRUE(save);
  EXPECT_TRUE(is_found_kind(save->kind)) << int(save->kind);
  EXPECT_EQ(save->rect, (Rect{10, 50, 60, 20}));
  EXPECT_EQ(save->owner, kMail);
  ASSERT_TRUE(save->element);
  EXPECT_EQ(s.read_frame(*save->element), (Rect{10, 50, 60, 20}));

  auto keep = locate(s, 2);
  ASSERT_TRUE(keep && keep->element);
  EXPECT_EQ(s.read_toggle(*keep->element), 1);

  // The guide's words for the check box are no longer there.
  auto renamed = locate(s, 1);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->kind, kStepNoMatch);
  EXPECT_EQ(renamed->app_process, kMail);

  EXPECT_EQ(s.foreground_process(), kMail);
  desk->set_foreground(9);
  EXPECT_EQ(s.foreground_process(), kNotes);
  auto behind = locate(s, 0);
  ASSERT_TRUE(behind);
  EXPECT_EQ(behind->kind, kStepBehind);
  desk->set_foreground(7);

  auto snapshot = s.snapshot(kMail);
  EXPECT_FALSE(s.has_appeared(snapshot, WindowKind::dialog));
  desk->show_window(20, true);
  EXPECT_TRUE(s.has_appeared(snapshot, WindowKind::dialog));
}

TEST_F(FollowDesktop, TheElementUnderAClickNamesTheProcessOfItsWindow) {
  auto s = program();
  auto check = s.element_at(20, 510, static_cast<std::int32_t>(kMail));
  ASSERT_TRUE(check.facts);
  EXPECT_EQ(check.facts->role, "AXCheckBox");
  EXPECT_EQ(check.app_pid, static_cast<std::int32_t>(kMail));
  // A click on Notes is not one in Mail.
  auto notes = s.element_at(920, 20, static_cast<std::int32_t>(kMail));
  EXPECT_NE(notes.app_pid, static_cast<std::int32_t>(kMail));
}

TEST_F(FollowDesktop, TheLookAheadThreadLocatesOnTheLiveTree) {
  auto s = program();
  auto ahead = s.start_ahead(journey);
  ASSERT_TRUE(ahead);
  ASSERT_TRUE(ahead->requests.send(AheadRequest{0, 1, 2, 9}));
  auto answer = ahead->answers.recv_for(5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->indices, (std::vector<std::uint64_t>{0, 1, 2, 9}));
  EXPECT_EQ(answer->found, (std::vector<bool>{true, false, true, false}));

  // Once the run is over the thread ends without answering.
  run_generation().bump();
  ASSERT_TRUE(ahead->requests.send(AheadRequest{0}));
  bool timed_out = false;
  EXPECT_FALSE(ahead->answers.recv_for(5s, &timed_out));
  EXPECT_FALSE(timed_out);
}

// Picking on the tree: a click on another app is ignored, the menu bar's
// File and a button whose dialog opens are clicks on the way, and the
// check box is the control; the fix is read back from the manifest.
TEST_F(FollowDesktop, AFixPointedOutOnTheTreeIsStoredWithTheGuide) {
  auto s = program();
  std::vector<recorder::answers::RunCard> cards;
  s.publish = [&](const recorder::answers::RunCard& c) { cards.push_back(c); };
  s.displays = [] { return std::vector<RunDisplay>{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}}; };
  s.open_overlay = [](const Rect&) {};
  s.keep_on_top = [] {};
  s.on_overlay = [](double, double) { return false; };
  s.screenshot = nullptr;
  s.screenshot_address = nullptr;
  s.icon_address = nullptr;
  s.start_ahead = nullptr;
  auto follower = make_journey_follower(journey, library_repair_sink(library, storage_test::kId), std::move(s));
  auto [clicks, click_rx] = platform::threads::bounded_channel<Point>(32);
  auto [typing, typing_rx] = platform::threads::bounded_channel<bool>(64);
  follower->take_inputs(RunInputs{std::move(click_rx), std::move(typing_rx), nullptr});
  auto click = [&](double x, double y) {
    ASSERT_TRUE(clicks.send(Point{x, y}));
    follower->pass();
  };
  auto step_phase = [&] { return std::pair{cards.back().step, cards.back().phase}; };
  using recorder::answers::RunPhase;

  follower->pass();
  ASSERT_EQ(step_phase(), (std::pair{std::optional<std::uint64_t>(1), RunPhase::showing}));
  click(40, 60);
  clock->advance(500ms);
  follower->pass();
  follower->pass();
  clock->advance(3s);
  follower->pass();
  ASSERT_EQ(step_phase(), (std::pair{std::optional<std::uint64_t>(2), RunPhase::notFound}));

  follower->apply(CardPress::pick);
  follower->pass();
  EXPECT_TRUE(cards.back().picking);
  click(920, 20);
  EXPECT_TRUE(cards.back().picking);
  click(20, 30);
  click(100, 60);
  desk->show_window(20, true);
  clock->advance(700ms);
  follower->pass();
  EXPECT_TRUE(cards.back().picking) << "the dialog Open opened is on the way";
  click(20, 510);
  clock->advance(700ms);
  follower->pass();
  EXPECT_FALSE(cards.back().picking);

  json::Value repair;
  for (int i = 0; i < 200 && repair.is_null(); ++i) {
    auto tree = json::Value::parse(storage_test::slurp(library / storage_test::kId / "manifest.json"));
    if (tree["steps"][1].contains("repair")) repair = tree["steps"][1]["repair"];
    else std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(repair.is_object());
  EXPECT_EQ(repair["role"], "AXCheckBox");
  EXPECT_EQ(repair["name"], "Keep me signed in");
  EXPECT_EQ(repair["identifier"], "keep");
  EXPECT_EQ(repair["size"].dump(), R"({"height":20.0,"width":140.0})");
  ASSERT_EQ(repair["reveal"].size(), 2u);
  EXPECT_EQ(repair["reveal"][0]["name"], "File");
  EXPECT_EQ(repair["reveal"][0]["opens"], "menu");
  EXPECT_EQ(repair["reveal"][1]["name"], "Open");
  EXPECT_EQ(repair["reveal"][1]["opens"], "dialog");
}

}  // namespace follow_desktop_test
