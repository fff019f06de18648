// The recorder's display names and logical layout over the X11 desktop:
// Xvfb's output has no EDID, so its path carries neither a monitor path nor
// a friendly name. Displays are laid out by the scale Xft.dpi gives.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "recorder/capture/windows/display_names.hpp"
#include "x_client.hpp"

using recorder::capture::windows::DisplayPathNames;
using recorder::capture::windows::LogicalDisplay;

namespace x11_display_names_test {

using namespace e2e::desktop;

TEST(X11DisplayNames, XvfbsOutputIsNamedWithoutAFriendlyName) {
  e2e::XClient client;
  ASSERT_TRUE(client.connected());
  client.set_monitors({{"LEFT", 0, 0, 640, 800, false, true}, {"RIGHT", 640, 0, 640, 800, true, false}});
  client.set_resources("Xft.dpi:\t144\n");

  auto names = recorder::capture::windows::display_friendly_names(x11());
  ASSERT_TRUE(names.ok()) << names.error().message;
  EXPECT_EQ(*names, (std::vector<DisplayPathNames>{{"LEFT", std::nullopt, std::nullopt}}));

  auto displays = x11().displays();
  auto layout = recorder::capture::windows::logical_display_layout(displays);
  ASSERT_EQ(layout.size(), displays.size());
  for (std::size_t i = 0; i < displays.size(); ++i) {
    SCOPED_TRACE(displays[i].name);
    const bool right = displays[i].name == "RIGHT";
    const double x = right ? 640 / 1.5 : 0;
    EXPECT_EQ(layout[i], (LogicalDisplay{right, x, 0, 640 / 1.5, 800 / 1.5, x, 0, 640 / 1.5, 800 / 1.5}));
  }

  client.set_resources("");
  client.set_monitors({});
}

}  // namespace x11_display_names_test
