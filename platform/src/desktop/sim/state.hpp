#pragma once

// The simulated desktop's internals, shared by its parts: the scenario's
// model, each part's own state, and the few calls one part makes of another.
//
// Locking: State::mutex guards the model and every part's state. No
// callback of a caller (hook sinks, automation handlers, the value watch)
// is ever called while it is held; parts queue what they owe and deliver it
// after letting go.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "automation_state.hpp"
#include "core_state.hpp"
#include "input_state.hpp"
#include "model.hpp"
#include "pictures_state.hpp"
#include "platform/result.hpp"

namespace platform::desktop::sim {

struct State {
  mutable std::mutex mutex;
  Model model;
  CoreState core;
  InputState input;
  PictureState pictures;
  AutomationState automation;
};

// ---- Owned by the core (scenario.cpp, windows.cpp, time.cpp) -------------

// The window with this id, top-level or child (for a child, the top-level
// window holding it); null when there is none.
Window* find_window_locked(State& state, WindowId id);
// The front-most visible, not minimized top-level window holding the point.
Window* top_window_at_locked(State& state, Point point);
// Makes the window the foreground and the front window, as a click or a
// forced activation does.
void bring_to_front_locked(State& state, WindowId id);
// Spends time: under a FakeClock it advances the clock (the simulated
// desktop never sleeps in tests); under the system clock it sleeps. Call it
// without holding State::mutex.
void spend(std::chrono::milliseconds time);
// Whether the process clock is a FakeClock.
bool on_fake_clock();

// ---- Owned by the pictures part (pictures_read.cpp, …) ---------------------

// Reads a window's "fill" and "paint" members into it.
Status read_window_paint(const json::Value& window_json, const std::string& where, Window& window);
// A press goes down at `time_ms`: while pictures are kept, each display's
// picture as it is now is kept with that time, as a backend that keeps its
// pictures fresh holds the screen from before the press; so are the kept
// app's shown windows.
void keep_pictures_at_press_locked(State& state, std::uint32_t time_ms);

// ---- Owned by the accessibility part (elements_read.cpp, …) ----------------

// Reads a window's "elements" member into it.
Status read_window_elements(const json::Value& elements, const std::string& where, Window& window,
                            std::uint32_t window_process);
// After every window was read: each ref is given once, and "focus" and each
// "labelledBy" name an element.
Status check_element_refs(const Model& model);
ElementNode* find_element_locked(State& state, std::string_view ref);
// The deepest element holding the point in the front-most window there.
ElementNode* element_at_locked(State& state, Point point);
// A left press landed at the point: focus moves to the focusable element
// under it, and focus handlers will hear it.
void press_focus_locked(State& state, Point point);
// Typed text reaches the focused element: its value changes, its text
// handlers and (for another process) the value watch will hear it.
void typed_locked(State& state, std::string_view text);
// A script step of the accessibility part: "set", "focus", "valueChanged".
// Takes State::mutex itself.
Status run_element_step(State& state, const ScriptStep& step);
// Delivers what the part queued while the lock was held; called by any part
// after it let go of the lock.
void deliver_events(State& state);

}  // namespace platform::desktop::sim
