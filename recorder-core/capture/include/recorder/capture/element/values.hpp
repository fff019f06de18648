#pragma once

// The AX-style attribute values of an automation element: the rules that
// turn its name, identifiers, help, bounds, tree neighbours and toggle into
// the answers every attribute request of the element inspection ends in.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recorder/capture/element/attributes.hpp"
#include "recorder/capture/element/reader.hpp"

namespace recorder::capture::element {

// What the role mapping worked out for an element before its values are
// asked for.
struct ElementClass {
  std::optional<std::string> role;
  std::optional<std::string> subrole;
  std::optional<std::int32_t> controlType;  // none when it could not be read

  bool isStaticText() const { return role == "AXStaticText"; }
  bool isTextInput() const { return role == "AXTextArea" || role == "AXComboBox" || role == "AXTextField"; }
  // A pane (50033), or a window.
  bool isWindowLike() const { return controlType == 50033 || role == "AXWindow"; }
  // A task bar button.
  bool isDockItem() const { return role == "AXDockItem"; }
};

// One value per name, in the order asked; a name asked twice is read twice.
// Names compare byte for byte. Texts read from the element are none when
// the read fails or when they are blank; a kept text is not trimmed. The
// handle's `cached` flag chooses the cached or the current properties; the
// labelling element is always read current.
std::vector<AttributeValue> uia_attribute_values(AttributeNames names, const ElementHandle& element,
                                                 const ElementClass& element_class, ElementReader& reader);

// The application node: AXRole is "AXApplication" and AXChildren the
// reader's children of the process; every other name is none.
std::vector<AttributeValue> application_attribute_values(AttributeNames names, std::uint32_t process,
                                                         ElementReader& reader);

// A candidate element around a click, with the two numbers its finder
// carries along.
struct CandidateNode {
  ElementNode node;
  std::pair<double, double> trailing{};
};

struct NodeDescription {
  std::shared_ptr<const ElementFacts> description;
  std::optional<std::string> help;
  std::pair<double, double> trailing{};
};

// The whole description and the help of every candidate, in order; nothing
// is left out or moved.
std::vector<NodeDescription> describe_candidate_nodes(const std::vector<CandidateNode>& nodes, const StopTest& stop,
                                                      ElementReader& reader);

}  // namespace recorder::capture::element
