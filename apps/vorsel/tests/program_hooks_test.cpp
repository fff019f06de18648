// The program's own hooks, as start-up installs them, behind the one
// window-event handler.

#include <gtest/gtest.h>

#include "recorder/program/program.hpp"
#include "recorder/session/windows/fan_out.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/system/appearance.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/app.hpp"
#include "vorsel/dispatch/wiring.hpp"
#include "vorsel/settings_sections.hpp"

namespace program_hooks_test {

class ProgramHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)recorder::startup::install_app_hooks(vorsel::program_hooks());
    recorder::windows::reset_window_registry_for_tests();
    recorder::startup::install_program({vorsel::dispatch::program_services().recorder, {}, nullptr});
    loop.shell().set_window_event_handler([this](platform::shell::WindowEvent& event) {
      recorder::windows::window_event_fan_out({&loop.shell()}, event);
    });
    for (const char* label : {"settings", "main", "library", "viewer", "overlay"}) {
      loop.on_loop([&] {
        platform::shell::WindowSpec window_spec;
        window_spec.label = label;
        window_spec.url = std::string(label) + ".html";
        ASSERT_TRUE(loop.shell().create_window(window_spec));
      });
    }
  }
  void TearDown() override { recorder::startup::install_program({}); }
  testkit::LoopThread loop;
};

TEST_F(ProgramHooks, TheLargeWindowsHideWhenClosedAndTheAppsFollowTheTheme) {
  const auto& hooks = recorder::startup::app_hooks_record();
  EXPECT_EQ(hooks.window_labels, (std::vector<std::string>{"library", "viewer"}));
  ASSERT_TRUE(hooks.open_library_item);
  EXPECT_EQ(hooks.open_library_item->text(), "Open Library");
  // The seven sections of the app's own table, not the built-in five.
  EXPECT_TRUE(vorsel::settings_service().find_settings_section("library"));
  EXPECT_FALSE(vorsel::settings_service().find_settings_section("updates"));

  for (const char* label : {"settings", "main", "library", "viewer"}) {
    bool kept = false;
    loop.on_loop([&] { kept = loop.shell().request_close(label); });
    EXPECT_TRUE(kept) << label;
    EXPECT_FALSE(*loop.shell().is_visible(label)) << label;
  }
  EXPECT_EQ(recorder::windows::hidden_windows(),
            (std::set<std::string>{"library", "main", "settings", "viewer"}));

  loop.on_loop([&] { ASSERT_TRUE(loop.shell().set_app_theme(platform::shell::Theme::Dark)); });
  for (const char* label : {"library", "viewer", "main", "settings"}) {
    EXPECT_EQ(loop.shell().background_color(label), recorder::system::kDarkBackground) << label;
  }
  EXPECT_EQ(loop.shell().background_color("overlay"), std::nullopt);
}

}  // namespace program_hooks_test
