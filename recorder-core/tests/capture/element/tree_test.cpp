#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/element/fake_automation.hpp"
#include "recorder/capture/element/tree.hpp"

namespace recorder::capture::element {
namespace tree_test {

using testing::FakeAutomation;
using testing::FakeNode;
using testing::FakeReader;
using testing::handle;
using testing::node;
using testing::node_of;

std::shared_ptr<FakeNode> framed(std::string id, double x, double y, double w, double h) {
  auto n = node(std::move(id));
  n->position = AxPoint{x, y};
  n->size = AxSize{w, h};
  return n;
}

std::vector<ChildEntry> entries(std::initializer_list<std::shared_ptr<FakeNode>> nodes) {
  std::vector<ChildEntry> out;
  std::uint8_t flag = 0;
  for (const auto& n : nodes) out.push_back({handle(n), flag++});
  return out;
}

TEST(FindChildAtPoint, EdgesBudgetAndNothing) {
  FakeReader reader;
  auto a = framed("a", 0, 0, 10, 10);
  auto b = framed("b", 10, 0, 10, 10);
  struct Row {
    const char* what;
    double x, y;
    std::size_t budget;
    ChildAtPoint::Outcome outcome;
    std::string found;
    std::size_t budget_left;
  };
  const Row rows[] = {
      {"left and top edges are in", 10, 0, 5, ChildAtPoint::Outcome::found, "b", 3},
      {"right edge is out of the first", 10, 5, 5, ChildAtPoint::Outcome::found, "b", 3},
      {"bottom edge is out", 5, 10, 5, ChildAtPoint::Outcome::nothing, "", 3},
      {"budget 1 and a miss gives up", 15, 5, 1, ChildAtPoint::Outcome::gave_up, "", 0},
      {"budget 0 gives up at once", 5, 5, 0, ChildAtPoint::Outcome::gave_up, "", 0},
      {"budget spent on the last miss gives up", 30, 5, 2, ChildAtPoint::Outcome::gave_up, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::size_t budget = row.budget;
    ChildAtPoint answer = find_child_at_point(entries({a, b}), row.x, row.y, budget, reader.reader());
    EXPECT_EQ(answer.outcome, row.outcome);
    EXPECT_EQ(budget, row.budget_left);
    if (row.outcome == ChildAtPoint::Outcome::found) {
      ASSERT_TRUE(answer.child);
      EXPECT_EQ(node_of(answer.child->element.element).id, row.found);
      EXPECT_EQ(answer.child->flag, 1);
    }
  }
}

TEST(FindChildAtPoint, AnUnreadableFrameHoldsNothing) {
  FakeReader reader;
  std::size_t budget = 10;
  auto answer = find_child_at_point(entries({node("no frame"), framed("b", 0, 0, 10, 10)}), 5, 5, budget,
                                    reader.reader());
  ASSERT_EQ(answer.outcome, ChildAtPoint::Outcome::found);
  EXPECT_EQ(node_of(answer.child->element.element).id, "b");
}

TEST(DeepenChildren, OneLevelDown) {
  auto deeper = deepen_children(entries({node("a"), node("b")}), 3);
  ASSERT_EQ(deeper.size(), 2u);
  EXPECT_EQ(deeper[0].depth, 4u);
  EXPECT_EQ(deeper[1].flag, 1);
}

TEST(KeepRole, ExactRolesInOrder) {
  FakeReader reader;
  std::vector<ElementHandle> elements;
  for (const char* role : {"AXMenu", "AXSheet", "AXMenuBar", "AXmenu", "AXMenu"}) {
    auto n = node(role);
    n->role = role;
    elements.push_back(handle(n));
  }
  elements.push_back(handle(node("no role")));
  EXPECT_EQ(keep_role_menus(elements, reader.reader()).size(), 2u);
  EXPECT_EQ(keep_role_sheets(elements, reader.reader()).size(), 1u);
  EXPECT_EQ(keep_role_menu_bars(elements, reader.reader()).size(), 1u);
  *reader.requests = 0;
  auto first = first_role_menu(elements, reader.reader());
  ASSERT_TRUE(first);
  EXPECT_EQ(*reader.requests, 1);  // stops at the first menu
  EXPECT_FALSE(first_role_menu({handle(node("none"))}, reader.reader()));
}

// A table: 0 window (root), 1 group under it, 2 button under the group,
// 3 static text, 4 cell under a row (5), 6 column under the window.
std::vector<TreeNode> table() {
  auto n = [](std::optional<std::size_t> parent, std::optional<std::string> role, std::string id) {
    return TreeNode{parent, std::move(role), handle(node(std::move(id)))};
  };
  return {n(std::nullopt, "AXWindow", "window"), n(0, "AXGroup", "group"),  n(1, "AXButton", "button"),
          n(1, "AXStaticText", "text"),          n(5, std::nullopt, "cell"), n(0, "AXRow", "row"),
          n(0, "AXColumn", "column"),            n(6, "AXCheckBox", "box")};
}

TEST(FindQualifyingNode, RolesAncestorsBudgetAndCancel) {
  const std::vector<TreeNode> nodes = table();
  int reads = 0;
  AttributeRequest request{
      [&](const ElementHandle& e) -> std::optional<std::vector<AttributeValue>> {
        ++reads;
        if (node_of(e.element).id == "unreadable") return std::nullopt;
        AttributeValue v;
        if (node_of(e.element).id == "text") v.value = std::string("Label");
        return std::vector<AttributeValue>{v};
      },
      [](const std::vector<AttributeValue>& values) { return !values.empty() && !values[0].is_none(); }};
  struct Row {
    const char* what;
    std::vector<std::size_t> indexes;
    std::size_t budget;
    bool cancel;
    QualifyingNode::Outcome outcome;
    std::size_t index;
  };
  const Row rows[] = {
      {"a button under containers qualifies", {0, 1, 2}, 10, false, QualifyingNode::Outcome::found, 2},
      {"static text qualifies by its value", {3}, 10, false, QualifyingNode::Outcome::found, 3},
      {"a row ancestor disqualifies", {4}, 10, false, QualifyingNode::Outcome::nothing, 0},
      {"a column ancestor does not", {7}, 10, false, QualifyingNode::Outcome::found, 7},
      {"columns never qualify themselves", {6}, 10, false, QualifyingNode::Outcome::nothing, 0},
      {"budget spent before the button", {0, 1, 2}, 2, false, QualifyingNode::Outcome::budget_spent, 0},
      {"cancelled", {2}, 10, true, QualifyingNode::Outcome::cancelled, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::size_t budget = row.budget;
    QualifyingNode found = find_qualifying_node(row.indexes, nodes, request, budget, [&] { return row.cancel; });
    EXPECT_EQ(found.outcome, row.outcome);
    if (row.outcome == QualifyingNode::Outcome::found) {
      EXPECT_EQ(found.index, row.index);
    }
  }
  // A node whose attributes cannot be read is passed over.
  std::vector<TreeNode> with_unreadable = nodes;
  with_unreadable[2].element = handle(node("unreadable"));
  std::size_t budget = 10;
  const std::size_t order[] = {2, 7};
  EXPECT_EQ(find_qualifying_node(order, with_unreadable, request, budget, nullptr).index, 7u);
}

TEST(ElementChildren, SkipPopupRootButtonsAndStopAt64) {
  auto automation = std::make_shared<FakeAutomation>();
  auto parent = node("parent");
  parent->children = {node("ok"), node("popup", 50000, "PopupRoot"), node("pane", 50033, "PopupRoot"),
                      node("button", 50000, "Other")};
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "live");
    auto children = element_children(handle(parent, automation, cached));
    std::vector<std::string> ids;
    for (const auto& c : children) {
      ids.push_back(node_of(c.element).id);
      EXPECT_EQ(c.cached, cached);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"ok", "pane", "button"}));
  }
  auto many = node("many");
  for (int i = 0; i < 70; ++i) many->children.push_back(node("c" + std::to_string(i)));
  EXPECT_EQ(element_children(handle(many, automation, true)).size(), 64u);
  EXPECT_EQ(element_children(handle(many, automation, false)).size(), 64u);
  // A cached listing that fails walks live; a walk that fails keeps what it found.
  automation->fail_cached_children = true;
  EXPECT_EQ(element_children(handle(many, automation, true)).size(), 64u);
  automation->fail_walk_after_first = true;
  EXPECT_EQ(element_children(handle(many, automation, false)).size(), 1u);
}

TEST(PendingSwitches, RemoveTheAttemptedOnesOfTheProcess) {
  std::vector<PendingSwitch> pending = {{42, "AXManualAccessibility"},
                                        {42, "AXEnhancedUserInterface"},
                                        {43, "AXManualAccessibility"},
                                        {42, "axmanualaccessibility"}};
  remove_pending_switches(pending, {42, false, false});
  EXPECT_EQ(pending.size(), 4u);
  remove_pending_switches(pending, {42, true, false});
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].attribute, "AXEnhancedUserInterface");
  EXPECT_EQ(pending[1].process, 43);
  EXPECT_EQ(pending[2].attribute, "axmanualaccessibility");
  remove_pending_switches(pending, {42, true, true});
  EXPECT_EQ(pending.size(), 2u);
}

}  // namespace tree_test
}  // namespace recorder::capture::element
