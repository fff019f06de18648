#include "recorder/steps/capture/hooks/click_hook.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "hooks_fixture.hpp"
#include "platform/threads.hpp"
#include "recorder/capture/targets/chosen.hpp"
#include "recorder/settings/store.hpp"
#include "testkit/case_name.hpp"

namespace desk = platform::desktop;
namespace targets = recorder::capture::targets;
using desk::KeyEvent;
using desk::MouseEvent;
using desk::MouseKind;

namespace click_hook_test {

using namespace hooks_test;
using namespace recorder::capture::hooks;
using namespace std::chrono_literals;

std::string event_text(const HookEvent& e) {
  switch (e.kind) {
    case HookEventKind::ButtonDown:
      return std::string(e.right ? "right" : "left") + " down " + std::to_string(e.point.x) + "," +
             std::to_string(e.point.y) + (e.held.control ? " ctrl" : "");
    case HookEventKind::LeftUp: return "left up";
    case HookEventKind::Chord: return "chord " + std::to_string(e.key);
    case HookEventKind::Key: return "key " + std::to_string(e.key) + (e.held.option ? " alt" : "") + (e.held.shift ? " shift" : "");
    case HookEventKind::RawClick: return "raw";
    case HookEventKind::Escape: return "escape";
  }
  return "?";
}

// What the hook handlers are fed; the key table is the desktop's, set as a
// user's fingers would leave it.
struct Feed {
  std::function<void(desk::InputSink&, desk::SimDesktop&)> run;
};
struct HookCase {
  std::string what;
  Feed feed;
  std::vector<std::string> events;
};

void key(desk::InputSink& sink, desk::SimDesktop& d, std::uint8_t vk, bool down) {
  d.set_key_held(vk, down);
  sink.on_key(KeyEvent{vk, down});
}

class HookEvents : public HooksTest, public ::testing::WithParamInterface<HookCase> {};

TEST_P(HookEvents, InputBecomesTheseEvents) {
  auto [tx, rx] = platform::threads::bounded_channel<HookEvent>(kHookEventCapacity);
  auto handlers = hook_handlers_on_this_thread(*desktop, std::move(tx));
  GetParam().feed.run(*handlers, *desktop);
  std::vector<std::string> seen;
  while (auto e = rx.try_recv()) seen.push_back(event_text(*e));
  EXPECT_EQ(seen, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HookEvents,
    ::testing::Values(
        HookCase{"a right press is a right ButtonDown",
                 {[](auto& s, auto&) { s.on_mouse(MouseEvent{MouseKind::right_down, {5, 6}, 10}); }},
                 {"right down 5,6"}},
        HookCase{"right releases middle buttons and the wheel give nothing",
                 {[](auto& s, auto&) {
                   s.on_mouse(MouseEvent{MouseKind::right_up, {5, 6}, 10});
                   s.on_mouse(MouseEvent{MouseKind::other, {5, 6}, 11});
                 }},
                 {}},
        HookCase{"a left press with ctrl held then its release",
                 {[](auto& s, auto& d) {
                   d.set_key_held(162, true);
                   s.on_mouse(MouseEvent{MouseKind::left_down, {1, 2}, 10});
                   s.on_mouse(MouseEvent{MouseKind::left_up, {1, 2}, 20});
                 }},
                 {"left down 1,2 ctrl", "left up"}},
        HookCase{"holding ctrl c gives one chord",
                 {[](auto& s, auto& d) {
                   key(s, d, 162, true);
                   for (int i = 0; i < 3; ++i) key(s, d, 67, true);
                   key(s, d, 67, false);
                   key(s, d, 162, false);
                 }},
                 {"chord 67"}},
        HookCase{"a held letter gives a key per repeat",
                 {[](auto& s, auto& d) {
                   for (int i = 0; i < 3; ++i) key(s, d, 65, true);
                 }},
                 {"key 65", "key 65", "key 65"}},
        HookCase{"alt f4 and shift a are keys",
                 {[](auto& s, auto& d) {
                   key(s, d, 164, true);
                   key(s, d, 115, true);
                   key(s, d, 115, false);
                   key(s, d, 164, false);
                   key(s, d, 160, true);
                   key(s, d, 65, true);
                 }},
                 {"key 115 alt", "key 65 shift"}},
        HookCase{"a windows key makes a chord and modifiers alone give nothing",
                 {[](auto& s, auto& d) {
                   for (std::uint8_t m : {16, 17, 18, 91, 92, 160, 161, 162, 163, 164, 165}) key(s, d, m, true);
                   for (std::uint8_t m : {16, 17, 18, 92, 160, 161, 162, 163, 164, 165}) key(s, d, m, false);
                   key(s, d, 69, true);
                 }},
                 {"chord 69"}}),
    testkit::named_by_what);

TEST_F(HookEvents, AFullQueueCountsAPressAndLosesAReleaseSilently) {
  auto [tx, rx] = platform::threads::bounded_channel<HookEvent>(kHookEventCapacity);
  auto handlers = hook_handlers_on_this_thread(*desktop, std::move(tx));
  hook_drop_counter().store(0);
  for (std::size_t i = 0; i < kHookEventCapacity; ++i) handlers->on_mouse(MouseEvent{MouseKind::left_down, {1, 1}, 0});
  EXPECT_EQ(hook_drop_counter().load(), 0u);
  handlers->on_mouse(MouseEvent{MouseKind::left_down, {1, 1}, 0});
  EXPECT_EQ(hook_drop_counter().load(), 1u);
  handlers->on_mouse(MouseEvent{MouseKind::left_up, {1, 1}, 0});
  EXPECT_EQ(hook_drop_counter().load(), 1u);
}

// ------------------------------------------------------------ interpretation

HookEvent down(int x, int y, std::uint32_t t, bool right = false) {
  HookEvent e;
  e.kind = HookEventKind::ButtonDown;
  e.point = {x, y};
  e.time = t;
  e.right = right;
  return e;
}
HookEvent chord(std::uint16_t key, recorder::records::Held held) {
  HookEvent e;
  e.kind = HookEventKind::Chord;
  e.key = key;
  e.held = held;
  return e;
}
HookEvent raw(int x, int y) {
  HookEvent e;
  e.kind = HookEventKind::RawClick;
  e.point = {x, y};
  return e;
}

std::string note_text(const std::optional<ClickNote>& n) {
  if (!n) return "nothing";
  if (auto* c = std::get_if<note::Click>(&*n)) {
    return std::string(c->right ? "right " : "") + std::to_string(c->count) + " at " + point_text(c->point) + " app " +
           app_text(c->app);
  }
  if (auto* c = std::get_if<note::Chord>(&*n)) return "chord " + c->key + " app " + app_text(c->app);
  if (std::holds_alternative<note::Refused>(*n)) return "refused";
  return "other";
}

struct InterpretCase {
  std::string what;
  std::vector<HookEvent> events;
  std::vector<std::string> notes;
  std::optional<desk::Point> cursor{};
};

class Interpretation : public HooksTest, public ::testing::WithParamInterface<InterpretCase> {};

TEST_P(Interpretation, EventsBecomeTheseNotes) {
  if (GetParam().cursor) desktop->set_cursor(*GetParam().cursor);
  ClickInterpreter interpreter(*desktop, [](const recorder::records::Held& h, std::string_view key) {
    return h.control && h.shift && key == "R";
  });
  std::vector<std::string> seen;
  for (const auto& e : GetParam().events) seen.push_back(note_text(interpreter.interpret(e)));
  EXPECT_EQ(seen, GetParam().notes);
}

const recorder::records::Held kCtrl{true, false, false, false};
const recorder::records::Held kCtrlShift{true, false, true, false};

INSTANTIATE_TEST_SUITE_P(
    Table, Interpretation,
    ::testing::Values(
        InterpretCase{"presses 300 ms apart count up and a right press resets",
                      {down(200, 200, 1000), down(200, 200, 1300), down(200, 200, 1600), down(200, 200, 1700, true),
                       down(200, 200, 1800)},
                      {"1 at 200,200 app 300", "2 at 200,200 app 300", "3 at 200,200 app 300",
                       "right 1 at 200,200 app 300", "1 at 200,200 app 300"}},
        InterpretCase{"600 ms apart is two single clicks and exactly 500 ms a double",
                      {down(50, 50, 0), down(50, 50, 600), down(50, 50, 1100)},
                      {"1 at 50,50 app ?", "1 at 50,50 app ?", "2 at 50,50 app ?"}},
        InterpretCase{"the time wraps around",
                      {down(50, 50, 0xFFFFFF00u), down(50, 50, 0x00000010u)},
                      {"1 at 50,50 app ?", "2 at 50,50 app ?"}},
        InterpretCase{"2 px apart is the same place and 3 px is not",
                      {down(50, 50, 0), down(52, 50, 100), down(55, 50, 200)},
                      {"1 at 50,50 app ?", "2 at 52,50 app ?", "1 at 55,50 app ?"}},
        InterpretCase{"a press on a scaled display is in points",
                      {down(2220, 300, 0)},
                      {"1 at 2120,200 app ?"}},
        InterpretCase{"a press on no display leaves the previous click",
                      {down(50, 50, 0), down(-5, -5, 100), down(50, 50, 200)},
                      {"1 at 50,50 app ?", "nothing", "2 at 50,50 app ?"}},
        InterpretCase{"ctrl s is a chord of the foreground app",
                      {chord(83, kCtrl)},
                      {"chord S app 300"},
                      desk::Point{10, 10}},
        InterpretCase{"ctrl numpad 5 and the record shortcut give nothing",
                      {chord(101, kCtrl), chord(82, kCtrlShift)},
                      {"nothing", "nothing"},
                      desk::Point{10, 10}},
        InterpretCase{"a chord with the cursor on no display gives nothing",
                      {chord(83, kCtrl)},
                      {"nothing"},
                      desk::Point{-50, -50}},
        InterpretCase{"a raw press over an elevated window is refused and elsewhere nothing",
                      {raw(700, 200), raw(200, 200)},
                      {"refused", "nothing"}}),
    testkit::named_by_what);

TEST(KeyNames, TheTable) {
  const std::vector<std::pair<std::uint16_t, std::optional<std::string>>> cases = {
      {65, "A"},     {90, "Z"},      {48, "0"},  {57, "9"},  {112, "F1"}, {135, "F24"}, {8, "Backspace"},
      {27, "Esc"},   {33, "Page Up"}, {46, "Delete"}, {192, "`"}, {220, "\\"}, {222, "'"}, {186, ";"},
      {96, {}},      {101, {}},      {173, {}},  {7, {}},    {223, {}},   {136, {}},    {256, {}}};
  for (const auto& [code, name] : cases) EXPECT_EQ(key_name_of_virtual_key(code), name) << code;
}

// -------------------------------------------------------------- hook pairs

class HookPairs : public HooksTest {
 protected:
  void SetUp() override {
    HooksTest::SetUp();
    (void)recorder::settings::set_shortcut_steps_preference("io.quellmark.hooks-test", true);
  }
  void TearDown() override {
    HooksTest::TearDown();
    recorder::settings::reset_preference_store_for_tests();
  }
  bool seen_at_least(Seen& seen, std::size_t n) {
    return testkit::wait_until([&] { return seen.size() >= n; });
  }
};

TEST_F(HookPairs, ARecordingSeesClicksReleasesAndChordsAndItsWindowsStayOutOfGrabs) {
  ASSERT_TRUE(start_click_hook(app()));
  EXPECT_TRUE(click_hook_running());
  EXPECT_EQ(recorder::system::capture_exclusions_alive(), 1);
  desktop->press({200, 200});
  desktop->release({200, 200});
  desktop->press({2220, 300}, desk::Button::right);
  ASSERT_TRUE(desktop->chord("Ctrl+S"));
  ASSERT_TRUE(seen_at_least(intake->seen, 4));
  const std::vector<std::string> expected = {"left 1 at 200,200 app 300", "release at 200,200",
                                             "right 1 at 2120,200 app ?", "chord S app 300"};
  EXPECT_EQ(intake->seen.lines(), expected);
  ASSERT_EQ(desktop->hooks().size(), 1u);
  EXPECT_TRUE(desktop->hooks()[0].options.keyboard);

  stop_click_hook();
  EXPECT_FALSE(click_hook_running());
  EXPECT_TRUE(desktop->hooks()[0].closed);
  EXPECT_EQ(recorder::system::capture_exclusions_alive(), 0);
}

// While a recording's hook runs, the screen is kept as each press found it
// (for an app target, the app's windows alone), and the press reaches the
// intake from the hook's own thread, before the click it becomes, with the
// time that picks the click's picture.
struct KeptCase {
  const char* what;
  targets::LiveTarget target;
  bool windows;  // the app's windows are kept, not the screen
};

class HookKeeping : public HookPairs, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(HookKeeping, APressIsToldAtOnceWithItsTimeAndWhatItMetIsKeptUntilTheRecordingStops) {
  const bool windows = GetParam().windows;
  const auto display = desktop->displays().at(0).id;
  desktop->press({200, 200});
  EXPECT_EQ(desktop->pictures_kept() + desktop->window_pictures_kept(), 0) << "nothing is kept before the recording";
  targets::targets().set_live_target(GetParam().target);
  ASSERT_TRUE(start_click_hook(app()));
  desktop->press({200, 200});
  desktop->release({200, 200});
  ASSERT_TRUE(seen_at_least(intake->seen, 2));
  std::uint32_t pressed_at = 0;
  {
    std::lock_guard lock(intake->mutex);
    ASSERT_EQ(intake->presses.size(), 1u);
    EXPECT_EQ(intake->presses[0].first, "200,200");
    pressed_at = intake->presses[0].second;
    EXPECT_EQ(intake->click_times, (std::vector<std::optional<std::uint32_t>>{pressed_at}));
  }
  EXPECT_EQ(desktop->kept_display_picture(display, pressed_at).has_value(), !windows);
  const auto kept = desktop->kept_window_pictures(pressed_at);
  EXPECT_EQ(kept.empty(), !windows);
  EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](const auto& k) { return k.window.process_id == 300; }));

  stop_click_hook();
  targets::targets().set_live_target({targets::LiveTarget::WholeScreen{}});
  EXPECT_FALSE(desktop->kept_display_picture(display, pressed_at)) << "a stopped recording keeps no picture";
  EXPECT_TRUE(desktop->kept_window_pictures(pressed_at).empty());
  const int count = desktop->pictures_kept() + desktop->window_pictures_kept();
  desktop->press({200, 200});
  EXPECT_EQ(desktop->pictures_kept() + desktop->window_pictures_kept(), count);
}

INSTANTIATE_TEST_SUITE_P(Targets, HookKeeping,
                         ::testing::Values(KeptCase{"the whole screen", {targets::LiveTarget::WholeScreen{}}, false},
                                           KeptCase{"an app", {targets::LiveTarget::App{300}}, true}),
                         testkit::named_by_what);

// The shell cannot take Escape on this desktop: while a claim is held, the
// recording's hook hears the key and its holder gets the press.
TEST_F(HookPairs, EscapeAloneReachesTheClaimHolderThroughTheHookOnlyWhileTheShellLacksIt) {
  auto& doubles = loop.shell().plugins().shortcuts;
  {
    std::lock_guard lock(doubles.mutex);
    doubles.taken.insert(kSingleKeyShortcut);
  }
  ASSERT_TRUE(start_click_hook(app()));
  std::size_t clicks = 0;
  // Everything pressed before has been interpreted and what it posted has run.
  auto settle = [&] {
    desktop->click({200, 200});
    clicks += 2;
    ASSERT_TRUE(seen_at_least(intake->seen, clicks));
    loop.on_loop([] {});
  };
  auto escape = [&](std::uint8_t modifier = 0) {
    if (modifier) desktop->key_down(modifier);
    desktop->key_down(27);
    desktop->key_down(27);
    desktop->key_up(27);
    if (modifier) desktop->key_up(modifier);
    settle();
  };
  escape();
  EXPECT_TRUE(windows.seen.lines().empty()) << "nobody holds the claim";

  claim_single_key_shortcut(app(), EscapeOwner::paneCard, true);
  EXPECT_TRUE(single_key_shortcut_wants_hook());
  escape(160);
  EXPECT_TRUE(windows.seen.lines().empty()) << "Shift+Escape is not the shortcut";
  escape();
  EXPECT_EQ(windows.seen.lines(), std::vector<std::string>{"dismiss_pane_card"}) << "once, however long it is held";

  claim_single_key_shortcut(app(), EscapeOwner::guidedRun, true);
  escape();
  EXPECT_EQ(runs.seen.lines(), std::vector<std::string>{"close_run_screenshot"});
  claim_single_key_shortcut(app(), EscapeOwner::guidedRun, false);
  escape();
  EXPECT_EQ(runs.seen.lines().size(), 1u);

  // Where the shell holds the key, the press is the shell's to pass on.
  {
    std::lock_guard lock(doubles.mutex);
    doubles.taken.clear();
  }
  claim_single_key_shortcut(app(), EscapeOwner::paneCard, true);
  EXPECT_FALSE(single_key_shortcut_wants_hook());
  escape();
  EXPECT_EQ(windows.seen.lines().size(), 1u);
  claim_single_key_shortcut(app(), EscapeOwner::paneCard, false);
}

TEST_F(HookPairs, WithShortcutStepsOffThereIsNoKeyboardHook) {
  (void)recorder::settings::set_shortcut_steps_preference("io.quellmark.hooks-test", false);
  ASSERT_TRUE(start_click_hook(app()));
  ASSERT_TRUE(desktop->chord("Ctrl+S"));
  desktop->press({200, 200});
  ASSERT_TRUE(seen_at_least(intake->seen, 1));
  EXPECT_EQ(intake->seen.lines(), std::vector<std::string>{"left 1 at 200,200 app 300"});
  EXPECT_FALSE(desktop->hooks()[0].options.keyboard);
}

TEST_F(HookPairs, ARunningPairIsKeptAndOneTheWatchdogEndedIsReplaced) {
  ASSERT_TRUE(start_click_hook(app()));
  ASSERT_TRUE(start_click_hook(app()));
  EXPECT_EQ(desktop->hooks().size(), 1u);

  // Raw input alone for more than a second: the hook is blind.
  desktop->lose_hook(true);
  desktop->move({300, 300});
  desktop->move({301, 300});
  clock->advance(1000ms);
  EXPECT_EQ(session.seen.lines(), std::vector<std::string>{});
  EXPECT_TRUE(click_hook_running());
  clock->advance(250ms);
  ASSERT_TRUE(testkit::wait_until([&] { return !click_hook_running(); }));
  ASSERT_TRUE(seen_at_least(session.seen, 1));
  EXPECT_EQ(session.seen.lines(), std::vector<std::string>{"end captureLost"});

  desktop->lose_hook(false);
  ASSERT_TRUE(start_click_hook(app()));
  EXPECT_EQ(desktop->hooks().size(), 2u);
  EXPECT_TRUE(click_hook_running());
}

TEST_F(HookPairs, OverAnElevatedWindowTheWatchdogWaitsAndAPressIsOneAdministratorDrop) {
  ASSERT_TRUE(start_click_hook(app()));
  desktop->move({700, 200});
  desktop->press({700, 200});
  desktop->release({700, 200});
  desktop->move({701, 200});
  clock->advance(1500ms);
  ASSERT_TRUE(seen_at_least(session.seen, 1));
  EXPECT_TRUE(click_hook_running());
  EXPECT_EQ(session.seen.lines(), std::vector<std::string>{"dropped asAdministrator 1"});
  EXPECT_EQ(intake->seen.lines(), std::vector<std::string>{});
}

TEST_F(HookPairs, RefusalsComeBackWithTheirWordsAndLeaveNothingRunning) {
  struct Refusal {
    desk::SimDesktop::HookRefusal refusal;
    HookFailure failure;
    std::string word;
  };
  const std::vector<Refusal> refusals = {
      {desk::SimDesktop::HookRefusal::mouse, HookFailure::mouseRefused,
       "Windows would not let Quellmark watch clicks. Try again."},
      {desk::SimDesktop::HookRefusal::watch, HookFailure::notSetUp, "Click capture could not be set up. Try again."},
      {desk::SimDesktop::HookRefusal::unsupported, HookFailure::unsupported,
       "Click capture is not available on this system."}};
  for (const auto& r : refusals) {
    desktop->refuse_hook(r.refusal);
    auto started = start_click_hook(app());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), r.failure);
    EXPECT_EQ(hook_failure_word(started.error()), r.word);
    EXPECT_FALSE(click_hook_running());
  }
  desktop->refuse_hook(desk::SimDesktop::HookRefusal::none);
  for (int fail : {1, 2}) {
    platform::threads::fail_next_thread_starts_for_tests(fail);
    auto started = start_click_hook(app());
    platform::threads::fail_next_thread_starts_for_tests(0);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), HookFailure::notStarted);
    EXPECT_EQ(hook_failure_word(started.error()), "Click capture could not start. Try again.");
    EXPECT_FALSE(click_hook_running());
  }
  EXPECT_EQ(recorder::system::capture_exclusions_alive(), 0);
  for (const auto& hook : desktop->hooks()) EXPECT_TRUE(hook.closed);
}

TEST_F(HookPairs, ARunSeesOnlyClickPointsAndItsOverflowDoesNotEndTheNextRecording) {
  auto [tx, rx] = platform::threads::bounded_channel<recorder::records::Point>(kRunClickCapacity);
  auto run = spawn_click_hook_for_run(app(), std::move(tx));
  ASSERT_TRUE(run);
  // Its keyboard part is there for Escape only.
  EXPECT_TRUE(desktop->hooks()[0].options.keyboard);
  desktop->press({2220, 300});
  desktop->release({2220, 300});
  desktop->press({700, 200});
  auto point = rx.recv_for(5s);
  ASSERT_TRUE(point);
  EXPECT_EQ(*point, (recorder::records::Point{2120, 200}));
  // The run's pump is not reading: its hook overflows.
  hook_drop_counter().store(7);
  run->stop();
  EXPECT_FALSE(rx.recv_for(100ms));

  ASSERT_TRUE(start_click_hook(app()));
  desktop->press({200, 200});
  ASSERT_TRUE(seen_at_least(intake->seen, 1));
  stop_click_hook();
  EXPECT_EQ(session.seen.lines(), std::vector<std::string>{});
}

// A run's keyboard part is there for the run's Escape: a plain press goes
// to the claim's holder, every other key goes by and no click is made of it.
TEST_F(HookPairs, ARunsHookHandsAPlainEscapeToTheRunAndLetsOtherKeysGo) {
  auto& doubles = loop.shell().plugins().shortcuts;
  {
    std::lock_guard lock(doubles.mutex);
    doubles.taken.insert(kSingleKeyShortcut);
  }
  auto [tx, rx] = platform::threads::bounded_channel<recorder::records::Point>(kRunClickCapacity);
  auto run = spawn_click_hook_for_run(app(), std::move(tx));
  ASSERT_TRUE(run);
  claim_single_key_shortcut(app(), EscapeOwner::guidedRun, true);
  ASSERT_TRUE(single_key_shortcut_wants_hook());
  ASSERT_TRUE(desktop->chord("Ctrl+S"));
  desktop->key_down(65);
  desktop->key_up(65);
  desktop->key_down(27);
  desktop->key_up(27);
  // A click after the keys (it is told once the next press comes): once it
  // is through, the keys were read.
  desktop->press({2220, 300});
  desktop->release({2220, 300});
  desktop->press({700, 200});
  ASSERT_TRUE(rx.recv_for(5s));
  ASSERT_TRUE(testkit::wait_until([&] {
    loop.on_loop([] {});
    return !runs.seen.lines().empty();
  }));
  EXPECT_EQ(runs.seen.lines(), std::vector<std::string>{"close_run_screenshot"});
  EXPECT_FALSE(rx.try_recv());
  claim_single_key_shortcut(app(), EscapeOwner::guidedRun, false);
}

// --------------------------------------------------------------- exclusion

TEST_F(HooksTest, OwnWindowsComeBackToGrabsAfterTheStopOrTheirNextFocusButNeverTheRunCard) {
  loop.on_loop([&] {
    for (const char* label : {"home", "settings", "run-card"}) {
      platform::shell::WindowSpec window_spec;
      window_spec.label = label;
      window_spec.url = std::string(label) + ".html";
      window_spec.visible = std::string(label) == "home";
      ASSERT_TRUE(loop.shell().create_window(window_spec));
    }
  });
  auto advance_when_asleep = [&](int sleepers) {
    ASSERT_TRUE(testkit::wait_until([&] { return platform::fake_sleepers_for_tests() >= sleepers; }));
    clock->advance(250ms);
  };
  // The shell's windows are not the desktop's, so the last affinity call
  // asked for each tells.
  auto excluded = [&](desk::WindowId window) {
    bool last = false;
    for (const auto& call : desktop->affinity_calls()) {
      if (call.window == window) last = call.exclude;
    }
    return last;
  };
  auto native = [&](const char* label) { return *loop.shell().native_window(label); };
  ASSERT_TRUE(start_click_hook(app()));
  for (const char* label : {"home", "settings", "run-card"}) EXPECT_TRUE(excluded(native(label))) << label;
  stop_click_hook();
  advance_when_asleep(1);
  ASSERT_TRUE(testkit::wait_until([&] { return !excluded(native("home")); }));
  EXPECT_TRUE(excluded(native("settings")));
  EXPECT_TRUE(excluded(native("run-card")));

  auto focus = [&](const char* label, platform::shell::WindowEventKind kind) {
    platform::shell::WindowEvent event;
    event.label = label;
    event.kind = kind;
    allow_capture_on_focus(app(), event);
  };
  loop.on_loop([&] {
    (void)loop.shell().show("settings");
    (void)loop.shell().show("run-card");
  });
  focus("settings", platform::shell::WindowEventKind::Blurred);
  focus("run-card", platform::shell::WindowEventKind::Focused);
  clock->advance(250ms);
  focus("settings", platform::shell::WindowEventKind::Focused);
  EXPECT_TRUE(excluded(native("settings")));
  advance_when_asleep(1);
  ASSERT_TRUE(testkit::wait_until([&] { return !excluded(native("settings")); }));
  EXPECT_TRUE(excluded(native("run-card")));
}

}  // namespace click_hook_test
