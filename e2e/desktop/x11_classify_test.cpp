// What a click opened, told from the facts the X11 desktop reports about
// the fixture's real windows, on a bare server.

#include <gtest/gtest.h>

#include "harness.hpp"
#include "recorder/capture/windows/kinds.hpp"
#include "x_client.hpp"

using platform::desktop::TopWindow;
using platform::desktop::WindowId;
using recorder::capture::windows::classify_opened_window;
using recorder::capture::windows::kCaptionStyle;
using recorder::capture::windows::kToolWindowStyle;
using recorder::capture::windows::WindowClassFacts;
using recorder::capture::windows::WindowKind;

namespace x11_classify_test {

using namespace e2e::desktop;

platform::desktop::Point centre(const platform::desktop::Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// The listed window's facts as the classification takes them: the title
// bar stands for both caption bits, a tool window for the tool-window bit.
WindowClassFacts facts_of(const TopWindow& w) {
  return {w.class_name, w.caption ? kCaptionStyle : 0u, w.tool_window ? kToolWindowStyle : 0u, w.owner != 0};
}

// Classifies the window as listed once it is visible; the accessibility
// tree is never asked, so only the desktop's facts decide.
std::optional<WindowKind> classify_listed(WindowId id, bool& tree_asked) {
  std::optional<TopWindow> w;
  if (!eventually([&] { return (w = listed(x11().top_level_windows(), id)) && w->visible; })) return std::nullopt;
  return classify_opened_window(facts_of(*w), id, [&](WindowId) {
    tree_asked = true;
    return false;
  });
}

// Clicks the control as the user would and answers the window the fixture
// names next under `name`; 0 when the control or the window never showed.
WindowId open_by_click(Fixture& fixture, e2e::XClient& client, const std::string& control, const std::string& name) {
  auto at = fixture.where(control);
  if (!at) return 0;
  client.click(centre(*at).x, centre(*at).y);
  return fixture.next_window(name);
}

TEST(X11Classify, TheFixturesDialogAndPopupMenuClassifyByTheirWindowFacts) {
  auto fixture = Fixture::start();
  ASSERT_TRUE(fixture);
  const WindowId main = fixture->window("main");
  ASSERT_NE(main, 0u);
  bool tree_asked = false;
  EXPECT_EQ(classify_listed(main, tree_asked), WindowKind::window);

  // The menu first: the modal dialog would keep the main window's buttons
  // from being clicked.
  e2e::XClient client;
  const WindowId menu = open_by_click(*fixture, client, "menu-button", "menu");
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(classify_listed(menu, tree_asked), WindowKind::menu);
  client.press_chord({"Escape"});
  // Closed, so that the next click reaches the main window, not the menu's grab.
  EXPECT_TRUE(eventually([&] {
    auto w = listed(x11().top_level_windows(), menu);
    return !w || !w->visible;
  }));

  const WindowId dialog = open_by_click(*fixture, client, "dialog-later", "dialog");
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(classify_listed(dialog, tree_asked), WindowKind::dialog);
  EXPECT_FALSE(tree_asked);

  auto ok = fixture->where("dialog-ok");
  ASSERT_TRUE(ok);
  client.click(centre(*ok).x, centre(*ok).y);
  EXPECT_TRUE(fixture->wait_line("closed dialog"));
  EXPECT_TRUE(fixture->quit());
}

}  // namespace x11_classify_test
