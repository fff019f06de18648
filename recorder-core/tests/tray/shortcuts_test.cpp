// The two global shortcuts: start-up registration, changing them, their
// presses in each phase, and the chords the click interpreter asks about.

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/settings/store.hpp"
#include "testkit/case_name.hpp"
#include "tray_fixture.hpp"

namespace tray_test {
namespace shortcuts_test {

using recorder::session::ShortcutRefusal;
using recorder::session::Which;
namespace t = recorder::tray;

class Shortcuts : public TrayTest {
 protected:
  void register_now() {
    loop.on_loop([&] {
      // As the start-up does: every press of a grabbed shortcut reaches the tray's side.
      shortcuts().on_shortcut([app = app()](const std::string& accelerator, platform::shell::GlobalShortcuts::State state) {
        t::on_shortcut_pressed(app, accelerator, state);
      });
      t::register_shortcuts(app());
    });
  }
  std::set<std::string> registered() {
    std::lock_guard lock(shortcuts().mutex);
    return shortcuts().registered;
  }
  void press(const std::string& accelerator) {
    ASSERT_TRUE(shortcuts().press(accelerator));
    loop.on_loop([] {});
  }
};

TEST_F(Shortcuts, StartUpRegistersTheDefaultsAndAStoredTextThatIsNoShortcutFallsBack) {
  recorder::settings::set_shortcut_keys_preference(neighbours->id, recorder::settings::ShortcutWhich::record, "Shift+R");
  register_now();
  EXPECT_EQ(registered(), (std::set<std::string>{"Ctrl+Alt+Shift+R", "Ctrl+Alt+Shift+P"}));
  const auto states = t::shortcut_texts();
  EXPECT_EQ(states.record.keys, "Ctrl+Alt+Shift+R");
  EXPECT_TRUE(states.record.registered);
  EXPECT_EQ(states.pause.keys, "Ctrl+Alt+Shift+P");
  // The stored text stays as it was.
  EXPECT_EQ(recorder::settings::shortcut_keys_setting(recorder::settings::ShortcutWhich::record).first, "Shift+R");
}

TEST_F(Shortcuts, AShortcutTakenAtStartUpKeepsItsTextButShowsNoKeys) {
  {
    std::lock_guard lock(shortcuts().mutex);
    shortcuts().taken.insert("Ctrl+Alt+Shift+P");
  }
  register_now();
  EXPECT_FALSE(t::shortcut_texts().pause.registered);
  EXPECT_EQ(t::shortcut_texts().pause.keys, "Ctrl+Alt+Shift+P");
  EXPECT_EQ(t::registered_shortcut_text(Which::pause), std::nullopt);
  EXPECT_EQ(t::registered_shortcut_text(Which::record), "Ctrl+Alt+Shift+R");
}

struct RefusalCase {
  const char* what;
  Which which;
  const char* keys;
  std::optional<ShortcutRefusal> refusal;
};

class ChangeShortcut : public Shortcuts, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ChangeShortcut, RefusesInOrderAndChangesNothingWhenRefused) {
  {
    std::lock_guard lock(shortcuts().mutex);
    shortcuts().taken.insert("Ctrl+Alt+K");
  }
  register_now();
  const auto before = registered();
  const auto& c = GetParam();
  auto outcome = t::change_shortcut(app(), c.which, c.keys);
  if (c.refusal) {
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), *c.refusal);
    EXPECT_EQ(registered(), before);
  } else {
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ((c.which == Which::record ? outcome.value().record : outcome.value().pause).keys, c.keys);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ChangeShortcut,
    ::testing::Values(RefusalCase{"an unknown key", Which::record, "Ctrl+NoSuchKey", ShortcutRefusal::notAShortcut},
                      RefusalCase{"Shift alone", Which::record, "Shift+R", ShortcutRefusal::needsAModifier},
                      RefusalCase{"the other slots keys", Which::pause, "Ctrl+Alt+Shift+R",
                                  ShortcutRefusal::theOtherOne},
                      RefusalCase{"the other slots keys in another order", Which::pause, "Shift+Ctrl+Alt+R",
                                  ShortcutRefusal::theOtherOne},
                      RefusalCase{"keys another program holds", Which::record, "Ctrl+Alt+K", ShortcutRefusal::taken},
                      RefusalCase{"new keys", Which::record, "Ctrl+Alt+J", std::nullopt}),
    testkit::named_by_what);

TEST_F(Shortcuts, ANewShortcutIsGrabbedBeforeTheOldGoesAndKeptInThePreferences) {
  register_now();
  ASSERT_TRUE(t::change_shortcut(app(), Which::record, "Ctrl+Alt+J").ok());
  EXPECT_EQ(registered(), (std::set<std::string>{"Ctrl+Alt+J", "Ctrl+Alt+Shift+P"}));
  EXPECT_EQ(recorder::settings::shortcut_keys_setting(recorder::settings::ShortcutWhich::record).first, "Ctrl+Alt+J");
}

TEST_F(Shortcuts, TheSameShortcutInAnotherSpellingIsNotGrabbedTwiceAndCanStillGo) {
  register_now();
  // The double refuses a second grab of one text; the same shortcut spelt
  // otherwise must not be grabbed again either.
  ASSERT_TRUE(t::change_shortcut(app(), Which::record, "Ctrl+Alt+Shift+R").ok());
  ASSERT_TRUE(t::change_shortcut(app(), Which::record, "Shift+Alt+Ctrl+R").ok());
  EXPECT_EQ(registered(), (std::set<std::string>{"Ctrl+Alt+Shift+R", "Ctrl+Alt+Shift+P"}));
  EXPECT_EQ(t::shortcut_texts().record.keys, "Shift+Alt+Ctrl+R");
  // Moving on lets go of the grab under the text it was made with.
  ASSERT_TRUE(t::change_shortcut(app(), Which::record, "Ctrl+Alt+J").ok());
  EXPECT_EQ(registered(), (std::set<std::string>{"Ctrl+Alt+J", "Ctrl+Alt+Shift+P"}));
}

TEST_F(Shortcuts, ChordsOfTheInterpreterMatchEitherShortcut) {
  register_now();
  recorder::records::Held pause_chord{true, true, true, false};
  EXPECT_TRUE(t::is_registered_chord(pause_chord, "P"));
  EXPECT_TRUE(t::is_registered_chord(pause_chord, "R"));
  EXPECT_FALSE(t::is_registered_chord(pause_chord, "S"));
  EXPECT_FALSE(t::is_registered_chord({true, true, false, false}, "P"));
  EXPECT_FALSE(t::is_registered_chord({false, false, true, false}, "P"));
}

TEST_F(Shortcuts, ShortcutsWaitForStartUpAndGiveUpAfterTenSeconds) {
  auto clock = std::make_shared<platform::FakeClock>();
  platform::set_clock_for_tests(clock);
  std::atomic<bool> answered{false};
  std::thread waiter([&] {
    const auto states = t::shortcut_texts_after_registration();
    // Unfilled slots answer the defaults, unregistered.
    EXPECT_EQ(states.record.keys, "Ctrl+Alt+Shift+R");
    EXPECT_FALSE(states.record.registered);
    answered = true;
  });
  // Let the waiter take its deadline before the clock moves.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  clock->advance(std::chrono::milliseconds(9999));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(answered);
  clock->advance(std::chrono::milliseconds(1));
  waiter.join();
  EXPECT_TRUE(answered);

  std::thread second([&] { EXPECT_TRUE(t::shortcut_texts_after_registration().record.registered); });
  register_now();
  second.join();
  platform::set_clock_for_tests(nullptr);
}

struct PressCase {
  const char* what;
  json::Value view;
  bool under_way;
  bool armed;
  const char* accelerator;
  const char* call;  // null: nothing is asked
};

class Presses : public Shortcuts, public ::testing::WithParamInterface<PressCase> {};

TEST_P(Presses, ActOnThePhase) {
  register_now();
  const auto& c = GetParam();
  session.set_view(c.view);
  neighbours->under_way = c.under_way;
  neighbours->armed = c.armed;
  press(c.accelerator);
  if (c.call) {
    EXPECT_TRUE(called(c.call));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.lines(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, Presses,
    ::testing::Values(
        PressCase{"record while idle starts", view_json("idle"), false, false, "Ctrl+Alt+Shift+R", "begin_session"},
        PressCase{"record during the countdown does nothing", view_json("idle"), true, false, "Ctrl+Alt+Shift+R",
                  nullptr},
        PressCase{"record while recording stops", view_json("recording", 2), false, false, "Ctrl+Alt+Shift+R",
                  "finish_session"},
        PressCase{"record while stopped shows the review", view_json("stopped", 2), false, false,
                  "Ctrl+Alt+Shift+R", "show_review_window"},
        PressCase{"record while stopped and armed starts the capture", view_json("stopped", 2), false, true,
                  "Ctrl+Alt+Shift+R", "begin_session"},
        PressCase{"pause while recording pauses", view_json("recording", 1), false, false, "Ctrl+Alt+Shift+P",
                  "pause_recording"},
        PressCase{"pause while paused resumes", view_json("recording", 1, true), false, false, "Ctrl+Alt+Shift+P",
                  "resume_recording"},
        PressCase{"pause while idle does nothing", view_json("idle"), false, false, "Ctrl+Alt+Shift+P", nullptr},
        PressCase{"pause while stopped does nothing", view_json("stopped", 1), false, false, "Ctrl+Alt+Shift+P",
                  nullptr}),
    testkit::named_by_what);

TEST_F(Shortcuts, PressesWhileSettingsCapturesKeysAndReleasesDoNothing) {
  register_now();
  recorder::dispatch::flags::capturing = true;
  press("Ctrl+Alt+Shift+R");
  recorder::dispatch::flags::capturing = false;
  ASSERT_TRUE(shortcuts().press("Ctrl+Alt+Shift+R", platform::shell::GlobalShortcuts::State::Released));
  loop.on_loop([] {});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(calls.lines(), std::vector<std::string>{});
}

TEST_F(Shortcuts, ARefusedStartFromTheShortcutGoesToHomeAndTheStatusLine) {
  register_now();
  build();
  {
    std::lock_guard lock(session.mutex);
    session.start = answer_json("refused", "No display & no luck.");
  }
  press("Ctrl+Alt+Shift+R");
  EXPECT_TRUE(called("announce_start_answer refused"));
  ASSERT_TRUE(testkit::wait_until([&] { return menu().at(0).text == "Could not start. No display && no luck."; }));
}

}  // namespace shortcuts_test
}  // namespace tray_test
