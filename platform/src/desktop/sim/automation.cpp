// The simulated desktop's automation: the Automation object over the element
// trees, its handlers and the value watch, and the test side that changes
// elements and injects events.

#include <algorithm>

#include "elements.hpp"
#include "platform/desktop/sim.hpp"

namespace platform::desktop {

using sim::ElementNode;
using sim::EventHub;
using sim::State;

namespace {

// The state, locked. The lock goes before the reference to the state.
struct Held {
  std::shared_ptr<State> state;
  std::unique_lock<std::mutex> lock;
};

Result<Held> hold(const std::weak_ptr<State>& weak) {
  auto state = weak.lock();
  if (!state) return Error{"the simulated desktop is gone"};
  std::unique_lock lock(state->mutex);
  return Held{std::move(state), std::move(lock)};
}

struct Target {
  std::shared_ptr<ElementNode> node;
  const sim::SimElementRef* ref = nullptr;
};

Result<Target> resolve(const Held& held, const Element& element) {
  if (element.empty()) return Error{"no element was given"};
  const auto* ref = sim::sim_ref(element);
  if (!ref || ref->state.lock() != held.state) return Error{"the element is not one of this desktop's"};
  auto node = ref->node.lock();
  if (!node || !sim::alive_locked(*held.state, *node)) return Error{"the element is no longer there"};
  return Target{std::move(node), ref};
}

class SimSubscription final : public Subscription {
 public:
  SimSubscription(std::weak_ptr<EventHub> hub, std::uint64_t id) : hub_(std::move(hub)), id_(id) {}
  ~SimSubscription() override {
    if (auto hub = hub_.lock()) hub->remove(id_, nullptr);
  }

 private:
  std::weak_ptr<EventHub> hub_;
  std::uint64_t id_;
};

class SimAutomation final : public Automation {
 public:
  SimAutomation(std::weak_ptr<State> state, std::weak_ptr<EventHub> hub, Timeouts timeouts)
      : state_(std::move(state)), hub_(std::move(hub)), timeouts_(timeouts) {}
  ~SimAutomation() override { remove_all_handlers(); }

  Result<Element> root() override {
    auto held = hold(state_);
    if (!held) return held.error();
    return sim::make_element(*held->state, sim::root_node_locked(*held->state));
  }

  Result<std::optional<Element>> element_from_point(Point point) override { return hit_at(point, false); }
  Result<std::optional<Element>> element_from_point_cached(Point point) override { return hit_at(point, true); }

  Result<std::optional<Element>> hit_at(Point point, bool with_cache) {
    auto held = hold(state_);
    if (!held) return held.error();
    auto& state = *held->state;
    auto* window = sim::top_window_at_locked(state, point);
    if (!window) return std::optional<Element>{};
    std::shared_ptr<ElementNode> node;
    if (auto* hit = sim::element_at_locked(state, point)) node = sim::shared_node_locked(state, hit);
    if (!node) node = sim::window_node_locked(state, window->top.id);
    if (!node) return std::optional<Element>{};
    std::optional<sim::Snapshot> snapshot;
    if (with_cache) snapshot = sim::snapshot_locked(state, *node);
    return std::optional<Element>{sim::make_element(state, node, std::move(snapshot))};
  }

  Result<std::optional<Element>> element_from_window(WindowId window, bool with_cache) override {
    auto held = hold(state_);
    if (!held) return held.error();
    auto& state = *held->state;
    auto node = sim::window_node_locked(state, window);
    if (!node) {
      // A child window is there but has no element of its own here.
      if (sim::find_window_locked(state, window)) return std::optional<Element>{};
      return Error{"the window " + std::to_string(window) + " does not exist"};
    }
    std::optional<sim::Snapshot> snapshot;
    if (with_cache) snapshot = sim::snapshot_locked(state, *node);
    return std::optional<Element>{sim::make_element(state, node, std::move(snapshot))};
  }

  // The focused element when it lies inside the window's element.
  Result<std::optional<Element>> focused_in_window(WindowId window) override {
    auto held = hold(state_);
    if (!held) return held.error();
    auto& state = *held->state;
    auto top = sim::window_node_locked(state, window);
    auto focused = sim::focused_locked(state);
    if (!top || !focused) return std::optional<Element>{};
    for (auto node = focused; node; node = sim::parent_locked(state, *node)) {
      if (node == top) return std::optional<Element>{sim::make_element(state, focused)};
    }
    return std::optional<Element>{};
  }

  Result<std::optional<Element>> parent(const Element& e) override {
    return ask<std::optional<Element>>(e, [](State& state, ElementNode& node) -> Result<std::optional<Element>> {
      auto parent = sim::parent_locked(state, node);
      if (!parent) return std::optional<Element>{};
      return std::optional<Element>{sim::make_element(state, parent)};
    });
  }

  Result<std::optional<Element>> first_child(const Element& e) override {
    return ask<std::optional<Element>>(e, [](State& state, ElementNode& node) -> Result<std::optional<Element>> {
      auto children = sim::children_locked(state, node);
      if (children.empty()) return std::optional<Element>{};
      return std::optional<Element>{sim::make_element(state, children.front())};
    });
  }

  Result<std::optional<Element>> next_sibling(const Element& e) override {
    return ask<std::optional<Element>>(e, [](State& state, ElementNode& node) -> Result<std::optional<Element>> {
      auto parent = sim::parent_locked(state, node);
      if (!parent) return std::optional<Element>{};
      auto siblings = sim::children_locked(state, *parent);
      auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == &node; });
      if (it == siblings.end() || ++it == siblings.end()) return std::optional<Element>{};
      return std::optional<Element>{sim::make_element(state, *it)};
    });
  }

  Result<std::vector<Element>> children_cached(const Element& e) override {
    return ask<std::vector<Element>>(e, [](State& state, ElementNode& node) -> Result<std::vector<Element>> {
      std::vector<Element> out;
      for (const auto& child : sim::children_locked(state, node)) {
        out.push_back(sim::make_element(state, child, sim::snapshot_locked(state, *child)));
      }
      return out;
    });
  }

  Result<std::vector<Element>> password_descendants(const Element& e, std::size_t limit) override {
    return ask<std::vector<Element>>(e, [limit](State& state, ElementNode& node) -> Result<std::vector<Element>> {
      if (state.automation.failing_password_searches > 0) {
        --state.automation.failing_password_searches;
        return Error{"the password search failed"};
      }
      std::vector<Element> out;
      // Depth first, in tree order; an element whose password flag cannot
      // be read does not match.
      std::vector<std::shared_ptr<ElementNode>> stack;
      auto push_children = [&](const ElementNode& of) {
        auto children = sim::children_locked(state, of);
        stack.insert(stack.end(), children.rbegin(), children.rend());
      };
      push_children(node);
      while (!stack.empty() && out.size() < limit) {
        auto next = std::move(stack.back());
        stack.pop_back();
        auto password = sim::current_value_locked(state, *next, Property::is_password);
        if (password && std::get<bool>(*password)) out.push_back(sim::make_element(state, next));
        push_children(*next);
      }
      return out;
    });
  }

  Result<bool> compare(const Element& a, const Element& b) override {
    auto held = hold(state_);
    if (!held) return held.error();
    const auto* ra = sim::sim_ref(a);
    const auto* rb = sim::sim_ref(b);
    if (!ra || !rb || ra->state.lock() != held->state || rb->state.lock() != held->state) {
      return Error{"only elements of this desktop can be compared"};
    }
    return !ra->node.owner_before(rb->node) && !rb->node.owner_before(ra->node);
  }

  Result<Value> read(const Element& e, Property property, Form form) override {
    auto count = [&](State& state, const Element& element) {
      auto node = sim::sim_ref(element) ? sim::sim_ref(element)->node.lock() : nullptr;
      if (node && !node->ref.empty()) ++state.automation.reads[{node->ref, property, form}];
    };
    if (form == Form::current) {
      return ask<Value>(
          e, [property](State& state, ElementNode& node) { return sim::current_value_locked(state, node, property); },
          count);
    }
    auto held = hold(state_);
    if (!held) return held.error();
    count(*held->state, e);
    auto target = resolve(*held, e);
    if (!target) return target.error();
    if (!sim::cacheable(property)) {
      return Error{"the property " + std::string(sim::property_name(property)) + " is never cached"};
    }
    if (!target->ref->snapshot) return Error{"the element was fetched live and has no cache"};
    const auto& value = (*target->ref->snapshot)[static_cast<std::size_t>(property)];
    if (!value) return Error{"the property " + std::string(sim::property_name(property)) + " could not be cached"};
    return *value;
  }

  Result<HandlerId> add_focus_changed_handler(std::function<void(Element)> handler) override {
    auto held = hold(state_);
    if (!held) return held.error();
    auto& automation = held->state->automation;
    if (automation.failing_focus_handlers > 0) {
      --automation.failing_focus_handlers;
      automation.hub->count_failed();
      return Error{"the focus handler could not be added"};
    }
    auto entry = std::make_shared<EventHub::Handler>();
    entry->kind = EventHub::Kind::focus;
    entry->owner = this;
    entry->on_element = std::move(handler);
    return automation.hub->add(std::move(entry));
  }

  Result<HandlerId> add_text_changed_handler(const Element& e, std::function<void(Element)> handler) override {
    auto held = hold(state_);
    if (!held) return held.error();
    auto& automation = held->state->automation;
    auto target = resolve(*held, e);
    if (!target || automation.failing_text_handlers > 0) {
      if (target) --automation.failing_text_handlers;
      automation.hub->count_failed();
      return target ? Error{"the text handler could not be added"} : target.error();
    }
    auto entry = std::make_shared<EventHub::Handler>();
    entry->kind = EventHub::Kind::text;
    entry->owner = this;
    entry->target = target->node;
    entry->on_element = std::move(handler);
    return automation.hub->add(std::move(entry));
  }

  Status remove_handler(HandlerId id) override {
    // Without the state's lock: the removal may wait for the handler, which
    // may be reading the desktop.
    auto hub = hub_.lock();
    if (!hub || !hub->remove(id, this)) return Error{"no handler " + std::to_string(id) + " is registered"};
    return done();
  }

  void remove_all_handlers() override {
    if (auto hub = hub_.lock()) hub->remove_owned(this);
  }

 private:
  // A call that asks the element's app: it waits for the element's delay
  // (charged to the clock), and fails once the transaction time-out is
  // charged when the delay is longer. `before` runs first, under the lock.
  template <class T, class Fn, class Before = void (*)(State&, const Element&)>
  Result<T> ask(const Element& e, Fn fn, Before before = [](State&, const Element&) {}) {
    std::chrono::milliseconds delay{};
    {
      auto held = hold(state_);
      if (!held) return held.error();
      before(*held->state, e);
      auto target = resolve(*held, e);
      if (!target) return target.error();
      delay = std::chrono::milliseconds(target->node->delay_ms);
    }
    if (delay > timeouts_.transaction) {
      sim::spend(timeouts_.transaction);
      return Error{"the element's app did not answer in time"};
    }
    sim::spend(delay);
    auto held = hold(state_);
    if (!held) return held.error();
    auto target = resolve(*held, e);
    if (!target) return target.error();
    return fn(*held->state, *target->node);
  }

  std::weak_ptr<State> state_;
  std::weak_ptr<EventHub> hub_;
  Timeouts timeouts_;
};

// The elements the test side names.
Result<std::shared_ptr<ElementNode>> named(State& state, std::string_view ref) {
  auto node = sim::find_shared_locked(state, ref);
  if (!node) return Error{"\"" + std::string(ref) + "\" names no element"};
  return node;
}

}  // namespace

Result<std::shared_ptr<Automation>> SimDesktop::open_automation(Timeouts timeouts) {
  std::lock_guard lock(state_->mutex);
  auto& automation = state_->automation;
  automation.self = state_;
  if (!state_->model.accessibility || automation.fail_open) return Error{"accessibility is not available"};
  return std::shared_ptr<Automation>(std::make_shared<SimAutomation>(state_, automation.hub, timeouts));
}

Result<std::unique_ptr<Subscription>> SimDesktop::watch_value_changes(
    std::function<void(const ValueChange&)> on_change) {
  std::lock_guard lock(state_->mutex);
  auto& automation = state_->automation;
  automation.self = state_;
  if (automation.failing_value_watches > 0) {
    --automation.failing_value_watches;
    return Error{"the value watch could not be set up"};
  }
  auto entry = std::make_shared<EventHub::Handler>();
  entry->kind = EventHub::Kind::value;
  entry->on_value = std::move(on_change);
  auto id = automation.hub->add(std::move(entry));
  return std::unique_ptr<Subscription>(std::make_unique<SimSubscription>(automation.hub, id));
}

Status SimDesktop::set_element(std::string_view ref, Property property, Value value) {
  std::lock_guard lock(state_->mutex);
  auto node = named(*state_, ref);
  if (!node) return node.error();
  return sim::set_property_locked(*state_, **node, property, value);
}

void SimDesktop::remove_element(std::string_view ref) {
  std::lock_guard lock(state_->mutex);
  if (auto* node = sim::find_element_locked(*state_, ref)) sim::remove_subtree(*node);
}

void SimDesktop::fail_reads(std::string_view ref, Property property) {
  std::lock_guard lock(state_->mutex);
  if (auto* node = sim::find_element_locked(*state_, ref)) node->fail.insert(property);
}

void SimDesktop::delay_reads(std::string_view ref, std::chrono::milliseconds delay) {
  std::lock_guard lock(state_->mutex);
  if (auto* node = sim::find_element_locked(*state_, ref)) {
    node->delay_ms = static_cast<std::uint32_t>(std::max<std::int64_t>(delay.count(), 0));
  }
}

int SimDesktop::reads(std::string_view ref, Property property, Form form) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->automation.reads.find({std::string(ref), property, form});
  return it == state_->automation.reads.end() ? 0 : it->second;
}

void SimDesktop::fail_open_automation(bool fail) {
  std::lock_guard lock(state_->mutex);
  state_->automation.fail_open = fail;
}

void SimDesktop::fail_password_searches(int n) {
  std::lock_guard lock(state_->mutex);
  state_->automation.failing_password_searches = n;
}

void SimDesktop::fail_subscriptions(SimDesktop::SubscriptionKind kind, int n) {
  std::lock_guard lock(state_->mutex);
  auto& automation = state_->automation;
  switch (kind) {
    case SubscriptionKind::focus: automation.failing_focus_handlers = n; break;
    case SubscriptionKind::text: automation.failing_text_handlers = n; break;
    case SubscriptionKind::value: automation.failing_value_watches = n; break;
  }
}

Status SimDesktop::focus(std::string_view ref) {
  std::lock_guard lock(state_->mutex);
  state_->automation.self = state_;
  auto node = named(*state_, ref);
  if (!node) return node.error();
  if ((*node)->removed) return Error{"\"" + std::string(ref) + "\" was removed"};
  sim::move_focus_locked(*state_, *node, true);
  return done();
}

Status SimDesktop::text_changed(std::string_view ref) {
  std::lock_guard lock(state_->mutex);
  state_->automation.self = state_;
  auto node = named(*state_, ref);
  if (!node) return node.error();
  sim::queue_text_changed_locked(*state_, *node);
  return done();
}

void SimDesktop::value_changed(WindowId window, bool own_object, std::int32_t child) {
  std::lock_guard lock(state_->mutex);
  sim::queue_value_change_locked(*state_, {window, own_object, child});
}

void SimDesktop::settle() { state_->automation.hub->settle(); }

SimDesktop::HandlerCalls SimDesktop::handler_calls() const {
  auto& hub = *state_->automation.hub;
  std::lock_guard lock(hub.mutex);
  return hub.handler_calls;
}

SimDesktop::SubscriptionCalls SimDesktop::subscriptions() const {
  auto& hub = *state_->automation.hub;
  std::lock_guard lock(hub.mutex);
  return hub.subscriptions;
}

}  // namespace platform::desktop
