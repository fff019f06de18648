// Time on the simulated desktop: the scenario's script and the hooks'
// ticks. Under a FakeClock both happen as advances pass their time, in
// the order of their times; under the system clock the script plays on a
// thread of its own and each hook keeps its own timer.

#include <thread>

#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"
#include "read.hpp"
#include "state.hpp"

namespace platform::desktop::sim {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

TimePoint due_of(const State& state, const ScriptStep& step) {
  return state.core.start + std::chrono::milliseconds(step.at_ms);
}

const ScriptStep* next_step_locked(const State& state) {
  const auto& order = state.core.play_order;
  if (state.core.next_step >= order.size()) return nullptr;
  return &state.model.script[order[state.core.next_step]];
}

// Plays what came due up to the clock's time: script steps and ticks, the
// earlier first, a step before a tick of the same time.
void on_clock_moved(State& state) {
  const auto now = platform::clock().steady_now();
  for (;;) {
    std::unique_lock lock(state.mutex);
    if (state.core.ending) return;
    const auto tick = next_fake_tick_locked(state);
    const auto* next = next_step_locked(state);
    std::optional<TimePoint> step_due;
    if (next) step_due = due_of(state, *next);
    if (step_due && *step_due <= now && (!tick || *step_due <= *tick)) {
      ScriptStep step = *next;
      ++state.core.next_step;
      lock.unlock();
      play_step(state, step);
      continue;
    }
    if (tick && *tick <= now) {
      queue_fake_ticks_locked(state, *tick);
      lock.unlock();
      wait_until_heard(state);
      continue;
    }
    return;
  }
}

Result<Button> read_button(const json::Value& v, const std::string& where) {
  if (v.is_string()) {
    const auto name = v.get<std::string>();
    if (name == "left") return Button::left;
    if (name == "right") return Button::right;
    if (name == "middle") return Button::middle;
    if (name == "x1") return Button::x1;
    if (name == "x2") return Button::x2;
  }
  return Error{where + " must be \"left\", \"right\", \"middle\", \"x1\" or \"x2\""};
}

}  // namespace

Result<PointerStep> read_pointer_step(const json::Value& value, const std::string& where, bool click) {
  PointerStep step;
  if (value.is_array()) {
    auto point = read_point(value, where);
    if (!point) return point.error();
    step.point = *point;
    return step;
  }
  if (click) {
    if (auto known = check_members(value, where, {"point", "button", "count"}); !known) return known.error();
  } else {
    if (auto known = check_members(value, where, {"point", "button"}); !known) return known.error();
  }
  auto point = value.find("point");
  if (point == value.end()) return Error{where + " has no point"};
  auto read = read_point(*point, where + " point");
  if (!read) return read.error();
  step.point = *read;
  if (auto button = value.find("button"); button != value.end()) {
    auto b = read_button(*button, where + " button");
    if (!b) return b.error();
    step.button = *b;
  }
  if (auto count = value.find("count"); count != value.end()) {
    auto n = read_whole(*count, where + " count", 100);
    if (!n) return n.error();
    if (*n == 0) return Error{where + " count must be 1 or more"};
    step.count = static_cast<int>(*n);
  }
  return step;
}

void listen_to_clock(const std::shared_ptr<State>& state) {
  auto* fake = dynamic_cast<FakeClock*>(&platform::clock());
  if (!fake) return;
  FakeClock::Listener replaced;
  {
    std::lock_guard lock(state->mutex);
    if (state->core.listened_clock == fake || state->core.ending) return;
    state->core.listened_clock = fake;
    replaced = std::move(state->core.clock_listener);
  }
  // Dropped outside the lock: a call under way may be waiting for it.
  replaced.reset();
  std::weak_ptr<State> weak = state;
  auto listener = fake->on_advance([weak](std::chrono::milliseconds) {
    if (auto held = weak.lock()) on_clock_moved(*held);
  });
  std::lock_guard lock(state->mutex);
  state->core.clock_listener = std::move(listener);
}

void start_script(const std::shared_ptr<State>& state) {
  if (on_fake_clock()) return;  // the clock listener plays it
  std::lock_guard lock(state->mutex);
  if (state->model.script.empty() || state->core.script_thread.joinable()) return;
  State* s = state.get();  // the desktop joins the thread before it goes
  state->core.script_thread = std::thread([s] {
    std::unique_lock lock(s->mutex);
    while (!s->core.ending) {
      const auto* next = next_step_locked(*s);
      if (!next) return;
      const auto due = due_of(*s, *next);
      if (std::chrono::steady_clock::now() < due) {
        s->core.script_wake.wait_until(lock, due);
        continue;
      }
      ScriptStep step = *next;
      ++s->core.next_step;
      lock.unlock();
      play_step(*s, step);
      lock.lock();
    }
  });
}

void stop_time(State& state) {
  std::thread thread;
  FakeClock::Listener listener;
  {
    std::lock_guard lock(state.mutex);
    state.core.ending = true;
    thread = std::move(state.core.script_thread);
    listener = std::move(state.core.clock_listener);
    state.core.script_wake.notify_all();
  }
  listener.reset();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

void play_step(State& state, const ScriptStep& step) {
  const auto& action = step.action;
  // Steps were checked when the scenario was read.
  if (action == "click" || action == "press") {
    auto pointer = read_pointer_step(step.value, "script step", action == "click");
    if (!pointer) return;
    if (action == "click") {
      inject_click(state, pointer->point, pointer->button, pointer->count);
    } else {
      inject_press(state, pointer->point, pointer->button);
    }
  } else if (action == "key") {
    (void)inject_chord(state, step.value.get<std::string>());
  } else if (action == "type") {
    inject_text(state, step.value.get<std::string>());
  } else if (action == "show" || action == "hide" || action == "close" || action == "foreground") {
    const auto id = step.value.get<WindowId>();
    std::lock_guard lock(state.mutex);
    if (action == "close") {
      remove_window_locked(state, id);
    } else if (action == "foreground") {
      bring_to_front_locked(state, id);
    } else {
      show_window_locked(state, id, action == "show");
    }
  } else {
    // "set", "focus", "valueChanged": the elements' own steps. A step
    // that fails changes nothing; the script goes on.
    (void)run_element_step(state, step);
    deliver_events(state);
  }
}

}  // namespace platform::desktop::sim
