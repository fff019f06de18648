// First-run setup: the setup window's opening, closing and centring, and
// finishing setup.

#include <gtest/gtest.h>

#include "recorder/program/setup_marker.hpp"
#include "recorder/session/windows/registry.hpp"
#include "tray_fixture.hpp"

namespace tray_test {
namespace first_run_test {

namespace t = recorder::tray;

std::optional<platform::shell::WindowSpec> setup_row(std::string_view label) {
  if (label != "setup") return std::nullopt;
  platform::shell::WindowSpec row;
  row.label = "setup";
  row.url = "setup.html";
  row.visible = false;
  return row;
}

class FirstRun : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    recorder::dispatch::Services owners;
    owners.session = &session;
    recorder::startup::install_program({owners, setup_row, nullptr});
    recorder::windows::reset_window_registry_for_tests();
  }
  int centred() {
    const auto ops = shell().operations();
    return static_cast<int>(std::count(ops.begin(), ops.end(), "center setup"));
  }
  bool visible() {
    auto shown = shell().is_visible("setup");
    return shown && *shown;
  }
  void close_setup() {
    loop.on_loop([&] {
      platform::shell::WindowEvent event;
      event.label = "setup";
      event.kind = platform::shell::WindowEventKind::CloseRequested;
      t::setup_window_event(app(), event);
      EXPECT_TRUE(event.close_prevented());
    });
  }
};

TEST_F(FirstRun, ClosingHidesTheWindowAndReopeningCentresItOnlyOnce) {
  loop.on_loop([&] { t::open_setup_window(app()); });
  EXPECT_TRUE(visible());
  EXPECT_EQ(centred(), 1);
  close_setup();
  EXPECT_TRUE(shell().has_window("setup"));
  EXPECT_FALSE(visible());
  EXPECT_TRUE(recorder::windows::hidden_windows().count("setup"));
  loop.on_loop([&] { t::open_setup_window(app()); });
  EXPECT_TRUE(visible());
  EXPECT_EQ(centred(), 1);
  EXPECT_FALSE(recorder::windows::hidden_windows().count("setup"));
}

TEST_F(FirstRun, WithoutAWindowRowSettingsOpens) {
  recorder::dispatch::Services owners;
  owners.session = &session;
  recorder::startup::install_program({owners, {}, nullptr});
  loop.on_loop([&] { t::open_setup_window(app()); });
  EXPECT_TRUE(called("show_settings_window"));
  EXPECT_FALSE(shell().has_window("setup"));
}

TEST_F(FirstRun, FinishingWhileARestartIsNeededRefusesAndKeepsTheMarker) {
  recorder::startup::mark_setup_under_way(neighbours->id);
  neighbours->mode = recorder::windows::StartMode::setup;
  neighbours->restart = true;
  auto outcome = t::finish_setup(app());
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), recorder::session::FinishRefusal::needsRestart);
  neighbours->restart = false;
  neighbours->ready = false;
  outcome = t::finish_setup(app());
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), recorder::session::FinishRefusal::notFinished);
  loop.on_loop([] {});
  EXPECT_TRUE(recorder::startup::setup_under_way(neighbours->id));
  EXPECT_EQ(neighbours->mode.load(), recorder::windows::StartMode::setup);
}

TEST_F(FirstRun, FinishingClearsTheMarkerStartsNormallyAndShowsHome) {
  recorder::startup::mark_setup_under_way(neighbours->id);
  neighbours->mode = recorder::windows::StartMode::setup;
  loop.on_loop([&] { t::open_setup_window(app()); });
  ASSERT_TRUE(t::finish_setup(app()).ok());
  loop.on_loop([] {});
  EXPECT_FALSE(recorder::startup::setup_under_way(neighbours->id));
  EXPECT_EQ(neighbours->mode.load(), recorder::windows::StartMode::normal);
  EXPECT_FALSE(visible());
  EXPECT_EQ(calls.lines(), (std::vector<std::string>{"set_start_mode 1", "show_home_window"}));
}

}  // namespace first_run_test
}  // namespace tray_test
