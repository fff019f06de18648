// The control under a click on the X11 desktop, described through the
// lookup worker, against the fixture app with its accessibility bridge on.
// Run by `e2e/run --accessibility`. XTest clicks the fixture's controls as
// a user would; each lookup names the control the click landed on.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "element_suite.hpp"
#include "harness.hpp"
#include "platform/x11/desktop.hpp"
#include "recorder/capture/element/accessibility.hpp"
#include "recorder/capture/element/workers.hpp"
#include "recorder/records/element.hpp"
#include "x_client.hpp"

using platform::desktop::Rect;
using recorder::capture::naming::ElementKind;

namespace elements_test {

using namespace e2e::desktop;
using namespace recorder::capture::element;

constexpr std::uint64_t kGeneration = kElementGeneration;

class Elements : public ElementSuite {
 protected:
  // Clicks the control, then asks what is under the click.
  static ElementFacts clicked(const std::string& control) {
    click(control);
    // The app may still be busy with the click for a moment: a lookup that
    // meets it busy finds nothing and is asked again.
    std::optional<ElementLookup> found;
    EXPECT_TRUE(eventually([&] {
      found = at(control);
      return found && found->facts;
    }));
    if (!found) return {};
    EXPECT_EQ(found->app_pid, fixture_->pid()) << control;
    EXPECT_TRUE(found->app_name) << control;
    EXPECT_TRUE(found->facts) << control;
    return found->facts.value_or(ElementFacts{});
  }

};

TEST_F(Elements, AToolbarButtonIsNamedAndFingerprinted) {
  ElementFacts save = clicked("tool-save");
  EXPECT_EQ(save.role, "AXButton");
  EXPECT_EQ(save.kind, ElementKind::button);
  EXPECT_EQ(save.shown_label, "Save File");
  EXPECT_FALSE(save.secure);
  EXPECT_TRUE(save.plain_target || save.label);
  ASSERT_FALSE(save.sibling_fingerprints.empty());
  EXPECT_EQ(save.sibling_fingerprints.front(), recorder::records::label_digest("Save File"));
}

TEST_F(Elements, FieldsAreLabelledByTheirCaptionAndPasswordsStaySecret) {
  ElementFacts name = clicked("name-entry");
  EXPECT_EQ(name.role, "AXTextField");
  EXPECT_EQ(name.kind, ElementKind::textField);
  EXPECT_EQ(name.label, "Name");
  EXPECT_FALSE(name.value);

  ElementFacts password = clicked("password-entry");
  EXPECT_EQ(password.role, "AXTextField");
  EXPECT_EQ(password.subrole, "AXSecureTextField");
  EXPECT_EQ(password.kind, ElementKind::passwordField);
  EXPECT_TRUE(password.secure);
  EXPECT_FALSE(password.value);
  // A secure field takes no label from the text beside it.
  EXPECT_FALSE(password.label);
  // Fields get no labels from around them.
  EXPECT_TRUE(password.sibling_fingerprints.empty());
}

TEST_F(Elements, ACheckBoxShowsItsState) {
  ElementFacts check = clicked("remember-check");
  EXPECT_EQ(check.role, "AXCheckBox");
  EXPECT_EQ(check.kind, ElementKind::checkBox);
  EXPECT_EQ(check.shown_label, "Remember me");
  // The click turned it on; its value says so.
  auto where = fixture_->where("remember-check");
  ASSERT_TRUE(where);
  auto root = AutomationRoot::build(platform::desktop::get());
  ASSERT_TRUE(root);
  auto hit = root->element_from_point(where->x + where->width / 2.0, where->y + where->height / 2.0);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(eventually([&] { return toggle_state_of_node(*root, ElementNode{*hit}) == ToggleAnswer::on; }));
  click("remember-check");
  EXPECT_TRUE(eventually([&] { return toggle_state_of_node(*root, ElementNode{*hit}) == ToggleAnswer::off; }));
}

TEST_F(Elements, ATabsTextStandsForTheTab) {
  ElementFacts tab = clicked("tab-form");
  EXPECT_EQ(tab.kind, ElementKind::tab);
  EXPECT_EQ(tab.shown_label, "Form");
}

TEST_F(Elements, AMenuItemCarriesItsMenuPath) {
  ElementFacts file = clicked("menu-file");
  EXPECT_EQ(file.role, "AXMenuBarItem");
  EXPECT_EQ(file.shown_label, "File");
  EXPECT_EQ(file.placement, kPlacementMenu);
  // The app's own description of its menu is its help, as the app wrote it.
  EXPECT_EQ(file.help, "File menu");

  std::optional<Rect> recent;
  ASSERT_TRUE(eventually([&] { return (recent = fixture_->where("menu-recent")) && recent->width > 1; }));
  std::optional<ElementLookup> item;
  ASSERT_TRUE(eventually([&] {
    item = at("menu-recent");
    return item && item->facts && item->facts->label == "Recent";
  }));
  EXPECT_EQ(item->facts->role, "AXMenuItem");
  EXPECT_EQ(item->facts->placement, kPlacementMenu);
  EXPECT_EQ(item->facts->menu, recorder::capture::naming::MenuContext(
                                   recorder::capture::naming::MenuPath{{"File"}}));

  e2e::XClient client;
  for (int i = 0; i < 2; ++i) {
    client.key("Escape", true);
    client.key("Escape", false);
  }
  client.sync();
}

TEST_F(Elements, AStaleRequestIsDroppedAtOnce) {
  auto where = fixture_->where("tool-save");
  ASSERT_TRUE(where);
  auto start = std::chrono::steady_clock::now();
  auto none = look_up_element(where->x + 5, where->y + 5, false, 0, kGeneration + 1);
  EXPECT_FALSE(none);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace elements_test
