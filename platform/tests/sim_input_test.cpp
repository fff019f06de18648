// Injected input on the simulated desktop: what hooks and their liveness
// watch hear, refusals, the key table, ticks, and how the desktop reacts
// to clicks and typing.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "sim_input_checks.hpp"
#include "testkit/testkit.hpp"

namespace sim_input_test {

using namespace sim_core;
using namespace std::chrono_literals;

// Own process 100 at the usual level; 200 alike; 300 elevated; 400 will
// not tell its level.
constexpr const char* kDesktop = R"({
  "ownProcess": 100,
  "processes": [{"pid": 100}, {"pid": 200}, {"pid": 300, "integrity": 12288}, {"pid": 400, "integrity": "denied"}],
  "windows": [{"id": 1, "process": 200, "visible": true, "bounds": [0, 0, 400, 300]},
              {"id": 2, "process": 300, "visible": true, "bounds": [500, 0, 200, 200]},
              {"id": 3, "process": 400, "visible": true, "bounds": [800, 0, 200, 200]}]})";

struct InputCase {
  const char* what;
  bool keyboard;
  std::function<void(SimDesktop&, FakeTime&)> act;
  std::vector<Heard> heard;
};

void PrintTo(const InputCase& c, std::ostream* out) { *out << c.what; }

constexpr Point p{10, 10};

const InputCase kInputCases[] = {
    {"a left click", false, [](SimDesktop& d, FakeTime&) { d.click(p); },
     {mouse(MouseKind::left_down, p), raw(RawKind::left_down), mouse(MouseKind::left_up, p), raw(RawKind::other)}},
    {"a right click", false, [](SimDesktop& d, FakeTime&) { d.click(p, Button::right); },
     {mouse(MouseKind::right_down, p), raw(RawKind::right_down), mouse(MouseKind::right_up, p), raw(RawKind::other)}},
    {"a middle click is other", false, [](SimDesktop& d, FakeTime&) { d.click(p, Button::middle); },
     {mouse(MouseKind::other, p), raw(RawKind::other), mouse(MouseKind::other, p), raw(RawKind::other)}},
    {"an extra button is other", false, [](SimDesktop& d, FakeTime&) { d.press(p, Button::x2); },
     {mouse(MouseKind::other, p), raw(RawKind::other)}},
    {"a move is other", false, [](SimDesktop& d, FakeTime&) { d.move({20, 30}); },
     {mouse(MouseKind::other, {20, 30}), raw(RawKind::other)}},
    {"a wheel turn is other", false, [](SimDesktop& d, FakeTime&) { d.wheel(p, -120); },
     {mouse(MouseKind::other, p), raw(RawKind::other)}},
    {"a double click gives two presses at one time", false, [](SimDesktop& d, FakeTime&) { d.click(p, Button::left, 2); },
     {mouse(MouseKind::left_down, p), raw(RawKind::left_down), mouse(MouseKind::left_up, p), raw(RawKind::other),
      mouse(MouseKind::left_down, p), raw(RawKind::left_down), mouse(MouseKind::left_up, p), raw(RawKind::other)}},
    {"events carry the clock's milliseconds after the ticks", false,
     [](SimDesktop& d, FakeTime& t) {
       t.advance(1234ms);
       d.move(p);
     },
     {tick(), tick(), tick(), tick(), mouse(MouseKind::other, p, 1234), raw(RawKind::other)}},
    {"keys reach a hook with the keyboard", true,
     [](SimDesktop& d, FakeTime&) {
       d.key_down(65);
       d.key_down(65);  // held: the key repeats
       d.key_up(65);
     },
     {key(65, true), key(65, true), key(65, false)}},
    {"keys miss a hook without the keyboard", false,
     [](SimDesktop& d, FakeTime&) {
       d.key_down(65);
       d.key_up(65);
       ASSERT_TRUE(d.chord("Ctrl+S").ok());
     },
     {}},
    {"a chord goes down in order and up in reverse", true,
     [](SimDesktop& d, FakeTime&) { ASSERT_TRUE(d.chord("Ctrl+Shift+F5").ok()); },
     {key(17, true), key(16, true), key(116, true), key(116, false), key(16, false), key(17, false)}},
    {"typing sends letters with shift for capitals and others as one key", true,
     [](SimDesktop& d, FakeTime&) { d.type_text("aB 1!\xC3\xA9"); },
     {key(65, true), key(65, false), key(16, true), key(66, true), key(66, false), key(16, false), key(32, true),
      key(32, false), key(49, true), key(49, false), key(16, true), key(49, true), key(49, false), key(16, false),
      key(0xE7, true), key(0xE7, false)}},
    {"a blind hook leaves only the watch", true,
     [](SimDesktop& d, FakeTime&) {
       d.lose_hook(true);
       d.click(p);
       d.key_down(65);
     },
     {raw(RawKind::left_down), raw(RawKind::other)}},
    {"a press over an elevated window reaches only the watch", false,
     [](SimDesktop& d, FakeTime&) {
       d.press({510, 10});
       d.move({20, 20});
     },
     {raw(RawKind::left_down), mouse(MouseKind::other, {20, 20}), raw(RawKind::other)}},
    {"a window that hides its level counts as elevated", false, [](SimDesktop& d, FakeTime&) { d.press({810, 10}); },
     {raw(RawKind::left_down)}},
};

class SimInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(SimInput, HooksHearInjectedInput) {
  const auto& c = GetParam();
  FakeTime time;
  auto desktop = desktop_of(kDesktop);
  RunningHook hook(*desktop, {.keyboard = c.keyboard});
  ASSERT_TRUE(hook.opened());
  c.act(*desktop, time);
  EXPECT_EQ(hook.take(), c.heard);
}

INSTANTIATE_TEST_SUITE_P(Sim, SimInput, ::testing::ValuesIn(kInputCases), NamedByWhat{});

TEST(SimInputHooks, EveryOpenHookHearsInOrder) {
  FakeTime time;
  auto desktop = desktop_of(kDesktop);
  RunningHook first(*desktop, {.keyboard = true});
  RunningHook second(*desktop, {.keyboard = false});
  desktop->press(p);
  desktop->key_down(13);
  desktop->release(p);
  EXPECT_EQ(first.take(), (std::vector<Heard>{mouse(MouseKind::left_down, p), raw(RawKind::left_down), key(13, true),
                                              mouse(MouseKind::left_up, p), raw(RawKind::other)}));
  EXPECT_EQ(second.take(), (std::vector<Heard>{mouse(MouseKind::left_down, p), raw(RawKind::left_down),
                                               mouse(MouseKind::left_up, p), raw(RawKind::other)}));
}

TEST(SimInputHooks, TicksEveryTickOfFakeTime) {
  FakeTime time;
  SimDesktop desktop;
  RunningHook quarter(desktop, {});
  RunningHook tenth(desktop, {.tick = 100ms});
  time.advance(249ms);
  EXPECT_TRUE(quarter.take().empty());
  EXPECT_EQ(tenth.take().size(), 2u);
  time.advance(1ms);
  EXPECT_EQ(quarter.take(), std::vector<Heard>{tick()});
  time.advance(500ms);
  EXPECT_EQ(quarter.take(), (std::vector<Heard>{tick(), tick()}));
  EXPECT_EQ(tenth.take().size(), 5u);
}

TEST(SimInputHooks, TicksInRealTimeUnderTheSystemClock) {
  SimDesktop desktop;
  RunningHook hook(desktop, {.tick = 5ms});
  std::size_t ticks = 0;
  EXPECT_TRUE(testkit::wait_until([&] {
    ticks += hook.take().size();
    return ticks >= 3;
  }));
}

TEST(SimInputHooks, QuitFromAnotherThreadEndsTheRunAndRemovesTheHook) {
  FakeTime time;
  SimDesktop desktop;
  RunningHook hook(desktop, {.keyboard = true, .tick = 100ms});
  auto records = desktop.hooks();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].options.keyboard);
  EXPECT_EQ(records[0].options.tick, 100ms);
  EXPECT_TRUE(records[0].keyboard_installed);
  EXPECT_FALSE(records[0].closed);
  EXPECT_TRUE(hook.stop());
  EXPECT_TRUE(desktop.hooks()[0].closed);
  desktop.click(p);  // nobody listens; nothing waits
}

TEST(SimInputHooks, AHookThatOutlivesItsDesktopEndsWithAnError) {
  FakeTime time;
  auto desktop = std::make_unique<SimDesktop>();
  RunningHook hook(*desktop, {});
  desktop.reset();
  EXPECT_FALSE(hook.stop());
}

TEST(SimInputHooks, RefusalsGiveEachKind) {
  struct Case {
    SimDesktop::HookRefusal refusal;
    std::optional<HookError> error;
  } cases[] = {{SimDesktop::HookRefusal::mouse, HookError::mouse_refused},
               {SimDesktop::HookRefusal::watch, HookError::watch_not_set_up},
               {SimDesktop::HookRefusal::unsupported, HookError::unsupported},
               {SimDesktop::HookRefusal::keyboard, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.refusal));
    SimDesktop desktop;
    desktop.refuse_hook(c.refusal);
    auto hook = desktop.open_input_hook({.keyboard = true});
    if (c.error) {
      ASSERT_FALSE(hook.ok());
      EXPECT_EQ(hook.error(), *c.error);
      EXPECT_TRUE(desktop.hooks().empty());
    } else {
      // A refused keyboard is silent: the hook runs without keys.
      ASSERT_TRUE(hook.ok());
      EXPECT_FALSE((*hook)->keyboard_installed());
      EXPECT_FALSE(desktop.hooks()[0].keyboard_installed);
    }
    desktop.refuse_hook(SimDesktop::HookRefusal::none);
    EXPECT_TRUE(desktop.open_input_hook({.keyboard = true}).ok());
  }
}

// A sink that reads the key table while it hears a key, as the program's
// hook reads the held modifiers.
class HeldReader final : public InputSink {
 public:
  explicit HeldReader(SimDesktop& desktop) : desktop_(desktop) {}
  void on_mouse(const MouseEvent&) override {}
  void on_raw(const RawEvent&) override {}
  void on_tick() override {}
  void on_key(const KeyEvent& e) override {
    if (e.down && e.vk == 'A') shift_with_a = desktop_.key_held(16);
  }
  std::atomic<bool> shift_with_a{false};

 private:
  SimDesktop& desktop_;
};

TEST(SimInputKeys, KeyHeldFollowsInjectedKeys) {
  SimDesktop desktop;
  desktop.key_down(160);  // the left Shift
  EXPECT_TRUE(desktop.key_held(160));
  EXPECT_TRUE(desktop.key_held(16));
  EXPECT_FALSE(desktop.key_held(161));
  desktop.key_up(160);
  EXPECT_FALSE(desktop.key_held(16));
  desktop.set_key_held(91, true);
  EXPECT_TRUE(desktop.key_held(91));
  ASSERT_TRUE(desktop.chord("Ctrl+C").ok());
  EXPECT_FALSE(desktop.key_held(17));
  EXPECT_FALSE(desktop.chord("Ctrl+Nothing").ok());
  EXPECT_FALSE(desktop.chord("Ctrl+").ok());

  // A hook hears each typed key with the table as it was at that key.
  HeldReader reader(desktop);
  RunningHook hook(desktop, {.keyboard = true}, &reader);
  desktop.type_text("A");
  EXPECT_TRUE(hook.stop());
  EXPECT_TRUE(reader.shift_with_a);
  EXPECT_FALSE(desktop.key_held(16));
}

// ---- How the desktop reacts ------------------------------------------------

// An edit in window 1 (another app's), one in window 5 (the program's own),
// a popup menu and a window that refuses activation, all in front of
// window 1 at their places.
constexpr const char* kReacting = R"({
  "ownProcess": 100,
  "windows": [
    {"id": 6, "class": "#32768", "process": 200, "visible": true, "bounds": [600, 0, 100, 100]},
    {"id": 7, "process": 200, "visible": true, "noActivate": true, "bounds": [700, 0, 100, 100]},
    {"id": 5, "process": 100, "visible": true, "bounds": [400, 0, 200, 100],
     "elements": [{"ref": "own-edit", "type": 50004, "bounds": [410, 10, 100, 20], "focusable": true,
                   "value": {"pattern": true, "text": ""}}]},
    {"id": 1, "process": 200, "visible": true, "bounds": [0, 0, 400, 300],
     "elements": [{"ref": "edit", "type": 50004, "name": "Name", "bounds": [10, 10, 200, 20], "focusable": true,
                   "value": {"pattern": true, "text": ""}}]}],
  "foreground": 5})";

struct Watched {
  std::mutex mutex;
  std::vector<std::string> focused;  // the names of focused elements
  int text_changes = 0;
  std::vector<ValueChange> values;
};

std::string name_of(Automation& automation, const Element& e) {
  auto name = automation.read(e, Property::name, Form::current);
  return name.ok() ? std::get<std::string>(*name) : "(unreadable)";
}

TEST(SimInputReactions, AClickFocusesAnEditAndActivatesItsWindow) {
  FakeTime time;
  for (bool activates : {true, false}) {
    SCOPED_TRACE(activates ? "clicks activate" : "clicks do not activate");
    std::string scenario = kReacting;
    if (!activates) scenario.insert(1, R"("clicksActivate": false,)");
    auto desktop = desktop_of(scenario);
    auto automation = desktop->open_automation({});
    ASSERT_TRUE(automation.ok()) << automation.error().message;
    Watched watched;
    ASSERT_TRUE((*automation)
                    ->add_focus_changed_handler([&](Element e) {
                      auto name = name_of(**automation, e);
                      std::lock_guard lock(watched.mutex);
                      watched.focused.push_back(name);
                    })
                    .ok());
    desktop->click({20, 15});
    desktop->settle();
    EXPECT_EQ(watched.focused, std::vector<std::string>{"Name"});
    EXPECT_EQ(desktop->cursor_position(), (Point{20, 15}));
    EXPECT_EQ(desktop->foreground_window(), activates ? WindowId{1} : WindowId{5});
    EXPECT_EQ(desktop->top_level_windows().front().id, activates ? WindowId{1} : WindowId{6});
  }
}

TEST(SimInputReactions, PopupsAndWindowsThatRefuseAreNotActivated) {
  auto desktop = desktop_of(kReacting);
  desktop->click({650, 50});  // the popup menu
  desktop->click({750, 50});  // marked noActivate
  desktop->click({20, 150}, Button::right);  // only left presses activate
  EXPECT_EQ(desktop->foreground_window(), WindowId{5});
  EXPECT_EQ(desktop->top_level_windows().front().id, WindowId{6});
}

TEST(SimInputReactions, TypingChangesTheFocusedValueAndOnlyOtherAppsReachTheWatch) {
  FakeTime time;
  auto desktop = desktop_of(kReacting);
  auto automation = desktop->open_automation({});
  ASSERT_TRUE(automation.ok()) << automation.error().message;
  Watched watched;
  auto subscription = desktop->watch_value_changes([&](const ValueChange& change) {
    std::lock_guard lock(watched.mutex);
    watched.values.push_back(change);
  });
  ASSERT_TRUE(subscription.ok());
  for (auto [point, ref] : {std::pair{Point{20, 15}, "edit"}, std::pair{Point{420, 15}, "own-edit"}}) {
    auto edit = (*automation)->element_from_point(point);
    ASSERT_TRUE(edit.ok() && *edit) << ref;
    ASSERT_TRUE((*automation)
                    ->add_text_changed_handler(**edit,
                                               [&](Element) {
                                                 std::lock_guard lock(watched.mutex);
                                                 ++watched.text_changes;
                                               })
                    .ok());
  }
  desktop->click({20, 15});
  desktop->type_text("hi");
  desktop->settle();
  {
    std::lock_guard lock(watched.mutex);
    EXPECT_EQ(watched.text_changes, 2);  // one per character
    EXPECT_EQ(watched.values, (std::vector<ValueChange>{{1, true, 0}, {1, true, 0}}));
  }
  desktop->click({420, 15});
  desktop->type_text("x");
  desktop->settle();
  std::lock_guard lock(watched.mutex);
  EXPECT_EQ(watched.text_changes, 3);
  EXPECT_EQ(watched.values.size(), 2u);  // the program's own edit stays silent
}

}  // namespace sim_input_test
