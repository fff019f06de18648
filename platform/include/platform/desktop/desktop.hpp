#pragma once

// What the desktop offers the recorder: displays, windows, input, pictures
// and the accessibility tree. This build has the displays, the top-level
// windows, the system the desktop belongs to and the per-thread set-up of
// the automation interfaces; the rest joins as the capture code needs it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace platform::desktop {

// Physical pixels on the virtual desktop.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
  bool contains(std::int32_t px, std::int32_t py) const {
    return px >= x && py >= y && px - x < width && py - y < height;
  }
};

struct Display {
  std::string id;    // stable while the display is attached
  std::string name;  // as the system names it
  Rect bounds;
  Rect work_area;    // the bounds without task bars and docks
  double scale = 1.0;
  bool primary = false;
};

// The system's own record of a display: where it is, the part that task
// bars and docks leave free, and whether it is the primary one.
struct MonitorInfo {
  Rect rect;
  Rect work;
  bool primary = false;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

// A top-level window; 0 stands for no window.
using WindowId = std::uint64_t;

struct TopWindow {
  WindowId id = 0;
  std::string class_name;
  std::uint32_t process_id = 0;
  bool visible = false;
  bool app_window = false;   // asks to be shown on the task bar
  bool tool_window = false;  // a floating palette, never on the task bar
  WindowId owner = 0;
  friend bool operator==(const TopWindow&, const TopWindow&) = default;
};

// The system whose apps the desktop shows: its short name (one of the
// environment contract's systems) and, where it keeps them, the stored
// build number and display version as texts, untouched.
struct SystemFacts {
  std::string os;
  std::optional<std::string> current_build;
  std::optional<std::string> display_version;
  friend bool operator==(const SystemFacts&, const SystemFacts&) = default;
};

// How a thread measures the screen. A thread that is not aware of each
// display's scale sees scaled coordinates; the automation interfaces need
// the per-monitor kind to report physical pixels.
enum class DpiAwareness { unaware, system_aware, per_monitor, per_monitor_v2, unaware_gdi_scaled };

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual std::vector<Display> displays() const = 0;
  // The record of the display with this id; fails once the display is gone.
  virtual Result<MonitorInfo> monitor_info(const std::string& display_id) const = 0;
  // Every top-level window, front to back.
  virtual std::vector<TopWindow> top_level_windows() const = 0;
  // The window the user works in, if any.
  virtual std::optional<WindowId> foreground_window() const = 0;
  virtual SystemFacts system() const = 0;

  // Joins the calling thread to the multithreaded apartment the automation
  // interfaces live in. Fails when the thread already joined another kind
  // of apartment; every join that succeeded is balanced by one leave on
  // the same thread.
  virtual Status join_automation_apartment() = 0;
  virtual void leave_automation_apartment() = 0;
  // Sets the calling thread's awareness and answers the one it replaced;
  // none when the call failed (and nothing changed).
  virtual std::optional<DpiAwareness> set_thread_dpi_awareness(DpiAwareness awareness) = 0;
};

Status install(std::unique_ptr<Desktop> desktop);
bool installed();
Desktop& get();
void uninstall_for_tests();

// The display that holds the point, else the primary one, else nothing.
const Display* display_at(const std::vector<Display>& displays, std::int32_t x, std::int32_t y);

}  // namespace platform::desktop
