#pragma once

// Where every click of a recording or of a guided run begins. A hook pair
// is two threads: `quellmark-click-hook` runs the desktop's input hook and
// turns what it reports into fixed-size `HookEvent`s, and
// `quellmark-click-pump` interprets them into clicks, double clicks, chords
// and typed keys in points. The recording's pair lives in one process-wide
// slot; a guided run keeps a pair of its own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/desktop/desktop.hpp"
#include "platform/desktop/input.hpp"
#include "platform/result.hpp"
#include "platform/shell/shell.hpp"
#include "platform/threads.hpp"
#include "recorder/capture/displays/displays.hpp"
#include "recorder/program/command.hpp"
#include "recorder/records/step_values.hpp"
#include "recorder/system/capture_exclusion.hpp"

namespace recorder::capture::hooks {

using dispatch::AppHandle;
using platform::desktop::Desktop;
using platform::desktop::Point;
using records::Held;

// Escape: a fresh press of Escape alone while the one-key claim wants the
// hook's keys (see `single_key_shortcut_wants_hook`).
enum class HookEventKind : std::uint8_t { ButtonDown = 0, LeftUp = 1, Chord = 2, Key = 3, RawClick = 4, Escape = 5 };

// One observed input, from the hook thread to the pump. The point is in
// physical pixels; `time` is the hook's wrapping millisecond stamp.
struct HookEvent {
  HookEventKind kind = HookEventKind::ButtonDown;
  bool right = false;
  Point point{};
  std::uint32_t time = 0;
  std::uint16_t key = 0;
  Held held{};
  friend bool operator==(const HookEvent&, const HookEvent&) = default;
};

inline constexpr std::size_t kHookEventCapacity = 64;
inline constexpr std::size_t kRunClickCapacity = 32;

// Why a hook pair did not start.
enum class HookFailure : std::uint8_t { mouseRefused = 0, notSetUp = 1, notStarted = 2, unsupported = 3 };
// The kind's text in the user's language.
std::string hook_failure_word(HookFailure failure);

// What the interpreter makes of an event; points are logical.
namespace note {
struct Chord {
  std::optional<std::uint32_t> app;
  std::string key;
  Held held;
  records::Point point;
  friend bool operator==(const Chord&, const Chord&) = default;
};
struct Click {
  std::optional<std::uint32_t> app;
  records::Point point;
  Held held;
  std::uint32_t count = 1;
  bool right = false;
  // The press's own time, as the system stamped it: what the screen showed
  // then is the click's picture.
  std::optional<std::uint32_t> pressed_at;
  friend bool operator==(const Click&, const Click&) = default;
};
struct Release {
  records::Point point;
  friend bool operator==(const Release&, const Release&) = default;
};
struct Key {
  friend bool operator==(const Key&, const Key&) = default;
};
struct Refused {
  friend bool operator==(const Refused&, const Refused&) = default;
};
}  // namespace note
using ClickNote = std::variant<note::Chord, note::Click, note::Release, note::Key, note::Refused>;

// ButtonDowns that could not be queued and presses on no display, across
// every pair; only the recording's interpreter takes it back to 0.
std::atomic<std::uint64_t>& hook_drop_counter();

// A thread that can be waited for: the pair's threads and the typing thread.
class Joinable {
 public:
  Joinable() = default;
  bool joinable() const { return state_ != nullptr; }
  bool finished() const;
  void join();
  // Lets the thread end on its own.
  void detach() { state_.reset(); }

  struct State;
  explicit Joinable(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};
// Starts `body` on a named thread; the error is the system's refusal.
platform::Result<Joinable> spawn_joinable(std::string_view name, platform::UniqueFunction<void()> body);

// Lets another thread end the hook's run: stands for posting the quit
// message to the hook thread.
struct HookQuit;

// A running hook pair. Dropping it stops it: quit the hook, wait for the
// hook thread, then for the pump (it ends on the closed queue), then give
// the exclusion of the program's windows back.
class ClickHook {
 public:
  ClickHook() = default;
  ClickHook(ClickHook&&) noexcept = default;
  ClickHook& operator=(ClickHook&& other) noexcept;
  ClickHook(const ClickHook&) = delete;
  ClickHook& operator=(const ClickHook&) = delete;
  ~ClickHook();

  bool running() const;
  void stop();

 private:
  friend class PairStarter;
  std::shared_ptr<std::atomic<bool>> running_;
  std::shared_ptr<HookQuit> quit_;
  Joinable hook_thread_;
  Joinable pump_thread_;
  std::optional<system::CaptureExclusion> exclusion_;
};

// The recording's pair, in its slot. A running pair is kept; one that
// ended by itself is replaced.
platform::Result<platform::Done, HookFailure> start_click_hook(AppHandle app);
void stop_click_hook();
// Whether the slot holds a pair whose hook still runs.
bool click_hook_running();

platform::Result<ClickHook, HookFailure> spawn_click_hook_for_recording(AppHandle app);
// A run's pair: click points, offered on `run`; of the keyboard only a
// plain Escape press, handed to `escape_heard_by_hook`.
platform::Result<ClickHook, HookFailure> spawn_click_hook_for_run(AppHandle app,
                                                                  platform::threads::Sender<records::Point> run);

// Every window event of the program's windows: a window other than the run
// card that gains the focus while nothing keeps the program out of the
// grabs is given back to them after the usual delay.
void allow_capture_on_focus(AppHandle app, const platform::shell::WindowEvent& event);

// The modifiers held now: Ctrl, Alt, Shift, then either Windows key (the
// right one read only when the left one is up).
Held held_modifiers(const Desktop& desktop);

// The hook thread's handlers, offering on `events`; they keep their state
// in the calling thread, which must be the one that runs them.
std::unique_ptr<platform::desktop::InputSink> hook_handlers_on_this_thread(
    Desktop& desktop, platform::threads::Sender<HookEvent> events);

// The name a chord gives a key; none for keypad, media and other keys.
std::optional<std::string> key_name_of_virtual_key(std::uint16_t key);

// A physical point on the first display that holds it, in points.
std::optional<records::Point> logical_point(std::span<const displays::MonitorSample> monitors, Point physical);

// The pump's interpretation, one event at a time; it remembers the last
// click for counting double clicks.
class ClickInterpreter {
 public:
  // Whether a chord is the user's record or pause shortcut.
  using IsShortcut = std::function<bool(const Held&, std::string_view key)>;
  ClickInterpreter(Desktop& desktop, IsShortcut is_shortcut);
  std::optional<ClickNote> interpret(const HookEvent& event);

 private:
  struct Previous {
    bool right = false;
    std::uint32_t count = 0;
    Point point{};
    std::uint32_t time = 0;
  };
  Desktop& desktop_;
  IsShortcut is_shortcut_;
  std::optional<Previous> previous_;
};

// The recording's side of one note, on its pump.
void handle_recording_click(AppHandle app, const ClickNote& note);

// Tests: the slot emptied and stopped.
void reset_click_hooks_for_tests();

}  // namespace recorder::capture::hooks
