// The Settings window's hooks as the program installs them.

#include <gtest/gtest.h>

#include "testkit/testkit.hpp"
#include "vorsel/settings_sections.hpp"

namespace {

TEST(SettingsHooks, TheCloseBoxHidesSettingsAndClosesOtherWindows) {
  testkit::LoopThread loop;
  vorsel::install_settings_hooks(loop.shell());
  for (const char* label : {"settings", "main"}) {
    loop.on_loop([&] {
      platform::shell::WindowSpec spec;
      spec.label = label;
      spec.url = std::string(label) + ".html";
      ASSERT_TRUE(loop.shell().create_window(spec).ok());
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

}  // namespace
