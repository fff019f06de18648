// The one window-event handler: the large windows' close buttons hide
// them, the panels survive a window manager's close, and one hook failing
// leaves the others running.

#include "recorder/session/windows/fan_out.hpp"

#include "windows_fixture.hpp"

namespace windows_test {
namespace fan_out_test {

using platform::shell::WindowEvent;
using platform::shell::WindowEventKind;
using recorder::windows::hidden_windows;
using Ops = std::vector<std::string>;

class FanOut : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    shell().set_window_event_handler(
        [this](WindowEvent& event) { recorder::windows::window_event_fan_out(app(), event); });
  }
  bool close(const std::string& label) {
    bool kept = false;
    loop.on_loop([&] { kept = shell().request_close(label); });
    return kept;
  }
};

struct CloseCase {
  const char* what;
  std::string label;
  std::vector<std::string> calls;
};

class Closing : public FanOut, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Closing, HidesTheWindowAndNeverDestroysIt) {
  const CloseCase& c = GetParam();
  make_window(c.label);
  EXPECT_TRUE(close(c.label)) << "the window is still there";
  EXPECT_FALSE(*shell().is_visible(c.label));
  EXPECT_TRUE(testkit::wait_until([&] { return calls.lines() == c.calls; })) << ::testing::PrintToString(calls.lines());
  // Hidden by the program, so a later launch leaves it; its focus forgets that.
  EXPECT_EQ(hidden_windows(), std::set<std::string>{c.label});
  WindowEvent focus;
  focus.label = c.label;
  focus.kind = WindowEventKind::Focused;
  loop.on_loop([&] { shell().send_window_event(focus); });
  EXPECT_TRUE(hidden_windows().empty());
}

INSTANTIATE_TEST_SUITE_P(
    LargeWindows, Closing,
    ::testing::Values(CloseCase{"review", "main", {"drop_untouched_editing_session"}},
                      CloseCase{"library", "library", {"window_hidden library"}},
                      CloseCase{"viewer", "viewer", {"window_hidden viewer"}},
                      CloseCase{"update dismisses the found update", "update", {"dismiss_found_update"}}),
    testkit::named_by_what);

TEST_F(FanOut, SettingsCloseGoesToItsOwner) {
  make_window("settings");
  EXPECT_TRUE(close("settings"));
  EXPECT_EQ(calls.lines(), (Ops{"settings_close_requested"}));
}

TEST_F(FanOut, APanelSurvivesAWindowManagersClose) {
  for (const char* label : {"home", "overlay", "flyout", "run-card"}) make_window(label);
  for (const char* label : {"home", "overlay", "flyout", "run-card"}) EXPECT_TRUE(close(label)) << label;
  EXPECT_FALSE(*shell().is_visible("home"));
  EXPECT_EQ(calls.lines(), (Ops{"hide_home_window"}));
  for (const char* label : {"overlay", "flyout", "run-card"}) EXPECT_TRUE(*shell().is_visible(label)) << label;

  // Without the panels' owner the Home panel still hides.
  recorder::startup::install_program({{}, test_row, &runtime});
  loop.on_loop([&] { ASSERT_TRUE(shell().show("home")); });
  EXPECT_TRUE(close("home"));
  EXPECT_FALSE(*shell().is_visible("home"));
}

TEST_F(FanOut, AFailingHookIsReportedAndTheNextOnesStillRun) {
  std::vector<std::string> reports;
  platform::threads::set_crash_reporter(
      [&](std::string_view where, std::string_view what) { reports.push_back(std::string(where) + ": " + std::string(what)); });
  settings.throws = true;
  make_window("library");
  recorder::windows::remember_hidden_window("library");
  WindowEvent focus;
  focus.label = "library";
  focus.kind = WindowEventKind::Focused;
  loop.on_loop([&] { shell().send_window_event(focus); });
  platform::threads::set_crash_reporter(nullptr);
  EXPECT_EQ(reports, (Ops{"window event: the settings hook broke"}));
  EXPECT_TRUE(hidden_windows().empty()) << "the hidden set's hook ran after the failed one";
}

TEST_F(FanOut, AWindowNoHookNamesPassesUntouched) {
  make_window("outline-1");
  forget_operations();
  EXPECT_FALSE(close("outline-1")) << "its close is not prevented";
  EXPECT_EQ(operations_on("outline-1"), (Ops{"close"}));
  EXPECT_TRUE(calls.lines().empty());
  EXPECT_TRUE(hidden_windows().empty());
}

}  // namespace fan_out_test
}  // namespace windows_test
