#include "recorder/steps/capture/hooks/typing.hpp"

#include <gtest/gtest.h>

#include "capture/test_hooks.hpp"
#include "hooks_fixture.hpp"
#include "recorder/capture/hooks/shortcut_text.hpp"
#include "recorder/program/app_hooks.hpp"
#include "recorder/program/program.hpp"
#include "testkit/case_name.hpp"

namespace desk = platform::desktop;
namespace steps = recorder::steps;

namespace typing_test {

using namespace hooks_test;
using namespace recorder::capture::hooks;
using namespace std::chrono_literals;

void leave_pending_typing(std::uint64_t started_at) {
  std::lock_guard lock(steps::typing_lock());
  steps::typing_state().pending = steps::TypedField{{}, started_at};
}

bool typing_state_is_empty() {
  std::lock_guard lock(steps::typing_lock());
  const auto& s = steps::typing_state();
  return !s.pending && !s.clicked && !s.key_pressed && !s.focus && !s.noted;
}

class Typing : public HooksTest {};

TEST_F(Typing, StartingTwiceKeepsOneThreadAndAPauseWaitsAndHandsTheLastTypingOver) {
  start_typing_thread(app());
  start_typing_thread(app());
  ASSERT_TRUE(testkit::wait_until([&] { return intake->seen.size() >= 1; }));
  leave_pending_typing(5);
  release_typing_thread(false);
  EXPECT_FALSE(typing_thread_running());
  EXPECT_EQ(intake->seen.lines(),
            (std::vector<std::string>{"watcher started", "last typing handed over", "watcher ended"}));
}

TEST_F(Typing, ADiscardWaitsDropsTheTypingAndEmptiesTheState) {
  start_typing_thread(app());
  ASSERT_TRUE(testkit::wait_until([&] { return intake->seen.size() >= 1; }));
  leave_pending_typing(5);
  release_typing_thread(true);
  EXPECT_EQ(intake->seen.lines(), (std::vector<std::string>{"watcher started", "watcher ended"}));
  EXPECT_TRUE(typing_state_is_empty());
}

TEST_F(Typing, AThreadStuckAtExitHoldsTheExitAtMost250ms) {
  intake->stuck = true;
  start_typing_thread(app());
  ASSERT_TRUE(testkit::wait_until([&] { return intake->seen.size() >= 1; }));
  {
    std::lock_guard lock(steps::typing_lock());
    steps::typing_state().key_pressed = true;
  }
  // Sleepers left by other tests' threads are not the exit's.
  const int others = platform::fake_sleepers_for_tests();
  std::atomic<bool> exited{false};
  std::thread exit([&] {
    stop_typing_thread();
    exited = true;
  });
  // Every 5 ms of the fake clock the exit looks again, up to 250 ms.
  int advances = 0;
  while (!exited && advances < 100) {
    if (platform::fake_sleepers_for_tests() > others) {
      clock->advance(5ms);
      ++advances;
      // Time for the exit to wake and look again.
      std::this_thread::sleep_for(1ms);
    } else {
      std::this_thread::yield();
    }
  }
  exit.join();
  // 250 ms of the fake clock, give or take an advance the exit slept through.
  EXPECT_GE(advances, 50);
  EXPECT_LE(advances, 60);
  EXPECT_TRUE(typing_state_is_empty());
  EXPECT_FALSE(typing_thread_running());
  intake->stuck = false;
  ASSERT_TRUE(testkit::wait_until([&] { return intake->seen.size() >= 2; }));
}

TEST_F(Typing, AClickCarriesThePendingTypingAndTheNextNoneAndARefusedJobLosesIt) {
  leave_pending_typing(7);
  EXPECT_TRUE(queue_click_capture(steps::ClickJob{}));
  EXPECT_TRUE(queue_chord_capture(steps::ClickJob{}));
  EXPECT_EQ(noted_foreground_window(), 11u);
  {
    std::lock_guard lock(intake->mutex);
    ASSERT_EQ(intake->jobs.size(), 2u);
    ASSERT_TRUE(intake->jobs[0].typing);
    EXPECT_EQ(intake->jobs[0].typing->field.started_at, 7u);
    EXPECT_FALSE(intake->jobs[1].typing);
    intake->accept = false;
  }
  leave_pending_typing(8);
  EXPECT_FALSE(queue_click_capture(steps::ClickJob{}));
  std::lock_guard lock(steps::typing_lock());
  EXPECT_FALSE(steps::typing_state().pending);
  EXPECT_TRUE(steps::typing_state().click_unanswered);
}

TEST_F(Typing, NotingTheForegroundHandsPendingTypingOnAsItsOwnJob) {
  note_foreground_window(app());
  leave_pending_typing(9);
  note_foreground_window(app());
  EXPECT_EQ(intake->seen.lines(), std::vector<std::string>{"typing 9"});
}

// ---------------------------------------------------------------- foreground

struct ForegroundCase {
  std::string what;
  desk::WindowId start;
  desk::WindowId front;
  bool front_visible;
  bool start_visible;
  bool activated;
};

class Foreground : public HooksTest, public ::testing::WithParamInterface<ForegroundCase> {};

TEST_P(Foreground, GivenBackOnlyFromAnInvisibleOwnWindowToAShownStartWindow) {
  const auto& c = GetParam();
  auto window = [](desk::WindowId id, std::uint32_t process, bool visible) {
    desk::TopWindow w;
    w.id = id;
    w.process_id = process;
    w.visible = visible;
    w.bounds = {0, 0, 10, 10};
    return w;
  };
  desktop->set_windows({window(21, 900, c.front == 21 ? c.front_visible : true), window(22, 300, c.start_visible),
                        window(23, 300, true)});
  desktop->set_foreground(c.front);
  // The start-up code notes the start window before any window of ours.
  recorder::startup::set_foreground_at_start_for_tests(c.start);
  return_foreground_to_start_window();
  const auto calls = desktop->activations();
  EXPECT_EQ(!calls.empty() && calls.back().window == c.start, c.activated);
  recorder::startup::set_foreground_at_start_for_tests(0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Foreground,
    ::testing::Values(ForegroundCase{"an invisible own window gives it back", 22, 21, false, true, true},
                      ForegroundCase{"a visible own window keeps it", 22, 21, true, true, false},
                      ForegroundCase{"another program's window keeps it", 22, 23, true, true, false},
                      ForegroundCase{"a hidden start window does not get it", 22, 21, false, false, false},
                      ForegroundCase{"a start window that is gone does not get it", 99, 21, false, true, false},
                      ForegroundCase{"no start window noted does nothing", 0, 21, false, true, false}),
    testkit::named_by_what);

// -------------------------------------------------------------- Escape claim

class EscapeClaim : public HooksTest {
 protected:
  bool registered() { return loop.shell().global_shortcuts().is_registered(kSingleKeyShortcut); }
};

TEST_F(EscapeClaim, TheLatestClaimWinsAndOnlyTheHolderReleases) {
  claim_single_key_shortcut(app(), EscapeOwner::paneCard, true);
  EXPECT_TRUE(registered());
  single_key_shortcut_pressed(app(), platform::shell::GlobalShortcuts::State::Pressed);
  claim_single_key_shortcut(app(), EscapeOwner::guidedRun, true);
  single_key_shortcut_pressed(app(), platform::shell::GlobalShortcuts::State::Pressed);
  single_key_shortcut_pressed(app(), platform::shell::GlobalShortcuts::State::Released);
  EXPECT_EQ(windows.seen.lines(), std::vector<std::string>{"dismiss_pane_card"});
  EXPECT_EQ(runs.seen.lines(), std::vector<std::string>{"close_run_screenshot"});

  claim_single_key_shortcut(app(), EscapeOwner::paneCard, false);
  EXPECT_TRUE(registered());
  EXPECT_EQ(single_key_shortcut_owner(), EscapeOwner::guidedRun);
  claim_single_key_shortcut(app(), EscapeOwner::guidedRun, false);
  EXPECT_FALSE(registered());
  EXPECT_EQ(single_key_shortcut_owner(), EscapeOwner::nobody);
}

TEST_F(EscapeClaim, WithEscapeTakenTheClaimFailsQuietlyUntilTheHolderReleases) {
  {
    auto& doubles = loop.shell().plugins().shortcuts;
    std::lock_guard lock(doubles.mutex);
    doubles.taken.insert(kSingleKeyShortcut);
  }
  claim_single_key_shortcut(app(), EscapeOwner::paneCard, true);
  EXPECT_FALSE(registered());
  {
    auto& doubles = loop.shell().plugins().shortcuts;
    std::lock_guard lock(doubles.mutex);
    doubles.taken.clear();
  }
  // The failure stands: no new attempt until the holder lets go.
  claim_single_key_shortcut(app(), EscapeOwner::paneCard, true);
  EXPECT_FALSE(registered());
  claim_single_key_shortcut(app(), EscapeOwner::paneCard, false);
  claim_single_key_shortcut(app(), EscapeOwner::paneCard, true);
  EXPECT_TRUE(registered());
}

// ----------------------------------------------------------- start-up view

struct StartEvents final : recorder::startup::AppEvents {
  std::optional<std::uint8_t> answer;
  std::optional<std::uint8_t> start_presentation() const override { return answer; }
};

TEST_F(HooksTest, TheStartViewByModeAlwaysLetsHomeGetReady) {
  present_at_start(app(), recorder::windows::StartMode::setup);
  EXPECT_EQ(session.seen.lines(), std::vector<std::string>{"open_setup_window"});
  EXPECT_EQ(windows.seen.lines(), (std::vector<std::string>{"raise_window setup", "show_home_when_ready 1"}));
  windows.seen.clear();
  present_at_start(app(), recorder::windows::StartMode::at_login);
  EXPECT_EQ(windows.seen.lines(), std::vector<std::string>{"show_home_when_ready 1"});
  // A normal start holds Home back only while the app's start hook says
  // launch requests wait.
  auto& hooks = windows_test::TestHooks::get();
  auto events = std::make_shared<StartEvents>();
  for (auto [answer, hold] : std::vector<std::pair<std::optional<std::uint8_t>, std::string>>{
           {std::nullopt, "0"}, {2, "1"}, {0, "0"}, {255, "0"}, {7, "1"}}) {
    hooks.reset(nullptr);
    events->answer = answer;
    {
      std::lock_guard lock(hooks.mutex);
      hooks.events = events;
    }
    windows.seen.clear();
    present_at_start(app(), recorder::windows::StartMode::normal);
    EXPECT_EQ(windows.seen.lines(), std::vector<std::string>{"show_home_when_ready " + hold});
  }
  hooks.reset(nullptr);
  EXPECT_EQ(session.seen.lines(), std::vector<std::string>{"open_setup_window"});
}

// ---------------------------------------------------------- small functions

TEST_F(HooksTest, HeldShortcutPartsInTheShortcutsOrder) {
  recorder::capture::naming::KeyChord shortcut{"S", {true, false, true, false}, 83};
  desktop->set_key_held(162, true);
  desktop->set_key_held(83, true);
  desktop->set_key_held(164, true);  // not part of the shortcut
  EXPECT_EQ(held_shortcut_parts(*desktop, shortcut), (HeldParts{{"Ctrl", "S"}, false}));
  desktop->set_key_held(161, true);
  EXPECT_EQ(held_shortcut_parts(*desktop, shortcut), (HeldParts{{"Ctrl", "Shift", "S"}, true}));
  recorder::capture::naming::KeyChord win{"E", {false, false, false, true}, 69};
  desktop->set_key_held(92, true);
  EXPECT_EQ(held_shortcut_parts(*desktop, win), (HeldParts{{"Win"}, false}));
  desktop->set_key_held(69, true);
  EXPECT_EQ(held_shortcut_parts(*desktop, win), (HeldParts{{"Win", "E"}, true}));
}

struct TextCase {
  std::string what;
  std::string text;
  std::string normalized;
  bool space_then_word;
};
class TextTests : public ::testing::TestWithParam<TextCase> {};
TEST_P(TextTests, NormalizedAndSpaceThenWord) {
  EXPECT_EQ(normalize_label(GetParam().text), GetParam().normalized);
  EXPECT_EQ(space_then_word_character(GetParam().text), GetParam().space_then_word);
}
INSTANTIATE_TEST_SUITE_P(
    Table, TextTests,
    ::testing::Values(TextCase{"spaces around and between words and an ellipsis", "  Save  as\u2026  ", "Save as", true},
                      TextCase{"several ellipses all go", " Open\u2026\u2026\u2026", "Open", true},
                      TextCase{"three full stops stay", "More...", "More...", false},
                      TextCase{"empty stays empty", "", "", false},
                      TextCase{"a space then a letter", " a", "a", true},
                      TextCase{"spaces then a dash", "  -", "-", false},
                      TextCase{"a letter first", "a b", "a b", false},
                      TextCase{"a no break space then an accented letter", "\u00a0\u00e9", "\u00e9", true},
                      TextCase{"an ideographic space then a digit", "\u3000\u0663", "\u0663", true},
                      TextCase{"line breaks and tabs become one space", "a\t\n\u2028b", "a b", false}),
    testkit::named_by_what);

TEST(MenuItemRole, OnlyTheExactText) {
  EXPECT_TRUE(is_menu_item_role(std::string("AXMenuItem")));
  EXPECT_FALSE(is_menu_item_role(std::string("AXMenuItems")));
  EXPECT_FALSE(is_menu_item_role(std::string("axmenuitem")));
  EXPECT_FALSE(is_menu_item_role(std::nullopt));
}

}  // namespace typing_test
