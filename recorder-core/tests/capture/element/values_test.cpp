#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "capture/element/sim_reader.hpp"
#include "recorder/capture/element/values.hpp"

namespace recorder::capture::element {
namespace element_values_test {

using testing::RuntimeId;
namespace desk = platform::desktop;

// Window 7 of process 4242 holds one element per case; window 8 is the
// same app's second window and window 9 another app's.
constexpr const char* kScenario = R"({
  "ownProcess": 100,
  "displays": [{"id": "1", "bounds": [0, 0, 1920, 1080], "primary": true}],
  "windows": [
    {"id": 7, "process": 4242, "visible": true, "bounds": [0, 0, 800, 600], "title": "Mail",
     "elements": [
       {"ref": "save", "runtimeId": [1], "type": 50000, "name": " Save ", "help": "Saves it",
        "automationId": "Button", "class": "Button", "bounds": [10, 20, 80, 30], "children": [
          {"ref": "inner", "runtimeId": [2], "name": "inner"}]},
       {"ref": "cased", "runtimeId": [3], "type": 50000, "name": "   ", "automationId": "button",
        "class": "Button", "help": " \t "},
       {"ref": "noclass", "runtimeId": [4], "type": 50000, "automationId": "okButton", "class": "okButton",
        "fail": ["className", "name"]},
       {"ref": "label", "runtimeId": [5], "type": 50020, "name": "User name"},
       {"ref": "email", "runtimeId": [6], "type": 50004, "name": "Email", "labelledBy": "label",
        "value": {"text": "ann@example.com"}},
       {"ref": "pane", "runtimeId": [7], "type": 50033, "name": "Side pane"},
       {"ref": "mixed", "runtimeId": [8], "type": 50002, "name": "Mixed", "toggle": "indeterminate"},
       {"ref": "on", "runtimeId": [9], "type": 50002, "name": "On", "toggle": "on"},
       {"ref": "bare", "runtimeId": [10], "type": 50002, "name": "No toggle"},
       {"ref": "flip", "runtimeId": [11], "type": 50000, "name": "Flip", "toggle": "off"},
       {"ref": "tab", "runtimeId": [12], "type": 50019, "name": "Inbox - Memory usage - 120 MB"},
       {"ref": "dockSpaces", "runtimeId": [13], "type": 50000, "name": "Mail pinned",
        "automationId": "Appid:    ", "help": "Launch"},
       {"ref": "dockColon", "runtimeId": [14], "type": 50000, "name": "Mail", "automationId": " Appid:Mail "},
       {"ref": "dockApp", "runtimeId": [15], "type": 50000, "name": "Mail - 2 running windows",
        "automationId": "Appid: mail.desktop "}]},
    {"id": 8, "process": 4242, "visible": true, "bounds": [0, 600, 800, 400], "title": "Compose"},
    {"id": 9, "process": 5000, "visible": true, "bounds": [900, 0, 400, 300]}]})";

class AttributeValues : public testing::SimReaderTest {
 protected:
  void SetUp() override {
    SimReaderTest::SetUp();
    load(kScenario);
    for (int id : {13, 14, 15}) reader_->extras[{id}].role = "AXDockItem";
    reader_->extras[{11}].subrole = "AXSwitch";
  }

  // The one value of one name, read the way the reader reads it.
  AttributeValue value(int id, std::string_view name) {
    std::array<std::string_view, 1> names{name};
    return reader_->read_ax_attributes(reader_->find({id}), names).at(0);
  }
  std::optional<std::string> text(int id, std::string_view name) {
    auto v = value(id, name);
    if (const auto* t = v.text()) return *t;
    EXPECT_TRUE(v.is_none()) << name << " is neither a text nor none";
    return std::nullopt;
  }

};

TEST_F(AttributeValues, TextsFollowTheTextRuleAndTheElementsClass) {
  struct Row {
    const char* what;
    int id;
    std::string_view name;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"a kept text is not trimmed", 1, "AXTitle", " Save "},
      {"description is the same display name", 1, "AXDescription", " Save "},
      {"a blank name gives no title", 3, "AXTitle", std::nullopt},
      {"a blank help is none", 3, "AXHelp", std::nullopt},
      {"help as it is", 1, "AXHelp", "Saves it"},
      {"an unreadable name is none", 4, "AXTitle", std::nullopt},
      {"identifier equal to the class name is none", 1, "AXIdentifier", std::nullopt},
      {"identifier differing from the class only in case", 3, "AXIdentifier", "button"},
      {"an unreadable class name never hides the identifier", 4, "AXIdentifier", "okButton"},
      {"static text has no title", 5, "AXTitle", std::nullopt},
      {"static text has no description", 5, "AXDescription", std::nullopt},
      {"static text's value is its name", 5, "AXValue", "User name"},
      {"a text field has no title", 6, "AXTitle", std::nullopt},
      {"a text field answers its description", 6, "AXDescription", "Email"},
      {"a text field's typed value is not its AXValue", 6, "AXValue", std::nullopt},
      {"a pane has no description", 7, "AXDescription", std::nullopt},
      {"a pane has no title", 7, "AXTitle", std::nullopt},
      {"a tab item loses its memory note", 12, "AXTitle", "Inbox"},
      {"roles come from the class", 12, "AXRole", "AXRadioButton"},
      {"subroles too", 12, "AXSubrole", "AXTabButton"},
      {"no subrole is none", 1, "AXSubrole", std::nullopt},
      {"a dock item loses its pinned note", 13, "AXTitle", "Mail"},
      {"a dock item loses its running-windows note", 15, "AXDescription", "Mail"},
      {"a dock item has no help", 13, "AXHelp", std::nullopt},
      {"Appid and spaces only is none", 13, "AXIdentifier", std::nullopt},
      {"Appid without its space loses only surrounding spaces", 14, "AXIdentifier", "Appid:Mail"},
      {"Appid and a space are cut off and the rest trimmed", 15, "AXIdentifier", "mail.desktop"},
      {"a name nobody answers is none", 1, "AXSelected", std::nullopt},
      {"names compare by case", 1, "axtitle", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(text(row.id, row.name), row.expected);
  }
}

TEST_F(AttributeValues, TogglesAnswerNumbersAndNothingWhenUndecided) {
  struct Row {
    const char* what;
    int id;
    std::optional<double> expected;
  };
  const Row rows[] = {
      {"an indeterminate check box", 8, std::nullopt},
      {"a check box that is on", 9, 1.0},
      {"a check box without the toggle", 10, std::nullopt},
      {"a switch by its subrole that is off", 11, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto v = value(row.id, "AXValue");
    if (row.expected) {
      ASSERT_NE(v.number(), nullptr);
      EXPECT_EQ(*v.number(), *row.expected);
    } else {
      EXPECT_TRUE(v.is_none());
    }
  }
}

TEST_F(AttributeValues, GeometryAndNeighboursComeFromTheReader) {
  EXPECT_EQ(*value(1, "AXPosition").point(), (AxPoint{10, 20}));
  EXPECT_EQ(*value(1, "AXSize").size(), (AxSize{80, 30}));
  EXPECT_TRUE(value(3, "AXPosition").is_none());
  EXPECT_TRUE(value(3, "AXSize").is_none());

  auto children = value(1, "AXChildren");
  ASSERT_NE(children.elements(), nullptr);
  ASSERT_EQ(children.elements()->size(), 1u);
  EXPECT_EQ(reader_->runtime_id(children.elements()->front().element), (RuntimeId{2}));
  auto none = value(2, "AXChildren");
  ASSERT_NE(none.elements(), nullptr);
  EXPECT_TRUE(none.elements()->empty());

  auto parent = value(2, "AXParent");
  ASSERT_NE(parent.element(), nullptr);
  EXPECT_EQ(reader_->runtime_id(parent.element()->element), (RuntimeId{1}));

  auto labeller = value(6, "AXTitleUIElement");
  ASSERT_NE(labeller.element(), nullptr);
  EXPECT_EQ(reader_->runtime_id(labeller.element()->element), (RuntimeId{5}));
  EXPECT_FALSE(labeller.element()->cached);
  EXPECT_TRUE(value(1, "AXTitleUIElement").is_none());
}

TEST_F(AttributeValues, ARepeatedNameIsReadTwiceAndSuppressedNamesReadNothing) {
  ElementHandle save = reader_->find({1});
  const int before = sim_->reads("save", desk::Property::name, desk::Form::current);
  std::array<std::string_view, 3> names{"AXTitle", "AXRole", "AXTitle"};
  auto values = reader_->read_ax_attributes(save, names);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(*values[0].text(), " Save ");
  EXPECT_EQ(*values[1].text(), "AXButton");
  EXPECT_EQ(*values[2].text(), " Save ");
  EXPECT_EQ(sim_->reads("save", desk::Property::name, desk::Form::current), before + 2);

  // A static text's title is answered without asking for its name.
  const int label_before = sim_->reads("label", desk::Property::name, desk::Form::current);
  EXPECT_TRUE(value(5, "AXTitle").is_none());
  EXPECT_EQ(sim_->reads("label", desk::Property::name, desk::Form::current), label_before);
}

TEST_F(AttributeValues, TheCachedFlagChoosesTheSnapshot) {
  ElementHandle cached_window = reader_->window_element(7, true);
  auto children = element_children(cached_window);
  ASSERT_FALSE(children.empty());
  ElementHandle cached_save = children.front();
  ASSERT_TRUE(cached_save.cached);
  ASSERT_TRUE(sim_->set_element("save", desk::Property::name, std::string("Saved")));

  std::array<std::string_view, 1> title{"AXTitle"};
  EXPECT_EQ(*reader_->read_ax_attributes(cached_save, title).at(0).text(), " Save ");
  EXPECT_EQ(*reader_->read_ax_attributes(reader_->find({1}), title).at(0).text(), "Saved");
  EXPECT_EQ(sim_->reads("save", desk::Property::name, desk::Form::cached), 1);
}

TEST_F(AttributeValues, TheApplicationNodeAnswersItsRoleAndItsWindows) {
  std::array<std::string_view, 4> names{"AXRole", "AXTitle", "AXChildren", "AXIdentifier"};
  auto values = application_attribute_values(names, 4242, *reader_);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(*values[0].text(), "AXApplication");
  EXPECT_TRUE(values[1].is_none());
  ASSERT_NE(values[2].elements(), nullptr);
  ASSERT_EQ(values[2].elements()->size(), 2u);
  std::array<std::string_view, 1> title{"AXTitle"};
  EXPECT_TRUE(reader_->read_ax_attributes(values[2].elements()->at(1), title).at(0).is_none());
  std::array<std::string_view, 1> role{"AXRole"};
  EXPECT_EQ(*reader_->read_ax_attributes(values[2].elements()->at(0), role).at(0).text(), "AXWindow");
  EXPECT_TRUE(values[3].is_none());
}

TEST_F(AttributeValues, CandidateNodesAreDescribedInOrderWithTheirHelpAndNumbers) {
  std::vector<CandidateNode> nodes{
      {reader_->find({3}), {1.5, 2.5}},
      {reader_->find({1}), {0, -1}},
      {ApplicationNode{4242}, {7, 8}},
  };
  auto described = describe_candidate_nodes(nodes, nullptr, *reader_);
  ASSERT_EQ(described.size(), 3u);
  ASSERT_EQ(reader_->described.size(), 3u);
  const RuntimeId ids[] = {{3}, {1}, {}};
  auto same_owner = [](const auto& a, const auto& b) { return !a.owner_before(b) && !b.owner_before(a); };
  for (std::size_t i = 0; i < described.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reader_->described[i].node, ids[i]);
    EXPECT_TRUE(reader_->described[i].full);
    EXPECT_TRUE(same_owner(described[i].description, reader_->described[i].description));
    EXPECT_EQ(described[i].trailing, nodes[i].trailing);
  }
  EXPECT_EQ(described[0].help, " \t ");
  EXPECT_EQ(described[1].help, "Saves it");
  EXPECT_EQ(described[2].help, std::nullopt);
}

}  // namespace element_values_test
}  // namespace recorder::capture::element
