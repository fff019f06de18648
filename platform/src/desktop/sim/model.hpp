#pragma once

// What a scenario describes, as the simulated desktop keeps it. Every part
// of the simulation reads and changes this under State::mutex.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "platform/desktop/desktop.hpp"

namespace platform::desktop::sim {

// Colours are kept as straight BGRA bytes: b, g, r, a.
struct Colour {
  std::uint8_t b = 0, g = 0, r = 0, a = 255;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// One item of a window's "paint" list, drawn in order over its fill.
struct PaintItem {
  enum class Kind { rect, frame, text };
  Kind kind = Kind::rect;
  Rect rect;            // rect and frame, in window coordinates
  Colour colour;        // rect: the fill; frame and text: the ink
  std::int32_t width = 1;  // frame: line width
  std::string text;     // text
  Point at;             // text: the top-left of its line, in window coordinates
  std::int32_t size = 14;  // text: pixel size
};

struct ValueInfo {
  bool pattern = false;
  bool read_only = false;
  std::string text;
};

// An element of a window's accessibility tree. Its current values change
// through the test side; snapshots copy what they need.
struct ElementNode {
  std::string ref;
  std::int32_t type = 50020;  // text
  std::string name;
  std::string automation_id;
  std::string class_name;
  std::string help;
  std::optional<Rect> bounds;  // physical, on the virtual desktop
  bool password = false;
  ValueInfo value;
  std::optional<ExpandState> expand;
  std::optional<ToggleState> toggle;
  bool dialog = false;
  std::string labelled_by;  // a ref, or empty
  std::vector<std::int32_t> runtime_id;
  std::optional<std::uint32_t> process;  // else the window's
  bool focusable = false;
  bool draw = false;
  std::uint32_t delay_ms = 0;
  std::set<Property> fail;
  bool removed = false;
  // Scenario elements are `element`; the automation part adds one `window`
  // node per top-level window (its properties come from the window) and the
  // desktop's `root`.
  enum class Kind { element, window, root };
  Kind kind = Kind::element;
  WindowId native_window = 0;  // an element's own native window, 0 for none
  std::string place;           // where the scenario gives it, for refusals

  WindowId window = 0;          // the top-level window holding it
  ElementNode* parent = nullptr;  // none at a window's top
  std::vector<std::shared_ptr<ElementNode>> children;
};

struct ChildWindow {
  WindowId id = 0;
  std::optional<Rect> bounds;
  std::uint32_t process = 0;
  std::string class_name;
  WindowId parent = 0;
  std::vector<ChildWindow> children;
};

struct Window {
  TopWindow top;
  bool has_bounds = false;  // without bounds a window has no area
  std::optional<std::string> app_id;
  bool no_activate = false;
  Colour fill{255, 255, 255, 255};
  std::vector<PaintItem> paint;
  std::vector<std::shared_ptr<ElementNode>> elements;
  std::vector<ChildWindow> children;
  // A picture set by the test replaces the drawn one.
  std::optional<std::vector<std::uint8_t>> pixels;
  // Display affinity: left out of every display grab while set.
  bool excluded_from_capture = false;
};

struct DisplayRecord {
  Display display;
  std::vector<DisplayPath> paths;  // default one path with neither text
};

struct Process {
  std::uint32_t pid = 0;
  ProcessState state = ProcessState::running;
  std::optional<std::string> image;
  std::optional<std::string> app_id;
  // 8192 unless the scenario says; or the failure reading it gives.
  std::optional<std::uint32_t> integrity = 8192;
  IntegrityError integrity_error = IntegrityError::other;
};

struct Entry {
  std::string id;
  std::string name;
  std::string program;
  std::string arguments;
  std::string path;
  std::string file;
  std::string icon;
  std::string startup_wm_class;
  bool no_display = false;
};

// A tile of one colour. A scenario without "size" gives width and height 0:
// the tile comes in the size asked for.
struct IconSpec {
  std::uint32_t width = 48;
  std::uint32_t height = 48;
  enum class Form { premultiplied, straight, none };
  Form form = Form::premultiplied;
  Colour colour;
  bool fail = false;
};

// A timed step of the scenario's script: its one action member and value.
struct ScriptStep {
  std::int64_t at_ms = 0;
  std::string action;  // click, press, key, type, show, hide, close, foreground, set, focus, valueChanged
  json::Value value;
};

// The scenario as read.
struct Model {
  SystemFacts system{"windows", std::nullopt, std::nullopt};
  std::uint32_t own_process = 0;  // filled with the test process's id when absent
  std::optional<Point> cursor;
  std::optional<Edge> taskbar;
  DoubleClick double_click;
  WindowCapability window_capture{true, true};
  bool accessibility = true;
  Colour desktop_fill{0, 0, 0, 255};
  std::vector<DisplayRecord> displays;
  std::vector<Process> processes;
  std::vector<Window> windows;  // front to back
  std::optional<WindowId> foreground;
  std::string focus;  // an element ref, or empty
  std::vector<Entry> entries;
  std::optional<std::vector<InstalledProgram>> installed;
  std::map<std::string, std::string> registered;
  std::map<std::string, VersionBlock> versions;
  std::map<std::string, IconSpec> icons;
  bool clicks_activate = true;
  std::vector<ScriptStep> script;
};

}  // namespace platform::desktop::sim
