#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/gtk/shell.hpp"
#include "platform/system/color_scheme.hpp"
#include "platform/shell/event_listeners.hpp"
#include "platform/shell/socket_single_instance.hpp"
#include "plugins/autostart.hpp"
#include "plugins/file_dialog.hpp"
#include "plugins/opener.hpp"
#include "plugins/shortcuts.hpp"
#include "plugins/tray.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace platform::shell::gtk {

class GtkShell final : public Shell {
 public:
  explicit GtkShell(Options options);
  ~GtkShell() override;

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
  Result<desktop::WindowId> native_window(const std::string& label) const override;
  Status set_app_theme(Theme theme) override;
  Result<Theme> window_theme(const std::string& label) const override;
  Status set_background_color(const std::string& label, Rgb colour) override;
  Status set_view_background_color(const std::string& label, Rgb colour) override;
  Result<Geometry> outer_frame(const std::string& label) const override;
  Status place_physical(const std::string& label, std::int32_t x, std::int32_t y, std::uint32_t width,
                        std::uint32_t height) override;
  Result<Geometry> inner_frame(const std::string& label) const override;
  Status set_opacity(const std::string& label, double alpha) override;
  Result<SolidWindow> create_solid_window(const std::string& title, Rgb colour) override;
  Status place_solid_window(SolidWindowId id, std::int32_t x, std::int32_t y, std::uint32_t width,
                            std::uint32_t height) override;
  Status hide_solid_window(SolidWindowId id) override;

  void set_window_event_handler(WindowEventHandler handler) override;
  void set_command_handler(CommandHandler handler) override;

  bool emit_to(const std::string& label, const std::string& event, const json::Value& payload) override;
  void emit_all(const std::string& event, const json::Value& payload) override;
  void add_event_listener(const std::string& name, EventListener listener) override;
  std::shared_ptr<ChannelSender> channel(const std::string& window, std::uint32_t id) override;

  void register_scheme(const std::string& scheme, SchemeHandler handler) override;
  void add_init_script(std::string script) override;

  SingleInstance& single_instance() override { return single_instance_; }
  Opener& opener() override { return opener_; }
  FileDialog& file_dialog() override { return file_dialog_; }
  NativeFileDialog& native_file_dialog() { return file_dialog_; }
  StartAtLogin& start_at_login() override { return start_at_login_; }
  GlobalShortcuts& global_shortcuts() override { return *shortcuts_; }
  Tray& tray() override { return tray_; }
  Updater& updater() override { return updater_; }
  Status set_default_icon(const Icon& icon) override;

  // The GTK window of a label, or null. Main thread.
  GtkWindow* gtk_window(const std::string& label) const;
  IndicatorTray& indicator_tray() { return tray_; }
  XdgStartAtLogin& autostart() { return start_at_login_; }

  // Pushes a channel message to the current page of `label`. Main thread.
  void push_channel(const std::string& label, std::uint32_t id, const std::string& json);

  struct Window;
  struct Core;
  struct SolidColour;

 private:
  EventListeners listeners_;
  friend struct WindowSignals;
  Window* find(const std::string& label) const;
  Status not_main() const;
  void freeze_context();
  void dispatch(WindowEvent& event);
  void on_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_ipc(WebKitURISchemeRequest* request);
  void serve_scheme(WebKitURISchemeRequest* request, const std::string& scheme);
  void run_shell_operation(Window& w, const std::string& op, const json::Value& args, Responder responder);
  void page_changed(Window& w, std::string document);
  void push(Window& w, const char* kind, const std::string& name, std::uint32_t id, const std::string& json);
  void apply_input_shape(Window& w);
  void destroy_window(std::unique_ptr<Window> w);
  // Keeps the realised toplevel's X window where any thread can read it.
  void remember_native_window(Window& w);
  void theme_changed();
  // Hands the theme the pages should show to WebKit.
  void follow_page_scheme();
  Theme shown_theme(const Window& w) const;
  std::map<std::string, Theme> shown_themes() const;
  // Sends ThemeChanged to the windows whose shown theme is not in `before`.
  void announce_theme_changes(const std::map<std::string, Theme>& before);

  Options options_;
  std::shared_ptr<Core> core_;
  WebKitWebContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool frozen_ = false;
  std::uint64_t generations_ = 0;  // page loads so far, in every window
  std::atomic<int> exit_code_{0};
  std::atomic<bool> quit_asked_{false};

  std::map<std::string, std::unique_ptr<Window>> windows_;  // main thread
  std::vector<std::pair<GtkWidget*, std::unique_ptr<SolidColour>>> solid_windows_;  // main thread, id = index + 1
  std::map<std::string, SchemeHandler> schemes_;
  std::vector<std::string> init_scripts_;
  CommandHandler command_handler_;
  WindowEventHandler window_event_handler_;
  std::unique_ptr<platform::system::ColorSchemeWatch> scheme_watch_;
  Theme app_theme_ = Theme::System;
  Theme desktop_theme_ = Theme::Light;  // as last read

  SocketSingleInstance single_instance_;
  GioOpener opener_;
  NativeFileDialog file_dialog_;
  XdgStartAtLogin start_at_login_;
  std::unique_ptr<KeybinderShortcuts> shortcuts_;
  IndicatorTray tray_;
  struct PlainUpdater final : Updater {
    void set_endpoint(const std::string& url) override {
      std::lock_guard lock(mutex);
      this->url = url;
    }
    std::string endpoint() const override {
      std::lock_guard lock(mutex);
      return url;
    }
    mutable std::mutex mutex;
    std::string url;
  } updater_;
};

}  // namespace platform::shell::gtk
