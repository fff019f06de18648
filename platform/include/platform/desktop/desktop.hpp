#pragma once

// What the desktop offers the recorder: displays, windows, processes and
// apps, input, pictures and the accessibility tree. Coordinates are
// physical pixels of the virtual desktop, texts UTF-8, keys Windows
// virtual-key numbers. Every call may be made from any thread unless said,
// and nothing throws across the seam.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop/apps.hpp"
#include "platform/desktop/automation.hpp"
#include "platform/desktop/basics.hpp"
#include "platform/desktop/input.hpp"
#include "platform/desktop/pictures.hpp"
#include "platform/result.hpp"

namespace platform::desktop {

struct Display {
  std::string id{};    // stable while the display is attached
  std::string name{};  // as the system names it
  Rect bounds{};
  Rect work_area{};    // the bounds without task bars and docks
  double scale = 1.0;  // 0 when the scale cannot be read
  bool primary = false;
  std::optional<std::string> device_name{};  // the system's name of the display's device
};

// The system's own record of a display: where it is, the part that task
// bars and docks leave free, and whether it is the primary one.
struct MonitorInfo {
  Rect rect{};
  Rect work{};
  bool primary = false;
  friend bool operator==(const MonitorInfo&, const MonitorInfo&) = default;
};

// One active path from a display device to a monitor; a duplicated display
// has several.
struct DisplayPath {
  std::string source_device{};
  std::optional<std::string> monitor_path{};
  std::optional<std::string> friendly_name{};
  friend bool operator==(const DisplayPath&, const DisplayPath&) = default;
};

// Where the task bar or dock sits.
enum class Edge { top, bottom, left, right };

struct DoubleClick {
  std::uint32_t ms = 500;
  std::int32_t width = 4;
  std::int32_t height = 4;
  friend bool operator==(const DoubleClick&, const DoubleClick&) = default;
};

struct TopWindow {
  WindowId id = 0;
  std::string class_name{};
  std::uint32_t process_id = 0;
  bool visible = false;
  bool app_window = false;   // asks to be shown on the task bar
  bool tool_window = false;  // a floating palette, never on the task bar
  WindowId owner = 0;
  Rect bounds{};               // the frame with decorations, without shadows
  bool minimized = false;
  bool cloaked = false;      // on another virtual desktop, or hidden by the system
  bool transparent = false;
  bool topmost = false;
  bool caption = false;      // decorated with a title bar
  std::optional<std::string> title{};
  std::optional<std::uint32_t> hosted_process{};  // the app a host process shows
  friend bool operator==(const TopWindow&, const TopWindow&) = default;
};

// One window as its pictures were kept: what the window list said of it
// then, and its picture from the same moment.
struct KeptWindow {
  TopWindow window{};
  std::shared_ptr<const WindowFrame> frame{};
  // Its app id, read when it was first kept: a window that has gone since
  // can no longer be asked.
  std::optional<std::string> app_id{};
};

// The system whose apps the desktop shows: its short name (one of the
// environment contract's systems) and, where it keeps them, the stored
// build number and display version as texts, untouched.
struct SystemFacts {
  std::string os{};
  std::optional<std::string> current_build{};
  std::optional<std::string> display_version{};
  friend bool operator==(const SystemFacts&, const SystemFacts&) = default;
};

// How a thread measures the screen. A thread that is not aware of each
// display's scale sees scaled coordinates; the automation interfaces need
// the per-monitor kind to report physical pixels.
enum class DpiAwareness { unaware, system_aware, per_monitor, per_monitor_v2, unaware_gdi_scaled };

// Normal activation may leave the foreground as it was; forced always
// brings the window to the front.
enum class Activation { normal, forced };

// A caller counts `denied` as running.
enum class ProcessState { running, ended, denied };

enum class IntegrityError { access_denied, cannot_open, other };

// A program file's version resource: its (language, code page) pairs and,
// per pair written as eight hex digits ("040904b0"), the values by name,
// stored untrimmed.
struct VersionBlock {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> translations{};
  std::map<std::string, std::map<std::string, std::string>> values{};
  friend bool operator==(const VersionBlock&, const VersionBlock&) = default;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Displays.
  virtual std::vector<Display> displays() const = 0;
  // The record of the display with this id; fails once the display is gone.
  virtual Result<MonitorInfo> monitor_info(const std::string& display_id) const = 0;
  // Every active path, all or nothing. A failure leaves the displays'
  // presence undecided.
  virtual Result<std::vector<DisplayPath>> display_paths() const = 0;
  virtual std::optional<Point> cursor_position() const = 0;
  virtual std::optional<Edge> taskbar_edge() const = 0;
  virtual DoubleClick double_click_settings() const = 0;

  // Windows.
  // Every top-level window, front to back: invisible ones, the program's
  // own and popups included.
  virtual std::vector<TopWindow> top_level_windows() const = 0;
  // The window the user works in, if any.
  virtual std::optional<WindowId> foreground_window() const = 0;
  virtual bool window_exists(WindowId window) const = 0;
  // The caller reads foreground_window() afterwards to learn what happened.
  virtual Status activate_window(WindowId window, Activation how) = 0;
  virtual Status restore_window(WindowId window) = 0;
  virtual std::uint32_t own_process_id() const = 0;
  // The window's app as a desktop-entry id with ".desktop".
  virtual std::optional<std::string> window_app_id(WindowId window) const = 0;
  // The deepest window under the point, child windows included; the
  // top-level window under a point is window_root(window_from_point(p)).
  virtual std::optional<WindowId> window_from_point(Point point) const = 0;
  virtual std::optional<WindowId> window_parent(WindowId window) const = 0;
  virtual std::optional<WindowId> window_root(WindowId window) const = 0;
  virtual std::optional<WindowId> window_owner(WindowId window) const = 0;
  virtual std::optional<std::string> window_class(WindowId window) const = 0;
  virtual std::optional<std::uint32_t> window_process(WindowId window) const = 0;
  // While set, the window is left out of every display grab, which shows
  // what lies beneath it.
  virtual Status set_display_affinity(WindowId window, bool exclude_from_capture) = 0;

  // Processes. Process 0 is ended.
  virtual ProcessState process_state(std::uint32_t pid) const = 0;
  virtual std::optional<std::string> process_image_path(std::uint32_t pid) const = 0;
  virtual std::optional<std::string> process_app_id(std::uint32_t pid) const = 0;
  virtual Result<std::uint32_t, IntegrityError> process_integrity(std::uint32_t pid) const = 0;
  virtual std::optional<VersionBlock> version_block(const std::string& path) const = 0;
  // The description of a running program: by default its file's. A
  // desktop whose launchers add arguments of their own tells the one the
  // process was started by from its command line.
  virtual std::optional<VersionBlock> process_version_block(std::uint32_t pid) const {
    auto path = process_image_path(pid);
    if (!path) return std::nullopt;
    return version_block(*path);
  }
  virtual std::optional<std::string> app_display_name(std::string_view app_id) const = 0;

  // Apps.
  // Empty when the listing fails.
  virtual std::vector<InstalledProgram> installed_programs() const = 0;
  virtual std::optional<std::string> registered_program(std::string_view name) const = 0;
  virtual std::optional<DesktopEntry> read_desktop_entry(const std::string& path) const = 0;
  virtual Status launch_app_entry(std::string_view id) = 0;
  // Starts a program file with no arguments and no shell.
  virtual Status launch_program(const std::string& path) = 0;
  // An identity holding "/" or "\\" is a program path, compared with the
  // entries' programs and never opened; anything else is an app id.
  virtual std::optional<IconBitmap> app_icon(std::string_view identity, std::uint32_t size = 64) const = 0;

  // Input. The hook is opened on the thread that will run it.
  virtual Result<std::unique_ptr<InputHook>, HookError> open_input_hook(InputHookOptions options) = 0;
  virtual bool key_held(std::uint8_t vk) const = 0;

  // Pictures. At most 1 s each; display grabs are serialised, up to 8
  // window grabs run at once on different threads.
  virtual Result<DisplayFrame, GrabError> display_grab(const std::string& display_id) = 0;
  virtual Result<WindowCapability> window_capture_capability() = 0;
  virtual Result<WindowFrame, GrabError> window_grab(WindowId window) = 0;
  // Kept pictures. An app may change the screen within milliseconds of a
  // press, before any grab asked for afterwards is served; while pictures
  // are kept, the backend holds the newest one or two of each display,
  // taken as the screen changes, so the press can have the screen as it
  // was. They live in memory only and go when keeping stops.
  virtual void keep_display_pictures(bool keep) { (void)keep; }
  // The newest kept picture of the display taken at or before `time_ms`
  // (the millisecond count input events carry); none when none is kept.
  virtual std::optional<DisplayFrame> kept_display_picture(const std::string& display_id, std::uint32_t time_ms) {
    (void)display_id;
    (void)time_ms;
    return std::nullopt;
  }
  // The same for one app's windows, while a recording's target is an app
  // or a window of it: each shown top-level window of `process` is kept as
  // it changes, its facts (place, stacking) beside its picture, windows
  // that appear later included. None stops keeping and lets go of them.
  virtual void keep_window_pictures(std::optional<std::uint32_t> process) { (void)process; }
  // The kept app's windows as they stood at the newest moment kept at or
  // before `time_ms`, front to back, each with its facts and picture of
  // then, windows that have gone since included; empty when none is kept.
  virtual std::vector<KeptWindow> kept_window_pictures(std::uint32_t time_ms) {
    (void)time_ms;
    return {};
  }

  // Accessibility.
  virtual Result<std::shared_ptr<Automation>> open_automation(Timeouts timeouts) = 0;
  // Value changes in other processes' controls, until the subscription is
  // dropped.
  virtual Result<std::unique_ptr<Subscription>> watch_value_changes(std::function<void(const ValueChange&)> on_change) = 0;

  // The system the desktop belongs to.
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
