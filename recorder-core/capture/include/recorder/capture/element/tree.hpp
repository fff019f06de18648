#pragma once

// Steps of the walks over accessibility trees that the element inspection,
// the step checks and the masking run inside their loops. Each takes the
// caller's items in the caller's order and keeps no state; items a step
// does not hand back are let go.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "recorder/capture/element/attributes.hpp"
#include "recorder/capture/element/boxes.hpp"

namespace recorder::capture::element {

// A child met by a walk, with the flag the walk carries along.
struct ChildEntry {
  ElementHandle element;
  std::uint8_t flag = 0;
};
struct DepthChild {
  ElementHandle element;
  std::uint8_t flag = 0;
  std::uint32_t depth = 0;  // 0 for the walk's root
};

// Running out of budget ("gave up") and running out of entries ("nothing")
// are different answers.
struct ChildAtPoint {
  enum class Outcome { found, gave_up, nothing };
  Outcome outcome = Outcome::nothing;
  std::optional<ChildEntry> child;  // with `found`
};

// The first entry whose frame holds the point (left and top edges in, right
// and bottom edges out). One unit of `budget` is spent before each test.
ChildAtPoint find_child_at_point(std::vector<ChildEntry> entries, double x, double y, std::size_t& budget,
                                 const AttributeReader& read);

// The entries one level below a parent at `parent_depth`.
std::vector<DepthChild> deepen_children(std::vector<ChildEntry> entries, std::uint32_t parent_depth);

// The elements whose AXRole is exactly the one named, in order.
std::vector<ElementHandle> keep_role_sheets(std::vector<ElementHandle> elements, const AttributeReader& read);
std::vector<ElementHandle> keep_role_menus(std::vector<ElementHandle> elements, const AttributeReader& read);
std::vector<ElementHandle> keep_role_menu_bars(std::vector<ElementHandle> elements, const AttributeReader& read);
std::optional<ElementHandle> first_role_menu(std::vector<ElementHandle> elements, const AttributeReader& read);

// What the node search reads of a node: its attributes (none when the read
// failed), and whether they hold the value the caller looks for.
struct AttributeRequest {
  std::function<std::optional<std::vector<AttributeValue>>(const ElementHandle&)> read;
  std::function<bool(const std::vector<AttributeValue>&)> holds_value;
};

struct QualifyingNode {
  enum class Outcome { found, cancelled, budget_spent, nothing };
  Outcome outcome = Outcome::nothing;
  std::size_t index = 0;  // with `found`: the node's index in the table
  std::vector<AttributeValue> attributes;
};

// The first node, in the order of `indexes`, whose attributes hold the
// value, or that without it is no container, static text or column and has
// no known-role ancestor that is neither a container nor a column. One
// unit of `budget` is spent, and `cancelled` asked, before each node.
QualifyingNode find_qualifying_node(std::span<const std::size_t> indexes, std::span<const TreeNode> nodes,
                                    const AttributeRequest& request, std::size_t& budget,
                                    const std::function<bool()>& cancelled);

// A pop-up root that one UI framework puts in as a button (control type
// 50000, class "PopupRoot"), read in the handle's own form.
bool is_popup_root_button(const ElementHandle& handle);

// The children of an element, at most 64, without the pop-up roots one UI
// framework puts in as buttons (control type 50000, class "PopupRoot"). A
// cached element lists its children with snapshots; a live one walks them
// live, keeping what it found when the walk fails.
std::vector<ElementHandle> element_children(const ElementHandle& parent);

// A process's pending accessibility switches ("AXManualAccessibility",
// "AXEnhancedUserInterface") and one attempt at setting them.
struct PendingSwitch {
  std::int32_t process = 0;
  std::string attribute;
};
struct SwitchAttempt {
  std::int32_t process = 0;
  bool manual_accessibility = false;
  bool enhanced_user_interface = false;
};

// Takes the attempted switches of the attempt's process out of the list,
// keeping the order of the rest; names are compared byte for byte.
void remove_pending_switches(std::vector<PendingSwitch>& pending, const SwitchAttempt& attempt);

}  // namespace recorder::capture::element
