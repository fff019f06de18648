#pragma once

// What a click opened: for a short while after a single click, one watcher
// thread looks for a new top-level window of the clicked app and tells the
// session whether it is a dialog, a window or a menu. Guided runs ask the
// same question on their own thread, from a snapshot of the windows taken
// before the click.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "recorder/capture/windows/kinds.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/program/command.hpp"
#include "recorder/settings/never_recorded.hpp"

namespace recorder::capture::outcome {

using dispatch::AppHandle;
using platform::desktop::Desktop;
using platform::desktop::WindowId;
using windows::HoldsMenuOrList;
using windows::WindowKind;

// How long after a click (or after a double click's second press) a window
// still counts as opened by it, and how often the watcher looks.
inline constexpr std::chrono::milliseconds kWatchSpan{1200};
inline constexpr std::chrono::milliseconds kWatchPause{50};
// A window that never classifies is given up after this many tries.
inline constexpr std::uint32_t kMostAttempts = 4;

// The outcome of one window: its class facts read from the desktop, handed
// to the classification of opened windows, with `holds_menu_or_list` as
// its accessibility rule.
WindowKind window_class_facts(const Desktop& desktop, const settings::WindowArea& area,
                              const HoldsMenuOrList& holds_menu_or_list);

// "dialog", "window" and "menu", compared whole and case by case; anything
// else is none.
WindowKind outcome_code_of_name(std::string_view name);

struct Attempts {
  WindowId handle = 0;
  std::uint32_t tries = 0;
  friend bool operator==(const Attempts&, const Attempts&) = default;
};

// The first new window that classifies, front to back: a window of
// `process` whose handle is not among `known`, tried at most
// `kMostAttempts` times as counted in `attempts`. None when no window
// classifies.
WindowKind first_new_window_outcome(const Desktop& desktop, std::span<const windows::WindowEntry> visible,
                                    std::uint32_t process, std::span<const WindowId> known,
                                    std::vector<Attempts>& attempts, const HoldsMenuOrList& holds_menu_or_list);

// ------------------------------------------------------------ guided runs

// The windows seen before a run waits for the user's click: every visible
// window of every process, so that none of them counts as opened later.
struct WindowSnapshot {
  std::vector<WindowId> handles;
  std::vector<Attempts> attempts;
  std::uint32_t process = 0;
};

WindowSnapshot snapshot_windows(std::uint32_t process);
// The outcome of the first new window of the snapshot's process that
// classifies, else none; counts the tries in the snapshot.
WindowKind new_window_outcome(WindowSnapshot& snapshot, const HoldsMenuOrList& holds_menu_or_list);
// Whether that first outcome is `expected`; false when none classifies.
bool new_window_has_outcome(WindowSnapshot& snapshot, WindowKind expected, const HoldsMenuOrList& holds_menu_or_list);

// ---------------------------------------------------------- the recording

// One started watch as the watcher thread takes it.
struct WatchRequest {
  AppHandle app;
  std::vector<WindowId> known;  // the clicked process's windows at the click
  double x = 0;                 // the click, in points
  double y = 0;
  std::int64_t click_ms = 0;    // since 1970
  std::uint32_t process = 0;
  std::uint64_t generation = 0;
  std::vector<Attempts> attempts;
};

// What the watcher needs beside the desktop: where a found outcome goes,
// the accessibility rule of the classification, and how it waits between
// looks (the process's clock unless a test says otherwise); `finished`
// hears each request end, found or not.
struct WatchServices {
  std::function<void(const WatchRequest&, WindowKind)> attach;
  HoldsMenuOrList holds_menu_or_list;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<void()> finished;
};

// The watch and its watcher thread. The program keeps one for the process
// (`outcome_watcher()`); tests make their own.
class OutcomeWatcher {
 public:
  explicit OutcomeWatcher(WatchServices services);
  ~OutcomeWatcher();
  OutcomeWatcher(const OutcomeWatcher&) = delete;
  OutcomeWatcher& operator=(const OutcomeWatcher&) = delete;

  // Replaces any running watch with one for this click. `windows` are the
  // windows at the click; only those of `process` are remembered. A
  // request the watcher cannot take is dropped.
  void start(AppHandle app, double x, double y, std::int64_t click_ms, std::uint32_t process,
             std::span<const settings::WindowArea> windows);
  // A double click's second press: the running watch gets the full span
  // again from now. Without a running watch nothing happens.
  void extend();
  // The next click ends the watch; its request finds nothing to attach to.
  void stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The process's watcher: it attaches outcomes through the session owner of
// the running program, and knows no accessibility rule until one is set.
OutcomeWatcher& outcome_watcher();
void set_outcome_tree_rule(HoldsMenuOrList holds_menu_or_list);

void start_outcome_watch(AppHandle app, double x, double y, std::int64_t click_ms, std::uint32_t process,
                         std::span<const settings::WindowArea> windows);
void extend_outcome_watch();
void stop_outcome_watch();

}  // namespace recorder::capture::outcome
