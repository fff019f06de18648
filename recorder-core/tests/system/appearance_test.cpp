// Window backgrounds on the headless shell.

#include "recorder/system/appearance.hpp"

#include <gtest/gtest.h>

#include "testkit/testkit.hpp"

namespace recorder::system {
namespace appearance_test {

using platform::shell::Rgb;
using platform::shell::Theme;

class Backgrounds : public ::testing::Test {
 protected:
  void make(std::initializer_list<const char*> labels) {
    for (const char* label : labels) {
      loop_.on_loop([&] {
        platform::shell::WindowSpec window_spec;
        window_spec.label = label;
        window_spec.url = std::string(label) + ".html";
        ASSERT_TRUE(shell().create_window(window_spec).ok());
      });
    }
  }
  platform::shell::HeadlessShell& shell() { return loop_.shell(); }
  testkit::LoopThread loop_;
  const std::vector<std::string> app_labels_{"library", "viewer"};
};

TEST_F(Backgrounds, AThemeChangeRepaintsTheProgramsWindowsButNotTheBarOrFlyout) {
  const std::vector<const char*> ours = {"settings", "home", "main", "setup", "update", "library", "viewer"};
  make({"settings", "home", "main", "setup", "update", "library", "viewer", "overlay", "flyout", "run-card"});
  shell().set_window_event_handler(
      [&](platform::shell::WindowEvent& event) { (void)follow_theme_change(shell(), event, app_labels_); });
  shell().set_desktop_theme(Theme::Dark);
  for (const char* label : ours) {
    EXPECT_EQ(shell().background_color(label), kDarkBackground) << label;
    // Only the native window's colour; the page paints the view.
    EXPECT_EQ(shell().view_background_color(label), std::nullopt) << label;
  }
  for (const char* label : {"overlay", "flyout", "run-card"}) {
    EXPECT_EQ(shell().background_color(label), std::nullopt) << label;
  }
  // The app-wide theme changes the windows as well.
  ASSERT_TRUE(shell().set_app_theme(Theme::Light).ok());
  EXPECT_EQ(shell().background_color("viewer"), kLightBackground);

  platform::shell::WindowEvent focused;
  focused.label = "main";
  focused.kind = platform::shell::WindowEventKind::Focused;
  EXPECT_FALSE(follow_theme_change(shell(), focused, app_labels_));
}

TEST_F(Backgrounds, FollowTheWindowsThemeAndAreLightWhenItCannotBeRead) {
  make({"settings", "main", "home"});
  ASSERT_TRUE(shell().set_app_theme(Theme::Dark).ok());
  shell().fail_theme_read("main");
  set_start_backgrounds(shell());
  EXPECT_EQ(shell().background_color("settings"), kDarkBackground);
  EXPECT_EQ(shell().view_background_color("settings"), kDarkBackground);
  EXPECT_EQ(shell().background_color("main"), (Rgb{0xF4, 0xF6, 0xF6}));
  EXPECT_EQ(shell().view_background_color("main"), kLightBackground);
  EXPECT_EQ(shell().background_color("home"), std::nullopt);  // not a start window
  EXPECT_EQ(kDarkBackground, (Rgb{0x0D, 0x11, 0x17}));
}

TEST_F(Backgrounds, StartBackgroundsSkipAMissingWindow) {
  make({"main"});
  set_start_backgrounds(shell());
  EXPECT_EQ(shell().background_color("main"), kLightBackground);
  for (const auto& line : shell().operations()) EXPECT_EQ(line.find("settings"), std::string::npos) << line;
}

}  // namespace appearance_test
}  // namespace recorder::system
