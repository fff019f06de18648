// The element trees of the simulated desktop: the control view over the
// scenario's elements, their properties, and what presses, typing and the
// script do to them.

#include <algorithm>
#include <limits>

#include "elements.hpp"

namespace platform::desktop::sim {

namespace {

std::vector<std::int32_t> window_runtime_id(WindowId id) {
  return {42, static_cast<std::int32_t>(id & 0xffffffffu), static_cast<std::int32_t>(id >> 32)};
}

ElementNode* find_in(const std::vector<std::shared_ptr<ElementNode>>& nodes, std::string_view ref,
                     std::shared_ptr<ElementNode>* shared) {
  for (const auto& node : nodes) {
    if (node->ref == ref) {
      if (shared) *shared = node;
      return node.get();
    }
    if (auto* found = find_in(node->children, ref, shared)) return found;
  }
  return nullptr;
}

// The deepest element under the point: later siblings lie over earlier ones,
// as they are drawn. An element without bounds has no area of its own, but
// its children can still be hit.
ElementNode* deepest_at(const std::vector<std::shared_ptr<ElementNode>>& nodes, Point point) {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    auto& node = **it;
    if (node.removed) continue;
    if (node.bounds && !node.bounds->contains(point.x, point.y)) continue;
    if (auto* inner = deepest_at(node.children, point)) return inner;
    if (node.bounds) return &node;
  }
  return nullptr;
}

// Sets the field when the value holds a T.
template <class T, class Field, class Refuse>
Status assign(const Value& value, Field& field, const Refuse& refuse) {
  auto* given = std::get_if<T>(&value);
  if (!given) return refuse();
  field = *given;
  return done();
}

}  // namespace

std::shared_ptr<ElementNode> focused_locked(State& state) {
  if (auto node = state.automation.focused.lock()) return node;
  if (state.model.focus.empty()) return nullptr;
  return find_shared_locked(state, state.model.focus);
}

void remove_subtree(ElementNode& node) {
  node.removed = true;
  for (auto& child : node.children) remove_subtree(*child);
}

std::uint32_t element_process_locked(State& state, const ElementNode& node) {
  if (node.process) return *node.process;
  auto* window = top_window_locked(state, node.window);
  return window ? window->top.process_id : 0;
}

// ---- Element references -------------------------------------------------------

const SimElementRef* sim_ref(const Element& element) {
  return dynamic_cast<const SimElementRef*>(element.ref().get());
}

Element make_element(State& state, const std::shared_ptr<ElementNode>& node, std::optional<Snapshot> snapshot) {
  auto ref = std::make_shared<SimElementRef>();
  ref->state = state.automation.self;
  ref->node = node;
  ref->snapshot = std::move(snapshot);
  return Element(std::move(ref));
}

// ---- The tree -------------------------------------------------------------------

std::shared_ptr<ElementNode> root_node_locked(State& state) {
  auto& root = state.automation.root;
  if (!root) {
    root = std::make_shared<ElementNode>();
    root->kind = ElementNode::Kind::root;
    root->ref = "";
    root->type = 50033;  // pane
    root->name = "Desktop";
    root->class_name = "#32769";
    root->runtime_id = {42, 0};
    root->process = 0;
  }
  return root;
}

Window* top_window_locked(State& state, WindowId id) {
  for (auto& window : state.model.windows) {
    if (window.top.id == id) return &window;
  }
  return nullptr;
}

std::shared_ptr<ElementNode> window_node_locked(State& state, WindowId id) {
  if (!top_window_locked(state, id)) return nullptr;
  auto& node = state.automation.window_nodes[id];
  if (!node) {
    node = std::make_shared<ElementNode>();
    node->kind = ElementNode::Kind::window;
    node->window = id;
    node->runtime_id = window_runtime_id(id);
  }
  return node;
}

bool alive_locked(State& state, const ElementNode& node) {
  if (node.removed) return false;
  switch (node.kind) {
    case ElementNode::Kind::root: return true;
    case ElementNode::Kind::window: return top_window_locked(state, node.window) != nullptr;
    case ElementNode::Kind::element: return true;  // a closed window's elements are gone with it
  }
  return false;
}

std::vector<std::shared_ptr<ElementNode>> children_locked(State& state, const ElementNode& node) {
  std::vector<std::shared_ptr<ElementNode>> out;
  const std::vector<std::shared_ptr<ElementNode>>* children = &node.children;
  switch (node.kind) {
    case ElementNode::Kind::root:
      for (const auto& window : state.model.windows) {
        if (window.top.visible) out.push_back(window_node_locked(state, window.top.id));
      }
      return out;
    case ElementNode::Kind::window:
      if (auto* window = top_window_locked(state, node.window)) {
        children = &window->elements;
      } else {
        return out;
      }
      break;
    case ElementNode::Kind::element: break;
  }
  for (const auto& child : *children) {
    if (!child->removed) out.push_back(child);
  }
  return out;
}

std::shared_ptr<ElementNode> parent_locked(State& state, const ElementNode& node) {
  switch (node.kind) {
    case ElementNode::Kind::root: return nullptr;
    case ElementNode::Kind::window: return root_node_locked(state);
    case ElementNode::Kind::element:
      if (node.parent) return shared_node_locked(state, node.parent);
      return window_node_locked(state, node.window);
  }
  return nullptr;
}

std::shared_ptr<ElementNode> shared_node_locked(State& state, const ElementNode* node) {
  if (!node) return nullptr;
  const std::vector<std::shared_ptr<ElementNode>>* siblings = nullptr;
  if (node->parent) {
    siblings = &node->parent->children;
  } else if (auto* window = top_window_locked(state, node->window)) {
    siblings = &window->elements;
  }
  if (!siblings) return nullptr;
  for (const auto& sibling : *siblings) {
    if (sibling.get() == node) return sibling;
  }
  return nullptr;
}

std::shared_ptr<ElementNode> find_shared_locked(State& state, std::string_view ref) {
  if (ref.empty()) return nullptr;
  std::shared_ptr<ElementNode> found;
  for (auto& window : state.model.windows) {
    if (find_in(window.elements, ref, &found)) return found;
  }
  return nullptr;
}

ElementNode* find_element_locked(State& state, std::string_view ref) {
  if (ref.empty()) return nullptr;
  for (auto& window : state.model.windows) {
    if (auto* found = find_in(window.elements, ref, nullptr)) return found;
  }
  return nullptr;
}

ElementNode* element_at_locked(State& state, Point point) {
  auto* window = top_window_at_locked(state, point);
  return window ? deepest_at(window->elements, point) : nullptr;
}

// ---- Properties ---------------------------------------------------------------

Result<Value> current_value_locked(State& state, const ElementNode& node, Property property) {
  if (!alive_locked(state, node)) return Error{"the element is no longer there"};
  if (node.fail.contains(property)) {
    return Error{"reading " + std::string(property_name(property)) + " of the element failed"};
  }
  if (node.kind == ElementNode::Kind::window || node.kind == ElementNode::Kind::root) {
    // A window's node answers from the window, the root from the displays.
    const Window* window = node.kind == ElementNode::Kind::window ? top_window_locked(state, node.window) : nullptr;
    switch (property) {
      case Property::control_type: return Value{std::int32_t{window ? 50032 : 50033}};
      case Property::name: return Value{window ? window->top.title.value_or("") : node.name};
      case Property::class_name: return Value{window ? window->top.class_name : node.class_name};
      case Property::automation_id:
      case Property::help_text: return Value{std::string()};
      case Property::bounds:
        if (window) return Value{window->has_bounds ? window->top.bounds : Rect{}};
        {
          // The virtual desktop: every display's bounds together.
          Rect all{};
          bool first = true;
          for (const auto& record : state.model.displays) {
            const auto& b = record.display.bounds;
            if (first) {
              all = b;
              first = false;
              continue;
            }
            auto right = std::max<std::int64_t>(std::int64_t{all.x} + all.width, std::int64_t{b.x} + b.width);
            auto bottom = std::max<std::int64_t>(std::int64_t{all.y} + all.height, std::int64_t{b.y} + b.height);
            all.x = std::min(all.x, b.x);
            all.y = std::min(all.y, b.y);
            all.width = static_cast<std::int32_t>(right - all.x);
            all.height = static_cast<std::int32_t>(bottom - all.y);
          }
          return Value{all};
        }
      case Property::is_password:
      case Property::value_pattern_available:
      case Property::value_read_only:
      case Property::expand_collapse_available: return Value{false};
      case Property::is_dialog: return Value{window && window->top.class_name == "#32770"};
      case Property::native_window: return Value{WindowId{window ? window->top.id : 0}};
      case Property::process_id:
        return Value{static_cast<std::int32_t>(window ? window->top.process_id : 0)};
      case Property::labelled_by: return Value{Element()};
      case Property::runtime_id: return Value{node.runtime_id};
      case Property::toggle_state: return Error{"the element has no toggle pattern"};
      case Property::expand_collapse_state: return Error{"the element has no expand/collapse pattern"};
    }
    return Error{"no such property"};
  }
  switch (property) {
    case Property::control_type: return Value{node.type};
    case Property::name: return Value{node.name};
    case Property::automation_id: return Value{node.automation_id};
    case Property::class_name: return Value{node.class_name};
    case Property::help_text: return Value{node.help};
    case Property::is_password: return Value{node.password};
    case Property::bounds: return Value{node.bounds.value_or(Rect{})};
    case Property::value_pattern_available: return Value{node.value.pattern};
    case Property::value_read_only: return Value{node.value.pattern && node.value.read_only};
    case Property::expand_collapse_available: return Value{node.expand.has_value()};
    case Property::is_dialog: return Value{node.dialog};
    case Property::native_window: return Value{node.native_window};
    case Property::process_id: return Value{static_cast<std::int32_t>(element_process_locked(state, node))};
    case Property::labelled_by: {
      auto label = find_shared_locked(state, node.labelled_by);
      return Value{label ? make_element(state, label) : Element()};
    }
    case Property::runtime_id: return Value{node.runtime_id};
    case Property::toggle_state:
      if (!node.toggle) return Error{"the element has no toggle pattern"};
      return Value{*node.toggle};
    case Property::expand_collapse_state:
      if (!node.expand) return Error{"the element has no expand/collapse pattern"};
      return Value{*node.expand};
  }
  return Error{"no such property"};
}

Snapshot snapshot_locked(State& state, const ElementNode& node) {
  Snapshot snapshot;
  for (std::size_t i = 0; i < kCachedProperties; ++i) {
    auto value = current_value_locked(state, node, static_cast<Property>(i));
    if (value) snapshot[i] = std::move(*value);
  }
  return snapshot;
}

Status set_property_locked(State& state, ElementNode& node, Property property, const Value& value) {
  if (node.kind != ElementNode::Kind::element) return Error{"only a scenario's elements can be changed"};
  auto refuse = [&] {
    return Error{"the value does not fit the property " + std::string(property_name(property))};
  };
  auto text = std::get_if<std::string>(&value);
  auto flag = std::get_if<bool>(&value);
  auto number = std::get_if<std::int32_t>(&value);
  switch (property) {
    case Property::control_type:
      if (!number || *number < 50000 || *number > 50040) return refuse();
      node.type = *number;
      return done();
    case Property::name:
    case Property::automation_id:
    case Property::class_name:
    case Property::help_text: {
      if (!text) return refuse();
      auto field = property == Property::name            ? &ElementNode::name
                   : property == Property::automation_id ? &ElementNode::automation_id
                   : property == Property::class_name    ? &ElementNode::class_name
                                                         : &ElementNode::help;
      node.*field = *text;
      return done();
    }
    case Property::is_password:
    case Property::is_dialog:
    case Property::value_pattern_available:
    case Property::value_read_only:
    case Property::expand_collapse_available:
      if (!flag) return refuse();
      if (property == Property::is_password) node.password = *flag;
      if (property == Property::is_dialog) node.dialog = *flag;
      if (property == Property::value_pattern_available) node.value.pattern = *flag;
      if (property == Property::value_read_only) node.value.read_only = *flag;
      if (property == Property::expand_collapse_available) {
        if (!*flag) {
          node.expand.reset();
        } else if (!node.expand) {
          node.expand = ExpandState::collapsed;
        }
      }
      return done();
    case Property::bounds: return assign<Rect>(value, node.bounds, refuse);
    case Property::native_window: return assign<WindowId>(value, node.native_window, refuse);
    case Property::process_id:
      if (!number || *number < 0) return refuse();
      node.process = static_cast<std::uint32_t>(*number);
      return done();
    case Property::labelled_by: {
      std::string ref;
      if (text) {
        ref = *text;
      } else if (auto* element = std::get_if<Element>(&value)) {
        if (!element->empty()) {
          auto* sim = sim_ref(*element);
          auto label = sim ? sim->node.lock() : nullptr;
          if (!label || label->kind != ElementNode::Kind::element || label->ref.empty()) {
            return Error{"a labelling element must be one of the scenario's elements with a ref"};
          }
          ref = label->ref;
        }
      } else {
        return refuse();
      }
      if (!ref.empty() && !find_element_locked(state, ref)) return Error{"\"" + ref + "\" names no element"};
      node.labelled_by = ref;
      return done();
    }
    case Property::runtime_id:
      if (auto* id = std::get_if<std::vector<std::int32_t>>(&value); id && !id->empty()) {
        node.runtime_id = *id;
        return done();
      }
      return Error{"a runtime id must be a list of numbers, not empty"};
    case Property::toggle_state: return assign<ToggleState>(value, node.toggle, refuse);
    case Property::expand_collapse_state: return assign<ExpandState>(value, node.expand, refuse);
  }
  return refuse();
}

// ---- Events ---------------------------------------------------------------------

void move_focus_locked(State& state, const std::shared_ptr<ElementNode>& node, bool always) {
  auto before = focused_locked(state);
  state.automation.focused = node;
  state.model.focus = node->ref;
  if (before == node && !always) return;
  if (state.automation.self.expired()) return;  // nobody opened automation: nobody can hear it
  state.automation.hub->push({EventHub::Kind::focus, make_element(state, node), {}, {}});
}

void queue_text_changed_locked(State& state, const std::shared_ptr<ElementNode>& node) {
  if (state.automation.self.expired()) return;
  state.automation.hub->push({EventHub::Kind::text, make_element(state, node), node, {}});
}

void queue_value_change_locked(State& state, const ValueChange& change) {
  if (find_window_locked(state, change.window) &&
      window_process_locked(state, change.window) == state.model.own_process) {
    return;
  }
  state.automation.hub->push({EventHub::Kind::value, {}, {}, change});
}

void press_focus_locked(State& state, Point point) {
  auto* hit = element_at_locked(state, point);
  for (auto* node = hit; node; node = node->parent) {
    if (!node->focusable) continue;
    if (auto shared = shared_node_locked(state, node)) move_focus_locked(state, shared, false);
    return;
  }
}

void typed_locked(State& state, std::string_view text) {
  auto node = focused_locked(state);
  if (!node || node->removed || text.empty()) return;
  if (!node->value.pattern || node->value.read_only) return;
  node->value.text += text;
  queue_text_changed_locked(state, node);
  if (element_process_locked(state, *node) != state.model.own_process) {
    state.automation.hub->push({EventHub::Kind::value, {}, {}, ValueChange{node->window, true, 0}});
  }
}

Status run_element_step(State& state, const ScriptStep& step) {
  std::lock_guard lock(state.mutex);
  auto read = read_element_step(state.model, step, "the script's " + step.action + " step");
  if (!read) return read.error();
  switch (read->kind) {
    case ElementStep::Kind::set: {
      auto* node = find_element_locked(state, read->ref);
      if (!node) return Error{"\"" + read->ref + "\" names no element"};
      return set_property_locked(state, *node, read->property, read->value);
    }
    case ElementStep::Kind::focus: {
      auto node = find_shared_locked(state, read->ref);
      if (!node) return Error{"\"" + read->ref + "\" names no element"};
      move_focus_locked(state, node, true);
      return done();
    }
    case ElementStep::Kind::value_changed: queue_value_change_locked(state, read->change); return done();
  }
  return done();
}

void deliver_events(State& state) {
  // Events go to the event thread as they are queued; this only makes sure
  // it is awake.
  state.automation.hub->wake.notify_one();
}

}  // namespace platform::desktop::sim
