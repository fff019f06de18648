// The desktop chosen at start from the environment.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testkit/case_name.hpp"
#include "vorsel/app.hpp"

namespace desktop_choice_test {

struct ChoiceCase {
  std::string what;
  const char* desktop;  // QUELLMARK_DESKTOP, nullptr when unset
  const char* display;  // DISPLAY, nullptr when unset
  std::optional<vorsel::DesktopKind> kind;
  std::string refusal;
};

class DesktopChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DesktopChoice, PicksTheDesktop) {
  const auto& c = GetParam();
  auto chosen = vorsel::choose_desktop(c.desktop, c.display);
  if (c.kind) {
    ASSERT_TRUE(chosen) << chosen.error().message;
    EXPECT_EQ(*chosen, *c.kind);
  } else {
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().message, c.refusal);
  }
}

using vorsel::DesktopKind;
INSTANTIATE_TEST_SUITE_P(
    Environment, DesktopChoice,
    ::testing::Values(ChoiceCase{"sim asked with a display", "sim", ":0", DesktopKind::sim, ""},
                    ChoiceCase{"sim asked without a display", "sim", nullptr, DesktopKind::sim, ""},
                    ChoiceCase{"x11 asked with a display", "x11", ":0", DesktopKind::x11, ""},
                    ChoiceCase{"x11 asked without a display", "x11", nullptr, DesktopKind::x11, ""},
                    ChoiceCase{"nothing asked with a display", nullptr, ":0", DesktopKind::x11, ""},
                    ChoiceCase{"blank asked with a display", "", ":0", DesktopKind::x11, ""},
                    ChoiceCase{"nothing asked without a display", nullptr, nullptr, DesktopKind::sim, ""},
                    ChoiceCase{"nothing asked with a blank display", nullptr, "", DesktopKind::sim, ""},
                    ChoiceCase{"unknown value", "wayland", ":0", std::nullopt,
                               "QUELLMARK_DESKTOP must be x11 or sim, not wayland"},
                    ChoiceCase{"value in capitals", "X11", ":0", std::nullopt,
                               "QUELLMARK_DESKTOP must be x11 or sim, not X11"}),
    testkit::named_by_what);

}  // namespace desktop_choice_test
