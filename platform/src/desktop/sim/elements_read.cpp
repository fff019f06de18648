// Reading a window's "elements" from a scenario, and checking what the
// elements and the element steps of the script name once every window is
// read.

#include <limits>
#include <map>
#include <set>

#include "elements.hpp"
#include "read.hpp"

namespace platform::desktop::sim {

namespace {

constexpr std::pair<Property, std::string_view> kPropertyNames[] = {
    {Property::control_type, "controlType"},
    {Property::name, "name"},
    {Property::automation_id, "automationId"},
    {Property::class_name, "className"},
    {Property::help_text, "helpText"},
    {Property::is_password, "isPassword"},
    {Property::bounds, "bounds"},
    {Property::value_pattern_available, "valuePatternAvailable"},
    {Property::value_read_only, "valueReadOnly"},
    {Property::expand_collapse_available, "expandCollapseAvailable"},
    {Property::is_dialog, "isDialog"},
    {Property::native_window, "nativeWindow"},
    {Property::process_id, "processId"},
    {Property::labelled_by, "labelledBy"},
    {Property::runtime_id, "runtimeId"},
    {Property::toggle_state, "toggleState"},
    {Property::expand_collapse_state, "expandCollapseState"},
};

constexpr std::pair<ToggleState, std::string_view> kToggleNames[] = {
    {ToggleState::off, "off"}, {ToggleState::on, "on"}, {ToggleState::indeterminate, "indeterminate"}};
constexpr std::pair<ExpandState, std::string_view> kExpandNames[] = {{ExpandState::collapsed, "collapsed"},
                                                                     {ExpandState::expanded, "expanded"},
                                                                     {ExpandState::partial, "partial"},
                                                                     {ExpandState::leaf, "leaf"}};

template <class T, std::size_t N>
Result<T> read_name(const json::Value& v, const std::pair<T, std::string_view> (&names)[N], const std::string& where) {
  if (v.is_string()) {
    for (const auto& [value, name] : names) {
      if (v.get<std::string>() == name) return value;
    }
  }
  std::string list;
  for (const auto& [value, name] : names) list += (list.empty() ? "\"" : ", \"") + std::string(name) + "\"";
  return Error{where + " must be one of " + list};
}

Result<std::int32_t> read_int32(const json::Value& v, const std::string& where) {
  auto n = read_integer(v, where);
  if (!n) return n.error();
  if (*n < std::numeric_limits<std::int32_t>::min() || *n > std::numeric_limits<std::int32_t>::max()) {
    return Error{where + " is out of range"};
  }
  return static_cast<std::int32_t>(*n);
}

Result<std::int32_t> read_control_type(const json::Value& v, const std::string& where) {
  if (!v.is_number_integer() || v.get<std::int64_t>() < 50000 || v.get<std::int64_t>() > 50040) {
    return Error{where + " must be a control type from 50000 to 50040"};
  }
  return v.get<std::int32_t>();
}

Result<std::vector<std::int32_t>> read_runtime_id(const json::Value& v, const std::string& where) {
  if (!v.is_array() || v.empty()) return Error{where + " must be a list of whole numbers, not empty"};
  std::vector<std::int32_t> id;
  for (std::size_t i = 0; i < v.size(); ++i) {
    auto part = read_int32(v[i], where + " " + std::to_string(i));
    if (!part) return part.error();
    id.push_back(*part);
  }
  return id;
}

Result<std::string> read_string(const json::Value& object, const char* key, const std::string& where) {
  auto text = read_text(object, key, where);
  if (!text) return text.error();
  return text->value_or("");
}

// One element and its children. Runtime ids given by no scenario are
// {42, the window id's halves, n}, n counting the window's elements.
Result<std::shared_ptr<ElementNode>> read_element(const json::Value& e, const std::string& where, Window& window,
                                                  std::uint32_t window_process, ElementNode* parent,
                                                  std::int32_t& counter) {
  auto known = check_members(e, where,
                             {"ref", "type", "name", "automationId", "class", "help", "bounds", "password", "value",
                              "expand", "toggle", "dialog", "labelledBy", "runtimeId", "process", "focusable", "draw",
                              "delayMs", "fail", "children"});
  if (!known) return known.error();
  auto node = std::make_shared<ElementNode>();
  node->place = where;
  node->window = window.top.id;
  node->parent = parent;
  for (auto [key, field] : {std::pair{"ref", &ElementNode::ref}, std::pair{"name", &ElementNode::name},
                            std::pair{"automationId", &ElementNode::automation_id},
                            std::pair{"class", &ElementNode::class_name}, std::pair{"help", &ElementNode::help},
                            std::pair{"labelledBy", &ElementNode::labelled_by}}) {
    auto text = read_string(e, key, where);
    if (!text) return text.error();
    node.get()->*field = std::move(*text);
  }
  if (auto it = e.find("ref"); it != e.end() && node->ref.empty()) return Error{where + " ref must not be blank"};
  for (auto [key, field] : {std::pair{"password", &ElementNode::password}, std::pair{"dialog", &ElementNode::dialog},
                            std::pair{"focusable", &ElementNode::focusable}, std::pair{"draw", &ElementNode::draw}}) {
    auto flag = read_flag(e, key, where);
    if (!flag) return flag.error();
    node.get()->*field = *flag;
  }
  if (auto it = e.find("type"); it != e.end()) {
    auto type = read_control_type(*it, where + " type");
    if (!type) return type.error();
    node->type = *type;
  }
  if (auto it = e.find("bounds"); it != e.end()) {
    auto bounds = read_rect(*it, where + " bounds");
    if (!bounds) return bounds.error();
    node->bounds = *bounds;
  }
  if (auto it = e.find("value"); it != e.end()) {
    auto value_where = where + " value";
    auto members = check_members(*it, value_where, {"pattern", "readOnly", "text"});
    if (!members) return members.error();
    auto pattern = read_flag(*it, "pattern", value_where, true);
    if (!pattern) return pattern.error();
    auto read_only = read_flag(*it, "readOnly", value_where);
    if (!read_only) return read_only.error();
    auto text = read_string(*it, "text", value_where);
    if (!text) return text.error();
    node->value = {*pattern, *read_only, std::move(*text)};
  }
  if (auto it = e.find("expand"); it != e.end()) {
    auto expand = read_name(*it, kExpandNames, where + " expand");
    if (!expand) return expand.error();
    node->expand = *expand;
  }
  if (auto it = e.find("toggle"); it != e.end()) {
    auto toggle = read_name(*it, kToggleNames, where + " toggle");
    if (!toggle) return toggle.error();
    node->toggle = *toggle;
  }
  if (auto it = e.find("runtimeId"); it != e.end()) {
    auto id = read_runtime_id(*it, where + " runtimeId");
    if (!id) return id.error();
    node->runtime_id = std::move(*id);
  } else {
    node->runtime_id = {42, static_cast<std::int32_t>(window.top.id & 0xffffffffu),
                        static_cast<std::int32_t>(window.top.id >> 32), ++counter};
  }
  node->process = window_process;
  if (auto it = e.find("process"); it != e.end()) {
    auto pid = read_whole(*it, where + " process", std::numeric_limits<std::uint32_t>::max());
    if (!pid) return pid.error();
    node->process = static_cast<std::uint32_t>(*pid);
  }
  if (auto it = e.find("delayMs"); it != e.end()) {
    auto delay = read_whole(*it, where + " delayMs", std::numeric_limits<std::uint32_t>::max());
    if (!delay) return delay.error();
    node->delay_ms = static_cast<std::uint32_t>(*delay);
  }
  if (auto it = e.find("fail"); it != e.end()) {
    if (!it->is_array()) return Error{where + " fail must be a list of property names"};
    for (std::size_t i = 0; i < it->size(); ++i) {
      const auto& name = (*it)[i];
      auto property = name.is_string() ? property_from_name(name.get<std::string>()) : std::nullopt;
      if (!property) return Error{where + " fail " + std::to_string(i) + " names no property"};
      node->fail.insert(*property);
    }
  }
  if (auto it = e.find("children"); it != e.end()) {
    if (!it->is_array()) return Error{where + " children must be a list"};
    for (std::size_t i = 0; i < it->size(); ++i) {
      auto child = read_element((*it)[i], where + " child " + std::to_string(i), window, window_process, node.get(),
                                counter);
      if (!child) return child.error();
      node->children.push_back(std::move(*child));
    }
  }
  return node;
}

template <class Fn>
void each_node(const std::vector<std::shared_ptr<ElementNode>>& nodes, const Fn& fn) {
  for (const auto& node : nodes) {
    fn(*node);
    each_node(node->children, fn);
  }
}

template <class Fn>
void each_node(const Model& model, const Fn& fn) {
  for (const auto& window : model.windows) each_node(window.elements, fn);
}

bool names_element(const Model& model, std::string_view ref) {
  bool found = false;
  each_node(model, [&](const ElementNode& node) { found = found || node.ref == ref; });
  return found;
}

bool names_window(const Model& model, WindowId id) {
  for (const auto& window : model.windows) {
    if (window.top.id == id) return true;
  }
  return false;
}

}  // namespace

std::string_view property_name(Property property) {
  for (const auto& [p, name] : kPropertyNames) {
    if (p == property) return name;
  }
  return "property";
}

std::optional<Property> property_from_name(std::string_view name) {
  for (const auto& [p, known] : kPropertyNames) {
    if (known == name) return p;
  }
  return std::nullopt;
}

Result<Value> value_from_json(Property property, const json::Value& v, const std::string& where) {
  switch (property) {
    case Property::control_type: {
      auto type = read_control_type(v, where);
      if (!type) return type.error();
      return Value{*type};
    }
    case Property::process_id: {
      auto pid = read_int32(v, where);
      if (!pid) return pid.error();
      return Value{*pid};
    }
    case Property::name:
    case Property::automation_id:
    case Property::class_name:
    case Property::help_text:
      if (!v.is_string()) return Error{where + " must be a text"};
      return Value{v.get<std::string>()};
    case Property::labelled_by:
      if (v.is_null()) return Value{std::string()};
      if (!v.is_string()) return Error{where + " must be an element's ref or null"};
      return Value{v.get<std::string>()};
    case Property::is_password:
    case Property::value_pattern_available:
    case Property::value_read_only:
    case Property::expand_collapse_available:
    case Property::is_dialog:
      if (!v.is_boolean()) return Error{where + " must be true or false"};
      return Value{v.get<bool>()};
    case Property::bounds: {
      auto rect = read_rect(v, where);
      if (!rect) return rect.error();
      return Value{*rect};
    }
    case Property::native_window: {
      auto id = read_whole(v, where, std::numeric_limits<std::uint64_t>::max());
      if (!id) return id.error();
      return Value{WindowId{*id}};
    }
    case Property::runtime_id: {
      auto id = read_runtime_id(v, where);
      if (!id) return id.error();
      return Value{std::move(*id)};
    }
    case Property::toggle_state: {
      auto state = read_name(v, kToggleNames, where);
      if (!state) return state.error();
      return Value{*state};
    }
    case Property::expand_collapse_state: {
      auto state = read_name(v, kExpandNames, where);
      if (!state) return state.error();
      return Value{*state};
    }
  }
  return Error{where + " names no property"};
}

Status read_window_elements(const json::Value& elements, const std::string& where, Window& window,
                            std::uint32_t window_process) {
  if (!elements.is_array()) return Error{where + " elements must be a list"};
  std::int32_t counter = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto node = read_element(elements[i], where + " element " + std::to_string(i), window, window_process, nullptr,
                             counter);
    if (!node) return node.error();
    window.elements.push_back(std::move(*node));
  }
  return done();
}

bool is_element_step(const ScriptStep& step) {
  return step.action == "set" || step.action == "focus" || step.action == "valueChanged";
}

Result<ElementStep> read_element_step(const Model& model, const ScriptStep& step, const std::string& where) {
  ElementStep out;
  const auto& v = step.value;
  if (step.action == "focus") {
    out.kind = ElementStep::Kind::focus;
    if (!v.is_string()) return Error{where + " focus must be an element's ref"};
    out.ref = v.get<std::string>();
    if (!names_element(model, out.ref)) return Error{where + " focus \"" + out.ref + "\" names no element"};
    return out;
  }
  if (step.action == "set") {
    out.kind = ElementStep::Kind::set;
    auto set_where = where + " set";
    auto members = check_members(v, set_where, {"ref", "property", "value"});
    if (!members) return members.error();
    auto ref = read_string(v, "ref", set_where);
    if (!ref) return ref.error();
    out.ref = std::move(*ref);
    if (!names_element(model, out.ref)) return Error{set_where + " ref \"" + out.ref + "\" names no element"};
    auto name = read_string(v, "property", set_where);
    if (!name) return name.error();
    auto property = property_from_name(*name);
    if (!property) return Error{set_where + " property \"" + *name + "\" names no property"};
    out.property = *property;
    if (!v.contains("value")) return Error{set_where + " has no value"};
    auto value = value_from_json(out.property, v["value"], set_where + " value");
    if (!value) return value.error();
    out.value = std::move(*value);
    if (auto* labelling = std::get_if<std::string>(&out.value); out.property == Property::labelled_by &&
                                                                !labelling->empty() &&
                                                                !names_element(model, *labelling)) {
      return Error{set_where + " value \"" + *labelling + "\" names no element"};
    }
    return out;
  }
  if (step.action == "valueChanged") {
    out.kind = ElementStep::Kind::value_changed;
    auto change_where = where + " valueChanged";
    auto members = check_members(v, change_where, {"window", "ownObject", "child"});
    if (!members) return members.error();
    if (!v.contains("window")) return Error{change_where + " has no window"};
    auto window = read_whole(v["window"], change_where + " window", std::numeric_limits<std::uint64_t>::max());
    if (!window) return window.error();
    if (!names_window(model, *window)) {
      return Error{change_where + " window " + std::to_string(*window) + " names no window"};
    }
    auto own_object = read_flag(v, "ownObject", change_where, true);
    if (!own_object) return own_object.error();
    std::int32_t child = 0;
    if (v.contains("child")) {
      auto read = read_int32(v["child"], change_where + " child");
      if (!read) return read.error();
      child = *read;
    }
    out.change = {*window, *own_object, child};
    return out;
  }
  return Error{where + " is not an element step"};
}

Status check_element_refs(const Model& model) {
  std::map<std::string, const ElementNode*> refs;
  std::string refusal;
  each_node(model, [&](const ElementNode& node) {
    if (!refusal.empty() || node.ref.empty()) return;
    if (!refs.emplace(node.ref, &node).second) refusal = node.place + " ref \"" + node.ref + "\" is given twice";
  });
  if (!refusal.empty()) return Error{refusal};

  // Runtime ids tell elements apart, so none may be given twice, nor be a
  // window's or the desktop root's.
  std::set<std::vector<std::int32_t>> runtime_ids{{42, 0}};
  for (const auto& window : model.windows) {
    runtime_ids.insert({42, static_cast<std::int32_t>(window.top.id & 0xffffffffu),
                        static_cast<std::int32_t>(window.top.id >> 32)});
  }
  each_node(model, [&](const ElementNode& node) {
    if (refusal.empty() && !runtime_ids.insert(node.runtime_id).second) {
      refusal = node.place + " runtimeId is given twice";
    }
  });
  if (!refusal.empty()) return Error{refusal};

  each_node(model, [&](const ElementNode& node) {
    if (refusal.empty() && !node.labelled_by.empty() && !refs.contains(node.labelled_by)) {
      refusal = node.place + " labelledBy \"" + node.labelled_by + "\" names no element";
    }
  });
  if (!refusal.empty()) return Error{refusal};
  if (!model.focus.empty() && !refs.contains(model.focus)) {
    return Error{"the scenario's focus \"" + model.focus + "\" names no element"};
  }
  for (std::size_t i = 0; i < model.script.size(); ++i) {
    if (!is_element_step(model.script[i])) continue;
    auto step = read_element_step(model, model.script[i], "script step " + std::to_string(i));
    if (!step) return step.error();
  }
  return done();
}

}  // namespace platform::desktop::sim
