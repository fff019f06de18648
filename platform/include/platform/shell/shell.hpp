#pragma once

// The web-view application shell: the event loop, windows by label, the
// command path from pages, events and channels back to them, custom URI
// schemes, init scripts and the plug-ins. The program reaches the one
// installed shell through `platform::shell::get()`; backends live beside
// this header (`headless.hpp`, and the GTK one in platform-gtk).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "platform/desktop/basics.hpp"
#include "platform/result.hpp"
#include "platform/threads.hpp"
#include "platform/unique_function.hpp"

namespace platform::shell {

using Bytes = std::vector<std::uint8_t>;

// What crosses the command path: a JSON value, or raw bytes that pass
// through untouched (the export commands hand whole files over). Answers
// whose members have a declared order are built as `json::Ordered`, so the
// page receives them in that order; arguments from pages arrive as
// `json::Value`.
using Payload = std::variant<json::Value, Bytes, json::Ordered>;

// The JSON text a page receives for a payload: the compact message form.
// Nothing for raw bytes.
std::optional<std::string> payload_json_text(const Payload& payload);

using MainTask = UniqueFunction<void()>;

// ---------------------------------------------------------------- windows

enum class Theme { System, Light, Dark };

// Everything a window is made from. Sizes and positions are logical pixels.
struct WindowSpec {
  std::string label;
  std::string url;  // page address inside the program, e.g. "index.html"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> x;
  std::optional<double> y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool visible = true;
  bool skip_taskbar = false;
  bool transparent = false;
  bool focus = true;  // take focus when shown
  Theme theme = Theme::System;
  bool minimizable = true;
  bool closable = true;   // the frame offers a close button
  bool focusable = true;  // the window can take focus at all
  bool shadow = true;     // the frame draws a drop shadow
  bool file_drop = true;  // files dragged onto the page are taken by the shell
};

// An opaque colour, as window backgrounds take it.
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A small solid-colour top-level window the shell made (see
// `create_solid_window`): the shell's handle and the desktop's id of it.
using SolidWindowId = std::uint64_t;
struct SolidWindow {
  SolidWindowId id = 0;
  desktop::WindowId native = 0;
};

struct Geometry {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// The theme a window shows, light or dark: its own, else the app-wide
// one, else the desktop's.
Theme shown_theme(Theme own, Theme app, Theme desktop);

// One rectangle of a window, in logical pixels relative to its top-left
// corner, that lets clicks through to what lies beneath.
struct Region {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Region&, const Region&) = default;
};

enum class WindowEventKind {
  CloseRequested,
  Destroyed,
  Focused,
  Blurred,
  Moved,
  Resized,
  ThemeChanged,
  ScaleChanged,
};

// A window event as the program's window hooks see it. Only a close request
// can be prevented; preventing it keeps the window alive.
struct WindowEvent {
  std::string label;
  WindowEventKind kind = WindowEventKind::Focused;
  Geometry geometry;          // Moved, Resized
  Theme theme = Theme::Light; // ThemeChanged
  double scale = 1.0;         // ScaleChanged

  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  bool close_prevented_ = false;
};

// The ThemeChanged events of the windows whose shown theme is not the same
// in `after` as in `before`; a window in only one of them has none.
std::vector<WindowEvent> theme_change_events(const std::map<std::string, Theme>& before,
                                             const std::map<std::string, Theme>& after);

// ---------------------------------------------------------------- commands

// The answer to one command call: a result, or a refusal (a camelCase kind
// as a JSON string, a refusal record, or an English sentence).
struct Answer {
  bool ok = true;
  Payload body;
};

// Answers one call, exactly once. A second answer is ignored and reported as
// false. A responder dropped without an answer rejects its call, so that a
// page's promise never waits for ever.
class Responder {
 public:
  using Deliver = UniqueFunction<void(Answer)>;

  Responder() = default;
  explicit Responder(Deliver deliver);
  Responder(Responder&&) noexcept;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  bool resolve(Payload body);
  bool reject(json::Value refusal);
  // A refusal record whose members keep their order.
  bool reject_record(json::Ordered refusal);
  bool answered() const;

  // The sentence a call is rejected with when its responder is dropped unanswered.
  static constexpr std::string_view kDroppedUnanswered = "the command ended without an answer";

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One page call. `window` is the label of the window whose web view sent it,
// as the shell knows it; nothing in the call can claim another window.
struct Invoke {
  std::string command;
  std::string window;
  Payload payload;
  // Where the calling page was loaded from ("qmapp://localhost/index.html"
  // or "http://qmapp.localhost/index.html"): the document that made the
  // call, which is not yet the page a window is loading.
  std::string origin;
};

using CommandHandler = std::function<void(Invoke, Responder)>;
using WindowEventHandler = std::function<void(WindowEvent&)>;

// The sending end of a page's channel. A channel belongs to the window whose
// page made it; messages arrive in the order sent.
class ChannelSender {
 public:
  virtual ~ChannelSender() = default;
  // False when the page or its window is gone.
  virtual bool send(const json::Value& message) = 0;
  virtual std::uint32_t id() const = 0;
};

// ---------------------------------------------------------------- schemes

struct SchemeRequest {
  std::string scheme;  // "qmframe"
  std::string path;    // "/abc" (without query)
  std::string query;   // without the '?'
  std::string method = "GET";
  std::string window;  // label of the requesting window, empty when unknown
};

struct SchemeResponse {
  int status = 200;
  std::string mime_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
};

class SchemeResponder {
 public:
  using Deliver = UniqueFunction<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Deliver deliver);
  SchemeResponder(SchemeResponder&&) noexcept;
  SchemeResponder& operator=(SchemeResponder&&) noexcept;
  ~SchemeResponder();  // unanswered: 500
  bool respond(SchemeResponse response);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// The address the program's own pages are served from.
constexpr std::string_view kAppScheme = "qmapp";
constexpr std::string_view kAppPageBase = "http://qmapp.localhost";

// Splits "http://<scheme>.localhost/<path>?q" or "<scheme>://localhost/<path>?q".
std::optional<SchemeRequest> parse_scheme_address(std::string_view address);

// ---------------------------------------------------------------- plug-ins

using LaunchHandler = std::function<void(std::vector<std::string> args, std::string cwd)>;

class SingleInstance {
 public:
  enum class Role { Primary, HandedOver };
  virtual ~SingleInstance() = default;
  // Becomes the one running instance of `identifier`, or hands `args` and
  // `cwd` to the instance already running. A second launch reaches the
  // handler on the main thread of the first.
  virtual Result<Role> claim(const std::string& identifier, const std::vector<std::string>& args,
                             const std::string& cwd) = 0;
  virtual void on_second_launch(LaunchHandler handler) = 0;
  // Gives the claim up and returns only once it is gone, so that a process
  // started next becomes the running instance itself instead of handing its
  // launch to this one. Later launches are no longer heard here.
  virtual void release() = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens an http, https or mailto address with the system's handler;
  // anything else is refused.
  virtual Status open_url(const std::string& url) = 0;
  // Opens a folder of the program's own, or the folder that holds a file of
  // its own, with the system's handler. A path outside every folder the
  // program has named as its own is refused.
  virtual Status open_path(const std::string& path) = 0;
  // Shows a file of the program's own selected in a window of the file
  // manager, else opens the folder that holds it. Refused as `open_path`
  // refuses: a relative path, or one outside every own folder.
  virtual Status reveal_file(const std::string& path) = 0;
  // Names a folder as the program's own (its data and configuration
  // folders, a library's folder, where an export was written): it and
  // everything under it may be opened from then on.
  virtual void add_own_folder(const std::string& folder) = 0;
};

// The program's own folders as the opener keeps them. Paths are compared
// after resolving ".." and symbolic links, so a path cannot reach outside
// a folder by its spelling.
class OwnFolders {
 public:
  void add(const std::string& folder);
  // The folder to open for `path`: the path itself when it is a folder,
  // the folder that holds it when it is a file; an error when it is
  // neither, or lies outside every own folder.
  Result<std::string> folder_to_open(const std::string& path) const;
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> folders_;  // as given; resolved when compared
};

// The schemes the opener hands to the system; a guide's content must never
// be able to start arbitrary programs.
bool opener_allows_url(std::string_view url);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

// A folder offered beside the dialog's file list, at the top or the bottom
// of the dialog's places.
struct FilePlace {
  enum class At { top, bottom };
  std::string folder;
  At at = At::bottom;
  friend bool operator==(const FilePlace&, const FilePlace&) = default;
};

struct FileDialogRequest {
  enum class Mode { Open, Save, Folder } mode = Mode::Open;
  std::string title;
  std::string default_path;
  std::vector<FileFilter> filters;
  std::string parent_window;
  // The accepting button's text; empty leaves the toolkit's own.
  std::string accept_label;
  std::vector<FilePlace> places;
};

class FileDialog {
 public:
  // Names one open dialog; never 0.
  using DialogId = std::uint64_t;
  virtual ~FileDialog() = default;
  // Answers the chosen path, or nothing when the user cancelled. The answer
  // comes on the main thread. The id lets the caller cancel this dialog.
  virtual DialogId pick(FileDialogRequest request,
                        UniqueFunction<void(std::optional<std::string>)> done) = 0;
  // Opens a dialog in which several files can be chosen; answers them in
  // the order the dialog gives, or none when the user cancelled. Links are
  // answered as the links themselves, never followed. As `pick` otherwise.
  virtual DialogId pick_files(FileDialogRequest request,
                              UniqueFunction<void(std::vector<std::string>)> done) = 0;
  // Opens a chooser of the installed apps, each shown by its name and icon,
  // in which several can be chosen; answers the desktop entry files of the
  // chosen apps, or none when the user cancelled. The request gives the
  // title, the accepting button's text and the parent window. A dialog
  // without a chooser of its own lets the files of the apps' folder be
  // picked instead. As `pick` otherwise; `cancel` closes it too.
  virtual DialogId pick_apps(FileDialogRequest request, UniqueFunction<void(std::vector<std::string>)> done) {
    return pick_files(std::move(request), std::move(done));
  }
  // Closes dialog `id` as if the user had cancelled it: its answer is
  // nothing. Other dialogs stay open; an id that is no longer open is
  // ignored. Main thread.
  virtual void cancel(DialogId id) = 0;
};

class StartAtLogin {
 public:
  virtual ~StartAtLogin() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

class GlobalShortcuts {
 public:
  enum class State { Pressed, Released };
  using Handler = std::function<void(const std::string& accelerator, State)>;
  virtual ~GlobalShortcuts() = default;
  // Fails when the combination is taken or cannot be grabbed.
  virtual Status register_shortcut(const std::string& accelerator) = 0;
  virtual void unregister_shortcut(const std::string& accelerator) = 0;
  virtual bool is_registered(const std::string& accelerator) const = 0;
  virtual void on_shortcut(Handler handler) = 0;
};

struct MenuItem {
  std::string id;  // dotted, e.g. "quellmark.record"; empty for a separator
  std::string text;
  bool enabled = true;
  std::optional<bool> checked;  // set for check items
};

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;  // width * height * 4
};

// Where the tray icon lies: in logical pixels, or in the screen's own.
struct TrayIconRect {
  Geometry rect;
  bool physical = false;
  friend bool operator==(const TrayIconRect&, const TrayIconRect&) = default;
};

// What the pointer did over the tray icon. `Used`: a tray host that draws
// the icon itself opened its menu, picked one of its items or activated it,
// without telling where.
struct TrayIconEvent {
  enum class Kind { Enter, Move, Leave, Down, Up, Double, Used };
  enum class Button { Left, Right, Middle };
  Kind kind = Kind::Move;
  Button button = Button::Left;  // for Down, Up and Double
  std::optional<TrayIconRect> rect;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual Status set_icon(const Icon& icon) = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_tooltip(const std::string& tooltip) = 0;
  virtual void set_menu(std::vector<MenuItem> items) = 0;
  // Menu clicks come back as item ids on the main thread.
  virtual void on_menu(std::function<void(const std::string& id)> handler) = 0;
  // The item of `item.id` takes the text, enabled and checked marks of
  // `item`, in place (an open menu stays open). An error for an unknown id.
  virtual Status update_menu_item(const MenuItem& item) = 0;
  // Inserts before the entry at `index` (at the end when past it).
  virtual Status insert_menu_item(std::size_t index, const MenuItem& item) = 0;
  virtual Status remove_menu_item(const std::string& id) = 0;
  // Where the icon is, when the desktop tells.
  virtual std::optional<TrayIconRect> icon_rect() const = 0;
  // The pointer over the icon; on the main thread.
  virtual void on_icon_event(std::function<void(const TrayIconEvent&)> handler) = 0;
  // Whether the shell opens the menu itself on a click of the icon.
  virtual void set_menu_on_click(bool on) = 0;
  // Shows the menu at the pointer and returns once it has closed. Main
  // thread.
  virtual Status show_menu() = 0;
  // Whether something on the desktop shows the icon and its menu: false
  // when no host is there to show them, none when the shell cannot tell.
  virtual std::optional<bool> host_present() const { return std::nullopt; }
};

class Updater {
 public:
  virtual ~Updater() = default;
  virtual void set_endpoint(const std::string& url) = 0;
  virtual std::string endpoint() const = 0;
};

// ---------------------------------------------------------------- the shell

class Shell {
 public:
  virtual ~Shell() = default;

  // Event loop. `run` calls `on_ready` on the main thread once the loop is
  // up, then runs it until `quit`; it answers the exit code.
  virtual int run(UniqueFunction<void()> on_ready) = 0;
  virtual void quit(int code) = 0;
  // Hands a one-shot task to the main thread; tasks run once each, in the
  // order posted. False when the loop has closed: the task is then
  // destroyed unrun, before `post` returns.
  virtual bool post(MainTask task) = 0;
  virtual bool on_main_thread() const = 0;

  // Windows, by label. Main thread only.
  virtual Status create_window(const WindowSpec& window_spec) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  virtual Status minimize(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status maximize(const std::string& label) = 0;
  virtual Status center(const std::string& label) = 0;
  virtual Status close(const std::string& label) = 0;  // destroys the window
  virtual Status set_geometry(const std::string& label, const Geometry& g) = 0;
  virtual Result<Geometry> geometry(const std::string& label) const = 0;
  virtual Result<bool> is_visible(const std::string& label) const = 0;
  virtual Result<bool> is_minimized(const std::string& label) const = 0;
  virtual Result<double> scale_factor(const std::string& label) const = 0;
  // Maximized and full-screen state as the window shows it now.
  virtual Result<bool> is_maximized(const std::string& label) const = 0;
  virtual Status unmaximize(const std::string& label) = 0;
  virtual Result<bool> is_fullscreen(const std::string& label) const = 0;
  virtual Status set_fullscreen(const std::string& label, bool on) = 0;
  // What the frame lets the user do: resize the window, maximize it; and
  // the smallest size it may be given, in logical pixels.
  virtual Status set_resizable(const std::string& label, bool on) = 0;
  virtual Status set_maximizable(const std::string& label, bool on) = 0;
  virtual Status set_min_size(const std::string& label, double width, double height) = 0;
  virtual Status set_title(const std::string& label, const std::string& title) = 0;
  virtual Status set_always_on_top(const std::string& label, bool on) = 0;
  virtual Status set_click_through(const std::string& label, std::vector<Region> regions) = 0;
  // Runs `script` in the page of `label`; its result is dropped.
  virtual Status evaluate_script(const std::string& label, const std::string& script) = 0;
  // Puts a kept-above window back at the top of the stack without focusing
  // or activating it.
  virtual Status raise_without_focus(const std::string& label) = 0;
  // Whether a compositing manager blends the windows' transparent parts;
  // without one a transparent window's clear parts are drawn black.
  virtual bool composited() const = 0;
  // The parts of `label` that are drawn at all, in logical pixels relative
  // to its top-left corner (presses outside them fall through too); none:
  // the whole window.
  virtual Status set_visible_region(const std::string& label, std::optional<std::vector<Region>> regions) = 0;
  // The parts of `label` that take presses, in logical pixels relative to
  // its top-left corner; presses anywhere else fall through to what lies
  // below. None: the whole window takes them, less its click-through
  // regions.
  virtual Status set_input_region(const std::string& label, std::optional<std::vector<Region>> regions) = 0;
  virtual Status set_theme(const std::string& label, Theme theme) = 0;
  // The theme every window follows unless it was given one of its own:
  // `System` follows the desktop's colour scheme. It holds for the windows
  // made later too, and clears the windows' own themes.
  virtual Status set_app_theme(Theme theme) = 0;
  // The theme window `label` shows now, light or dark: its own when it has
  // one, else the app-wide theme, else the desktop's. A window whose theme
  // changes, for any of these reasons, hears a ThemeChanged event.
  virtual Result<Theme> window_theme(const std::string& label) const = 0;
  // The native window's background colour, drawn where the page has not.
  virtual Status set_background_color(const std::string& label, Rgb colour) = 0;
  // The web view's background colour, drawn before the page paints.
  virtual Status set_view_background_color(const std::string& label, Rgb colour) = 0;
  // The window's frame, decorations included, in physical pixels of the
  // screen.
  virtual Result<Geometry> outer_frame(const std::string& label) const = 0;
  // The window's own id on the desktop (what platform::desktop calls a
  // WindowId), for the desktop calls that act on one window. Any thread;
  // an error while the window has no such id.
  virtual Result<desktop::WindowId> native_window(const std::string& label) const = 0;
  // Placement in the screen's own pixels, for desktops whose displays
  // differ in scale: the frame's top-left and the window's size.
  virtual Status place_physical(const std::string& label, std::int32_t x, std::int32_t y, std::uint32_t width,
                                std::uint32_t height) = 0;
  // The window's client area, without decorations, in physical pixels.
  virtual Result<Geometry> inner_frame(const std::string& label) const = 0;
  // How opaque the whole window is drawn, 0 (not at all) to 1.
  virtual Status set_opacity(const std::string& label, double alpha) = 0;
  // A window that only shows one colour: no frame, no task-bar entry, kept
  // above the others, never focused or activated, and every press falls
  // through to what lies below. Made hidden at (0, 0), 1 x 1; meant to be
  // reused and hidden, never destroyed. Main thread.
  virtual Result<SolidWindow> create_solid_window(const std::string& title, Rgb colour) = 0;
  // Moves and sizes it in the screen's own pixels and shows it without
  // activating it. Main thread.
  virtual Status place_solid_window(SolidWindowId id, std::int32_t x, std::int32_t y, std::uint32_t width,
                                    std::uint32_t height) = 0;
  virtual Status hide_solid_window(SolidWindowId id) = 0;

  virtual void set_window_event_handler(WindowEventHandler handler) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;

  // Events: to one window, or to every window. Any thread.
  virtual bool emit_to(const std::string& label, const std::string& event,
                       const json::Value& payload) = 0;
  virtual void emit_all(const std::string& event, const json::Value& payload) = 0;
  // Called on the emitting thread for every `emit_to` and `emit_all` of
  // event `name`, after the pages were sent it. Listeners stay for the
  // shell's life.
  using EventListener = std::function<void(const json::Value& payload)>;
  virtual void add_event_listener(const std::string& name, EventListener listener) = 0;
  // The sending end of channel `id` of `window`'s page, if that page made it.
  virtual std::shared_ptr<ChannelSender> channel(const std::string& window, std::uint32_t id) = 0;

  // Before `run`: schemes served as http://<scheme>.localhost/… and scripts
  // run in every page before its own.
  virtual void register_scheme(const std::string& scheme, SchemeHandler handler) = 0;
  virtual void add_init_script(std::string script) = 0;

  virtual SingleInstance& single_instance() = 0;
  virtual Opener& opener() = 0;
  virtual FileDialog& file_dialog() = 0;
  virtual StartAtLogin& start_at_login() = 0;
  virtual GlobalShortcuts& global_shortcuts() = 0;
  virtual Tray& tray() = 0;
  virtual Updater& updater() = 0;

  // The icon of every window that has none of its own. Any time; windows
  // made before it keep theirs.
  virtual Status set_default_icon(const Icon& icon) = 0;
};

// The process-wide shell. `install` refuses a second shell.
Status install(std::unique_ptr<Shell> shell);
bool installed();
Shell& get();
// Tests only: removes the installed shell so the next test can install its own.
void uninstall_for_tests();

// Posts to the installed shell's loop; false (task destroyed) when there is
// no shell or its loop has closed.
bool post_main_task(MainTask task);

// Posts a task of a family of moving parts (a guided run, the outline, a
// pane): it carries the family's generation at posting time and does
// nothing when it runs after the family has moved on. Its closure is
// destroyed either way.
bool post_main_task(const threads::Generation& family, std::uint64_t carried, MainTask task);

}  // namespace platform::shell
