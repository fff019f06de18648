#include <gtest/gtest.h>

#include <array>

#include "inspect_fixture.hpp"
#include "recorder/capture/element/roles.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::element {
namespace roles_test {

using naming::ElementKind;
namespace desk = platform::desktop;
using testing::InspectTest;
using testing::window_scenario;

struct RoleCase {
  std::string what;
  std::string elements;  // the element asked about has runtime id [1]
  bool ask_subrole;
  std::string role;
  std::optional<std::string> subrole;
};

class Roles : public InspectTest, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(Roles, ComeFromTheControlTypeAndItsFacts) {
  const RoleCase& c = GetParam();
  load(window_scenario(c.elements));
  static constexpr std::array<std::string_view, 2> kWithSubrole{"AXRole", "AXSubrole"};
  static constexpr std::array<std::string_view, 2> kWithout{"AXRole", "AXTitle"};
  ElementClass got = uia_role_to_ax_role(find(1), c.ask_subrole ? AttributeNames(kWithSubrole) : AttributeNames(kWithout),
                                         *sim_);
  EXPECT_EQ(got.role, c.role);
  EXPECT_EQ(got.subrole, c.subrole);
}

std::string one(const std::string& members) { return R"({"runtimeId": [1], )" + members + "}"; }

INSTANTIATE_TEST_SUITE_P(
    Table, Roles,
    ::testing::Values(
        RoleCase{"a password box of custom type is a secure text field", one(R"("type": 50025, "password": true)"),
                 true, "AXTextField", "AXSecureTextField"},
        RoleCase{"a password document is a secure text field", one(R"("type": 50030, "password": true)"), true,
                 "AXTextField", "AXSecureTextField"},
        RoleCase{"a toggle switch named Close is a switch",
                 one(R"("type": 50000, "class": "ToggleSwitch", "automationId": "Close")"), true, "AXButton", "AXSwitch"},
        RoleCase{"an app id button is a dock item", one(R"("type": 50000, "automationId": "Appid: Mail")"), true,
                 "AXDockItem", std::nullopt},
        RoleCase{"a lower case app id is a plain button", one(R"("type": 50000, "automationId": "appid: Mail")"),
                 true, "AXButton", std::nullopt},
        RoleCase{"a task list button is a dock item",
                 one(R"("type": 50000, "class": "Taskbar.TaskListButtonAutomationPeer")"), true, "AXDockItem",
                 std::nullopt},
        RoleCase{"a button that expands when the subrole is asked", one(R"("type": 50000, "expand": "collapsed")"),
                 true, "AXButton", "AXExpands"},
        RoleCase{"a button that expands without the subrole asked", one(R"("type": 50000, "expand": "collapsed")"),
                 false, "AXButton", std::nullopt},
        RoleCase{"a close button", one(R"("type": 50000, "automationId": "Close")"), true, "AXButton",
                 "AXCloseButton"},
        RoleCase{"a lower case close is no close button", one(R"("type": 50000, "automationId": "close")"), true,
                 "AXButton", std::nullopt},
        RoleCase{"a minimize button", one(R"("type": 50000, "automationId": "Minimize")"), true, "AXButton",
                 "AXMinimizeButton"},
        RoleCase{"a header item maximize restore zooms", one(R"("type": 50035, "automationId": "Maximize-Restore")"),
                 true, "AXButton", "AXZoomButton"},
        RoleCase{"a header item never switches",
                 one(R"("type": 50035, "class": "ToggleSwitch", "expand": "collapsed")"), true, "AXButton",
                 std::nullopt},
        RoleCase{"an editable combo box", one(R"("type": 50003, "value": {"text": "a"})"), true, "AXComboBox",
                 std::nullopt},
        RoleCase{"a read only combo box pops up", one(R"("type": 50003, "value": {"readOnly": true})"), true,
                 "AXPopUpButton", std::nullopt},
        RoleCase{"a menu item under a menu bar",
                 R"({"type": 50010, "children": [)" + one(R"("type": 50011, "expand": "collapsed")") + "]}", true,
                 "AXMenuBarItem", std::nullopt},
        RoleCase{"a menu item elsewhere that expands", one(R"("type": 50011, "expand": "collapsed")"), true,
                 "AXMenuItem", "AXExpands"},
        RoleCase{"a list item in a collapsed combo box expands",
                 R"({"type": 50003, "expand": "collapsed", "children": [)" + one(R"("type": 50007)") + "]}", true,
                 "AXRow", "AXExpands"},
        RoleCase{"a list item in an open combo box", R"({"type": 50003, "expand": "expanded", "children": [)" +
                                                           one(R"("type": 50007)") + "]}",
                 true, "AXRow", std::nullopt},
        RoleCase{"a browser document is a web area even when editable",
                 one(R"("type": 50030, "class": "Chrome_RenderWidgetHostHWND", "value": {"text": "x"})"), true,
                 "AXWebArea", std::nullopt},
        RoleCase{"an editable document is a text area", one(R"("type": 50030, "value": {"text": "x"})"), true,
                 "AXTextArea", std::nullopt},
        RoleCase{"a plain document is a web area", one(R"("type": 50030)"), true, "AXWebArea", std::nullopt},
        RoleCase{"a dialog class window is a dialog", one(R"("type": 50032, "class": "#32770")"), true, "AXWindow",
                 "AXDialog"},
        RoleCase{"a window that says it is a dialog", one(R"("type": 50032, "dialog": true)"), true, "AXWindow",
                 "AXDialog"},
        RoleCase{"a tab item", one(R"("type": 50019)"), true, "AXRadioButton", "AXTabButton"},
        RoleCase{"a title bar is a window", one(R"("type": 50037)"), true, "AXWindow", std::nullopt},
        RoleCase{"a pane is a group", one(R"("type": 50033)"), true, "AXGroup", std::nullopt},
        RoleCase{"a split button is a menu button", one(R"("type": 50031)"), true, "AXMenuButton", std::nullopt},
        RoleCase{"an app bar is a toolbar", one(R"("type": 50040)"), true, "AXToolbar", std::nullopt},
        RoleCase{"an unreadable control type is unknown", one(R"("type": 50000, "fail": ["controlType"])"), true,
                 "AXUnknown", std::nullopt}),
    testkit::named_by_what);

struct KindCase {
  std::string what;
  std::string role;
  std::optional<std::string> subrole;
  ElementKind kind;
};

class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, FollowSubroleThenRole) {
  const KindCase& c = GetParam();
  EXPECT_EQ(element_kind_of(c.role, c.subrole), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Kinds,
    ::testing::Values(KindCase{"dialog window", "AXWindow", "AXDialog", ElementKind::dialog},
                      KindCase{"plain window", "AXWindow", std::nullopt, ElementKind::window},
                      KindCase{"menu extra", "AXMenuBarItem", "AXMenuExtra", ElementKind::trayItem},
                      KindCase{"menu bar item", "AXMenuBarItem", std::nullopt, ElementKind::menuBarItem},
                      KindCase{"password field", "AXTextField", "AXSecureTextField", ElementKind::passwordField},
                      KindCase{"search field role", "AXSearchField", std::nullopt, ElementKind::searchField},
                      KindCase{"switch button", "AXButton", "AXSwitch", ElementKind::switchControl},
                      KindCase{"tab button", "AXRadioButton", "AXTabButton", ElementKind::tab},
                      KindCase{"zoom button", "AXButton", "AXZoomButton", ElementKind::fullScreenButton},
                      KindCase{"close button", "AXButton", "AXCloseButton", ElementKind::closeButton},
                      KindCase{"dock item", "AXDockItem", std::nullopt, ElementKind::taskbarButton},
                      KindCase{"stepper", "AXIncrementor", std::nullopt, ElementKind::stepper},
                      KindCase{"application", "AXApplication", std::nullopt, ElementKind::unknown},
                      KindCase{"role with a trailing space", "AXButton ", std::nullopt, ElementKind::unknown}),
    testkit::named_by_what);

TEST(KindWords, EveryKindHasItsNoun) {
  EXPECT_EQ(element_kind_word_key(ElementKind::browser), "steps.theBrowserView");
  EXPECT_EQ(element_kind_word_key(ElementKind::popover), "steps.theControl");
  EXPECT_EQ(element_kind_word_key(ElementKind::dialog), "steps.theWindow");
  EXPECT_EQ(element_kind_word_key(ElementKind::staticText), "steps.theLabel");
  EXPECT_EQ(element_kind_word_key(ElementKind::unknown), "steps.theControl");
}

// Expand reads happen only for a request that asks for the subrole, and a
// request with a size reads a cached element live.
TEST_F(InspectTest, ReadCountsFollowTheRequest) {
  load(window_scenario(R"({"ref": "more", "type": 50000, "name": "More", "expand": "collapsed",
                           "bounds": [10, 10, 50, 20]})"));
  auto window = root_->element_of_window(7, true);
  ASSERT_TRUE(window);
  auto children = root_->element_children(*window);
  ASSERT_EQ(children.size(), 1u);
  ASSERT_TRUE(children[0].cached);
  const ElementNode more{children[0]};
  using desk::Form;
  using desk::Property;

  static constexpr std::array<std::string_view, 2> kRoleTitle{"AXRole", "AXTitle"};
  root_->read_ax_attributes_of_node(more, kRoleTitle);
  EXPECT_EQ(sim_->reads("more", Property::expand_collapse_available, Form::cached), 0);
  EXPECT_EQ(sim_->reads("more", Property::control_type, Form::current), 0);
  EXPECT_GE(sim_->reads("more", Property::name, Form::cached), 1);

  static constexpr std::array<std::string_view, 3> kWithSize{"AXRole", "AXTitle", "AXSize"};
  auto sized = root_->read_ax_attributes_of_node(more, kWithSize);
  EXPECT_EQ(sim_->reads("more", Property::control_type, Form::current), 1);
  EXPECT_GE(sim_->reads("more", Property::name, Form::current), 1);
  EXPECT_EQ(sim_->reads("more", Property::bounds, Form::cached), 0);
  ASSERT_TRUE(sized[2].size());
  EXPECT_EQ(sized[2].size()->width, 50);

  static constexpr std::array<std::string_view, 1> kSubrole{"AXSubrole"};
  auto sub = root_->read_ax_attributes_of_node(more, kSubrole);
  EXPECT_EQ(sim_->reads("more", Property::expand_collapse_available, Form::cached), 1);
  ASSERT_TRUE(sub[0].text());
  EXPECT_EQ(*sub[0].text(), "AXExpands");
}

}  // namespace roles_test
}  // namespace recorder::capture::element
