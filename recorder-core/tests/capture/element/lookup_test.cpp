#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "inspect_fixture.hpp"
#include "recorder/capture/element/lookup.hpp"
#include "recorder/records/element.hpp"
#include "testkit/case_name.hpp"

namespace recorder::capture::element {
namespace lookup_test {

using namespace std::chrono_literals;
using naming::ElementKind;
namespace desk = platform::desktop;
using testing::InspectTest;
using testing::window_scenario;

// ------------------------------------------------------------ context

TEST(Monitors, PointsAndBoundsGoThroughTheMonitorThatHoldsThem) {
  std::vector<MonitorEntry> monitors{{1.0, 0, 0, 1920, 1080}, {1.5, 1920, 0, 2880, 1620}};
  auto p = physical_point(monitors, 1930, 10);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 1935);
  EXPECT_EQ(p->y, 15);
  EXPECT_FALSE(physical_point(monitors, -5, 10));
  EXPECT_FALSE(physical_point(monitors, std::nan(""), 10));
  // Past the second monitor's logical width (1920 + 2880 / 1.5).
  EXPECT_FALSE(physical_point(monitors, 3841, 10));

  // The corner lies left of every monitor; the centre is on the scaled one.
  auto b = logical_bounds({{1.5, 1920, 0, 2880, 1620}}, {1900, 150, 60, 30});
  ASSERT_TRUE(b);
  EXPECT_DOUBLE_EQ(b->x, (1900.0 - 1920) / 1.5 + 1920);
  EXPECT_DOUBLE_EQ(b->width, 40);
  EXPECT_DOUBLE_EQ(b->height, 20);
  EXPECT_FALSE(logical_bounds(monitors, {10, 10, 0, 20}));
  EXPECT_FALSE(logical_bounds(monitors, {-500, -500, 20, 20}));
  // Displays whose scale cannot be read are left out.
  std::vector<platform::desktop::Display> displays(2);
  displays[0].scale = 0;
  displays[1].bounds = {5, 6, 7, 8};
  EXPECT_EQ(monitor_entries(displays), (std::vector<MonitorEntry>{{1.0, 5, 6, 7, 8}}));
}

TEST_F(InspectTest, APopUpRootHitStandsForItsParent) {
  load(window_scenario(R"({"runtimeId": [1], "type": 50026, "bounds": [0, 0, 400, 400], "children": [
      {"type": 50000, "class": "PopupRoot", "bounds": [10, 10, 50, 50]}]})"));
  auto hit = root_->element_from_point(20, 20);
  ASSERT_TRUE(hit);
  auto same = root_->automation()->compare(hit->element, find(1).element);
  EXPECT_TRUE(same.ok() && *same);
}

// A button whose dialog is being taken down as it is pressed: the facts
// read with the hit stay the element's when the app no longer answers for
// it; a live element read after has nothing left to tell.
TEST_F(InspectTest, TheFactsReadWithTheHitHoldWhenTheAppNoLongerAnswers) {
  load(window_scenario(R"({"runtimeId": [1], "type": 50032, "bounds": [0, 0, 800, 600], "children": [
      {"ref": "cancel", "runtimeId": [2], "type": 50000, "name": "Cancel", "bounds": [300, 200, 80, 30]}]})"));
  auto with_facts = root_->element_from_point(340, 215, true);
  auto live = root_->element_from_point(340, 215);
  ASSERT_TRUE(with_facts && live);
  EXPECT_TRUE(with_facts->cached);
  for (auto property : {desk::Property::control_type, desk::Property::name, desk::Property::bounds}) {
    sim_->fail_reads("cancel", property);
  }

  const auto later = lookup_now() + 1s;
  auto kept = describe_element_with_app(*root_, *with_facts, 340, 215, 4242, 4242, later, {});
  ASSERT_TRUE(kept.facts);
  EXPECT_EQ(kept.facts->shown_label, "Cancel");
  ASSERT_TRUE(kept.facts->bounds);
  EXPECT_EQ(*kept.facts->bounds, (Box{300, 200, 80, 30}));

  auto gone = describe_element_with_app(*root_, *live, 340, 215, 4242, 4242, later, {});
  EXPECT_FALSE(gone.facts && gone.facts->shown_label);
}

// ------------------------------------------------------------ description

// One window holding a case each of the description's rules.
std::string description_elements() {
  return R"(
    {"runtimeId": [1], "type": 50004, "password": true, "name": "Password", "value": {"text": "hunter2"},
     "bounds": [10, 100, 100, 20]},
    {"runtimeId": [2], "type": 50020, "name": "Mail", "bounds": [300, 4, 100, 20]},
    {"runtimeId": [3], "type": 50026, "name": "Everything", "help": "All of it", "bounds": [0, 0, 800, 600]},
    {"type": 50010, "bounds": [0, 30, 800, 20], "children": [
      {"type": 50011, "name": "File", "bounds": [0, 30, 40, 20], "children": [
        {"type": 50009, "children": [
          {"type": 50011, "name": "Open Recent", "children": [
            {"type": 50009, "children": [{"runtimeId": [4], "type": 50011, "name": "Report.txt"}]}]}]}]}]},
    {"type": 50009, "children": [{"runtimeId": [5], "type": 50011, "name": "Copy"}]},
    {"type": 50003, "name": "Font", "value": {"readOnly": true}, "children": [
      {"type": 50009, "children": [{"runtimeId": [6], "type": 50011, "name": "Serif"}]}]},
    {"runtimeId": [7], "type": 50000, "name": "Send", "automationId": "Value: 3"},
    {"runtimeId": [8], "type": 50000, "name": "Send", "automationId": "a=b"},
    {"runtimeId": [9], "type": 50000, "name": "Send", "automationId": "me@example.com"},
    {"runtimeId": [10], "type": 50000, "name": "Send", "automationId": "sendMail"},
    {"runtimeId": [11], "type": 50026, "name": "one two three four five six seven"},
    {"runtimeId": [12], "type": 50000, "name": "one two three four five six seven"},
    {"runtimeId": [13], "type": 50000, "name": "Write to me@example.com"},
    {"runtimeId": [14], "type": 50020, "name": "Notes"},
    {"runtimeId": [15], "type": 50000, "class": "ToggleSwitch", "name": "Wi-Fi", "toggle": "on"}
  )";
}

struct DescriptionCase {
  std::string what;
  std::int32_t id;
  std::function<void(const ElementFacts&)> check;
};

class Descriptions : public InspectTest, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(Descriptions, FollowTheirRules) {
  load(window_scenario(description_elements()));
  auto facts = element_attributes(*root_, find(GetParam().id), false, stop_at(lookup_now() + 1s));
  ASSERT_TRUE(facts);
  GetParam().check(*facts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Descriptions,
    ::testing::Values(
        DescriptionCase{"a password box is secure and never labelled by its value", 1,
                        [](const ElementFacts& f) {
                          EXPECT_TRUE(f.secure);
                          EXPECT_EQ(f.kind, ElementKind::passwordField);
                          EXPECT_FALSE(f.value);
                          EXPECT_EQ(f.label, "Password");
                        }},
        DescriptionCase{"a static text across the window top is the window", 2,
                        [](const ElementFacts& f) {
                          EXPECT_EQ(f.kind, ElementKind::window);
                          EXPECT_FALSE(f.description);
                        }},
        DescriptionCase{"a group filling its window loses its texts", 3,
                        [](const ElementFacts& f) {
                          EXPECT_FALSE(f.label);
                          EXPECT_FALSE(f.help);
                          EXPECT_FALSE(f.description);
                        }},
        DescriptionCase{"a menu item deep under the menu bar has its path", 4,
                        [](const ElementFacts& f) {
                          EXPECT_EQ(f.placement, kPlacementMenu);
                          EXPECT_EQ(f.menu, naming::MenuContext(naming::MenuPath{{"File", "Open Recent"}}));
                        }},
        DescriptionCase{"a menu under nothing is a context menu", 5,
                        [](const ElementFacts& f) { EXPECT_EQ(f.menu, naming::MenuContext(naming::ContextMenu{})); }},
        DescriptionCase{"a pop-up button's item names the button", 6,
                        [](const ElementFacts& f) {
                          EXPECT_EQ(f.menu, naming::MenuContext(naming::MenuPopup{"Font"}));
                        }},
        DescriptionCase{"an identifier with value colon is dropped", 7,
                        [](const ElementFacts& f) {
                          EXPECT_FALSE(f.identifier);
                          EXPECT_EQ(f.raw_identifier, "Value: 3");
                        }},
        DescriptionCase{"an identifier with an equals sign is dropped", 8,
                        [](const ElementFacts& f) { EXPECT_FALSE(f.identifier); }},
        DescriptionCase{"an identifier with an e-mail address is dropped", 9,
                        [](const ElementFacts& f) { EXPECT_FALSE(f.identifier); }},
        DescriptionCase{"a written identifier stays", 10,
                        [](const ElementFacts& f) { EXPECT_EQ(f.identifier, "sendMail"); }},
        DescriptionCase{"a group labelled in prose shows no label", 11,
                        [](const ElementFacts& f) {
                          EXPECT_TRUE(f.label);
                          EXPECT_FALSE(f.shown_label);
                        }},
        DescriptionCase{"a button labelled in prose keeps it", 12,
                        [](const ElementFacts& f) { EXPECT_EQ(f.shown_label, "one two three four five six seven"); }},
        DescriptionCase{"a label with an e-mail address is not shown", 13,
                        [](const ElementFacts& f) { EXPECT_FALSE(f.shown_label); }},
        DescriptionCase{"a static text is labelled by its value and is a plain target", 14,
                        [](const ElementFacts& f) {
                          EXPECT_EQ(f.value, "Notes");
                          EXPECT_EQ(f.shown_label, "Notes");
                          EXPECT_TRUE(f.plain_target);
                          EXPECT_TRUE(f.ancestor_roles.empty());
                        }},
        DescriptionCase{"a toggle switch reads its state", 15,
                        [](const ElementFacts& f) {
                          EXPECT_EQ(f.kind, ElementKind::switchControl);
                          EXPECT_EQ(f.switch_state, ToggleAnswer::on);
                        }}),
    testkit::named_by_what);

TEST_F(InspectTest, WithoutValuesNoValueIsRead) {
  load(window_scenario(R"({"ref": "notes", "runtimeId": [1], "type": 50020, "name": "Notes"})"));
  auto facts = element_attributes(*root_, find(1), true, stop_at(lookup_now() + 1s));
  ASSERT_TRUE(facts);
  EXPECT_FALSE(facts->value);
  EXPECT_FALSE(facts->label);
  // The role and the title never read the name of a static text.
  EXPECT_EQ(sim_->reads("notes", desk::Property::name, desk::Form::current), 0);
}

// -------------------------------------------------------- under a click

std::optional<DescribedHit> hit_at(AutomationRoot& root, const ElementHandle& hit, double x, double y,
                                   Instant outer) {
  return describe_hit_element(root, hit, x, y, lookup_now() + 150ms, outer, false);
}

TEST_F(InspectTest, TheTextOfAMenuItemOrTabStandsForIt) {
  load(window_scenario(R"(
    {"type": 50011, "name": "Save", "bounds": [0, 0, 100, 20], "children": [
      {"runtimeId": [1], "type": 50020, "name": "Save", "bounds": [5, 2, 40, 16]}]},
    {"type": 50019, "name": "Form", "bounds": [0, 40, 100, 20], "children": [
      {"runtimeId": [2], "type": 50020, "name": "Form", "bounds": [5, 42, 40, 16]}]},
    {"type": 50000, "name": "Go", "bounds": [0, 80, 100, 20], "children": [
      {"runtimeId": [3], "type": 50020, "name": "Go", "bounds": [5, 82, 40, 16]}]})"));
  auto outer = lookup_now() + 1s;
  auto item = hit_at(*root_, find(1), 10, 10, outer);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->facts.role, "AXMenuItem");
  EXPECT_EQ(item->choice.search_count, 0u);
  auto tab = hit_at(*root_, find(2), 10, 50, outer);
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->facts.kind, ElementKind::tab);
  auto text = hit_at(*root_, find(3), 10, 90, outer);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->facts.role, "AXStaticText");
}

struct MenuCase {
  std::string what;
  double x;
  std::optional<std::string> described;  // its title; none: the menu itself
  std::uint32_t count;
};

class MenuChildren : public InspectTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuChildren, AreTakenUnderThePoint) {
  load(window_scenario(R"({"runtimeId": [1], "type": 50009, "bounds": [300, 300, 200, 200], "children": [
      {"type": 50026, "bounds": [300, 300, 200, 10]},
      {"type": 50011, "name": "A", "bounds": [300, 310, 200, 20]},
      {"type": 50011, "name": "B", "bounds": [300, 330, 200, 20]}]})"));
  auto got = hit_at(*root_, find(1), GetParam().x, 340, lookup_now() + 1s);
  ASSERT_TRUE(got);
  if (GetParam().described) {
    EXPECT_EQ(got->facts.label, GetParam().described);
  } else {
    EXPECT_EQ(got->facts.role, "AXMenu");
  }
  EXPECT_EQ(got->choice.search_count, GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Table, MenuChildren,
                         ::testing::Values(MenuCase{"the third child read counts four", 350, "B", 4},
                                           MenuCase{"one unit past the right edge still selects", 501, "B", 4},
                                           // The descendant search then looks at the three children.
                                           MenuCase{"one and a half units past selects nothing", 501.5,
                                                    std::nullopt, 3}),
                         testkit::named_by_what);

TEST_F(InspectTest, TheSixtyFifthMenuChildIsNeverTaken) {
  std::string children;
  for (int i = 0; i < 65; ++i) {
    if (i) children += ",";
    int y = i == 64 ? 300 : 400;
    children += R"({"type": 50011, "name": "I)" + std::to_string(i) + R"(", "bounds": [300, )" + std::to_string(y) +
                ", 200, 10]}";
  }
  load(window_scenario(R"({"runtimeId": [1], "type": 50009, "bounds": [300, 300, 200, 200], "children": [)" +
                       children + "]}"));
  auto got = hit_at(*root_, find(1), 350, 305, lookup_now() + 1s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->facts.role, "AXMenu");
}

// A pane whose children are `n` buttons away from (0, 0).
std::string pane_of_buttons(int n) {
  std::string children;
  for (int i = 0; i < n; ++i) {
    if (i) children += ",";
    children += R"({"type": 50000, "name": "B", "bounds": [500, 500, 10, 10]})";
  }
  return R"({"runtimeId": [1], "type": 50033, "bounds": [0, 0, 800, 600], "children": [)" + children + "]}";
}

// Two groups over the point, each with 64 buttons away from it: the
// search reads 2 + 64 and then 30 more.
std::string two_wide_groups() {
  std::string buttons;
  for (int i = 0; i < 64; ++i) {
    if (i) buttons += ",";
    buttons += R"({"type": 50000, "name": "B", "bounds": [500, 500, 10, 10]})";
  }
  std::string group = R"({"type": 50026, "bounds": [0, 0, 400, 400], "children": [)" + buttons + "]}";
  return R"({"runtimeId": [1], "type": 50033, "bounds": [0, 0, 800, 600], "children": [)" + group + "," + group +
         "]}";
}

// Groups nested `levels` deep, each over the point, a button at the bottom.
std::string nested_groups(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += R"({"type": 50026, "bounds": [0, 0, 400, 400], "children": [)";
    close += "]}";
  }
  return R"({"runtimeId": [1], "type": 50033, "bounds": [0, 0, 800, 600], "children": [)" + open +
         R"({"type": 50000, "name": "Deep", "bounds": [0, 0, 100, 100]})" + close + "]}";
}

TEST_F(InspectTest, TheDescendantSearchKeepsItsBounds) {
  auto never = [](const ElementNode&) { return false; };
  load(window_scenario(pane_of_buttons(0)));
  auto empty = search_subtree_at_point(*root_, find(1), 50, 50, lookup_now() + 1s, never);
  EXPECT_FALSE(empty.description);
  EXPECT_EQ(empty.examined, 0u);
  EXPECT_FALSE(empty.stopped);

  load(window_scenario(two_wide_groups()));
  auto wide = search_subtree_at_point(*root_, find(1), 50, 50, lookup_now() + 1s, never);
  EXPECT_TRUE(wide.stopped);
  EXPECT_EQ(wide.examined, 96u);

  load(window_scenario(nested_groups(38)));
  auto deep = search_subtree_at_point(*root_, find(1), 50, 50, lookup_now() + 1s, never);
  EXPECT_FALSE(deep.stopped);
  ASSERT_TRUE(deep.description);
  EXPECT_EQ(deep.description->label, "Deep");
  EXPECT_EQ(deep.depth, 39u);
  // The button one level further is queued at level 40: the walk stops.
  load(window_scenario(nested_groups(39)));
  EXPECT_TRUE(search_subtree_at_point(*root_, find(1), 50, 50, lookup_now() + 1s, never).stopped);


  auto late = search_subtree_at_point(*root_, find(1), 50, 50, lookup_now(), never);
  EXPECT_TRUE(late.stopped);
  EXPECT_EQ(late.examined, 0u);
  EXPECT_FALSE(late.description);
}

TEST_F(InspectTest, TheDescendantSearchTriesFourCandidatesDeepestAndSmallestFirst) {
  // Four unnamed texts one level down are tried before the named button.
  load(window_scenario(R"({"runtimeId": [1], "type": 50033, "bounds": [0, 0, 800, 600], "children": [
      {"type": 50000, "name": "Go", "bounds": [0, 0, 300, 300]},
      {"type": 50026, "bounds": [0, 0, 400, 400], "children": [
        {"type": 50020, "bounds": [0, 0, 100, 100]}, {"type": 50020, "bounds": [0, 0, 90, 90]},
        {"type": 50020, "bounds": [0, 0, 80, 80]}, {"type": 50020, "bounds": [0, 0, 70, 70]}]}]})"));
  auto never = [](const ElementNode&) { return false; };
  auto refused = search_subtree_at_point(*root_, find(1), 50, 50, lookup_now() + 1s, never);
  EXPECT_FALSE(refused.description);

  load(window_scenario(R"({"runtimeId": [1], "type": 50033, "bounds": [0, 0, 800, 600], "children": [
      {"type": 50000, "name": "Big", "bounds": [0, 0, 300, 300]},
      {"type": 50000, "name": "Small", "bounds": [0, 0, 100, 100]},
      {"type": 50004, "name": "Field", "bounds": [0, 0, 200, 200], "children": [
        {"type": 50000, "name": "Inside", "bounds": [0, 0, 10, 10]}]}]})"));
  auto picked = search_subtree_at_point(*root_, find(1), 5, 5, lookup_now() + 1s, never);
  ASSERT_TRUE(picked.description);
  EXPECT_EQ(picked.description->label, "Small");
  EXPECT_TRUE(picked.text_input_met);
  // The field's button is never met: a field is not searched.
  EXPECT_EQ(picked.examined, 3u);
}

TEST_F(InspectTest, AContainerStandsForTheControlBelowThePoint) {
  load(window_scenario(R"({"runtimeId": [1], "type": 50033, "bounds": [0, 0, 800, 600], "children": [
      {"type": 50026, "bounds": [0, 0, 400, 400], "children": [
        {"type": 50000, "name": "Deep", "bounds": [0, 0, 100, 100]}]}]},
    {"runtimeId": [2], "type": 50026, "name": "Labelled", "bounds": [0, 0, 700, 500], "children": [
        {"type": 50000, "name": "Hidden", "bounds": [0, 0, 100, 100]}]})"));
  auto got = hit_at(*root_, find(1), 50, 50, lookup_now() + 1s);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->facts.label, "Deep");
  EXPECT_GT(got->choice.search_count, 0u);
  EXPECT_TRUE(got->facts.plain_target);
  auto labelled = hit_at(*root_, find(2), 50, 50, lookup_now() + 1s);
  ASSERT_TRUE(labelled);
  EXPECT_EQ(labelled->facts.label, "Labelled");
}

// A labelled element is kept as it was described; an unlabelled one that
// names its step by itself becomes a plain target outside fields.
TEST_F(InspectTest, APasswordBoxIsNeverAPlainTarget) {
  load(window_scenario(
      R"({"runtimeId": [1], "type": 50004, "password": true, "name": "PIN", "bounds": [0, 0, 100, 20]},
         {"runtimeId": [2], "type": 50000, "automationId": "sendMail", "bounds": [0, 40, 100, 20]})"));
  auto pin = hit_at(*root_, find(1), 5, 5, lookup_now() + 1s);
  ASSERT_TRUE(pin);
  EXPECT_FALSE(pin->facts.plain_target);
  auto go = hit_at(*root_, find(2), 5, 45, lookup_now() + 1s);
  ASSERT_TRUE(go);
  EXPECT_TRUE(go->facts.plain_target);
}

// ------------------------------------------------------------- labels

class Labels : public InspectTest {
 protected:
  std::optional<ElementFacts> labelled(std::int32_t id, Instant outer) {
    auto hit = find(id);
    auto described = hit_at(*root_, hit, 0, 0, lookup_now() + 1s);
    if (!described) return std::nullopt;
    std::optional<ElementFacts> facts = described->facts;
    add_label_context(*root_, hit, facts, described->choice, outer);
    return facts;
  }
};

TEST_F(Labels, TheNearTextIsTheLastShortStaticTextBefore) {
  std::string long_text(81, 'x');
  load(window_scenario(R"({"type": 50026, "children": [
      {"type": 50020, "name": "Remember"}, {"type": 50000, "name": "Help"},
      {"runtimeId": [1], "type": 50002, "name": "Me"}, {"type": 50020, "name": "Later"}]},
    {"type": 50026, "children": [
      {"type": 50020, "name": "Short"}, {"type": 50020, "name": ")" + long_text + R"("},
      {"runtimeId": [2], "type": 50002, "name": "Me"}]},
    {"type": 50026, "children": [{"type": 50020, "name": "Before"}, {"runtimeId": [3], "type": 50020, "name": "Text"}]})"));
  auto outer = lookup_now() + 1s;
  auto check = labelled(1, outer);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->near_fingerprint, records::label_digest("Remember"));
  EXPECT_EQ(check->sibling_fingerprints, std::vector<std::string>{records::label_digest("Me")});
  auto cleared = labelled(2, outer);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->near_fingerprint);
  auto text = labelled(3, outer);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->sibling_fingerprints.empty());
  EXPECT_EQ(text->near_fingerprint, records::label_digest("Before"));
}

TEST_F(Labels, SiblingsAreTheFirstEightLabelledOfTheRole) {
  std::string buttons;
  for (int i = 1; i <= 10; ++i) {
    if (i > 1) buttons += ",";
    std::string extra = i == 6 ? R"(, "runtimeId": [1])" : "";
    std::string label = i == 2 ? R"("name": " ", "automationId": "x")" : R"("name": "B)" + std::to_string(i) + "\"";
    buttons += R"({"type": 50000, )" + label + extra + "}";
  }
  load(window_scenario(R"({"type": 50021, "children": [)" + buttons + "]}"));
  auto facts = labelled(1, lookup_now() + 1s);
  ASSERT_TRUE(facts);
  std::vector<std::string> expected;
  for (int i : {1, 3, 4, 5, 6, 7, 8, 9}) expected.push_back(records::label_digest("B" + std::to_string(i)));
  EXPECT_EQ(facts->sibling_fingerprints, expected);
}

TEST_F(Labels, TitleLabelsAreScreenedAndFieldsGetNone) {
  load(window_scenario(R"(
    {"ref": "caption", "type": 50020, "name": "Account"},
    {"ref": "mail", "type": 50020, "name": "me@example.com"},
    {"runtimeId": [1], "type": 50000, "labelledBy": "caption"},
    {"runtimeId": [2], "type": 50000, "labelledBy": "mail"},
    {"runtimeId": [3], "type": 50004, "name": "Name", "labelledBy": "caption"})"));
  auto outer = lookup_now() + 1s;
  auto kept = labelled(1, outer);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->title_label, "Account");
  auto dropped = labelled(2, outer);
  ASSERT_TRUE(dropped);
  EXPECT_FALSE(dropped->title_label);
  auto field = labelled(3, outer);
  ASSERT_TRUE(field);
  EXPECT_FALSE(field->title_label);
  EXPECT_TRUE(field->sibling_fingerprints.empty());
  auto late = labelled(1, lookup_now());
  ASSERT_TRUE(late);
  EXPECT_FALSE(late->title_label);
  EXPECT_TRUE(late->sibling_fingerprints.empty());
}

// ------------------------------------------------------------- lookups

struct CountingServices {
  int names = 0;
  int asked = 0;
  std::optional<std::chrono::nanoseconds> wait;
  LookupServices services() {
    LookupServices s;
    s.enable_app_accessibility = [this](std::int32_t, int) {
      ++asked;
      return wait;
    };
    s.app_name = [this](std::int32_t pid) -> std::optional<std::string> {
      ++names;
      return "App " + std::to_string(pid);
    };
    return s;
  }
};

TEST_F(InspectTest, ASecondDescriptionNeedsTheWaitAndOneMoreDescriptionLeft) {
  load(window_scenario(R"({"runtimeId": [1], "type": 50000, "bounds": [0, 0, 50, 50]})"));
  for (auto [left, described] : {std::pair{350ms, 2}, std::pair{250ms, 1}}) {
    CountingServices counting;
    counting.wait = 150ms;
    // The wait passes on the fake clock as soon as the lookup sleeps.
    std::atomic<bool> done{false};
    std::thread ticker([&] {
      while (!done) {
        if (platform::fake_sleepers_for_tests() > 0) clock_->advance(150ms);
        std::this_thread::yield();
      }
    });
    auto lookup = describe_element_at_point(*root_, find(1), 10, 10, WindowFacts{false, 4242}, 4242, 4242,
                                            lookup_now() + left, counting.services());
    done = true;
    ticker.join();
    EXPECT_EQ(counting.names, described) << left.count();
    EXPECT_TRUE(lookup.facts);
  }
}

TEST_F(InspectTest, ALookupRefusesOwnWindowsAndOtherProcessesOffTheChain) {
  load(R"({"ownProcess": 100,
    "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
    "windows": [
      {"id": 7, "process": 4242, "visible": true, "bounds": [0, 0, 400, 400], "title": "Mail",
       "children": [{"id": 8, "process": 77, "bounds": [0, 0, 200, 200]}],
       "elements": [{"type": 50000, "name": "Embedded", "process": 77, "bounds": [0, 0, 100, 100]},
                    {"type": 50000, "name": "Stranger", "process": 88, "bounds": [300, 300, 50, 50]}]},
      {"id": 9, "process": 100, "visible": true, "bounds": [500, 0, 300, 300], "title": "Ours",
       "elements": [{"type": 50000, "name": "Mine", "bounds": [500, 0, 100, 100]}]},
      {"id": 10, "process": 555, "class": "Shell_TrayWnd", "visible": true, "bounds": [0, 1000, 1920, 80],
       "elements": [{"type": 50000, "name": "Start", "bounds": [0, 1000, 50, 80]}]}]})");
  CountingServices counting;
  auto own = element_at_point(*sim_, counting.services(), 550, 50, false, 0);
  EXPECT_FALSE(own.facts);
  EXPECT_FALSE(own.app_name);

  auto embedded = element_at_point(*sim_, counting.services(), 50, 50, true, 4242);
  ASSERT_TRUE(embedded.facts);
  EXPECT_EQ(embedded.facts->label, "Embedded");
  EXPECT_EQ(embedded.app_name, "App 4242");

  auto stranger = element_at_point(*sim_, counting.services(), 320, 320, true, 4242);
  EXPECT_FALSE(stranger.facts);
  EXPECT_EQ(stranger.app_pid, 4242);
  EXPECT_EQ(stranger.app_name, "App 4242");

  auto taskbar = element_at_point(*sim_, counting.services(), 20, 1040, true, 555);
  EXPECT_EQ(taskbar.app_name, "Taskbar");
  EXPECT_EQ(taskbar.window_class, "Shell_TrayWnd");
}

}  // namespace lookup_test
}  // namespace recorder::capture::element
