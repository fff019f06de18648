#include "recorder/capture/element/boxes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/clock.hpp"

namespace recorder::capture::element {
namespace {

constexpr std::array<std::string_view, 19> kLargeContainers = {
    "AXSheet",      "AXTable",      "AXWindow",      "AXDrawer",       "AXPopover", "AXWebArea", "AXBrowser",
    "AXOutline",    "AXTabGroup",   "AXSystemWide",  "AXScrollArea",   "AXSplitGroup", "AXLayoutArea",
    "AXApplication", "AXList",      "AXGrid",        "AXToolbar",      "AXMenuBar", "AXMenu"};

constexpr std::array<std::string_view, 19> kContainers = {
    "AXGroup",   "AXSheet",      "AXTable",      "AXWindow",     "AXDrawer",     "AXUnknown", "AXPopover",
    "AXWebArea", "AXBrowser",    "AXOutline",    "AXToolbar",    "AXMenuBar",    "AXTabGroup", "AXScrollArea",
    "AXSplitGroup", "AXLayoutArea", "AXList",    "AXGrid",       "AXMenu"};

constexpr std::string_view kFrameNames[] = {"AXPosition", "AXSize"};

bool listed(std::string_view role, std::span<const std::string_view> roles) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// Finite and above 0; a positive subnormal counts.
bool positive(double v) { return std::isfinite(v) && v > 0; }

std::optional<Box> read_frame(const ElementHandle& element, const AttributeReader& read) {
  std::vector<AttributeValue> values = read(element, kFrameNames);
  if (values.size() < 2) return std::nullopt;
  const AxPoint* position = values[0].point();
  const AxSize* size = values[1].size();
  if (!position || !size) return std::nullopt;
  return Box{position->x, position->y, size->width, size->height};
}

}  // namespace

std::optional<Box> target_rect_for_click(std::string_view role, const std::optional<Box>& box, double click_x,
                                         double click_y, const Box& area) {
  if (!box || listed(role, kLargeContainers)) return std::nullopt;
  const Box& b = *box;
  if (!positive(b.width) || !positive(b.height) || !positive(area.width) || !positive(area.height)) return std::nullopt;
  if (!std::isfinite(b.x) || !std::isfinite(b.y)) return std::nullopt;
  if (b.height / area.height > 0.5) return std::nullopt;
  if ((b.width * b.height) / (area.width * area.height) > 0.1) return std::nullopt;
  bool on_x = b.x - 1 <= click_x && click_x <= b.x + b.width + 1;
  bool on_y = b.y - 1 <= click_y && click_y <= b.y + b.height + 1;
  if (!on_x || !on_y) return std::nullopt;
  return box;
}

bool is_container_role(std::string_view role) { return listed(role, kContainers); }

std::optional<Box> frame_of_element(ElementHandle element, const AttributeReader& read) {
  return read_frame(element, read);
}

std::optional<Box> frame_of_node(TreeNode node, const AttributeReader& read) { return read_frame(node.element, read); }

std::optional<std::pair<TreeNode, Box>> node_with_frame(TreeNode node, const AttributeReader& read) {
  std::optional<Box> box = read_frame(node.element, read);
  if (!box || !(box->width > 0) || !(box->height > 0)) return std::nullopt;
  return std::pair<TreeNode, Box>{std::move(node), *box};
}

ElementTest deadline_guard(std::chrono::steady_clock::time_point deadline, ElementTest test) {
  return [deadline, test = std::move(test)](const ElementHandle& element) {
    if (platform::clock().steady_now() >= deadline) return true;
    return test(element);
  };
}

}  // namespace recorder::capture::element
