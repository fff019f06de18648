// The Settings window's hooks as the program installs them.

#include <gtest/gtest.h>

#include "recorder/system/appearance.hpp"
#include "testkit/testkit.hpp"
#include "vorsel/settings_sections.hpp"

namespace {

TEST(SettingsHooks, TheCloseBoxHidesSettingsAndClosesOtherWindows) {
  testkit::LoopThread loop;
  vorsel::install_settings_hooks(loop.shell());
  for (const char* label : {"settings", "main"}) {
    loop.on_loop([&] {
      platform::shell::WindowSpec window_spec;
      window_spec.label = label;
      window_spec.url = std::string(label) + ".html";
      ASSERT_TRUE(loop.shell().create_window(window_spec).ok());
    });
  }
  bool settings_kept = false;
  bool main_kept = true;
  loop.on_loop([&] {
    settings_kept = loop.shell().request_close("settings");
    main_kept = loop.shell().request_close("main");
  });
  EXPECT_TRUE(settings_kept);
  EXPECT_FALSE(main_kept);
  // The seven sections of the app's own table, not the built-in five.
  EXPECT_TRUE(vorsel::settings_service().find_settings_section("library"));
  EXPECT_FALSE(vorsel::settings_service().find_settings_section("updates"));
}

TEST(SettingsHooks, TheAppsOwnWindowsFollowTheThemeBesideTheCores) {
  testkit::LoopThread loop;
  vorsel::install_settings_hooks(loop.shell());
  for (const char* label : {"library", "viewer", "main", "overlay"}) {
    loop.on_loop([&] {
      platform::shell::WindowSpec window_spec;
      window_spec.label = label;
      window_spec.url = std::string(label) + ".html";
      ASSERT_TRUE(loop.shell().create_window(window_spec).ok());
    });
  }
  loop.on_loop([&] { ASSERT_TRUE(loop.shell().set_app_theme(platform::shell::Theme::Dark).ok()); });
  for (const char* label : {"library", "viewer", "main"}) {
    EXPECT_EQ(loop.shell().background_color(label), recorder::system::kDarkBackground) << label;
  }
  EXPECT_EQ(loop.shell().background_color("overlay"), std::nullopt);
  // Close requests still pass through the same handler: this one closes.
  EXPECT_FALSE(loop.shell().request_close("library"));
}

}  // namespace
