#include <gtest/gtest.h>

#include <vector>

#include "capture/fake_desktop.hpp"
#include "recorder/capture/windows/kinds.hpp"

namespace recorder::capture::windows {
namespace kinds_test {

TEST(ClassifyOpenedWindow, TheFirstRuleThatAppliesDecides) {
  const std::uint32_t caption = kCaptionStyle;
  const std::uint32_t border_only = 0x00800000;
  struct Row {
    const char* what;
    WindowClassFacts facts;
    bool tree_holds_menu;
    WindowKind kind;
  };
  const Row rows[] = {
      // The class vocabulary the x11 desktop reports window types in.
      {"tooltip window type", {"tooltips_class32", caption, 0, true}, true, WindowKind::none},
      {"combo drop-down", {"ComboLBox", 0, 0, false}, false, WindowKind::menu},
      {"pop-up menu", {"#32768", 0, 0, false}, false, WindowKind::menu},
      {"dialog with a caption, owner or not", {"#32770", caption, 0, false}, false, WindowKind::dialog},
      {"dialog without a caption", {"#32770", 0, kToolWindowStyle, false}, true, WindowKind::dialog},
      {"decorated window with an owner", {"Gedit", caption, 0, true}, false, WindowKind::dialog},
      {"decorated window without one", {"Gedit", caption, 0, false}, false, WindowKind::window},
      {"one caption bit is no caption", {"Gedit", border_only, 0, false}, false, WindowKind::none},
      {"captioned tool window falls to the tree", {"Palette", caption, kToolWindowStyle, true}, true,
       WindowKind::menu},
      {"captioned tool window without a menu", {"Palette", caption, kToolWindowStyle, true}, false,
       WindowKind::none},
      {"unreadable class with a menu in its tree", {"", 0, 0, false}, true, WindowKind::menu},
      {"classes compare exactly", {"combolbox", 0, 0, false}, false, WindowKind::none},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int asked = 0;
    auto tree = [&](WindowId window) {
      ++asked;
      EXPECT_EQ(window, 77u);
      return row.tree_holds_menu;
    };
    EXPECT_EQ(classify_opened_window(row.facts, 77, tree), row.kind);
  }
  EXPECT_EQ(static_cast<int>(WindowKind::none), 255);
}

TEST(IsChromiumWindow, SeventeenCharactersMatchSixteenDoNot) {
  testing::FakeDesktop desktop;
  desktop.classes = {{1, "Chrome_WidgetWin_1"}, {2, "Chrome_WidgetWin_"}, {3, "Chrome_WidgetWin"},
                     {4, "Firefox"}, {5, "chrome_widgetwin_1"}};
  const WindowId windows[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(is_chromium_window(windows, desktop), (std::vector<WindowId>{1, 2}));
}

TEST(KeepWindowsByHandle, InEntryOrder) {
  const settings::WindowArea entries[] = {{5, 1, 0, 0, 1, 1}, {6, 1, 0, 0, 1, 1}, {7, 2, 0, 0, 1, 1}};
  const std::uint64_t handles[] = {7, 5, 9};
  auto kept = keep_windows_by_handle(entries, handles);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].window, 5u);
  EXPECT_EQ(kept[1].window, 7u);
}

}  // namespace kinds_test
}  // namespace recorder::capture::windows
