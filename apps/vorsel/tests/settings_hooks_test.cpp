// The Settings window's hooks as the program installs them.

#include <gtest/gtest.h>

#include "platform/system/system.hpp"
#include "recorder/settings/store.hpp"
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

TEST(SettingsHooks, AStoredDarkAppearanceReachesTheWindows) {
  testkit::TempFolder folder;
  auto system = std::make_unique<platform::system::MemorySystem>();
  system->roaming_home = folder.str();
  platform::system::uninstall_for_tests();
  ASSERT_TRUE(platform::system::install(std::move(system)).ok());
  recorder::settings::reset_preference_store_for_tests();
  testkit::LoopThread loop;
  loop.on_loop([&] {
    platform::shell::WindowSpec window_spec;
    window_spec.label = "settings";
    window_spec.url = "settings.html";
    ASSERT_TRUE(loop.shell().create_window(window_spec).ok());
    vorsel::apply_stored_theme(loop.shell());
  });
  ASSERT_TRUE(recorder::settings::set_appearance_preference("io.quellmark.vorsel",
                                                            recorder::settings::Appearance::dark).ok());
  loop.on_loop([&] { vorsel::apply_stored_theme(loop.shell()); });
  std::vector<std::string> themes;
  for (const auto& line : loop.shell().operations()) {
    if (line.rfind("app-theme", 0) == 0) themes.push_back(line);
  }
  // Nothing for the default `system`, dark once it is stored.
  EXPECT_EQ(themes, std::vector<std::string>{"app-theme-dark"});
  EXPECT_EQ(*loop.shell().window_theme("settings"), platform::shell::Theme::Dark);
  recorder::settings::reset_preference_store_for_tests();
  platform::system::uninstall_for_tests();
}

}  // namespace
