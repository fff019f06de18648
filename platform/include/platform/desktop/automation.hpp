#pragma once

// The accessibility tree of other apps' controls, shaped like the
// automation interfaces the recorder is written against: elements with a
// control type, name, identifiers, bounds, patterns and states, walked in
// the control view.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/desktop/basics.hpp"
#include "platform/result.hpp"

namespace platform::desktop {

// What a backend keeps for one element.
struct ElementRef {
  virtual ~ElementRef() = default;
};

// An opaque reference to an element: copyable, usable from any thread,
// empty for none.
class Element {
 public:
  Element() = default;
  explicit Element(std::shared_ptr<const ElementRef> ref) : ref_(std::move(ref)) {}
  explicit operator bool() const { return ref_ != nullptr; }
  bool empty() const { return ref_ == nullptr; }
  const std::shared_ptr<const ElementRef>& ref() const { return ref_; }

 private:
  std::shared_ptr<const ElementRef> ref_{};
};

enum class Property {
  // Read current or cached.
  control_type,  // int32, 50000–50040
  name,           // std::string, as it is (blank included)
  automation_id,  // std::string
  class_name,     // std::string
  help_text,      // std::string
  is_password,    // bool
  bounds,  // Rect, physical; all zero when the element has none
  value_pattern_available,    // bool
  value_read_only,            // bool, false without the value pattern
  expand_collapse_available,  // bool
  // Read current only; a cached read of these fails.
  is_dialog,      // bool
  native_window,  // WindowId, 0 for none
  process_id,     // int32
  labelled_by,    // Element, empty for none
  runtime_id,     // std::vector<int32>, never empty
  toggle_state,   // ToggleState; fails without the toggle pattern
  expand_collapse_state,  // ExpandState; fails without the expand/collapse pattern
};

enum class Form { current, cached };

enum class ToggleState { off, on, indeterminate };
enum class ExpandState { collapsed, expanded, partial, leaf };

// A property's value; which alternative a property answers is fixed by the
// property (see above).
using Value = std::variant<std::int32_t, std::string, bool, Rect, WindowId, Element, std::vector<std::int32_t>,
                           ToggleState, ExpandState>;

struct Timeouts {
  std::chrono::milliseconds connection{250};
  std::chrono::milliseconds transaction{250};
};

using HandlerId = std::uint64_t;

class Automation {
 public:
  virtual ~Automation() = default;
  virtual Result<Element> root() = 0;
  // In the control view; "none" and "failed" are different answers.
  virtual Result<std::optional<Element>> element_from_point(Point point) = 0;
  // The same hit with a snapshot of the properties that can be read
  // cached, taken in the same instant; a backend that cannot gives the
  // live element.
  virtual Result<std::optional<Element>> element_from_point_cached(Point point) { return element_from_point(point); }
  // With the cache, the element and its properties are a snapshot.
  virtual Result<std::optional<Element>> element_from_window(WindowId window, bool with_cache) = 0;
  virtual Result<std::optional<Element>> parent(const Element& e) = 0;
  virtual Result<std::optional<Element>> first_child(const Element& e) = 0;
  virtual Result<std::optional<Element>> next_sibling(const Element& e) = 0;
  // Each child with a snapshot of the properties that can be read cached.
  virtual Result<std::vector<Element>> children_cached(const Element& e) = 0;
  // Password fields under the element, live, at most `limit` of them.
  virtual Result<std::vector<Element>> password_descendants(const Element& e, std::size_t limit) = 0;
  virtual Result<bool> compare(const Element& a, const Element& b) = 0;
  // The element inside the top-level window that has the keyboard focus;
  // none when nothing there has it or the backend cannot tell.
  virtual Result<std::optional<Element>> focused_in_window(WindowId window) {
    (void)window;
    return std::optional<Element>();
  }
  // The rows of lists, trees and tables showing below the element, each
  // with a snapshot, in tree order, at most `limit` of them; none when the
  // backend cannot search for them itself (the caller then walks the tree).
  virtual Result<std::optional<std::vector<Element>>> showing_rows(const Element& e, std::size_t limit) {
    (void)e;
    (void)limit;
    return std::optional<std::vector<Element>>();
  }
  // A cached read answers the snapshot; a cached read of a live element fails.
  virtual Result<Value> read(const Element& e, Property property, Form form) = 0;

  // Handlers are called on a thread of the backend, never under a lock a
  // caller could need; a handler may call the automation again and may
  // remove itself.
  virtual Result<HandlerId> add_focus_changed_handler(std::function<void(Element)> handler) = 0;
  // Text changes of that element only.
  virtual Result<HandlerId> add_text_changed_handler(const Element& e, std::function<void(Element)> handler) = 0;
  virtual Status remove_handler(HandlerId id) = 0;
  virtual void remove_all_handlers() = 0;
};

// A value change in another process's control. The program's own process
// is never reported.
struct ValueChange {
  WindowId window = 0;
  bool own_object = false;
  std::int32_t child = 0;
  friend bool operator==(const ValueChange&, const ValueChange&) = default;
};

// Ends what it subscribed to when dropped.
class Subscription {
 public:
  virtual ~Subscription() = default;
};

}  // namespace platform::desktop
