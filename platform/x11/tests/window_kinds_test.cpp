#include "window_kinds.hpp"

#include <gtest/gtest.h>

#include "testkit/case_name.hpp"

namespace window_kinds_test {

using namespace platform::desktop::x11;

struct KindCase {
  std::string what;
  WindowType type;
  bool override_redirect;
  bool dock_on_primary;
  std::string class_name;
  bool tool;
  bool app;
  bool caption;
};

class WindowKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(WindowKind, SpeaksTheCallersVocabulary) {
  const auto& c = GetParam();
  EXPECT_EQ(class_name_for(c.type, "QuellmarkFixture", c.dock_on_primary), c.class_name);
  EXPECT_EQ(is_tool_window(c.type), c.tool);
  EXPECT_EQ(is_app_window(c.type, c.override_redirect, false), c.app);
  EXPECT_EQ(has_caption(c.type, c.override_redirect, true), c.caption);
}

INSTANTIATE_TEST_SUITE_P(
    Types, WindowKind,
    ::testing::Values(KindCase{"normal window", WindowType::normal, false, true, "QuellmarkFixture", false, true, true},
                    KindCase{"dialog", WindowType::dialog, false, true, "#32770", false, false, true},
                    KindCase{"popup menu", WindowType::popup_menu, true, true, "#32768", true, false, false},
                    KindCase{"drop-down menu", WindowType::dropdown_menu, true, true, "#32768", true, false, false},
                    KindCase{"combo list", WindowType::combo, true, true, "ComboLBox", true, false, false},
                    KindCase{"tooltip", WindowType::tooltip, true, true, "tooltips_class32", true, false, false},
                    KindCase{"desktop", WindowType::desktop, false, true, "Progman", false, false, false},
                    KindCase{"dock on the primary monitor", WindowType::dock, false, true, "Shell_TrayWnd", false, false,
                             false},
                    KindCase{"dock on another monitor", WindowType::dock, false, false, "Shell_SecondaryTrayWnd", false,
                             false, false},
                    KindCase{"utility palette", WindowType::utility, false, true, "QuellmarkFixture", true, false, false},
                    KindCase{"toolbar", WindowType::toolbar, false, true, "QuellmarkFixture", true, false, false},
                    KindCase{"override-redirect normal window", WindowType::normal, true, true, "QuellmarkFixture",
                             false, false, false}),
    testkit::named_by_what);

TEST(WindowKindFlags, SkippingTheTaskBarOrLosingDecorationsTakesTheFlags) {
  EXPECT_FALSE(is_app_window(WindowType::normal, false, true));
  EXPECT_FALSE(has_caption(WindowType::normal, false, false));
}

TEST(WindowKindFlags, AWindowWithoutATypeIsADialogOnlyWhenManagedAndTransient) {
  EXPECT_EQ(implied_type(false, true), WindowType::dialog);
  EXPECT_EQ(implied_type(false, false), WindowType::normal);
  EXPECT_EQ(implied_type(true, true), WindowType::normal);
}

}  // namespace window_kinds_test
