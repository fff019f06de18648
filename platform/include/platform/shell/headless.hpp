#pragma once

// The shell on a bare GLib main loop with no windows on screen. It keeps
// each window's state, records what was asked of it, and lets tests call
// commands as a given window, read the events and channel messages each
// window was sent, and play the user's part (closing a window, pressing a
// shortcut, picking a tray item, answering a file dialog).

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/shell/shell.hpp"
#include "platform/shell/event_listeners.hpp"
#include "platform/shell/socket_single_instance.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace platform::shell {

struct SentEvent {
  std::string event;
  json::Value payload;
};

class HeadlessShell final : public Shell {
 public:
  struct Options {
    // Where the single-instance lock and socket live; empty for the user's runtime folder.
    std::string runtime_folder;
  };
  HeadlessShell();
  explicit HeadlessShell(Options options);
  ~HeadlessShell() override;

  // Shell
  int run(UniqueFunction<void()> on_ready) override;
  void quit(int code) override;
  bool post(MainTask task) override;
  bool on_main_thread() const override;

  Status create_window(const WindowSpec& window_spec) override;
  bool has_window(const std::string& label) const override;
  std::vector<std::string> window_labels() const override;
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status minimize(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status maximize(const std::string& label) override;
  Status center(const std::string& label) override;
  Status close(const std::string& label) override;
  Status set_geometry(const std::string& label, const Geometry& g) override;
  Result<Geometry> geometry(const std::string& label) const override;
  Result<bool> is_visible(const std::string& label) const override;
  Result<bool> is_minimized(const std::string& label) const override;
  Result<double> scale_factor(const std::string& label) const override;
  Result<bool> is_maximized(const std::string& label) const override;
  Status unmaximize(const std::string& label) override;
  Result<bool> is_fullscreen(const std::string& label) const override;
  Status set_fullscreen(const std::string& label, bool on) override;
  Status set_resizable(const std::string& label, bool on) override;
  Status set_maximizable(const std::string& label, bool on) override;
  Status set_min_size(const std::string& label, double width, double height) override;
  Status set_title(const std::string& label, const std::string& title) override;
  Status set_always_on_top(const std::string& label, bool on) override;
  Status set_click_through(const std::string& label, std::vector<Region> regions) override;
  Status evaluate_script(const std::string& label, const std::string& script) override;
  Status raise_without_focus(const std::string& label) override;
  bool composited() const override;
  Status set_visible_region(const std::string& label, std::optional<std::vector<Region>> regions) override;
  Status set_input_region(const std::string& label, std::optional<std::vector<Region>> regions) override;
  Status set_theme(const std::string& label, Theme theme) override;
  Status set_app_theme(Theme theme) override;
  Result<Theme> window_theme(const std::string& label) const override;
  Status set_background_color(const std::string& label, Rgb colour) override;
  Status set_view_background_color(const std::string& label, Rgb colour) override;
  Result<Geometry> outer_frame(const std::string& label) const override;
  // The n-th window made answers kFirstNativeWindow + n - 1, for as long as
  // it lives, so a simulated desktop can name the program's windows.
  Result<desktop::WindowId> native_window(const std::string& label) const override;
  static constexpr desktop::WindowId kFirstNativeWindow = 0x5100'0001;
  Status place_physical(const std::string& label, std::int32_t x, std::int32_t y, std::uint32_t width,
                        std::uint32_t height) override;
  Result<Geometry> inner_frame(const std::string& label) const override;
  Status set_opacity(const std::string& label, double alpha) override;
  // Solid windows answer native ids from kFirstSolidWindow on.
  Result<SolidWindow> create_solid_window(const std::string& title, Rgb colour) override;
  Status place_solid_window(SolidWindowId id, std::int32_t x, std::int32_t y, std::uint32_t width,
                            std::uint32_t height) override;
  Status hide_solid_window(SolidWindowId id) override;
  static constexpr desktop::WindowId kFirstSolidWindow = 0x5200'0001;

  void set_window_event_handler(WindowEventHandler handler) override;
  void set_command_handler(CommandHandler handler) override;

  bool emit_to(const std::string& label, const std::string& event, const json::Value& payload) override;
  void emit_all(const std::string& event, const json::Value& payload) override;
  void add_event_listener(const std::string& name, EventListener listener) override;
  std::shared_ptr<ChannelSender> channel(const std::string& window, std::uint32_t id) override;

  void register_scheme(const std::string& scheme, SchemeHandler handler) override;
  void add_init_script(std::string script) override;

  SingleInstance& single_instance() override;
  Opener& opener() override;
  FileDialog& file_dialog() override;
  StartAtLogin& start_at_login() override;
  GlobalShortcuts& global_shortcuts() override;
  Tray& tray() override;
  Updater& updater() override;
  Status set_default_icon(const Icon& icon) override;

  // ---- the test side

  // Runs what is queued on the loop on the calling thread until nothing is
  // left, for tests that do not run the loop on a thread of its own.
  void run_pending();

  // Calls `command` as the page of `window` would. The answer arrives once
  // the loop has run the call.
  std::future<Answer> invoke(const std::string& window, const std::string& command,
                             Payload payload = json::Value::object());
  // As `invoke`, from a page loaded from `origin` (by default the page of
  // the window's own address).
  std::future<Answer> invoke_from(const std::string& origin, const std::string& window,
                                  const std::string& command, Payload payload = json::Value::object());
  // Requests `address` (http://<scheme>.localhost/…) as the page of `window` would.
  std::future<SchemeResponse> fetch(const std::string& window, const std::string& address);
  // A channel made by the page of `window`; its messages collect here.
  std::uint32_t open_channel(const std::string& window);
  std::vector<json::Value> channel_messages(const std::string& window, std::uint32_t id) const;

  std::vector<SentEvent> events(const std::string& window) const;
  void clear_events();
  // Every window operation asked for, as "verb label" lines, in order, and
  // each scheme registered, as "scheme name".
  std::vector<std::string> operations() const;
  std::vector<std::string> init_scripts() const;
  std::vector<std::string> schemes() const;
  WindowSpec window_spec(const std::string& label) const;
  // The icon given to windows without one of their own, once set.
  std::optional<Icon> default_icon() const;

  // The user closes `window` (main thread or before the loop runs). Answers
  // whether the window is still there, i.e. whether the program prevented it.
  bool request_close(const std::string& window);
  // Sends a window event other than a close request to the window hooks.
  void send_window_event(WindowEvent event);

  // The desktop switches its colour scheme (light to start with); the
  // windows that follow it hear ThemeChanged.
  void set_desktop_theme(Theme theme);
  // The app-wide theme as last handed over.
  Theme app_theme() const;
  // From now on reading `label`'s theme fails, as it may on a real shell.
  void fail_theme_read(const std::string& label, bool fail = true);
  // The background colours last set on `label`, the native window's and the
  // web view's.
  std::optional<Rgb> background_color(const std::string& label) const;
  std::optional<Rgb> view_background_color(const std::string& label) const;
  // The frame `outer_frame` answers for `label`, in place of its geometry.
  void set_outer_frame(const std::string& label, Geometry frame);
  // The last rectangle `place_physical` was given for `label`, as asked.
  std::optional<Geometry> physical_placement(const std::string& label) const;
  // How far the client area lies inside the outer frame (none to start with).
  void set_inner_offset(const std::string& label, double dx, double dy);
  // A solid window as the program left it.
  struct SolidState {
    SolidWindowId id = 0;
    std::string title;
    Rgb colour;
    bool shown = false;
    Geometry placed;  // physical, as last placed
  };
  // Every solid window made, in the order made (none is ever destroyed).
  std::vector<SolidState> solid_windows() const;
  // Lets `count` more solid windows be made, then every creation fails
  // until called again; a negative count lets every creation through.
  void allow_solid_windows(int count);
  // The rectangles of `label` that let presses through, as last set.
  std::vector<Region> click_through(const std::string& label) const;
  // Every script evaluated in `label`'s page, in order.
  std::vector<std::string> scripts(const std::string& label) const;
  // The visible region last set on `label` (none: the whole window).
  std::optional<std::vector<Region>> visible_region(const std::string& label) const;
  std::optional<std::vector<Region>> input_region(const std::string& label) const;
  // Whether the shell answers that a compositing manager runs (it does to
  // start with).
  void set_composited(bool on);
  // Every opacity `label` was given, in order.
  std::vector<double> opacities(const std::string& label) const;
  // The scale `scale_factor` answers for `label` (1 to start with).
  void set_scale_factor(const std::string& label, double scale);
  // From now on the call `name` on `label` fails, as calls may on a real
  // shell: a query ("geometry", "is_visible", "is_minimized",
  // "is_maximized", "is_fullscreen", "scale_factor") or an operation by
  // the verb it records ("show", "minimize", "maximize", …).
  void fail_call(const std::string& label, const std::string& name, bool fail = true);
  // From now on a full-screen request is recorded at once but the state it
  // asks for lands on a later loop turn, as a window manager's answer does.
  void defer_full_screen(bool defer);

  // Plug-in doubles.
  struct Plugins;
  Plugins& plugins();

 private:
  struct Window;
  void record(std::string line);
  Result<Window*> find(const std::string& label);
  Result<const Window*> find(const std::string& label) const;
  void dispatch_window_event(WindowEvent& event);
  void land_full_screen_later(const std::string& label, bool on);
  // Under the state lock: the theme a window shows.
  Theme shown_theme(const Window& w) const;
  // Sends ThemeChanged to the windows whose shown theme is not in `before`.
  void announce_theme_changes(const std::map<std::string, Theme>& before);
  std::map<std::string, Theme> shown_themes() const;
  static int run_queued(void* self);  // GLib idle callback
  void drain();

  Options options_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread::id main_thread_;
  int exit_code_ = 0;

  mutable std::mutex queue_mutex_;
  std::vector<MainTask> queue_;
  bool idle_scheduled_ = false;
  bool closed_ = false;

  mutable std::mutex state_mutex_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  desktop::WindowId next_native_ = kFirstNativeWindow;
  std::vector<SolidState> solid_;
  int solid_allowed_ = -1;
  std::vector<std::string> operations_;
  bool composited_ = true;
  std::vector<std::string> init_scripts_;
  std::map<std::string, SchemeHandler> schemes_;
  std::map<std::string, std::vector<SentEvent>> events_;
  EventListeners listeners_;
  std::map<std::pair<std::string, std::uint32_t>, std::vector<json::Value>> channels_;
  std::uint32_t next_channel_ = 1;
  CommandHandler command_handler_;
  WindowEventHandler window_event_handler_;

  std::unique_ptr<Plugins> plugins_;
  std::optional<Icon> default_icon_;
  Theme app_theme_ = Theme::System;
  Theme desktop_theme_ = Theme::Light;
  bool defer_full_screen_ = false;

};

// The doubles behind the headless shell's plug-ins.
struct HeadlessShell::Plugins {
  explicit Plugins(HeadlessShell& shell, std::string runtime_folder);

  struct OpenerDouble final : Opener {
    Status open_url(const std::string& url) override;
    Status open_path(const std::string& path) override;
    Status reveal_file(const std::string& path) override;
    void add_own_folder(const std::string& folder) override { own.add(folder); }
    OwnFolders own;
    std::mutex mutex;
    std::vector<std::string> opened;
    bool no_file_manager = false;  // as a desktop with nothing to open folders
    // The files shown selected, in order.
    std::vector<std::string> revealed;

   private:
    // Until the program names a folder of its own every absolute path is
    // taken; from then on what the real opener refuses is refused.
    Status take(const std::string& path, std::vector<std::string>& into);
  } opener;

  struct FileDialogDouble final : FileDialog {
    explicit FileDialogDouble(HeadlessShell& s) : shell(s) {}
    DialogId pick(FileDialogRequest request,
                  UniqueFunction<void(std::optional<std::string>)> done) override;
    DialogId pick_files(FileDialogRequest request, UniqueFunction<void(std::vector<std::string>)> done) override;
    // As `pick_files`, and counted in `apps_asked`.
    DialogId pick_apps(FileDialogRequest request, UniqueFunction<void(std::vector<std::string>)> done) override;
    void cancel(DialogId id) override;
    // The next dialogs' answers, in order; with none left a dialog is
    // cancelled, or stays open while `stay_open` is set. A dialog of one
    // file takes the first path of a list; an empty list is a cancel.
    void answer_next(std::optional<std::string> path);
    void answer_next_files(std::vector<std::string> paths);
    // The user answers open dialog `id`; false when it is not open.
    bool answer_open(DialogId id, std::optional<std::string> path);
    bool answer_open_files(DialogId id, std::vector<std::string> paths);
    std::vector<DialogId> open_ids();
    HeadlessShell& shell;
    std::mutex mutex;
    std::vector<FileDialogRequest> asked;
    std::vector<std::vector<std::string>> answers;
    bool stay_open = false;
    DialogId last_id = 0;
    std::map<DialogId, UniqueFunction<void(std::vector<std::string>)>> open;
    std::vector<DialogId> cancelled;  // by the program, in order
    std::size_t apps_asked = 0;       // of `asked`, how many were apps' choosers
  } file_dialog;

  struct StartAtLoginDouble final : StartAtLogin {
    Status enable() override;
    Status disable() override;
    Result<bool> is_enabled() override;
    std::mutex mutex;
    bool enabled = false;
    bool fail = false;  // every call fails, as when the entry cannot be written
  } start_at_login;

  struct ShortcutsDouble final : GlobalShortcuts {
    explicit ShortcutsDouble(HeadlessShell& s) : shell(s) {}
    Status register_shortcut(const std::string& accelerator) override;
    void unregister_shortcut(const std::string& accelerator) override;
    bool is_registered(const std::string& accelerator) const override;
    void on_shortcut(Handler handler) override;
    // The user presses `accelerator`; the handler runs on the loop.
    bool press(const std::string& accelerator, State state = State::Pressed);
    HeadlessShell& shell;
    mutable std::mutex mutex;
    std::set<std::string> registered;
    std::set<std::string> taken;  // combinations another program holds
    Handler handler;
  } shortcuts;

  struct TrayDouble final : Tray {
    explicit TrayDouble(HeadlessShell& s) : shell(s) {}
    Status set_icon(const Icon& icon) override;
    void set_title(const std::string& title) override;
    void set_tooltip(const std::string& tooltip) override;
    void set_menu(std::vector<MenuItem> items) override;
    void on_menu(std::function<void(const std::string& id)> handler) override;
    Status update_menu_item(const MenuItem& item) override;
    Status insert_menu_item(std::size_t index, const MenuItem& item) override;
    Status remove_menu_item(const std::string& id) override;
    std::optional<TrayIconRect> icon_rect() const override;
    void on_icon_event(std::function<void(const TrayIconEvent&)> handler) override;
    void set_menu_on_click(bool on) override;
    Status show_menu() override;
    std::optional<bool> host_present() const override {
      std::lock_guard lock(mutex);
      return host;
    }
    // The user picks menu item `id`; the handler runs on the loop.
    bool activate(const std::string& id);
    // The pointer acts over the icon; the handler runs on the loop.
    bool icon_event(TrayIconEvent event);
    HeadlessShell& shell;
    mutable std::mutex mutex;
    Icon icon;
    int icons_set = 0;
    std::string title;
    std::string tooltip;
    std::vector<MenuItem> menu;
    std::function<void(const std::string&)> handler;
    std::function<void(const TrayIconEvent&)> icon_handler;
    std::optional<TrayIconRect> rect;  // what icon_rect answers
    std::optional<bool> host;          // what host_present answers
    bool menu_on_click = true;
    int menus_shown = 0;
    // Runs on the main thread while show_menu holds the menu open.
    std::function<void()> while_menu_open;
  } tray;

  struct UpdaterDouble final : Updater {
    void set_endpoint(const std::string& url) override;
    std::string endpoint() const override;
    mutable std::mutex mutex;
    std::string url;
  } updater;

  SocketSingleInstance single_instance;
};

}  // namespace platform::shell
