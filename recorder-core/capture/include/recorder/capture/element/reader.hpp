#pragma once

// The element inspection as the rules above it see it: one reader that
// answers AX-style attribute requests, the handful of element facts those
// answers are made of, and the helpers of the element description that the
// labels of a recorded click come from. The rules that label controls, read
// switches and search for recorded targets take it, so they read an element
// the same way whether the desktop is a real one or a simulated one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "recorder/capture/element/attributes.hpp"
#include "recorder/records/capture/box.hpp"

namespace recorder::capture::element {

// The application node stands for a whole process, above its windows.
struct ApplicationNode {
  std::uint32_t process = 0;
  friend bool operator==(const ApplicationNode&, const ApplicationNode&) = default;
};

// A node of the element tree as the walks meet it: an element, or the
// application node of a process.
using ElementNode = std::variant<ElementHandle, ApplicationNode>;

// The description of one element, as the element inspection makes it for a
// recorded click; defined with the element inspection.
struct ElementFacts;

// A caller's test, asked with the element at hand; true to stop. Whatever
// the caller needs to decide travels inside it.
using StopTest = std::function<bool(const ElementNode&)>;

using AttributeNames = std::span<const std::string_view>;

class ElementReader {
 public:
  virtual ~ElementReader() = default;

  // The element under a point (screen points) that belongs to the process;
  // none when nothing is there, when it is one of this program's own, or
  // when the window under the point does not belong to that process.
  virtual std::optional<ElementHandle> element_under_point_of_process(std::uint32_t process, double x,
                                                                      double y) = 0;

  // One value per name, in the order asked, read in the handle's own form.
  virtual std::vector<AttributeValue> read_ax_attributes(const ElementHandle& element, AttributeNames names) = 0;
  // The same over a node as a parent's children list hands it out: a
  // request that asks for AXPosition or AXSize is read live, and the
  // application node answers for its process.
  virtual std::vector<AttributeValue> read_ax_attributes_of_node(const ElementNode& node, AttributeNames names) = 0;

  // What the attribute values are made of. Bounds are in screen points and
  // present only when not empty; the toggle value is 0 for off, 1 for on and
  // none when undecided or without a toggle.
  virtual std::optional<Box> element_bounds(const ElementHandle& element) = 0;
  virtual std::optional<ElementHandle> element_parent(const ElementHandle& element) = 0;
  virtual std::vector<ElementHandle> element_children(const ElementHandle& element) = 0;
  virtual std::optional<std::uint8_t> element_toggle_value(const ElementHandle& element) = 0;
  // The elements below a process's application node, in order.
  virtual std::vector<ElementHandle> application_children(std::uint32_t process) = 0;

  // The helpers of the element description. Each answers exactly what the
  // description of a recorded click finds for the same element, so that a
  // control labelled while recording is labelled the same when it is looked
  // for again. A walk over handles hands its handles in as nodes.
  virtual std::optional<std::string> placeholder(const ElementNode& node) = 0;
  virtual std::optional<std::string> file_name(const ElementNode& node) = 0;
  // The text of the element that AXTitleUIElement names.
  virtual std::optional<std::string> title_element_label(const ElementNode& node) = 0;
  // Whether a static text is the large kind the description gives no label,
  // from the position and size the caller read.
  virtual bool is_large_static_text(const ElementNode& node, const AttributeValue& position,
                                    const AttributeValue& size) = 0;
  virtual bool has_editable_ancestor(const ElementNode& node) = 0;
  // The text of the children of a row or a cell.
  virtual std::optional<std::string> row_label_text(const ElementNode& node) = 0;

  // The node's whole description (`full`) or the short one, under the
  // caller's stop test; none when the node cannot be described.
  virtual std::shared_ptr<const ElementFacts> describe_element_node(const ElementNode& node, const StopTest& stop,
                                                                    bool full) = 0;
  virtual std::optional<std::string> element_node_help(const ElementNode& node) = 0;

  // The rows of lists, trees and tables showing below the node, as the
  // desktop finds them itself, at most `limit`; none when it cannot.
  virtual std::optional<std::vector<ElementNode>> showing_rows(const ElementNode& node, std::size_t limit) {
    (void)node;
    (void)limit;
    return std::nullopt;
  }
};

}  // namespace recorder::capture::element
