// The X11 desktop with openbox managing the screen (e2e/run --wm): frames
// around the clients, iconified windows, the manager's active window.

#include <gtest/gtest.h>

#include <algorithm>

#include "harness.hpp"
#include "x_client.hpp"

using platform::desktop::Activation;
using platform::desktop::Rect;
using platform::desktop::TopWindow;
using platform::desktop::WindowId;

namespace x11_wm_test {

using namespace e2e::desktop;

class X11WithManager : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture = Fixture::start();
    ASSERT_TRUE(fixture);
    main = fixture->window("main");
    palette = fixture->window("palette");
    ASSERT_NE(main, 0u);
    ASSERT_NE(palette, 0u);
    // The manager frames and shows them in its own time.
    ASSERT_TRUE(eventually([&] {
      auto windows = x11().top_level_windows();
      auto m = listed(windows, main), p = listed(windows, palette);
      return m && p && m->visible && p->visible;
    }));
  }

  std::unique_ptr<Fixture> fixture;
  WindowId main = 0;
  WindowId palette = 0;
};

TEST_F(X11WithManager, ListsClientsAtTheirFramesPlaceWithTheFrameInTheirBounds) {
  ASSERT_TRUE(x11().activate_window(main, Activation::forced));
  std::optional<ClientArea> client;
  ASSERT_TRUE(eventually([&] { return (client = client_area(main)) && client->extents[2] > 0; }));
  auto windows = x11().top_level_windows();
  auto m = listed(windows, main);
  ASSERT_TRUE(m);
  const auto& a = client->area;
  const auto* e = client->extents;
  EXPECT_EQ(m->bounds, (Rect{a.x - static_cast<std::int32_t>(e[0]), a.y - static_cast<std::int32_t>(e[2]),
                             a.width + static_cast<std::int32_t>(e[0] + e[1]),
                             a.height + static_cast<std::int32_t>(e[2] + e[3])}));
  EXPECT_EQ(m->class_name, kFixtureClass);
  EXPECT_EQ(m->process_id, static_cast<std::uint32_t>(fixture->pid()));
  EXPECT_TRUE(m->caption && m->app_window && !m->minimized);
  auto p = listed(windows, palette);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->tool_window);
  EXPECT_EQ(p->owner, main);

  // Inside the frame's title bar the top-level is still the client.
  auto in_title = x11().window_from_point({m->bounds.x + m->bounds.width / 2, m->bounds.y + 3});
  ASSERT_TRUE(in_title);
  EXPECT_NE(*in_title, main);
  EXPECT_EQ(x11().window_root(*in_title), main);
  EXPECT_EQ(x11().window_parent(main), std::nullopt);
}

TEST_F(X11WithManager, IconifyingMinimizesAndRestoringBringsTheWindowBack) {
  ASSERT_TRUE(fixture->command("iconify"));
  ASSERT_TRUE(eventually([&] {
    auto m = listed(x11().top_level_windows(), main);
    return m && m->minimized;
  }));
  ASSERT_TRUE(x11().restore_window(main));
  EXPECT_TRUE(eventually([&] {
    auto m = listed(x11().top_level_windows(), main);
    return m && !m->minimized && m->visible;
  }));
  EXPECT_FALSE(x11().restore_window(0xFFFFFFF0u));
}

TEST_F(X11WithManager, ActivationChangesTheForegroundNormallyAndForced) {
  ASSERT_TRUE(x11().activate_window(main, Activation::forced));
  EXPECT_TRUE(eventually([&] { return x11().foreground_window() == main; }));
  ASSERT_TRUE(x11().activate_window(palette, Activation::normal));
  EXPECT_TRUE(eventually([&] { return x11().foreground_window() == palette; }));
  ASSERT_TRUE(x11().activate_window(main, Activation::normal));
  EXPECT_TRUE(eventually([&] { return x11().foreground_window() == main; }));
  ASSERT_TRUE(x11().activate_window(palette, Activation::forced));
  EXPECT_TRUE(eventually([&] { return x11().foreground_window() == palette; }));
  // Forced activation also raises: the palette is in front of the main window.
  auto windows = x11().top_level_windows();
  auto front = std::find_if(windows.begin(), windows.end(), [&](const TopWindow& w) { return w.id == main || w.id == palette; });
  ASSERT_NE(front, windows.end());
  EXPECT_EQ(front->id, palette);
}

}  // namespace x11_wm_test
