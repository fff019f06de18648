#include "atspi/roles.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "testkit/case_name.hpp"

namespace atspi_roles_test {

using namespace platform::desktop;
using namespace platform::desktop::x11::atspi;

struct RoleCase {
  std::string what;
  std::uint32_t role;
  std::int32_t type;
};

class RoleTable : public ::testing::TestWithParam<RoleCase> {};

TEST_P(RoleTable, GivesTheControlType) {
  const auto& c = GetParam();
  EXPECT_EQ(control_type(c.role, 0), c.type);
  // Only a plain text depends on its states.
  EXPECT_EQ(control_type(c.role, states_of({ATSPI_STATE_EDITABLE, ATSPI_STATE_FOCUSED})), c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Roles, RoleTable,
    ::testing::Values(
        RoleCase{"push button", ATSPI_ROLE_PUSH_BUTTON, 50000},
        RoleCase{"toggle button", ATSPI_ROLE_TOGGLE_BUTTON, 50000},
        RoleCase{"switch", kRoleSwitch, 50000}, RoleCase{"check box", ATSPI_ROLE_CHECK_BOX, 50002},
        RoleCase{"radio button", ATSPI_ROLE_RADIO_BUTTON, 50013}, RoleCase{"combo box", ATSPI_ROLE_COMBO_BOX, 50003},
        RoleCase{"entry", ATSPI_ROLE_ENTRY, 50004}, RoleCase{"password text", ATSPI_ROLE_PASSWORD_TEXT, 50004},
        RoleCase{"spin button", ATSPI_ROLE_SPIN_BUTTON, 50016},
        RoleCase{"document frame", ATSPI_ROLE_DOCUMENT_FRAME, 50030},
        RoleCase{"document web", ATSPI_ROLE_DOCUMENT_WEB, 50030},
        RoleCase{"document text", ATSPI_ROLE_DOCUMENT_TEXT, 50030}, RoleCase{"link", ATSPI_ROLE_LINK, 50005},
        RoleCase{"image", ATSPI_ROLE_IMAGE, 50006}, RoleCase{"icon", ATSPI_ROLE_ICON, 50006},
        RoleCase{"list", ATSPI_ROLE_LIST, 50008}, RoleCase{"list box", ATSPI_ROLE_LIST_BOX, 50008},
        RoleCase{"list item", ATSPI_ROLE_LIST_ITEM, 50007}, RoleCase{"menu bar", ATSPI_ROLE_MENU_BAR, 50010},
        RoleCase{"menu that opens a submenu", ATSPI_ROLE_MENU, 50011},
        RoleCase{"menu item", ATSPI_ROLE_MENU_ITEM, 50011},
        RoleCase{"check menu item", ATSPI_ROLE_CHECK_MENU_ITEM, 50011},
        RoleCase{"radio menu item", ATSPI_ROLE_RADIO_MENU_ITEM, 50011},
        RoleCase{"popup menu", ATSPI_ROLE_POPUP_MENU, 50009},
        RoleCase{"progress bar", ATSPI_ROLE_PROGRESS_BAR, 50012},
        RoleCase{"scroll bar", ATSPI_ROLE_SCROLL_BAR, 50014}, RoleCase{"slider", ATSPI_ROLE_SLIDER, 50015},
        RoleCase{"status bar", ATSPI_ROLE_STATUS_BAR, 50017},
        RoleCase{"page tab list", ATSPI_ROLE_PAGE_TAB_LIST, 50018}, RoleCase{"page tab", ATSPI_ROLE_PAGE_TAB, 50019},
        RoleCase{"label", ATSPI_ROLE_LABEL, 50020}, RoleCase{"static", ATSPI_ROLE_STATIC, 50020},
        RoleCase{"caption", ATSPI_ROLE_CAPTION, 50020}, RoleCase{"heading", ATSPI_ROLE_HEADING, 50020},
        RoleCase{"paragraph", ATSPI_ROLE_PARAGRAPH, 50020}, RoleCase{"tool bar", ATSPI_ROLE_TOOL_BAR, 50021},
        RoleCase{"tool tip", ATSPI_ROLE_TOOL_TIP, 50022}, RoleCase{"tree", ATSPI_ROLE_TREE, 50023},
        RoleCase{"tree table", ATSPI_ROLE_TREE_TABLE, 50023}, RoleCase{"tree item", ATSPI_ROLE_TREE_ITEM, 50024},
        RoleCase{"table", ATSPI_ROLE_TABLE, 50036}, RoleCase{"table cell", ATSPI_ROLE_TABLE_CELL, 50029},
        RoleCase{"column header", ATSPI_ROLE_COLUMN_HEADER, 50035},
        RoleCase{"row header", ATSPI_ROLE_ROW_HEADER, 50035},
        RoleCase{"table column header", ATSPI_ROLE_TABLE_COLUMN_HEADER, 50035},
        RoleCase{"table row header", ATSPI_ROLE_TABLE_ROW_HEADER, 50035},
        RoleCase{"separator", ATSPI_ROLE_SEPARATOR, 50038}, RoleCase{"frame", ATSPI_ROLE_FRAME, 50032},
        RoleCase{"window", ATSPI_ROLE_WINDOW, 50032}, RoleCase{"dialog", ATSPI_ROLE_DIALOG, 50032},
        RoleCase{"alert", ATSPI_ROLE_ALERT, 50032}, RoleCase{"file chooser", ATSPI_ROLE_FILE_CHOOSER, 50032},
        RoleCase{"panel", ATSPI_ROLE_PANEL, 50033}, RoleCase{"filler", ATSPI_ROLE_FILLER, 50033},
        RoleCase{"scroll pane", ATSPI_ROLE_SCROLL_PANE, 50033}, RoleCase{"viewport", ATSPI_ROLE_VIEWPORT, 50033},
        RoleCase{"split pane", ATSPI_ROLE_SPLIT_PANE, 50033}, RoleCase{"root pane", ATSPI_ROLE_ROOT_PANE, 50033},
        RoleCase{"glass pane", ATSPI_ROLE_GLASS_PANE, 50033},
        RoleCase{"layered pane", ATSPI_ROLE_LAYERED_PANE, 50033},
        RoleCase{"option pane", ATSPI_ROLE_OPTION_PANE, 50033},
        RoleCase{"directory pane", ATSPI_ROLE_DIRECTORY_PANE, 50033},
        RoleCase{"desktop frame", ATSPI_ROLE_DESKTOP_FRAME, 50033}, RoleCase{"grouping", ATSPI_ROLE_GROUPING, 50026},
        RoleCase{"form", ATSPI_ROLE_FORM, 50026}, RoleCase{"section", ATSPI_ROLE_SECTION, 50026},
        RoleCase{"application", ATSPI_ROLE_APPLICATION, 50025}, RoleCase{"canvas", ATSPI_ROLE_CANVAS, 50025},
        RoleCase{"redundant object", ATSPI_ROLE_REDUNDANT_OBJECT, 50025},
        RoleCase{"a role beyond the known ones", 5000, 50025}),
    testkit::named_by_what);

TEST(RoleRules, APlainTextIsAnEditBoxOnlyWhenEditable) {
  EXPECT_EQ(control_type(ATSPI_ROLE_TEXT, states_of({ATSPI_STATE_EDITABLE})), 50004);
  EXPECT_EQ(control_type(ATSPI_ROLE_TEXT, states_of({ATSPI_STATE_FOCUSABLE})), 50020);
  EXPECT_EQ(control_type(ATSPI_ROLE_TEXT, 0), 50020);
}

TEST(RoleRules, TheClassIsTheToolkitsElseToggleSwitchForASwitch) {
  EXPECT_EQ(class_name(ATSPI_ROLE_PUSH_BUTTON, std::string("QPushButton")), "QPushButton");
  EXPECT_EQ(class_name(kRoleSwitch, std::string("GtkSwitch")), "GtkSwitch");
  EXPECT_EQ(class_name(kRoleSwitch, std::nullopt), "ToggleSwitch");
  EXPECT_EQ(class_name(kRoleSwitch, std::string()), "ToggleSwitch");
  EXPECT_EQ(class_name(ATSPI_ROLE_PUSH_BUTTON, std::nullopt), "");
}

struct ExpandCase {
  std::string what;
  std::uint32_t role;
  States states;
  std::int32_t children;
  bool items_showing;
  std::optional<ExpandState> state;  // none: no pattern
};

class ExpandRules : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandRules, GiveThePatternAndItsState) {
  const auto& c = GetParam();
  EXPECT_EQ(expand_available(c.role, c.states, c.children), c.state.has_value());
  EXPECT_EQ(expand_state(c.role, c.states, c.children, c.items_showing), c.state);
}

INSTANTIATE_TEST_SUITE_P(
    States, ExpandRules,
    ::testing::Values(
        ExpandCase{"expandable tree item with children", ATSPI_ROLE_TREE_ITEM, states_of({ATSPI_STATE_EXPANDABLE}), 3,
                   false, ExpandState::collapsed},
        ExpandCase{"expanded tree item", ATSPI_ROLE_TREE_ITEM,
                   states_of({ATSPI_STATE_EXPANDABLE, ATSPI_STATE_EXPANDED}), 3, false, ExpandState::expanded},
        ExpandCase{"expandable without children", ATSPI_ROLE_TREE_ITEM, states_of({ATSPI_STATE_EXPANDABLE}), 0, false,
                   ExpandState::leaf},
        ExpandCase{"closed menu with items", ATSPI_ROLE_MENU, 0, 2, false, ExpandState::collapsed},
        ExpandCase{"menu-bar menu reported only as selected", ATSPI_ROLE_MENU, states_of({ATSPI_STATE_SELECTED}), 2,
                   false, ExpandState::expanded},
        ExpandCase{"menu whose items show", ATSPI_ROLE_MENU, 0, 2, true, ExpandState::expanded},
        ExpandCase{"menu without items", ATSPI_ROLE_MENU, 0, 0, false, std::nullopt},
        ExpandCase{"combo box with items", ATSPI_ROLE_COMBO_BOX, 0, 1, false, ExpandState::collapsed},
        ExpandCase{"open combo box", ATSPI_ROLE_COMBO_BOX, states_of({ATSPI_STATE_EXPANDED}), 1, false,
                   ExpandState::expanded},
        ExpandCase{"selected combo box stays collapsed", ATSPI_ROLE_COMBO_BOX, states_of({ATSPI_STATE_SELECTED}), 1,
                   false, ExpandState::collapsed},
        ExpandCase{"push button", ATSPI_ROLE_PUSH_BUTTON, 0, 0, false, std::nullopt},
        ExpandCase{"panel with children", ATSPI_ROLE_PANEL, 0, 4, true, std::nullopt}),
    testkit::named_by_what);

TEST(RoleRules, OnlyAnOpenMenuShowsItsItems) {
  EXPECT_FALSE(menu_open(ATSPI_ROLE_MENU, 0, false));
  EXPECT_TRUE(menu_open(ATSPI_ROLE_MENU, states_of({ATSPI_STATE_SELECTED}), false));
  EXPECT_TRUE(menu_open(ATSPI_ROLE_MENU, 0, true));
  EXPECT_TRUE(menu_open(ATSPI_ROLE_PANEL, 0, false));  // not a menu: always shown
}

struct ToggleCase {
  std::string what;
  std::uint32_t role;
  States states;
  std::optional<ToggleState> state;
};

class ToggleRules : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(ToggleRules, GiveTheState) {
  const auto& c = GetParam();
  EXPECT_EQ(toggle_state(c.role, c.states), c.state);
}

INSTANTIATE_TEST_SUITE_P(
    States, ToggleRules,
    ::testing::Values(ToggleCase{"unchecked check box", ATSPI_ROLE_CHECK_BOX, 0, ToggleState::off},
                    ToggleCase{"checked check box", ATSPI_ROLE_CHECK_BOX, states_of({ATSPI_STATE_CHECKED}),
                               ToggleState::on},
                    ToggleCase{"indeterminate check box", ATSPI_ROLE_CHECK_BOX,
                               states_of({ATSPI_STATE_INDETERMINATE}), ToggleState::indeterminate},
                    ToggleCase{"pressed toggle button", ATSPI_ROLE_TOGGLE_BUTTON, states_of({ATSPI_STATE_PRESSED}),
                               ToggleState::on},
                    ToggleCase{"checked menu item", ATSPI_ROLE_CHECK_MENU_ITEM, states_of({ATSPI_STATE_CHECKED}),
                               ToggleState::on},
                    ToggleCase{"switch off", kRoleSwitch, 0, ToggleState::off},
                    ToggleCase{"checked radio button has no toggle", ATSPI_ROLE_RADIO_BUTTON,
                               states_of({ATSPI_STATE_CHECKED}), std::nullopt},
                    ToggleCase{"push button has no toggle", ATSPI_ROLE_PUSH_BUTTON, states_of({ATSPI_STATE_PRESSED}),
                               std::nullopt}),
    testkit::named_by_what);

TEST(RoleRules, DialogsByRoleOrModality) {
  for (auto role : {ATSPI_ROLE_DIALOG, ATSPI_ROLE_ALERT, ATSPI_ROLE_FILE_CHOOSER}) EXPECT_TRUE(is_dialog(role, 0));
  EXPECT_TRUE(is_dialog(ATSPI_ROLE_FRAME, states_of({ATSPI_STATE_MODAL})));
  EXPECT_FALSE(is_dialog(ATSPI_ROLE_FRAME, states_of({ATSPI_STATE_ACTIVE})));
}

TEST(RoleRules, AValueIsWritableOnlyThroughEditableTextWhenEditable) {
  EXPECT_FALSE(value_read_only(true, states_of({ATSPI_STATE_EDITABLE})));
  EXPECT_TRUE(value_read_only(true, 0));
  EXPECT_TRUE(value_read_only(false, states_of({ATSPI_STATE_EDITABLE})));
}

TEST(RoleRules, StatesBeyondTheFirstWordAreRead) {
  EXPECT_TRUE(has(states_of({ATSPI_STATE_INDETERMINATE}), ATSPI_STATE_INDETERMINATE));  // bit 32
  EXPECT_FALSE(has(states_of({ATSPI_STATE_INDETERMINATE}), ATSPI_STATE_INVALID));
}

TEST(RuntimeId, IsFnv1aOfBusNameAndPathAsSignedNumbers) {
  // FNV-1a 32 of "" is its offset basis 0x811c9dc5, of "a" 0xe40c292c.
  EXPECT_EQ(runtime_id("", "a"), (std::vector<std::int32_t>{static_cast<std::int32_t>(0x811c9dc5u),
                                                            static_cast<std::int32_t>(0xe40c292cu)}));
  EXPECT_EQ(runtime_id(":1.7", "/org/a11y/atspi/accessible/12"), runtime_id(":1.7", "/org/a11y/atspi/accessible/12"));
  EXPECT_NE(runtime_id(":1.7", "/org/a11y/atspi/accessible/12"), runtime_id(":1.7", "/org/a11y/atspi/accessible/13"));
  EXPECT_NE(runtime_id(":1.7", "/org/a11y/atspi/accessible/12"), runtime_id(":1.8", "/org/a11y/atspi/accessible/12"));
  EXPECT_EQ(runtime_id(":1.7", "/x").size(), 2u);
}

TEST(ScreenBounds, GtksNoPlaceIsNoBounds) {
  constexpr auto kNowhere = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(screen_bounds(kNowhere, kNowhere, 1, 1), std::nullopt);
  EXPECT_EQ(screen_bounds(10, kNowhere, 1, 1), std::nullopt);
  EXPECT_EQ(screen_bounds(-20, 5, 30, 40), (Rect{-20, 5, 30, 40}));
}

// Places as gtk3-demo gives them at a window scale of 2, against the X
// windows the server shows: its main window with client-side decorations
// and a dialog in openbox's frame, which rounds each half pixel its own way.
TEST(AppScale, IsTheScaleThatLaysAFrameOverItsWindow) {
  const auto at = [](Rect own, Rect shown, int desktop) {
    return scale_among(std::vector<Rect>{own}, std::vector<Rect>{shown}, desktop);
  };
  EXPECT_EQ(at(Rect{555, 212, 810, 656}, Rect{1110, 424, 1620, 1312}, 2), 2);
  EXPECT_EQ(at(Rect{72, 12, 411, 187}, Rect{144, 25, 822, 373}, 2), 2);
  EXPECT_EQ(at(Rect{235, 72, 810, 656}, Rect{235, 72, 810, 656}, 2), 1);
  EXPECT_EQ(at(Rect{0, 41, 545, 152}, Rect{1, 40, 546, 150}, 1), 1);
  // Another window of the app, or one the toolkit scales by no whole number.
  EXPECT_EQ(at(Rect{72, 12, 411, 187}, Rect{1110, 424, 1620, 1312}, 2), std::nullopt);
  EXPECT_EQ(at(Rect{100, 100, 400, 300}, Rect{150, 150, 600, 450}, 2), std::nullopt);
  EXPECT_EQ(at(Rect{0, 0, 0, 0}, Rect{0, 0, 0, 0}, 1), std::nullopt);
  // A small window that covers half of another's place by chance: no
  // scale where the desktop does not scale, and 1 before 2 where it does.
  EXPECT_EQ(at(Rect{100, 80, 320, 200}, Rect{200, 160, 640, 400}, 1), std::nullopt);
  EXPECT_EQ(scale_among({Rect{100, 80, 320, 200}, Rect{200, 160, 640, 400}}, {Rect{200, 160, 640, 400}}, 2), 1);
}

TEST(AppScale, TurnsTheAppsPlacesIntoTheServersPixelsAndBack) {
  EXPECT_EQ(to_device(Rect{-20, 5, 30, 40}, 2), (Rect{-40, 10, 60, 80}));
  EXPECT_EQ(to_device(Rect{-20, 5, 30, 40}, 1), (Rect{-20, 5, 30, 40}));
  constexpr auto kMost = std::numeric_limits<std::int32_t>::max();
  EXPECT_EQ(to_device(Rect{kMost, 0, 1, 1}, 2).x, kMost);
  // A device pixel belongs to the logical one that holds it.
  EXPECT_EQ(to_own(Point{1111, 425}, 2), (Point{555, 212}));
  EXPECT_EQ(to_own(Point{-1, -3}, 2), (Point{-1, -2}));
  EXPECT_EQ(to_own(Point{7, 9}, 1), (Point{7, 9}));
}

}  // namespace atspi_roles_test
