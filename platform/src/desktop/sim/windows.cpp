// Windows on the simulated desktop: the top-level list front to back, child
// windows, hit testing, activation and the test side that changes them.

#include <algorithm>

#include "platform/desktop/sim.hpp"
#include "state.hpp"

namespace platform::desktop::sim {

namespace {

const ChildWindow* find_in_children(const std::vector<ChildWindow>& children, WindowId id) {
  for (const auto& child : children) {
    if (child.id == id) return &child;
    if (const auto* deeper = find_in_children(child.children, id)) return deeper;
  }
  return nullptr;
}

// The front-most child holding the point, and below it the deepest.
const ChildWindow* child_at(const std::vector<ChildWindow>& children, Point point) {
  for (const auto& child : children) {
    if (child.bounds && child.bounds->contains(point.x, point.y)) {
      const auto* deeper = child_at(child.children, point);
      return deeper ? deeper : &child;
    }
  }
  return nullptr;
}

void mark_removed(const std::vector<std::shared_ptr<ElementNode>>& nodes) {
  for (const auto& node : nodes) {
    node->removed = true;
    mark_removed(node->children);
  }
}

bool remove_child(std::vector<ChildWindow>& children, WindowId id) {
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (it->id == id) {
      children.erase(it);
      return true;
    }
    if (remove_child(it->children, id)) return true;
  }
  return false;
}

}  // namespace

const ChildWindow* find_child_locked(const Window& top, WindowId id) { return find_in_children(top.children, id); }

Window* find_window_locked(State& state, WindowId id) {
  if (id == 0) return nullptr;
  for (auto& window : state.model.windows) {
    if (window.top.id == id || find_child_locked(window, id)) return &window;
  }
  return nullptr;
}

Window* top_window_at_locked(State& state, Point point) {
  for (auto& window : state.model.windows) {
    const auto& top = window.top;
    if (top.visible && !top.minimized && window.has_bounds && top.bounds.contains(point.x, point.y)) return &window;
  }
  return nullptr;
}

WindowId window_at_locked(State& state, Point point) {
  auto* top = top_window_at_locked(state, point);
  if (!top) return 0;
  const auto* child = child_at(top->children, point);
  return child ? child->id : top->top.id;
}

std::uint32_t window_process_locked(const State& state, WindowId id) {
  for (const auto& window : state.model.windows) {
    if (window.top.id == id) return window.top.process_id;
    if (const auto* child = find_child_locked(window, id)) return child->process;
  }
  return 0;
}

bool is_popup_class(std::string_view class_name) {
  return class_name == "#32768" || class_name == "ComboLBox" || class_name == "tooltips_class32";
}

void bring_to_front_locked(State& state, WindowId id) {
  auto& windows = state.model.windows;
  auto* window = find_window_locked(state, id);
  if (!window) return;
  state.model.foreground = window->top.id;
  // Topmost windows stay in front of the others: the window goes to the
  // front of its own band.
  auto it = windows.begin() + (window - windows.data());
  bool topmost = it->top.topmost;
  auto band = std::find_if(windows.begin(), windows.end(), [&](const Window& w) { return w.top.topmost == topmost; });
  if (band < it) std::rotate(band, it, it + 1);
}

void show_window_locked(State& state, WindowId id, bool visible) {
  for (auto& w : state.model.windows) {
    if (w.top.id == id) w.top.visible = visible;
  }
}

void remove_window_locked(State& state, WindowId id) {
  auto& windows = state.model.windows;
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->top.id == id) {
      mark_removed(it->elements);
      if (state.model.foreground == id) state.model.foreground.reset();
      windows.erase(it);
      return;
    }
    if (remove_child(it->children, id)) return;
  }
}

}  // namespace platform::desktop::sim

namespace platform::desktop {

std::vector<TopWindow> SimDesktop::top_level_windows() const {
  std::lock_guard lock(state_->mutex);
  std::vector<TopWindow> out;
  for (const auto& w : state_->model.windows) out.push_back(w.top);
  return out;
}

void SimDesktop::set_windows(std::vector<TopWindow> windows) {
  std::lock_guard lock(state_->mutex);
  state_->model.windows.clear();
  for (auto& w : windows) {
    sim::Window window;
    window.has_bounds = w.bounds.width > 0 && w.bounds.height > 0;
    window.top = std::move(w);
    state_->model.windows.push_back(std::move(window));
  }
}

std::optional<WindowId> SimDesktop::foreground_window() const {
  std::lock_guard lock(state_->mutex);
  return state_->model.foreground;
}

void SimDesktop::set_foreground(std::optional<WindowId> window) {
  std::lock_guard lock(state_->mutex);
  state_->model.foreground = window;
}

bool SimDesktop::window_exists(WindowId window) const {
  std::lock_guard lock(state_->mutex);
  return sim::find_window_locked(*state_, window) != nullptr;
}

Status SimDesktop::activate_window(WindowId window, Activation how) {
  std::lock_guard lock(state_->mutex);
  state_->core.activations.push_back({window, how});
  if (!sim::find_window_locked(*state_, window)) return Error{"window " + std::to_string(window) + " is gone"};
  if (how == Activation::normal && state_->core.refuse_activation) return done();
  sim::bring_to_front_locked(*state_, window);
  return done();
}

Status SimDesktop::restore_window(WindowId window) {
  std::lock_guard lock(state_->mutex);
  state_->core.restores.push_back(window);
  auto* found = sim::find_window_locked(*state_, window);
  if (!found) return Error{"window " + std::to_string(window) + " is gone"};
  if (state_->core.failing_restores.contains(window)) {
    return Error{"window " + std::to_string(window) + " could not be restored"};
  }
  found->top.minimized = false;
  return done();
}

std::uint32_t SimDesktop::own_process_id() const {
  std::lock_guard lock(state_->mutex);
  return state_->model.own_process;
}

std::optional<std::string> SimDesktop::window_app_id(WindowId window) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& w : state_->model.windows) {
    if (w.top.id == window) return w.app_id;
  }
  return std::nullopt;
}

std::optional<WindowId> SimDesktop::window_from_point(Point point) const {
  std::lock_guard lock(state_->mutex);
  auto id = sim::window_at_locked(*state_, point);
  if (id == 0) return std::nullopt;
  return id;
}

std::optional<WindowId> SimDesktop::window_parent(WindowId window) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& w : state_->model.windows) {
    if (const auto* child = sim::find_child_locked(w, window)) return child->parent;
  }
  return std::nullopt;
}

std::optional<WindowId> SimDesktop::window_root(WindowId window) const {
  std::lock_guard lock(state_->mutex);
  if (auto* w = sim::find_window_locked(*state_, window)) return w->top.id;
  return std::nullopt;
}

std::optional<WindowId> SimDesktop::window_owner(WindowId window) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& w : state_->model.windows) {
    if (w.top.id == window && w.top.owner != 0) return w.top.owner;
  }
  return std::nullopt;
}

std::optional<std::string> SimDesktop::window_class(WindowId window) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& w : state_->model.windows) {
    if (w.top.id == window) return w.top.class_name;
    if (const auto* child = sim::find_child_locked(w, window)) return child->class_name;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> SimDesktop::window_process(WindowId window) const {
  std::lock_guard lock(state_->mutex);
  if (!sim::find_window_locked(*state_, window)) return std::nullopt;
  return sim::window_process_locked(*state_, window);
}

Status SimDesktop::set_display_affinity(WindowId window, bool exclude_from_capture) {
  std::lock_guard lock(state_->mutex);
  auto refuse = [&](std::string why) {
    state_->core.affinity_calls.push_back({window, exclude_from_capture, false});
    return Error{"window " + std::to_string(window) + " " + why};
  };
  if (state_->core.failing_affinity.contains(window)) return refuse("refused its display affinity");
  for (auto& w : state_->model.windows) {
    if (w.top.id == window) {
      w.excluded_from_capture = exclude_from_capture;
      state_->core.affinity_calls.push_back({window, exclude_from_capture, true});
      return done();
    }
  }
  // Display affinity belongs to top-level windows only.
  if (sim::find_window_locked(*state_, window)) return refuse("is not a top-level window");
  return refuse("is gone");
}

bool SimDesktop::affinity_of(WindowId window) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& w : state_->model.windows) {
    if (w.top.id == window) return w.excluded_from_capture;
  }
  return false;
}

void SimDesktop::fail_affinity(WindowId window) {
  std::lock_guard lock(state_->mutex);
  state_->core.failing_affinity.insert(window);
}

std::vector<SimDesktop::AffinityCall> SimDesktop::affinity_calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->core.affinity_calls;
}

void SimDesktop::close_window(WindowId window) {
  std::lock_guard lock(state_->mutex);
  sim::remove_window_locked(*state_, window);
}

void SimDesktop::show_window(WindowId window, bool visible) {
  std::lock_guard lock(state_->mutex);
  sim::show_window_locked(*state_, window, visible);
}

void SimDesktop::refuse_activation(bool refuse) {
  std::lock_guard lock(state_->mutex);
  state_->core.refuse_activation = refuse;
}

void SimDesktop::fail_restore(WindowId window) {
  std::lock_guard lock(state_->mutex);
  state_->core.failing_restores.insert(window);
}

std::vector<SimDesktop::ActivationCall> SimDesktop::activations() const {
  std::lock_guard lock(state_->mutex);
  return state_->core.activations;
}

std::vector<WindowId> SimDesktop::restores() const {
  std::lock_guard lock(state_->mutex);
  return state_->core.restores;
}

}  // namespace platform::desktop
