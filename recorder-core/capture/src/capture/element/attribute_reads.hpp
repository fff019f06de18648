#pragma once

// The small steps every reader of this folder takes with an attribute
// request: ask a fixed list of names of a node, and take an answer as a
// text, a frame or a node.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recorder/capture/element/reader.hpp"
#include "recorder/records/capture/box.hpp"
#include "recorder/wording/masking/text/text_entry.hpp"

namespace recorder::capture::element::reads {

template <std::size_t N>
std::vector<AttributeValue> read(ElementReader& reader, const ElementNode& node,
                                 const std::array<std::string_view, N>& names) {
  return reader.read_ax_attributes_of_node(node, names);
}

inline std::optional<std::string> text_of(const AttributeValue& v) {
  const std::string* t = v.text();
  return t ? std::optional(*t) : std::nullopt;
}

inline std::optional<Box> frame_of(const AttributeValue& position, const AttributeValue& size) {
  if (!position.point() || !size.size()) return std::nullopt;
  return Box{position.point()->x, position.point()->y, size.size()->width, size.size()->height};
}

inline std::optional<ElementNode> node_of(const AttributeValue& v) {
  const ElementHandle* e = v.element();
  return e ? std::optional<ElementNode>(ElementNode{*e}) : std::nullopt;
}

inline bool is_text_entry(std::string_view role, const std::optional<std::string>& subrole) {
  return masking::is_text_entry_role(role, subrole ? std::optional<std::string_view>(*subrole) : std::nullopt);
}

inline bool never_stop(const ElementNode&) { return false; }

}  // namespace recorder::capture::element::reads
