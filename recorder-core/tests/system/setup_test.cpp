// The set-up step's order and failures, with hooks that record each step.

#include "recorder/system/setup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "recorder/system/appearance.hpp"
#include "../settings/settings_fixture.hpp"

namespace recorder::system {
namespace setup_test {

using platform::shell::Theme;
using settings::testing_support::kId;

class RecordingHooks final : public SetupHooks {
 public:
  explicit RecordingHooks(platform::shell::HeadlessShell& shell) : shell_(shell) {}
  void register_readiness_latch() override { note("latch"); }
  void recover_interrupted_recording() override { note("recover"); }
  void read_remembered_target() override { note("target"); }
  void app_setup() override { note("app-setup"); }
  void read_outline_setting() override { note("outline"); }
  void warm_up_ocr() override { note("warm-up"); }
  void refresh_start_at_login() override {
    note_off_loop("start-at-login");
    refreshed.set_value();
  }
  void build_bar_and_flyout() override { note("bar-and-flyout"); }
  platform::Status build_panel(const PanelSpec& panel) override {
    note("panel " + panel.label);
    panels.push_back(panel);
    if (panel_fails) return platform::Error{"the panel could not be built"};
    return build_panel_window(shell_, panel);
  }
  void register_shortcuts() override { note("shortcuts"); }
  platform::Status build_tray_menu() override {
    note("tray");
    if (tray_fails) return platform::Error{"no tray"};
    return platform::done();
  }
  void present_start_window(StartMode mode) override { note("present " + std::to_string(int(mode))); }
  void app_ready() override { note("app-ready"); }
  void start_update_worker() override { note("updates"); }

  std::vector<std::string> steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }

  bool panel_fails = false;
  bool tray_fails = false;
  std::vector<PanelSpec> panels;
  std::promise<void> refreshed;
  std::shared_future<void> refresh_done = refreshed.get_future().share();
  // The theme the shell held whenever a window-building step ran.
  std::vector<Theme> themes_when_built;

 private:
  void note(std::string step) {
    if (step == "bar-and-flyout" || step.rfind("panel", 0) == 0) themes_when_built.push_back(shell_.app_theme());
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  void note_off_loop(std::string step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  platform::shell::HeadlessShell& shell_;
  std::mutex mutex_;
  std::vector<std::string> steps_;
};

class SetupStep : public settings::testing_support::SettingsTest {
 protected:
  platform::Status run(StartMode mode = StartMode::normal) {
    platform::Status result = platform::done();
    loop_.on_loop([&] {
      for (const char* label : {"settings", "main"}) {
        platform::shell::WindowSpec window_spec;
        window_spec.label = label;
        window_spec.url = std::string(label) + ".html";
        ASSERT_TRUE(loop_.shell().create_window(window_spec).ok());
      }
      result = run_setup(loop_.shell(), hooks_, kId, mode);
    });
    return result;
  }
  // The refresh on the pool uses the hooks; they must outlive it.
  void TearDown() override {
    (void)hooks_.refresh_done.wait_for(std::chrono::seconds(5));
    SettingsTest::TearDown();
  }
  std::vector<std::string> steps_without_refresh() {
    auto steps = hooks_.steps();
    std::erase(steps, "start-at-login");
    return steps;
  }
  testkit::LoopThread loop_;
  RecordingHooks hooks_{loop_.shell()};
};

TEST_F(SetupStep, RunsItsStepsInOrderWithAStoredDarkThemeFirst) {
  put(R"({"appearance": "dark"})");
  ASSERT_TRUE(run(StartMode::at_login).ok());
  EXPECT_EQ(steps_without_refresh(),
            (std::vector<std::string>{"latch", "recover", "target", "app-setup", "outline", "warm-up",
                                      "bar-and-flyout", "panel home", "shortcuts", "tray", "present 2", "app-ready",
                                      "updates"}));
  // The refresh runs off the loop, on the blocking pool.
  ASSERT_EQ(hooks_.refresh_done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The preferences were read before the theme was handed over, and the
  // theme before the bar, the flyout and the Home panel were built.
  EXPECT_EQ(hooks_.themes_when_built, (std::vector<Theme>{Theme::Dark, Theme::Dark}));
  EXPECT_EQ(loop_.shell().background_color("settings"), kDarkBackground);
  EXPECT_EQ(loop_.shell().view_background_color("main"), kDarkBackground);

  ASSERT_EQ(hooks_.panels.size(), 1u);
  const PanelSpec& home = hooks_.panels[0];
  EXPECT_EQ(home.label, "home");
  EXPECT_EQ(home.page, "home.html");
  EXPECT_EQ(home.title, "Quellmark");
  EXPECT_EQ(home.width, 320);
  EXPECT_EQ(home.height, 384);
  EXPECT_EQ(home.background, 0);
  EXPECT_FALSE(home.passive);
  // Built hidden, in the dark of the stored theme.
  EXPECT_FALSE(*loop_.shell().is_visible("home"));
  EXPECT_EQ(loop_.shell().background_color("home"), kDarkBackground);
}

TEST_F(SetupStep, OnlyATrayFailureFailsTheStep) {
  hooks_.panel_fails = true;
  hooks_.tray_fails = true;
  auto result = run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "no tray");
  auto steps = steps_without_refresh();
  // The failed Home panel was dropped; the steps after the tray never ran.
  EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
            (std::vector<std::string>{"panel home", "shortcuts", "tray"}));
  EXPECT_FALSE(loop_.shell().has_window("home"));
  EXPECT_EQ(loop_.shell().app_theme(), Theme::System);  // nothing stored: the desktop's
}

TEST_F(SetupStep, AFailedHomePanelLeavesTheRestRunning) {
  hooks_.panel_fails = true;
  ASSERT_TRUE(run(StartMode::setup).ok());
  auto steps = steps_without_refresh();
  EXPECT_EQ(std::vector<std::string>(steps.end() - 6, steps.end()),
            (std::vector<std::string>{"panel home", "shortcuts", "tray", "present 0", "app-ready", "updates"}));
}

}  // namespace setup_test
}  // namespace recorder::system
