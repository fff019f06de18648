#pragma once

// A small accessibility tree for the element tests: elements with a
// control type, a class name, children and a position and size, read
// through a fake automation and through an attribute reader that answers
// AXRole, AXPosition and AXSize.

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/automation.hpp"
#include "recorder/capture/element/attributes.hpp"

namespace recorder::capture::element::testing {

using platform::desktop::Element;
using platform::desktop::ElementRef;

struct FakeNode : ElementRef {
  std::string id;
  std::int32_t type = 50020;
  std::string class_name;
  std::optional<std::string> role;
  std::optional<AxPoint> position;
  std::optional<AxSize> size;
  std::vector<std::shared_ptr<FakeNode>> children;
  std::shared_ptr<std::atomic<int>> released;  // counts destructions when set
  ~FakeNode() override {
    if (released) ++*released;
  }
};

inline std::shared_ptr<FakeNode> node(std::string id, std::int32_t type = 50020, std::string class_name = "") {
  auto n = std::make_shared<FakeNode>();
  n->id = std::move(id);
  n->type = type;
  n->class_name = std::move(class_name);
  return n;
}

inline const FakeNode& node_of(const Element& e) { return static_cast<const FakeNode&>(*e.ref()); }

class FakeAutomation : public platform::desktop::Automation {
 public:
  bool fail_cached_children = false;
  bool fail_walk_after_first = false;
  int reads = 0;

  platform::Result<Element> root() override { return platform::Error{"no root"}; }
  platform::Result<std::optional<Element>> element_from_point(platform::desktop::Point) override {
    return std::optional<Element>{};
  }
  platform::Result<std::optional<Element>> element_from_window(platform::desktop::WindowId, bool) override {
    return std::optional<Element>{};
  }
  platform::Result<std::optional<Element>> parent(const Element&) override { return std::optional<Element>{}; }
  platform::Result<std::optional<Element>> first_child(const Element& e) override {
    const auto& n = node_of(e);
    if (n.children.empty()) return std::optional<Element>{};
    parents_[n.children.front().get()] = &n;
    return std::optional<Element>{Element(n.children.front())};
  }
  platform::Result<std::optional<Element>> next_sibling(const Element& e) override {
    const FakeNode* child = &node_of(e);
    auto p = parents_.find(child);
    if (p == parents_.end()) return std::optional<Element>{};
    if (fail_walk_after_first) return platform::Error{"the walker failed"};
    const auto& siblings = p->second->children;
    for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
      if (siblings[i].get() == child) {
        parents_[siblings[i + 1].get()] = p->second;
        return std::optional<Element>{Element(siblings[i + 1])};
      }
    }
    return std::optional<Element>{};
  }
  platform::Result<std::vector<Element>> children_cached(const Element& e) override {
    if (fail_cached_children) return platform::Error{"no cache"};
    std::vector<Element> out;
    for (const auto& c : node_of(e).children) out.emplace_back(c);
    return out;
  }
  platform::Result<std::vector<Element>> password_descendants(const Element&, std::size_t) override {
    return std::vector<Element>{};
  }
  platform::Result<bool> compare(const Element& a, const Element& b) override { return a.ref() == b.ref(); }
  platform::Result<platform::desktop::Value> read(const Element& e, platform::desktop::Property property,
                                                  platform::desktop::Form) override {
    ++reads;
    const auto& n = node_of(e);
    switch (property) {
      case platform::desktop::Property::control_type:
        return platform::desktop::Value{n.type};
      case platform::desktop::Property::class_name:
        return platform::desktop::Value{n.class_name};
      default:
        return platform::Error{"not modelled"};
    }
  }
  platform::Result<platform::desktop::HandlerId> add_focus_changed_handler(std::function<void(Element)>) override {
    return platform::Error{"no events"};
  }
  platform::Result<platform::desktop::HandlerId> add_text_changed_handler(const Element&,
                                                                          std::function<void(Element)>) override {
    return platform::Error{"no events"};
  }
  platform::Status remove_handler(platform::desktop::HandlerId) override { return platform::done(); }
  void remove_all_handlers() override {}

 private:
  std::map<const FakeNode*, const FakeNode*> parents_;
};

inline ElementHandle handle(std::shared_ptr<FakeNode> n, std::shared_ptr<FakeAutomation> automation = nullptr,
                            bool cached = false) {
  return ElementHandle{Element(std::move(n)), std::move(automation), cached};
}

// Answers AXRole, AXPosition and AXSize from the node; every other name is
// none. Counts the requests.
struct FakeReader {
  std::shared_ptr<int> requests = std::make_shared<int>(0);
  AttributeReader reader() const {
    return [requests = requests](const ElementHandle& h, std::span<const std::string_view> names) {
      ++*requests;
      const auto& n = node_of(h.element);
      std::vector<AttributeValue> values;
      for (std::string_view name : names) {
        AttributeValue v;
        if (name == "AXRole" && n.role) v.value = *n.role;
        if (name == "AXPosition" && n.position) v.value = *n.position;
        if (name == "AXSize" && n.size) v.value = *n.size;
        values.push_back(std::move(v));
      }
      return values;
    };
  }
};

}  // namespace recorder::capture::element::testing
