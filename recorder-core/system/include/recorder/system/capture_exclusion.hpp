#pragma once

// Keeps the program's own windows out of its screen grabs. Whoever is about
// to grab holds a guard; while any guard lives, every window of the program
// is left out of the desktop's display grabs. After the last guard goes, a
// window that is visible comes back into the grabs 250 ms later.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop/basics.hpp"
#include "platform/result.hpp"
#include "recorder/program/command.hpp"

namespace recorder::system {

using dispatch::AppHandle;
using platform::desktop::WindowId;

// How long a released window waits before it may be grabbed again.
inline constexpr std::chrono::milliseconds kCaptureResetDelay{250};

// One window a guard left out of the grabs: its label, to ask the shell
// whether it is still shown, and its native id, to give back.
struct ExcludedWindow {
  std::string label;
  WindowId window = 0;
  friend bool operator==(const ExcludedWindow&, const ExcludedWindow&) = default;
};

// Move-only; released exactly once, by its destructor or by `release`. A
// guard that was moved from releases nothing.
class [[nodiscard]] CaptureExclusion {
 public:
  CaptureExclusion() = default;
  CaptureExclusion(CaptureExclusion&& other) noexcept;
  CaptureExclusion& operator=(CaptureExclusion&& other) noexcept;
  CaptureExclusion(const CaptureExclusion&) = delete;
  CaptureExclusion& operator=(const CaptureExclusion&) = delete;
  ~CaptureExclusion();

  // Counts the guard off and lets the windows that are visible be grabbed
  // again after the delay, unless another guard is alive by then.
  void release();
  bool active() const { return active_; }
  const std::vector<ExcludedWindow>& windows() const { return windows_; }

 private:
  friend CaptureExclusion exclude_own_windows_from_capture(AppHandle app);
  CaptureExclusion(AppHandle app, std::vector<ExcludedWindow> windows);

  AppHandle app_{};
  std::vector<ExcludedWindow> windows_;
  bool active_ = false;
};

// Leaves every window the shell knows (each with a native id) out of the
// display grabs and counts one more guard. Any thread.
CaptureExclusion exclude_own_windows_from_capture(AppHandle app);

// The guards alive now.
std::int64_t capture_exclusions_alive();

// Main thread: gives the window back to the grabs, but only while no guard
// is alive and the window labelled `label` is shown.
void allow_capture_again(AppHandle app, const std::string& label, WindowId window);

// The delayed give-back: a thread of its own waits the delay, then asks the
// main thread to run `allow_capture_again`. The error is the system's
// refusal to start the thread.
platform::Status allow_capture_again_later(AppHandle app, std::string label, WindowId window);

// Called by every maker of a program window right after it built one: while
// a guard is alive the new window is left out of the grabs too, and given
// back by the rule above once the last guard has gone.
void exclude_if_guarded(AppHandle app, const std::string& label);

// Tests: forget the count and the windows built under guards.
void reset_capture_exclusion_for_tests();
// Tests: delayed give-backs started whose task has not run yet.
int capture_resets_in_flight_for_tests();

}  // namespace recorder::system
