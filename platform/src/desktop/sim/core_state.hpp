#pragma once

// The core's own state in the simulated desktop: switches, counters, the
// per-thread bookkeeping of the automation apartment, and what plays the
// scenario's script and hears the fake clock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model.hpp"
#include "platform/clock.hpp"
#include "platform/desktop/sim.hpp"

namespace platform::desktop::sim {

struct State;

struct ThreadBookkeeping {
  int joins = 0;
  bool other_apartment = false;
  DpiAwareness awareness = DpiAwareness::unaware;
};

struct CoreState {
  std::set<std::string> failing_monitors;
  std::map<std::thread::id, ThreadBookkeeping> threads;
  std::vector<SimDesktop::ThreadCall> thread_calls;
  bool refuse_awareness = false;

  bool fail_display_paths = false;
  bool fail_cursor = false;
  bool refuse_activation = false;
  std::set<WindowId> failing_restores;
  std::set<WindowId> failing_affinity;
  bool fail_installed_listing = false;
  bool fail_launch = false;

  std::vector<SimDesktop::ActivationCall> activations;
  std::vector<WindowId> restores;
  std::vector<std::string> launches;
  std::vector<SimDesktop::AffinityCall> affinity_calls;
  std::map<std::string, int, std::less<>> icon_lookups;
  std::map<std::string, int, std::less<>> name_lookups;

  // Time. The desktop's start is when the scenario was read; the script
  // plays from there. Under a FakeClock one listener hears every advance.
  std::chrono::steady_clock::time_point start{};
  FakeClock::Listener clock_listener;
  const FakeClock* listened_clock = nullptr;
  std::vector<std::size_t> play_order;  // the script's steps by time
  std::size_t next_step = 0;  // in play_order: the first step not yet played
  // Under the system clock the script plays on a thread of its own, which
  // ends when the desktop goes.
  std::thread script_thread;
  bool ending = false;
  std::condition_variable script_wake;
};

// ---- Calls between the core's own files ----------------------------------

// The top-level window whose tree holds the child window, or the window
// itself; null when there is none.
const ChildWindow* find_child_locked(const Window& top, WindowId id);
// The window with this id closes: its elements go with it, and it stops
// being the foreground.
void remove_window_locked(State& state, WindowId id);
// Whether a process runs at a higher integrity level than the program, or
// refuses to tell (which counts as higher, as the program reads it).
bool elevated_above_own_locked(const State& state, std::uint32_t pid);
// The window's process, top-level or child; 0 for none.
std::uint32_t window_process_locked(const State& state, WindowId id);
// The deepest window holding the point, child windows included; 0 for none.
WindowId window_at_locked(State& state, Point point);
bool is_popup_class(std::string_view class_name);
void show_window_locked(State& state, WindowId id, bool visible);
// The system's name of the display at this place in the list: \\.\DISPLAY1, …
std::string default_device_name(std::size_t index);

// A script step's "click" or "press": [x, y], or {"point": [x, y],
// "button": "left" | "right" | "middle" | "x1" | "x2", "count": n} (a count
// for a click only).
struct PointerStep {
  Point point{};
  Button button = Button::left;
  int count = 1;
};
Result<PointerStep> read_pointer_step(const json::Value& value, const std::string& where, bool click);

// Hears the fake clock from now on when it is the process's clock. Call it
// without holding State::mutex.
void listen_to_clock(const std::shared_ptr<State>& state);
// Starts the script: its steps play from now on.
void start_script(const std::shared_ptr<State>& state);
// Stops the script's thread and the clock listener as the desktop goes.
void stop_time(State& state);
// Plays one script step. Call it without holding State::mutex.
void play_step(State& state, const ScriptStep& step);

}  // namespace platform::desktop::sim
