#include "recorder/capture/element/values.hpp"

#include "contracts/measures.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/wording/capture/text/names.hpp"

namespace recorder::capture::element {
namespace {

using platform::desktop::Form;
using platform::desktop::Property;

constexpr std::string_view kAppIdPrefix = "Appid: ";

AttributeValue none() { return {}; }

AttributeValue text_value(std::string text) {
  AttributeValue v;
  v.value = std::move(text);
  return v;
}

// A text property by the text rule: none when the read fails or the text
// is blank, otherwise the text as it came.
std::optional<std::string> read_value_text(const ElementHandle& element, Property property) {
  if (!element.automation || !element.element) return std::nullopt;
  auto value = element.automation->read(element.element, property, element.cached ? Form::cached : Form::current);
  if (!value) return std::nullopt;
  const auto* text = std::get_if<std::string>(&*value);
  if (!text || recorder::text::is_blank(*text)) return std::nullopt;
  return *text;
}

std::optional<ElementHandle> labelling_element(const ElementHandle& element) {
  if (!element.automation || !element.element) return std::nullopt;
  auto value = element.automation->read(element.element, Property::labelled_by, Form::current);
  if (!value) return std::nullopt;
  const auto* labeller = std::get_if<platform::desktop::Element>(&*value);
  if (!labeller || labeller->empty()) return std::nullopt;
  return ElementHandle{*labeller, element.automation, false};
}

AttributeValue display_name(const ElementHandle& element, const ElementClass& c) {
  auto name = read_value_text(element, Property::name);
  if (!name) return none();
  return text_value(text::clean_element_name(true, c.isDockItem(), c.controlType, *name));
}

AttributeValue identifier(const ElementHandle& element, const ElementClass& c) {
  auto id = read_value_text(element, Property::automation_id);
  if (!id) return none();
  if (c.isDockItem()) {
    std::string_view rest = *id;
    if (rest.starts_with(kAppIdPrefix)) rest.remove_prefix(kAppIdPrefix.size());
    rest = contracts::trim_white_space(rest);
    if (rest.empty()) return none();
    return text_value(std::string(rest));
  }
  // A class name that cannot be read never hides the identifier.
  if (element.automation && element.element) {
    auto class_name =
        element.automation->read(element.element, Property::class_name, element.cached ? Form::cached : Form::current);
    if (class_name) {
      const auto* name = std::get_if<std::string>(&*class_name);
      if (name && *name == *id) return none();
    }
  }
  return text_value(std::move(*id));
}

bool toggles(const ElementClass& c) {
  return c.role == "AXSwitch" || c.role == "AXToggle" || c.role == "AXCheckBox" || c.subrole == "AXSwitch";
}

AttributeValue value_of(std::string_view name, const ElementHandle& element, const ElementClass& c,
                        ElementReader& reader) {
  if (name == "AXRole") return c.role ? text_value(*c.role) : none();
  if (name == "AXSubrole") return c.subrole ? text_value(*c.subrole) : none();
  if (name == "AXHelp") {
    if (c.isDockItem()) return none();
    auto help = read_value_text(element, Property::help_text);
    return help ? text_value(std::move(*help)) : none();
  }
  if (name == "AXPosition" || name == "AXSize") {
    auto bounds = reader.element_bounds(element);
    if (!bounds) return none();
    AttributeValue v;
    if (name == "AXPosition") {
      v.value = AxPoint{bounds->x, bounds->y};
    } else {
      v.value = AxSize{bounds->width, bounds->height};
    }
    return v;
  }
  if (name == "AXTitle") {
    if (c.isStaticText() || c.isTextInput() || c.isWindowLike()) return none();
    return display_name(element, c);
  }
  if (name == "AXDescription") {
    if (c.isStaticText() || c.isWindowLike()) return none();
    return display_name(element, c);
  }
  if (name == "AXValue") {
    if (c.isStaticText()) {
      auto text = read_value_text(element, Property::name);
      return text ? text_value(std::move(*text)) : none();
    }
    if (!toggles(c)) return none();
    auto state = reader.element_toggle_value(element);
    if (!state) return none();
    AttributeValue v;
    v.value = static_cast<double>(*state);
    return v;
  }
  if (name == "AXParent") {
    auto parent = reader.element_parent(element);
    if (!parent) return none();
    AttributeValue v;
    v.value = std::move(*parent);
    return v;
  }
  if (name == "AXChildren") {
    AttributeValue v;
    v.value = reader.element_children(element);
    return v;
  }
  if (name == "AXIdentifier") return identifier(element, c);
  if (name == "AXTitleUIElement") {
    auto labeller = labelling_element(element);
    if (!labeller) return none();
    AttributeValue v;
    v.value = std::move(*labeller);
    return v;
  }
  return none();
}

}  // namespace

std::vector<AttributeValue> uia_attribute_values(AttributeNames names, const ElementHandle& element,
                                                 const ElementClass& element_class, ElementReader& reader) {
  std::vector<AttributeValue> values;
  values.reserve(names.size());
  for (std::string_view name : names) values.push_back(value_of(name, element, element_class, reader));
  return values;
}

std::vector<AttributeValue> application_attribute_values(AttributeNames names, std::uint32_t process,
                                                         ElementReader& reader) {
  std::vector<AttributeValue> values;
  values.reserve(names.size());
  for (std::string_view name : names) {
    AttributeValue v;
    if (name == "AXRole") v.value = std::string("AXApplication");
    if (name == "AXChildren") v.value = reader.application_children(process);
    values.push_back(std::move(v));
  }
  return values;
}

std::vector<NodeDescription> describe_candidate_nodes(const std::vector<CandidateNode>& nodes, const StopTest& stop,
                                                      ElementReader& reader) {
  std::vector<NodeDescription> described;
  described.reserve(nodes.size());
  for (const CandidateNode& candidate : nodes) {
    NodeDescription d;
    d.description = reader.describe_element_node(candidate.node, stop, true);
    d.help = reader.element_node_help(candidate.node);
    d.trailing = candidate.trailing;
    described.push_back(std::move(d));
  }
  return described;
}

}  // namespace recorder::capture::element
