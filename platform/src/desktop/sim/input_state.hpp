#pragma once

// The input part's own state in the simulated desktop: the open hooks with
// what each still has to hear, the key table and the switches. Guarded by
// State::mutex; the condition variables wait on it.

#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "model.hpp"
#include "platform/desktop/sim.hpp"

namespace platform::desktop::sim {

struct State;

// One thing a hook's sink will hear.
struct HookItem {
  enum class Kind { mouse, key, raw, tick };
  Kind kind = Kind::tick;
  MouseEvent mouse{};
  KeyEvent key{};
  RawEvent raw{};
};

// An open hook. Injected input is queued here and heard on the thread
// that runs the hook; the injecting thread waits until a running hook has
// heard it, so that the hook sees the desktop (cursor, keys, clock) as it
// was when the input came.
struct HookEntry {
  InputHookOptions options;
  bool keyboard = false;
  std::size_t record = 0;  // its row in InputState::records
  std::deque<HookItem> queue;
  std::uint64_t queued = 0;     // items ever queued
  std::uint64_t delivered = 0;  // items its sink has heard
  bool running = false;
  // A hook runs on the thread that opened it; input injected from another
  // thread waits until the hook heard it, running or about to run.
  std::thread::id opener{};
  std::thread::id thread{};  // the thread in run()
  bool quit = false;
  bool ended = false;
  // Under a FakeClock the clock listener queues the ticks; under the
  // system clock run() waits for them itself.
  bool fake_time = false;
  std::chrono::steady_clock::time_point next_tick{};
  std::condition_variable wake;
};

struct InputState {
  std::vector<std::shared_ptr<HookEntry>> open;  // in the order opened
  std::vector<SimDesktop::HookRecord> records;
  std::condition_variable heard;  // a hook heard an item, or stopped
  std::bitset<256> keys;
  bool lost = false;
  SimDesktop::HookRefusal refusal = SimDesktop::HookRefusal::none;
  bool desktop_gone = false;
};

// ---- Injected input, shared by the test side and the script -------------
// Each call changes the desktop, queues the input for every open hook and
// waits until running hooks heard it. Call them without holding
// State::mutex.

void inject_press(State& state, Point point, Button button);
void inject_release(State& state, Point point, Button button);
void inject_move(State& state, Point point);
void inject_wheel(State& state, Point point, int delta);
void inject_click(State& state, Point point, Button button, int count);
void inject_key(State& state, std::uint8_t vk, bool down);
Status inject_chord(State& state, std::string_view keys);
void inject_text(State& state, std::string_view text);
// The keys a chord names, in the order they go down; refuses an unknown key.
Result<std::vector<std::uint8_t>> chord_keys(std::string_view keys);

// Queues a tick for every hook under the fake clock whose tick is due at
// `now`; answers the time of the earliest tick still to come after it.
std::optional<std::chrono::steady_clock::time_point> next_fake_tick_locked(const State& state);
void queue_fake_ticks_locked(State& state, std::chrono::steady_clock::time_point due);
// Waits until every hook opened on another thread heard what was queued
// so far, or quit; at most a few seconds, for a hook that never runs.
void wait_until_heard(State& state);
// The desktop goes: every hook's run ends with an error.
void end_hooks(State& state);

}  // namespace platform::desktop::sim
