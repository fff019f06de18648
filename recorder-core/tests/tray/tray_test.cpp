// The tray on the headless shell: its menu in every phase, the refresh and
// the swap of the record item, the icon's events and the items' actions.

#include <gtest/gtest.h>

#include "recorder/program/updates_service.hpp"
#include "recorder/program/windows/tray_icon_rect.hpp"
#include "testkit/case_name.hpp"
#include "tray_fixture.hpp"

namespace tray_test {

namespace t = recorder::tray;
using platform::shell::TrayIconEvent;

std::string ids_and_states(const std::vector<MenuItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (item.id.empty()) {
      out += "-\n";
      continue;
    }
    out += item.id + " [" + item.text + "]" + (item.enabled ? "" : " off");
    if (item.checked) out += *item.checked ? " checked" : " unchecked";
    out += "\n";
  }
  return out;
}

struct PhaseCase {
  const char* what;
  json::Value view;
  bool under_way;
  bool capture_idle;
  std::string menu;
};

// What every phase's menu ends with, and its target items, enabled or not.
const std::string kTail =
    "quellmark.open [Open Quellmark]\nquellmark.settings [Settings…]\n"
    "quellmark.updates [Check for Updates…] off\nquellmark.feedback [Send Feedback…]\n-\n"
    "quellmark.quit [Quit Quellmark]\n";
const std::string kTargetsOn =
    "quellmark.target.screen [Screen] checked\nquellmark.target.app [App] unchecked\n"
    "quellmark.target.window [Window] unchecked\n-\n";
const std::string kTargetsOff =
    "quellmark.target.screen [Screen] off checked\nquellmark.target.app [App] off unchecked\n"
    "quellmark.target.window [Window] off unchecked\n-\n";

class MenuByPhase : public TrayTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(MenuByPhase, ShowsItsItemsAndStates) {
  const auto& c = GetParam();
  loop.on_loop([&] { t::register_shortcuts(app()); });
  build();
  session.set_view(c.view);
  neighbours->under_way = c.under_way;
  neighbours->capture_idle = c.capture_idle;
  refresh();
  EXPECT_EQ(ids_and_states(menu()), c.menu);
}

json::Value damaged_stop() {
  auto view = view_json("stopped", 3);
  view["damaged"] = "unreadable";
  return view;
}

INSTANTIATE_TEST_SUITE_P(
    Phases, MenuByPhase,
    ::testing::Values(
        PhaseCase{"idle", view_json("idle"), false, true,
                  std::string("quellmark.status [Not recording] off\n-\n"
                  "quellmark.record [Start recording\tCtrl+Alt+Shift+R]\n"
                  "quellmark.pause [Pause recording\tCtrl+Alt+Shift+P] off\n"
                  "quellmark.steps [Show steps] off\nquellmark.discard [Discard recording] off\n"
                  "quellmark.reveal [Open in File Explorer] off\n-\n")
                  + kTargetsOn + kTail},
        PhaseCase{"countdown", view_json("idle"), true, true,
                  std::string("quellmark.status [About to start recording] off\n-\n"
                  "quellmark.record [Starting recording\tCtrl+Alt+Shift+R] off\n"
                  "quellmark.pause [Pause recording\tCtrl+Alt+Shift+P] off\n"
                  "quellmark.steps [Show steps] off\nquellmark.discard [Discard recording] off\n"
                  "quellmark.reveal [Open in File Explorer] off\n-\n")
                  + kTargetsOff + kTail},
        PhaseCase{"recording", view_json("recording", 2), false, false,
                  std::string("quellmark.status [Recording, 2 steps] off\n-\n"
                  "quellmark.record [Finish recording\tCtrl+Alt+Shift+R]\n"
                  "quellmark.pause [Pause recording\tCtrl+Alt+Shift+P]\n"
                  "quellmark.steps [Show steps]\nquellmark.discard [Discard recording]\n"
                  "quellmark.reveal [Open in File Explorer]\n-\n")
                  + kTargetsOff + kTail},
        PhaseCase{"paused", view_json("recording", 1, true), false, false,
                  std::string("quellmark.status [Paused, 1 step] off\n-\n"
                  "quellmark.record [Finish recording\tCtrl+Alt+Shift+R]\n"
                  "quellmark.pause [Resume recording\tCtrl+Alt+Shift+P]\n"
                  "quellmark.steps [Show steps]\nquellmark.discard [Discard recording]\n"
                  "quellmark.reveal [Open in File Explorer]\n-\n")
                  + kTargetsOff + kTail},
        PhaseCase{"stopped", view_json("stopped", 4), false, false,
                  std::string("quellmark.status [Stopped, 4 steps] off\n-\n"
                  "quellmark.record-again [Discard and record again]\n"
                  "quellmark.pause [Pause recording\tCtrl+Alt+Shift+P] off\n"
                  "quellmark.steps [Show steps] off\nquellmark.discard [Discard recording]\n"
                  "quellmark.reveal [Open in File Explorer]\n-\n")
                  + kTargetsOn + kTail},
        PhaseCase{"damaged", damaged_stop(), false, false,
                  std::string("quellmark.status [Stopped, 3 steps. The last recording could not be opened.] off\n-\n"
                  "quellmark.record-again [Discard and record again]\n"
                  "quellmark.pause [Pause recording\tCtrl+Alt+Shift+P] off\n"
                  "quellmark.steps [Show steps] off\nquellmark.discard [Discard recording]\n"
                  "quellmark.reveal [Open in File Explorer]\n-\n")
                  + kTargetsOn + kTail}),
    testkit::named_by_what);

TEST_F(TrayTest, TheRecordItemSwapsInPlaceAtTheThirdEntry) {
  build();
  session.set_view(view_json("stopped", 1));
  refresh();
  EXPECT_EQ(menu().at(2).id, "quellmark.record-again");
  EXPECT_EQ(menu().at(2).text, "Discard and record again");
  session.set_view(view_json("idle"));
  refresh();
  EXPECT_EQ(menu().at(2).id, "quellmark.record");
  EXPECT_EQ(menu().at(2).text, "Start recording");
  EXPECT_EQ(menu().size(), 18u);
}

TEST_F(TrayTest, WithoutWindowCaptureOnlyScreenIsOffered) {
  neighbours->usable = false;
  build();
  const auto items = menu();
  EXPECT_EQ(items.at(8).id, "quellmark.target.screen");
  EXPECT_TRUE(items.at(9).id.empty());
  refresh();  // the items kept aside are updated without error
  EXPECT_EQ(menu().size(), 16u);
}

// With no host to show the tray the start says so once, and later launches
// bring up Home; a host that is there, or a shell that cannot tell, says
// nothing.
TEST_F(TrayTest, ATrayWithoutAHostIsSaidOnceAtStart) {
  struct Case {
    std::optional<bool> host;
    bool without;
  };
  for (const Case c : {Case{false, true}, Case{true, false}, Case{std::nullopt, false}}) {
    recorder::tray::reset_tray_for_tests();
    {
      std::lock_guard lock(tray().mutex);
      tray().host = c.host;
    }
    ::testing::internal::CaptureStdout();
    build();
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(recorder::tray::tray_without_host(), c.without);
    EXPECT_EQ(said.find("No tray host is on this desktop") != std::string::npos, c.without) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.without ? 1 : 0) << said;
  }
}

TEST_F(TrayTest, ARefreshBeforeTheTrayExistsDoesNothing) {
  refresh();
  std::lock_guard lock(tray().mutex);
  EXPECT_TRUE(tray().menu.empty());
  EXPECT_EQ(tray().icons_set, 0);
}

TEST_F(TrayTest, TheIconShowsThePhaseWithTooltipAndTitle) {
  build();
  session.set_view(view_json("recording", 3));
  refresh();
  {
    std::lock_guard lock(tray().mutex);
    EXPECT_EQ(tray().icon.rgba[0], 17);  // the teal disc
    EXPECT_EQ(tray().tooltip, "Recording, 3 steps");
    EXPECT_EQ(tray().title, "3");
    EXPECT_FALSE(tray().menu_on_click);
  }
  session.set_view(view_json("stopped", 3));
  refresh();
  std::lock_guard lock(tray().mutex);
  EXPECT_EQ(tray().title, "");
}

TEST_F(TrayTest, SessionEventsRefreshTheTray) {
  build();
  session.set_view(view_json("recording", 5));
  shell().emit_all("session://step", json::Value::object());
  ASSERT_TRUE(testkit::wait_until([&] { return menu().at(0).text == "Recording, 5 steps"; }));
}

TEST_F(TrayTest, ARightPressOpensAFreshMenuAndLeavesTheIconAloneWhileOpen) {
  build();
  session.set_view(view_json("recording", 1));
  std::vector<MenuItem> seen_open;
  int icons_while_open = -1;
  tray().while_menu_open = [&] {
    seen_open = tray().menu;
    // A step arrives while the menu is open.
    session.set_view(view_json("recording", 2));
    const int before = tray().icons_set;
    t::refresh_tray(app());
    icons_while_open = tray().icons_set - before;
  };
  ASSERT_TRUE(tray().icon_event(TrayIconEvent{TrayIconEvent::Kind::Down, TrayIconEvent::Button::Right, {}}));
  loop.on_loop([] {});
  EXPECT_EQ(tray().menus_shown, 1);
  ASSERT_FALSE(seen_open.empty());
  EXPECT_EQ(seen_open.at(0).text, "Recording, 1 step");
  EXPECT_EQ(icons_while_open, 0);
  EXPECT_EQ(menu().at(0).text, "Recording, 2 steps");
  std::lock_guard lock(tray().mutex);
  EXPECT_EQ(tray().tooltip, "Recording, 2 steps");
}

TEST_F(TrayTest, ALeftPressTogglesHomeAndKeepsTheIconsPlace) {
  build();
  neighbours->scale = 2.0;
  TrayIconEvent press{TrayIconEvent::Kind::Down, TrayIconEvent::Button::Left,
                      platform::shell::TrayIconRect{{100, 200, 24, 24}, true}};
  ASSERT_TRUE(tray().icon_event(press));
  loop.on_loop([] {});
  EXPECT_TRUE(called("toggle_home_window"));
  EXPECT_EQ(recorder::windows::tray_icon_rect(), (platform::shell::Geometry{50, 100, 12, 12}));
  // The middle button and releases do nothing.
  ASSERT_TRUE(tray().icon_event({TrayIconEvent::Kind::Up, TrayIconEvent::Button::Left, {}}));
  ASSERT_TRUE(tray().icon_event({TrayIconEvent::Kind::Down, TrayIconEvent::Button::Middle, {}}));
  loop.on_loop([] {});
  EXPECT_EQ(calls.lines().size(), 1u);
}

struct ActionCase {
  const char* what;
  const char* id;
  json::Value view;
  const char* call;
};

class Actions : public TrayTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(Actions, CallTheirOwners) {
  const auto& c = GetParam();
  session.set_view(c.view);
  build();
  loop.on_loop([&] { t::handle_tray_menu_event(app(), c.id); });
  EXPECT_TRUE(called(c.call)) << ::testing::PrintToString(calls.lines());
}

INSTANTIATE_TEST_SUITE_P(
    Items, Actions,
    ::testing::Values(ActionCase{"open shows home", "quellmark.open", view_json("idle"), "show_home_window"},
                      ActionCase{"quit exits with 0", "quellmark.quit", view_json("idle"), "exit_application 0"},
                      ActionCase{"pause pauses", "quellmark.pause", view_json("recording", 1), "pause_recording"},
                      ActionCase{"steps opens the flyout", "quellmark.steps", view_json("recording", 1),
                                 "toggle_steps_flyout open"},
                      ActionCase{"record from the tray starts", "quellmark.record", view_json("idle"), "begin_session"},
                      ActionCase{"reveal opens the folder", "quellmark.reveal", view_json("stopped", 1),
                                 "reveal_recording_folder"},
                      ActionCase{"discard discards", "quellmark.discard", view_json("stopped", 1), "discard_recording"},
                      ActionCase{"settings shows settings", "quellmark.settings", view_json("idle"),
                                 "show_settings_window"},
                      ActionCase{"feedback opens help", "quellmark.feedback", view_json("idle"), "open_settings_at help"},
                      ActionCase{"app target asks home", "quellmark.target.app", view_json("idle"),
                                 "emit_home_choose_target 1"},
                      ActionCase{"window target changes the kind", "quellmark.target.window", view_json("idle"),
                                 "change_target_kind 2"},
                      ActionCase{"screen target changes the kind", "quellmark.target.screen", view_json("idle"),
                                 "change_target_kind 0"},
                      ActionCase{"record again discards then starts", "quellmark.record-again",
                                 view_json("stopped", 2), "begin_session"}),
    testkit::named_by_what);

TEST_F(TrayTest, ARefusedTrayStartStaysOffHomeAndShowsUntilThePhaseIsLeft) {
  {
    std::lock_guard lock(session.mutex);
    session.start = answer_json("notReady");
  }
  build();
  loop.on_loop([&] { t::handle_tray_menu_event(app(), "quellmark.record"); });
  const std::string not_ready = "Could not start. Choose \"Settings…\" to fix its permissions.";
  ASSERT_TRUE(testkit::wait_until([&] { return menu().at(0).text == not_ready; }));
  EXPECT_FALSE(called_by_now("announce_start_answer notReady"));
  // The permissions text leads Settings to its permissions section.
  loop.on_loop([&] { t::handle_tray_menu_event(app(), "quellmark.settings"); });
  EXPECT_TRUE(called("open_settings_at permissions"));
  // A recording starts and ends: the refusal is gone for good.
  session.set_view(view_json("recording", 0));
  refresh();
  session.set_view(view_json("idle"));
  refresh();
  EXPECT_EQ(menu().at(0).text, "Not recording");
}

TEST_F(TrayTest, RecordAgainWithAFailingDiscardStartsNothing) {
  {
    std::lock_guard lock(session.mutex);
    session.discard_failure = "locked";
  }
  session.set_view(view_json("stopped", 2));
  build();
  loop.on_loop([&] { t::handle_tray_menu_event(app(), "quellmark.record-again"); });
  ASSERT_TRUE(testkit::wait_until([&] {
    return menu().at(0).text == "Stopped, 2 steps. Could not start. The screenshots could not be deleted.";
  }));
  EXPECT_FALSE(called_by_now("begin_session"));
}

TEST_F(TrayTest, RecordAgainWithTheTargetGoneKeepsTheRecording) {
  neighbours->start_check =
      json::Value{{"outcome", "refused"}, {"message", "The window you chose is closed."}};
  session.set_view(view_json("stopped", 2));
  build();
  loop.on_loop([&] { t::handle_tray_menu_event(app(), "quellmark.record-again"); });
  ASSERT_TRUE(testkit::wait_until([&] {
    return menu().at(0).text == "Stopped, 2 steps. Could not start. The window you chose is closed.";
  }));
  EXPECT_FALSE(called_by_now("discard_recording"));
  EXPECT_FALSE(called_by_now("begin_session"));
}

TEST_F(TrayTest, DuringSetupOpenAndSettingsOpenTheSetupWindow) {
  neighbours->mode = recorder::windows::StartMode::setup;
  build();
  loop.on_loop([&] { t::handle_tray_menu_event(app(), "quellmark.settings"); });
  // No window table row here, so the setup window falls back to Settings.
  EXPECT_TRUE(called("show_settings_window"));
  EXPECT_FALSE(called_by_now("show_home_window"));
}

// The owner of the update state as far as the tray reaches it.
struct TrayUpdates final : recorder::updates::Service {
  std::atomic<int> checks{0};
  std::atomic<bool> offered{false};
  bool updates_itself() override { return offered.load(); }
  void check_from_tray(AppHandle) override { checks.fetch_add(1); }
};

TEST_F(TrayTest, TheUpdatesItemWorksOnlyWhereTheBuildUpdatesItself) {
  TrayUpdates updates;
  recorder::dispatch::Services owners;
  owners.session = &session;
  owners.updates = &updates;
  recorder::startup::install_program({owners, {}, nullptr});
  auto updates_item = [&] {
    for (const auto& item : menu()) {
      if (item.id == "quellmark.updates") return item.enabled;
    }
    return false;
  };
  for (const bool address : {false, true}) {
    updates.offered = address;
    build();
    EXPECT_EQ(updates_item(), address);
    refresh();
    EXPECT_EQ(updates_item(), address);
    loop.on_loop([&] { t::handle_tray_menu_event(app(), "quellmark.updates"); });
    EXPECT_EQ(updates.checks.load(), address ? 1 : 0);
  }
}

}  // namespace tray_test
