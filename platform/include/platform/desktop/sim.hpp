#pragma once

// The simulated desktop: a scenario (JSON) says what is on screen, and tests
// change it as the user or the system would. It answers every call of the
// desktop seam, draws its pictures with FreeType, takes injected input and
// reads time from platform::clock(): under a FakeClock it never sleeps and
// plays timed behaviour as the clock is advanced.
//
// Scenario form (every member optional; an unknown member, a wrong type, an
// id given twice or a reference that names nothing is refused with a
// sentence naming the place):
//   {"system": {"os": "windows", "currentBuild": "22631", "displayVersion": "23H2"},
//    "ownProcess": 100,
//    "cursor": [10, 10], "taskbar": "bottom",
//    "doubleClick": {"ms": 500, "width": 4, "height": 4},
//    "windowCapture": {"present": true, "borderless": true},
//    "accessibility": true,
//    "desktopFill": "#204060ff",
//    "displays": [{"id": "1", "name": "Built-in", "bounds": [0, 0, 1920, 1080],
//                  "workArea": [0, 0, 1920, 1040], "scale": 1.25, "primary": true,
//                  "device": "\\\\.\\DISPLAY1",
//                  "paths": [{"monitorPath": "…", "friendlyName": "…"}]}],
//    "processes": [{"pid": 4242, "state": "running", "image": "C:\\…\\app.exe",
//                   "appId": "app.desktop", "integrity": 8192}],
//    "windows": [{"id": 7, "class": "Notepad", "process": 4242, "visible": true,
//                 "appWindow": false, "toolWindow": false, "owner": 0,
//                 "bounds": [0, 0, 800, 600], "minimized": false, "cloaked": false,
//                 "transparent": false, "topmost": false, "caption": true,
//                 "title": "Untitled", "hostedProcess": 4243, "appId": "notepad.desktop",
//                 "noActivate": false,
//                 "children": [{"id": 70, "bounds": […], "process": 4242, "class": "Edit",
//                               "children": […]}],
//                 "fill": "#ffffffff",
//                 "paint": [{"rect": […], "fill": "#…"}, {"frame": […], "colour": "#…", "width": 1},
//                           {"text": "Hello", "at": [x, y], "size": 14, "colour": "#…"}],
//                 "elements": [{"ref": "save", "type": 50000, "name": "Save", "bounds": […],
//                               "draw": true, "children": […]}]}],
//    "foreground": 7, "focus": "save",
//    "entries": [{"id": "app.desktop", "name": "App", "program": "/usr/bin/app", …}],
//    "installed": [{"id": …, "name": …, "displayIcon": …, "installLocation": …}],
//    "registered": {"app.exe": "/usr/bin/app"},
//    "versions": {"<path>": {"translations": [["0407", "04b0"]],
//                            "values": {"040704b0": {"FileDescription": "…"}}}},
//    "icons": {"<identity>": {"size": [48, 48], "form": "premultiplied", "colour": "#rrggbbaa",
//                             "fail": false}},
//    "clicksActivate": true,
//    "script": [{"at": 500, "click": …}]}
// Windows are listed front to back. Without "system" the desktop is a
// Windows one whose version nobody knows; a window without "bounds" has no
// area.
//
// A display's "id" is a text (default its place in the list, from "1");
// "device" is a text, or null for a name the system cannot read (default
// \\.\DISPLAY<n>); "paths" are its active paths (default one with
// neither text, [] for none); a "scale" of 0 cannot be read. A process's
// "state" is "running", "ended" or "denied" (default running); its
// "integrity" a level, "denied" or "unopenable" (default 8192); a process
// that is not listed runs while it is the program or shows a window. Windows
// and their "children" (nested; a child's "process" defaults to its
// parent's) share one set of ids; every "bounds" is in pixels of the
// desktop. "owner", "foreground" and the script's window steps name
// top-level windows; "close" may name a child. An entry is {"id", "name",
// "program", "arguments", "path", "file", "icon", "startupWMClass",
// "noDisplay"}; without "installed" each entry is an installed row. An icon
// is found by the identity itself, else through the entry with that id (or,
// for a path, that program) by the entry's id, then its "icon"; without
// "size" the tile comes in the size asked for, and "none" leaves its alpha
// byte 0.
//
// The script's steps are {"at": ms after the desktop's start, one action}:
//   "click": [x, y] or {"point": [x, y], "button": "left" | "right" |
//            "middle" | "x1" | "x2", "count": n};
//   "press": the same without "count";  "key": a chord such as "Ctrl+S";
//   "type": a text;  "show", "hide", "close": a window id;
//   "foreground": a window id, made the foreground and the front window;
//   and the elements' steps below. Steps play in the order of their times,
//   steps of one time in the order given. Under a FakeClock (installed
//   before the scenario is read) a step plays when an advance reaches its
//   time, one at 0 at the first advance; under the system clock it plays on
//   a thread of the desktop.
//
// A window's "elements" are its accessibility tree, each element
//   {"ref": "save", "type": 50000, "name": "Save", "automationId": "…", "class": "…",
//    "help": "…", "bounds": [x, y, w, h], "password": false,
//    "value": {"pattern": true, "readOnly": false, "text": "…"},
//    "expand": "collapsed" | "expanded" | "partial" | "leaf",
//    "toggle": "off" | "on" | "indeterminate", "dialog": false, "labelledBy": "<ref>",
//    "runtimeId": [42, 7, 0, 1], "process": 4242, "focusable": false, "draw": false,
//    "delayMs": 0, "fail": ["name", …], "children": […]}
// every member optional. "type" is a control type, 50000 to 50040 (default
// 50020, text); "bounds" are physical pixels of the desktop (without them an
// element has no area, though its children may); a given "value" has the
// value pattern unless "pattern" is false; "expand" and "toggle" give the
// element that pattern in that state; "process" defaults to the window's;
// a ref is given once in the whole scenario and names the element for the
// test side, the "focus" member and "labelledBy"; a runtime id, when not
// given, is [42, the window id's low and high halves, n], n counting the
// window's elements. "fail" names properties whose every read fails, as
// "set" steps name them: "controlType", "name", "automationId",
// "className", "helpText", "isPassword", "bounds", "valuePatternAvailable",
// "valueReadOnly", "expandCollapseAvailable", "isDialog", "nativeWindow",
// "processId", "labelledBy", "runtimeId", "toggleState",
// "expandCollapseState". Each top-level window also has an element of its
// own (a window, 50032, named by its title), whose children are these; the
// desktop's root (a pane, 50033) holds the visible windows' elements, front
// to back. An element later in a list lies over the earlier ones when a
// point is looked up.
//
// The elements' script steps:
//   {"at": ms, "set": {"ref": "save", "property": "name", "value": "Saved"}}
//       a current value changes; the value in the form of the element
//       member (a text, true or false, [x, y, w, h], a number, a state's
//       name, a ref or null for "labelledBy", a list for "runtimeId");
//   {"at": ms, "focus": "<ref>"}   focus moves there and focus handlers hear it;
//   {"at": ms, "valueChanged": {"window": 7, "ownObject": true, "child": 0}}
//       the value watch hears it (not for a window of the program's own
//       process); "ownObject" defaults to true and "child" to 0.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "json/value.hpp"
#include "platform/desktop/desktop.hpp"

namespace platform::desktop {

namespace sim {
struct State;
}

enum class Button { left, right, middle, x1, x2 };

class SimDesktop final : public Desktop {
 public:
  SimDesktop();
  ~SimDesktop() override;
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  static Result<std::unique_ptr<SimDesktop>> from_scenario(const json::Value& scenario);
  static Result<std::unique_ptr<SimDesktop>> from_scenario_text(std::string_view text);

  // ---- The desktop seam -------------------------------------------------
  std::vector<Display> displays() const override;
  Result<MonitorInfo> monitor_info(const std::string& display_id) const override;
  Result<std::vector<DisplayPath>> display_paths() const override;
  std::optional<Point> cursor_position() const override;
  std::optional<Edge> taskbar_edge() const override;
  DoubleClick double_click_settings() const override;

  std::vector<TopWindow> top_level_windows() const override;
  std::optional<WindowId> foreground_window() const override;
  bool window_exists(WindowId window) const override;
  Status activate_window(WindowId window, Activation how) override;
  Status restore_window(WindowId window) override;
  std::uint32_t own_process_id() const override;
  std::optional<std::string> window_app_id(WindowId window) const override;
  std::optional<WindowId> window_from_point(Point point) const override;
  std::optional<WindowId> window_parent(WindowId window) const override;
  std::optional<WindowId> window_root(WindowId window) const override;
  std::optional<WindowId> window_owner(WindowId window) const override;
  std::optional<std::string> window_class(WindowId window) const override;
  std::optional<std::uint32_t> window_process(WindowId window) const override;
  Status set_display_affinity(WindowId window, bool exclude_from_capture) override;

  ProcessState process_state(std::uint32_t pid) const override;
  std::optional<std::string> process_image_path(std::uint32_t pid) const override;
  std::optional<std::string> process_app_id(std::uint32_t pid) const override;
  Result<std::uint32_t, IntegrityError> process_integrity(std::uint32_t pid) const override;
  std::optional<VersionBlock> version_block(const std::string& path) const override;
  std::optional<std::string> app_display_name(std::string_view app_id) const override;

  std::vector<InstalledProgram> installed_programs() const override;
  std::optional<std::string> registered_program(std::string_view name) const override;
  std::optional<DesktopEntry> read_desktop_entry(const std::string& path) const override;
  Status launch_app_entry(std::string_view id) override;
  Status launch_program(const std::string& path) override;
  std::optional<IconBitmap> app_icon(std::string_view identity, std::uint32_t size = 64) const override;

  Result<std::unique_ptr<InputHook>, HookError> open_input_hook(InputHookOptions options) override;
  bool key_held(std::uint8_t vk) const override;

  Result<DisplayFrame, GrabError> display_grab(const std::string& display_id) override;
  void keep_display_pictures(bool keep) override;
  std::optional<DisplayFrame> kept_display_picture(const std::string& display_id, std::uint32_t time_ms) override;
  void keep_window_pictures(std::optional<std::uint32_t> process) override;
  std::vector<KeptWindow> kept_window_pictures(std::uint32_t time_ms) override;
  Result<WindowCapability> window_capture_capability() override;
  Result<WindowFrame, GrabError> window_grab(WindowId window) override;

  Result<std::shared_ptr<Automation>> open_automation(Timeouts timeouts) override;
  Result<std::unique_ptr<Subscription>> watch_value_changes(std::function<void(const ValueChange&)> on_change) override;

  SystemFacts system() const override;
  Status join_automation_apartment() override;
  void leave_automation_apartment() override;
  std::optional<DpiAwareness> set_thread_dpi_awareness(DpiAwareness awareness) override;

  // ---- Test side: displays ---------------------------------------------
  void set_displays(std::vector<Display> displays);
  // The display's record cannot be read, as when it was unplugged between
  // the list and the question.
  void fail_monitor_info(const std::string& display_id);
  void fail_display_paths(bool fail);
  void set_cursor(std::optional<Point> point);
  void fail_cursor(bool fail);
  void set_double_click(DoubleClick settings);

  // ---- Test side: windows, processes, apps -----------------------------
  void set_windows(std::vector<TopWindow> windows);
  void set_foreground(std::optional<WindowId> window);
  void set_system(SystemFacts facts);
  // The window goes; its process runs on.
  void close_window(WindowId window);
  void show_window(WindowId window, bool visible);
  // Normal activation then succeeds and changes nothing.
  void refuse_activation(bool refuse);
  void fail_restore(WindowId window);
  bool affinity_of(WindowId window) const;
  void fail_affinity(WindowId window);
  // The process ends and its windows close.
  void quit_process(std::uint32_t pid);
  void fail_installed_listing(bool fail);
  void fail_launch(bool fail);

  struct ActivationCall {
    WindowId window = 0;
    Activation how = Activation::normal;
    friend bool operator==(const ActivationCall&, const ActivationCall&) = default;
  };
  std::vector<ActivationCall> activations() const;
  std::vector<WindowId> restores() const;
  // App ids and program paths, in the order they were launched.
  std::vector<std::string> launches() const;
  struct AffinityCall {
    WindowId window = 0;
    bool exclude = false;
    bool ok = false;
    friend bool operator==(const AffinityCall&, const AffinityCall&) = default;
  };
  std::vector<AffinityCall> affinity_calls() const;
  int icon_lookups(std::string_view identity) const;
  int name_lookups(std::string_view app_id) const;

  // ---- Test side: input --------------------------------------------------
  // Injected input reaches every open hook in order, stamped with the
  // clock's milliseconds. Each call returns once every hook opened on
  // another thread has heard it (at most a few seconds for a hook that is
  // never run), so a hook reads the cursor, the keys and the clock as they
  // were at that input. Mouse input over a window whose process runs at a
  // higher integrity than the program's, or will not tell its level,
  // reaches only the liveness watch. Input moves the cursor. A left press
  // focuses the focusable element under it and, with "clicksActivate", makes
  // its top-level window the foreground and the front window (the front of
  // the topmost ones for a topmost window), unless that is a popup
  // ("#32768", "ComboLBox", "tooltips_class32") or marked "noActivate".
  // Hooks tick every `tick` counted from their opening: under a FakeClock
  // as advances pass, under the system clock in real time.
  void press(Point point, Button button = Button::left);
  void release(Point point, Button button = Button::left);
  void move(Point point);
  void wheel(Point point, int delta);
  void click(Point point, Button button = Button::left, int count = 1);
  void key_down(std::uint8_t vk);
  void key_up(std::uint8_t vk);
  // "Ctrl+S", "Ctrl+Shift+F5": modifiers down in order, the key, all up.
  Status chord(std::string_view keys);
  // ASCII as its keys (Shift for capitals), anything else as key 0xE7; the
  // focused element's value changes.
  void type_text(std::string_view text);
  // Sets the key table without an event. A generic modifier (16, 17, 18)
  // counts as held while either of its sides is.
  void set_key_held(std::uint8_t vk, bool held);
  // The hook goes blind while the liveness watch still sees input.
  void lose_hook(bool lost);
  // Later openings fail with that kind until `none`; a refused keyboard
  // opens the hook without keys, silently.
  enum class HookRefusal { none, mouse, watch, keyboard, unsupported };
  void refuse_hook(HookRefusal refusal);
  // Every hook opened, with its options; closed once its run ended or it
  // was dropped.
  struct HookRecord {
    InputHookOptions options;
    bool keyboard_installed = false;
    bool closed = false;
  };
  std::vector<HookRecord> hooks() const;

  // ---- Test side: pictures ----------------------------------------------
  // A window's picture is its "fill", then its "paint" items in order, then
  // its elements marked "draw" in tree order, each by its control type:
  // buttons (50000), edits (50004, bullets for a password), texts (50020),
  // check boxes (50002) and menu items (50011); other types are not drawn.
  // Text comes in the program's one face; "size" and "at" are pixels, "at"
  // the top left of the line.
  // The next `times` grabs of the display fail with `code`.
  void fail_display_grab(const std::string& display_id, std::uint32_t code, int times = 1);
  // Nothing changes on the display: a grab waits 1 s, then answers 0x887A0027.
  void static_screen(const std::string& display_id, bool still = true);
  void set_frame_format(const std::string& display_id, std::uint32_t format);
  // Rows carry this many bytes of padding after their pixels.
  void pad_rows(const std::string& display_id, std::uint32_t bytes);
  void turn_display(const std::string& display_id, std::uint32_t degrees);
  void fail_window_capture_probe(bool fail);
  // The window's grab comes in a texture of this size, as from a pool made
  // when the window had it: larger than the content leaves a margin, smaller
  // cuts the content off.
  void pad_window_pool(WindowId window, std::uint32_t width, std::uint32_t height);
  // Every later grab of the window fails with `code`, until it is set to 0.
  // 0x887A0005 and 0x887A0007 drop the shared device: the next grab makes one.
  void fail_window_grab(WindowId window, std::uint32_t code);
  // Window grabs wait at the gate until released.
  void hold_window_grabs();
  void release_window_grabs();
  // Replaces the window's drawn picture (premultiplied BGRA of its bounds' size).
  void set_window_pixels(WindowId window, std::vector<std::uint8_t> bgra);
  int display_grabs(const std::string& display_id) const;
  // How many display pictures presses have kept.
  int pictures_kept() const;
  // How many window pictures presses have kept.
  int window_pictures_kept() const;
  int window_grabs(WindowId window) const;
  // Graphics devices made: one per display at its first grab and again after
  // each drop, and the window grabs' shared one, again after a lost device.
  int devices_made() const;
  int most_window_grabs_at_once() const;

  // ---- Test side: accessibility ------------------------------------------
  // Changes an element's current value; snapshots keep what they took. The
  // value is of the type automation.hpp gives the property (an Element for
  // labelled_by, empty for none); a toggle or expand/collapse state gives
  // the element that pattern.
  Status set_element(std::string_view ref, Property property, Value value);
  // The element and everything under it leave the tree: every later read
  // of them fails, cached ones included, and walks no longer find them.
  void remove_element(std::string_view ref);
  // Every later read of the property fails, and snapshots taken from now on
  // lack it.
  void fail_reads(std::string_view ref, Property property);
  // Current reads of the element, and the walks, cached children and
  // password search that start from it, take this long, charged to the
  // clock; a delay beyond the transaction time-out fails after the
  // time-out. Cached reads answer at once.
  void delay_reads(std::string_view ref, std::chrono::milliseconds delay);
  // Reads of the element asked for, failed ones included.
  int reads(std::string_view ref, Property property, Form form) const;
  void fail_open_automation(bool fail);
  // The next `n` password searches fail, whatever element they start from.
  void fail_password_searches(int n);
  enum class SubscriptionKind { focus, text, value };
  // The next `n` registrations of that kind fail.
  void fail_subscriptions(SubscriptionKind kind, int n);
  // Injected events, delivered in order on the event thread. focus moves
  // the focus there, so that typing reaches that element; a value change
  // of a window of the program's own process is not delivered.
  Status focus(std::string_view ref);
  Status text_changed(std::string_view ref);
  void value_changed(WindowId window, bool own_object, std::int32_t child);
  // Waits until every event injected so far has been delivered; called from
  // a handler it returns at once.
  void settle();
  // Handlers added, removed (remove_all_handlers and a dropped Automation
  // count each of theirs) and registrations refused.
  struct HandlerCalls {
    int added = 0;
    int removed = 0;
    int failed = 0;
  };
  HandlerCalls handler_calls() const;
  // Value-change subscriptions made and ended.
  struct SubscriptionCalls {
    int made = 0;
    int ended = 0;
  };
  SubscriptionCalls subscriptions() const;

  // ---- Test side: threads ---------------------------------------------------
  // What the threads asked of the apartment and the awareness, in order.
  struct ThreadCall {
    enum class Kind { join, leave, set_awareness };
    std::thread::id thread;
    Kind kind = Kind::join;
    bool ok = false;
    DpiAwareness awareness = DpiAwareness::unaware;  // set_awareness: the one asked for
    friend bool operator==(const ThreadCall&, const ThreadCall&) = default;
  };
  std::vector<ThreadCall> thread_calls() const;
  // The calling thread has joined a single-threaded apartment already, so
  // its joins of the multithreaded one fail.
  void join_other_apartment_on_this_thread();
  // Every later awareness change fails.
  void refuse_awareness_changes(bool refuse);
  // What a thread holds now: joins not yet left, and its awareness.
  int apartment_joins_of(std::thread::id thread) const;
  DpiAwareness awareness_of(std::thread::id thread) const;

  // The internals, shared with the parts of the simulation.
  sim::State& state() const { return *state_; }

 private:
  std::shared_ptr<sim::State> state_;
};

}  // namespace platform::desktop
