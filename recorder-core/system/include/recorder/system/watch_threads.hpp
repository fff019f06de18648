#pragma once

// The threads that wait on the system rather than on the program: the
// update-check timer, the theme watcher, the value-change hook and the
// accessibility wake-up. Each is started by its owner; these are their
// bodies.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <variant>

#include "platform/desktop/automation.hpp"
#include "platform/desktop/basics.hpp"
#include "platform/result.hpp"
#include "platform/threads.hpp"
#include "recorder/program/command.hpp"

namespace recorder::updates {
class Service;
}

namespace recorder::system {

using dispatch::AppHandle;
using platform::desktop::WindowId;

// ------------------------------------------------------------ update timer

inline constexpr std::string_view kUpdateScheduleThread = "update-schedule";
inline constexpr std::chrono::milliseconds kFirstUpdateCheckAfter{10'000};
inline constexpr std::chrono::milliseconds kUpdateCheckEvery{5'000};

// Waits 10 s, then forever gives the updater its chance to check
// (`check_updates_when_due`) and waits 5 s. Every wait is on the process's
// clock. Never returns.
[[noreturn]] void update_check_thread(AppHandle app, updates::Service& updates);

// Starts `update_check_thread` on a detached thread named
// "update-schedule"; the error is the system's refusal to start it.
// `updates` must live as long as the process.
platform::Status spawn_update_schedule(AppHandle app, updates::Service& updates);

// ----------------------------------------------------------- theme watcher

// The tray's colour as the system theme implies it.
inline constexpr std::uint32_t kTrayOnDark = 0xFFFFFF;
inline constexpr std::uint32_t kTrayOnLight = 0x000000;

// Black when the current user's `SystemUsesLightTheme` is a 4-byte number
// 1; white when it is missing, unreadable or anything else.
std::uint32_t system_theme_colour();

// Main-thread task the watcher posts when the colour changed; the tray's
// owner gives its refresh.
using RefreshTray = std::function<void(AppHandle)>;

// Watches the current user's Personalize key. After each change it reads
// the colour again and, when it differs from the last one, posts
// `refresh_tray` to the main thread (remembering the new colour whether or
// not the post went through). Returns when the key cannot be watched or a
// wait fails; it never polls and never touches the tray itself.
void theme_watch_thread(AppHandle app, RefreshTray refresh_tray);

// ---------------------------------------------------------- value changes

inline constexpr std::string_view kValuesThread = "quellmark-values";

// What the hook hands the element-value queue for one change in the
// foreground app.
struct ValueNotice {
  std::uint8_t kind = 0;
  bool flag = true;
  WindowId window = 0;
  friend bool operator==(const ValueNotice&, const ValueNotice&) = default;
};

// Pushes one notice into the element-value queue under the queue's own
// lock. It may be called on a thread of the desktop backend.
using PushValueNotice = std::function<void(const ValueNotice&)>;

// Pushes (0, 1, window) when the change is of a window's own client object
// (child 0) of a window that is not 0, and that window's top-level is the
// foreground window. Everything else is ignored.
void value_change_proc(const platform::desktop::ValueChange& change, const PushValueNotice& push);

// The hook thread as its owner holds it: `ready()` says its thread id and
// whether the value watch was installed; dropping it ends the thread,
// which lets go of the watch on its own thread first.
using ValuesThread = platform::threads::PumpThread<std::monostate>;

// Starts "quellmark-values": it subscribes to the desktop's value changes
// (other processes only) with `value_change_proc`, reports, and keeps the
// subscription until its handle is dropped. A refused subscription reports
// not installed, and the thread ends. The error is the system's refusal to
// start the thread.
platform::Result<ValuesThread> win_event_hook_thread(PushValueNotice push);

}  // namespace recorder::system
