#pragma once

// The box of a clicked control, the container roles, the readers of an
// element's box and the deadline of the element walks. Boxes are in screen
// points, the space of AXPosition and AXSize.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "recorder/capture/element/attributes.hpp"
#include "recorder/records/capture/box.hpp"

namespace recorder::capture::element {

using capture::Box;

// One node of a flattened accessibility tree.
struct TreeNode {
  std::optional<std::size_t> parent;  // none at the root
  std::optional<std::string> role;    // none when unknown
  ElementHandle element;
};

// The element's box when it says where the user clicked: present, not one
// of the large containers, finite and not empty against a captured area
// that is not empty, at most half the area's height and a tenth of its
// area, with the click on it or within one point of it (limits inclusive).
std::optional<Box> target_rect_for_click(std::string_view role, const std::optional<Box>& box, double click_x,
                                         double click_y, const Box& area);

// The 19 container roles. AXGroup and AXUnknown are containers that keep a
// target box; AXSystemWide and AXApplication never give one and are none.
bool is_container_role(std::string_view role);

// The box from AXPosition and AXSize, read in one request; none unless the
// position is a point and the size a size. The element is let go.
std::optional<Box> frame_of_element(ElementHandle element, const AttributeReader& read);
std::optional<Box> frame_of_node(TreeNode node, const AttributeReader& read);
// The node back with its box, only for a box that is not empty; otherwise
// the node is let go.
std::optional<std::pair<TreeNode, Box>> node_with_frame(TreeNode node, const AttributeReader& read);

using ElementTest = std::function<bool(const ElementHandle&)>;

// A test that answers true without running `test` once the process's clock
// has reached `deadline`, so a walk stops looking when its time is up.
ElementTest deadline_guard(std::chrono::steady_clock::time_point deadline, ElementTest test);

}  // namespace recorder::capture::element
