#pragma once

// Low-level mouse and keyboard input, as a hook sees it, with the separate
// liveness watch that tells a blind hook from a quiet user.

#include <chrono>
#include <cstdint>

#include "platform/desktop/basics.hpp"
#include "platform/result.hpp"

namespace platform::desktop {

enum class MouseKind { left_down, left_up, right_down, right_up, other };

// `other` is every move, middle or extra button and wheel turn.
struct MouseEvent {
  MouseKind kind = MouseKind::other;
  Point point{};
  std::uint32_t time_ms = 0;  // the system's millisecond count, wrapping
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// A key by its Windows virtual-key number.
struct KeyEvent {
  std::uint8_t vk = 0;
  bool down = false;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

enum class RawKind { left_down, right_down, other };

// What the liveness watch saw, apart from the hook.
struct RawEvent {
  RawKind kind = RawKind::other;
  friend bool operator==(const RawEvent&, const RawEvent&) = default;
};

class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual void on_mouse(const MouseEvent& event) = 0;
  virtual void on_key(const KeyEvent& event) = 0;
  virtual void on_raw(const RawEvent& event) = 0;
  virtual void on_tick() = 0;
};

struct InputHookOptions {
  bool keyboard = false;
  std::chrono::milliseconds tick{250};
};

enum class HookError { mouse_refused, watch_not_set_up, unsupported };

class InputHook {
 public:
  virtual ~InputHook() = default;
  virtual bool keyboard_installed() const = 0;
  // Blocks, calling the sink on this thread, until quit() (from any thread)
  // has been asked; answers an error when the connection to the input was
  // lost. Everything the hook set up is removed when run returns.
  virtual Status run(InputSink& sink) = 0;
  virtual void quit() = 0;
};

}  // namespace platform::desktop
