// The window registry: the app's windows built once and centred once, the
// hidden set following hides, shows and the focus.

#include "recorder/session/windows/registry.hpp"

#include "recorder/program/start_mode.hpp"
#include "windows_fixture.hpp"

namespace windows_test {
namespace registry_test {

using recorder::windows::hidden_windows;
using recorder::windows::open_window_by_label;
using recorder::windows::restore_open_windows;
using Ops = std::vector<std::string>;

class Registry : public WindowsTest {};

TEST_F(Registry, OpensAnAppWindowFromItsRowAndCentresItTheFirstTimeOnly) {
  bool first = false, second = false;
  loop.on_loop([&] { first = open_window_by_label(app(), "library"); });
  EXPECT_TRUE(first);
  EXPECT_EQ(operations_on("library"), (Ops{"create", "background", "view-background", "unminimize", "center", "show", "focus"}));
  // The user moves it; the next opening leaves it where it is.
  loop.on_loop([&] {
    ASSERT_TRUE(shell().set_geometry("library", {5, 6, 960, 640}));
    ASSERT_TRUE(shell().hide("library"));
  });
  forget_operations();
  loop.on_loop([&] { second = open_window_by_label(app(), "library"); });
  EXPECT_TRUE(second);
  EXPECT_EQ(operations_on("library"), (Ops{"unminimize", "show", "focus"}));
  EXPECT_EQ(shell().geometry("library")->x, 5);
}

TEST_F(Registry, OpensOnlyTheAppsWindowsAndAnswersTrueWhateverTheShowDid) {
  make_window("main", false);
  forget_operations();
  for (const char* label : {"main", "home", "settings"}) {
    bool opened = true;
    loop.on_loop([&] { opened = open_window_by_label(app(), label); });
    EXPECT_FALSE(opened) << label;
  }
  EXPECT_TRUE(shell().operations().size() == seen_) << "nothing happened";
  make_window("viewer", false);
  shell().fail_call("viewer", "show");
  bool opened = false;
  loop.on_loop([&] { opened = open_window_by_label(app(), "viewer"); });
  EXPECT_TRUE(opened);
}

TEST_F(Registry, OpeningWithoutARowOrWithAFailedBuildAnswersFalse) {
  recorder::startup::install_program({owners(), [](std::string_view label) -> std::optional<WindowSpec> {
                                        if (label != "viewer") return std::nullopt;
                                        return WindowSpec{};  // no label: the shell refuses it
                                      },
                                      &runtime});
  bool library = true, viewer = true;
  loop.on_loop([&] {
    library = open_window_by_label(app(), "library");
    viewer = open_window_by_label(app(), "viewer");
  });
  EXPECT_FALSE(library);
  EXPECT_FALSE(viewer);
  EXPECT_TRUE(shell().window_labels().empty());
}

TEST_F(Registry, AHideIsRememberedAndToldEvenWithoutAWindow) {
  loop.on_loop([&] { recorder::windows::hide_window_by_label(app(), "viewer"); });
  EXPECT_EQ(hidden_windows(), (std::set<std::string>{"viewer"}));
  EXPECT_EQ(calls.lines(), (Ops{"window_hidden viewer"}));
  // Only the app's labels are hidden as app windows.
  loop.on_loop([&] { recorder::windows::hide_app_window_by_label(app(), "main"); });
  EXPECT_EQ(hidden_windows(), (std::set<std::string>{"viewer"}));
}

TEST_F(Registry, ClosingTheViewerInFullScreenLeavesFullScreenAndHidesIt) {
  make_window("viewer");
  loop.on_loop([&] { ASSERT_TRUE(shell().set_fullscreen("viewer", true)); });
  shell().set_window_event_handler([this](platform::shell::WindowEvent& e) { recorder::windows::app_window_event(app(), e); });
  bool kept = false;
  loop.on_loop([&] { kept = shell().request_close("viewer"); });
  EXPECT_TRUE(kept);
  EXPECT_FALSE(*shell().is_fullscreen("viewer"));
  EXPECT_FALSE(*shell().is_visible("viewer"));
  EXPECT_EQ(hidden_windows(), (std::set<std::string>{"viewer"}));
  EXPECT_EQ(calls.lines(), (Ops{"window_hidden viewer"}));
}

TEST_F(Registry, AFocusedWindowIsNoLongerOneTheProgramHid) {
  for (const char* label : {"settings", "library", "home"}) recorder::windows::remember_hidden_window(label);
  for (const char* label : {"settings", "library", "home"}) {
    platform::shell::WindowEvent focus;
    focus.label = label;
    focus.kind = platform::shell::WindowEventKind::Focused;
    recorder::windows::track_window_events(focus);
    focus.kind = platform::shell::WindowEventKind::Blurred;
    recorder::windows::track_window_events(focus);
  }
  // Home is no window of the registry's.
  EXPECT_EQ(hidden_windows(), (std::set<std::string>{"home"}));
}

TEST_F(Registry, AppWindowsGoOutOfTheWayBeforeARun) {
  for (const char* label : {"library", "viewer"}) make_window(label);
  loop.on_loop([&] { ASSERT_TRUE(shell().set_fullscreen("viewer", true)); });
  loop.on_loop([&] { recorder::windows::minimise_app_windows(app()); });
  EXPECT_TRUE(*shell().is_minimized("library"));
  EXPECT_FALSE(*shell().is_minimized("viewer")) << "a full-screen window is hidden, not minimized";
  EXPECT_FALSE(*shell().is_visible("viewer"));
  EXPECT_EQ(hidden_windows(), (std::set<std::string>{"viewer"}));

  // One whose minimize fails is hidden instead; a hidden one is left alone.
  loop.on_loop([&] { ASSERT_TRUE(shell().unminimize("library")); });
  shell().fail_call("library", "minimize");
  loop.on_loop([&] { recorder::windows::minimise_app_windows(app()); });
  EXPECT_FALSE(*shell().is_visible("library"));
  EXPECT_EQ(hidden_windows(), (std::set<std::string>{"library", "viewer"}));
}

// A recording puts away Settings and the app's windows; those that were on
// screen then, and only those, come back when it has ended, once.
TEST_F(Registry, WindowsOnScreenBeforeARecordingComeBackAfterIt) {
  for (const char* label : {"settings", "library", "viewer"}) make_window(label, false);
  loop.on_loop([&] {
    ASSERT_TRUE(shell().show("settings"));
    ASSERT_TRUE(shell().show("library"));
    ASSERT_TRUE(shell().show("viewer"));
    ASSERT_TRUE(shell().minimize("viewer"));  // minimized by the user: not on screen
  });
  loop.on_loop([&] {
    recorder::windows::note_windows_before_recording(app());
    for (const char* label : {"settings", "library", "viewer"}) ASSERT_TRUE(shell().hide(label));
  });
  forget_operations();
  loop.on_loop([&] { recorder::windows::bring_back_windows_after_recording(app()); });
  EXPECT_EQ(calls.lines(), (Ops{"show_settings_window"}));
  EXPECT_EQ(operations_on("library"), (Ops{"unminimize", "center", "show", "focus"}));
  EXPECT_EQ(operations_on("viewer"), Ops{});
  // Brought back once: a later end has nothing to bring back.
  forget_operations();
  loop.on_loop([&] { recorder::windows::bring_back_windows_after_recording(app()); });
  EXPECT_EQ(calls.lines(), (Ops{"show_settings_window"}));
  EXPECT_EQ(operations_on("library"), Ops{});
}

// What a later launch with nothing to hand over finds, window by window.
struct RestoreCase {
  const char* what;
  std::vector<std::string> visible;
  std::vector<std::string> minimized;      // by the user: visible and minimized
  std::vector<std::string> hidden_by_us;  // minimized, then hidden by the program
  bool answer;
  std::vector<std::string> calls;
};

class Restore : public WindowsTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(Restore, BringsBackOnlyWhatTheUserMinimized) {
  const RestoreCase& c = GetParam();
  for (const char* label : {"main", "settings", "setup", "update", "library"}) make_window(label, false);
  loop.on_loop([&] {
    for (const auto& label : c.visible) ASSERT_TRUE(shell().show(label));
    for (const auto& label : c.minimized) {
      ASSERT_TRUE(shell().show(label));
      ASSERT_TRUE(shell().minimize(label));
    }
    for (const auto& label : c.hidden_by_us) {
      ASSERT_TRUE(shell().minimize(label));
      recorder::windows::remember_hidden_window(label);
    }
  });
  bool answer = !c.answer;
  loop.on_loop([&] { answer = restore_open_windows(app()); });
  EXPECT_EQ(answer, c.answer);
  ASSERT_TRUE(testkit::wait_until([&] { return calls.lines().size() >= c.calls.size(); }));
  loop.on_loop([] {});  // a posted opening has run
  EXPECT_EQ(calls.lines(), c.calls);
  if (std::find(c.calls.begin(), c.calls.end(), "cancel_armed_capture") != c.calls.end()) {
    EXPECT_FALSE(*shell().is_minimized("main"));
    EXPECT_TRUE(*shell().is_visible("main"));
  }
  if (!c.minimized.empty() && c.minimized.front() == "library") {
    EXPECT_TRUE(*shell().is_minimized("library")) << "the app brings its own back";
  }
}

INSTANTIATE_TEST_SUITE_P(
    LaterLaunch, Restore,
    ::testing::Values(
        RestoreCase{"nothing open", {}, {}, {}, false, {}},
        RestoreCase{"review minimized by the user", {}, {"main"}, {}, true, {"cancel_armed_capture"}},
        RestoreCase{"review minimized then hidden by the program", {}, {}, {"main"}, false, {}},
        RestoreCase{"only the library minimized", {}, {"library"}, {}, true, {}},
        RestoreCase{"one window on screen", {"settings"}, {"main"}, {}, true, {}},
        RestoreCase{"every kind minimized", {}, {"main", "settings", "setup", "update"}, {}, true,
                    {"cancel_armed_capture", "show_settings_window", "open_setup_window", "open_update_window"}}),
    testkit::named_by_what);

}  // namespace registry_test
}  // namespace windows_test
