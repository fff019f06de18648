#pragma once

// The accessibility part's own helpers, shared by its files: the element
// references it hands out, the tree as the control view walks it, property
// values, and the script steps it plays. Calls named *_locked want
// State::mutex held.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "platform/desktop/automation.hpp"
#include "state.hpp"

namespace platform::desktop::sim {

// The properties a cache holds are the first ten of Property.
inline constexpr std::size_t kCachedProperties = 10;
inline bool cacheable(Property property) { return static_cast<std::size_t>(property) < kCachedProperties; }
// Each cacheable property as it was read, empty where the read failed.
using Snapshot = std::array<std::optional<Value>, kCachedProperties>;

// What an Element of the simulated desktop holds: weak references, so that a
// kept element never keeps the desktop alive and fails once it is gone.
struct SimElementRef final : ElementRef {
  std::weak_ptr<State> state;
  std::weak_ptr<ElementNode> node;
  std::optional<Snapshot> snapshot;  // none for a live element
};

// The ref's own reference when the element is one of ours, else null.
const SimElementRef* sim_ref(const Element& element);
Element make_element(State& state, const std::shared_ptr<ElementNode>& node, std::optional<Snapshot> snapshot = {});

// ---- The tree ---------------------------------------------------------------

std::shared_ptr<ElementNode> root_node_locked(State& state);
// The top-level window of that id, null for none (child windows are not
// top-level).
Window* top_window_locked(State& state, WindowId id);
// The node of a top-level window, null when there is no such window.
std::shared_ptr<ElementNode> window_node_locked(State& state, WindowId id);
// Whether reads of the node can answer: not removed, its window still there.
bool alive_locked(State& state, const ElementNode& node);
// In the control view: removed elements are left out; the root holds the
// visible top-level windows front to back.
std::vector<std::shared_ptr<ElementNode>> children_locked(State& state, const ElementNode& node);
std::shared_ptr<ElementNode> parent_locked(State& state, const ElementNode& node);
// The element that has the keyboard focus, null when none has it.
std::shared_ptr<ElementNode> focused_locked(State& state);
std::shared_ptr<ElementNode> find_shared_locked(State& state, std::string_view ref);
// The model's own reference to a scenario element.
std::shared_ptr<ElementNode> shared_node_locked(State& state, const ElementNode* node);
// Marks the element and everything under it removed.
void remove_subtree(ElementNode& node);
// The element's own process, else its window's.
std::uint32_t element_process_locked(State& state, const ElementNode& node);

// ---- Properties -------------------------------------------------------------

// "controlType", "name", … as scenarios and script steps spell them.
std::string_view property_name(Property property);
std::optional<Property> property_from_name(std::string_view name);
Result<Value> current_value_locked(State& state, const ElementNode& node, Property property);
Snapshot snapshot_locked(State& state, const ElementNode& node);
// Changes a current value. A labelled_by value is an Element or the ref of
// one as a text ("" for none).
Status set_property_locked(State& state, ElementNode& node, Property property, const Value& value);
// A script step's or scenario's JSON form of a value of the property.
Result<Value> value_from_json(Property property, const json::Value& v, const std::string& where);

// ---- Events -------------------------------------------------------------------

// Focus moves to the node; focus handlers hear it when it moved or `always`.
void move_focus_locked(State& state, const std::shared_ptr<ElementNode>& node, bool always);
void queue_text_changed_locked(State& state, const std::shared_ptr<ElementNode>& node);
// Skipped when the window belongs to the program's own process.
void queue_value_change_locked(State& state, const ValueChange& change);

// ---- Script steps ---------------------------------------------------------------

struct ElementStep {
  enum class Kind { set, focus, value_changed };
  Kind kind = Kind::set;
  std::string ref;  // set, focus
  Property property = Property::name;
  Value value;
  ValueChange change;  // value_changed
};
// Reads a "set", "focus" or "valueChanged" step, checking what it names
// against the model.
Result<ElementStep> read_element_step(const Model& model, const ScriptStep& step, const std::string& where);
bool is_element_step(const ScriptStep& step);

}  // namespace platform::desktop::sim
