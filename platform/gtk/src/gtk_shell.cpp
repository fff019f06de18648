#include "gtk_shell.hpp"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "bridge.hpp"
#include "x11_window.hpp"
#include "json/print.hpp"
#include "platform/shell/access.hpp"
#include "platform/system/color_scheme.hpp"
#include "platform/system/system.hpp"

namespace platform::shell::gtk {

// What a solid window paints itself with.
struct GtkShell::SolidColour {
  double red = 0, green = 0, blue = 0;
};

namespace {

Error no_window(const std::string& label) { return Error{"no window with label " + label}; }

// GTK pixels per logical pixel of the program. GTK scales by whole numbers
// only (its window scale); a desktop that sets a larger text resolution
// (Xft.dpi, GTK's screen resolution, already divided by the window scale)
// has the web views zoom every page by that resolution over 96. The
// program's sizes are logical, as on the system it was written for, so
// every size and place the shell is given is multiplied by the same, and
// every one it answers divided by it: a window made 800 wide holds a page
// 800 wide, at 96 dpi and at 192 alike.
double logical_unit() {
  GdkScreen* screen = gdk_screen_get_default();
  const double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
  const double unit = dpi / 96.0;
  // Unknown (-1) or out of all reason: the pages' own size.
  return std::isfinite(unit) && unit >= 0.5 && unit <= 8 ? unit : 1.0;
}

int to_gtk(double logical) { return static_cast<int>(std::lround(logical * logical_unit())); }
double from_gtk(int pixels) { return pixels / logical_unit(); }

void set_min_hints(GtkWindow* window, double width, double height) {
  GdkGeometry hints{};
  hints.min_width = to_gtk(width);
  hints.min_height = to_gtk(height);
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// The panels are made once at start and shown again and again; a window
// manager's close must not lose them.
bool is_panel(const std::string& label) {
  return label == "home" || label == "overlay" || label == "flyout" || label == "run-card";
}

std::string runtime_folder(const std::string& identifier) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string base = dir && *dir == '/' ? dir : "/tmp/quellmark-" + std::to_string(::getuid());
  return base + "/" + identifier;
}

std::string executable_path() {
  return platform::system::LinuxSystem().program_path().value_or("quellmark-vorsel");
}

std::string page_address(const std::string& url) {
  std::string root = std::string(kPageScheme) + "://localhost";
  if (url.rfind(root + "/", 0) == 0) return url;
  std::string web_form = std::string(kAppPageBase) + "/";
  if (url.rfind(web_form, 0) == 0) return root + url.substr(kAppPageBase.size());
  if (url.find("://") != std::string::npos) return {};
  return root + (url.empty() || url[0] != '/' ? "/" : "") + url;
}

// The desktop's colour scheme: dark only when it prefers dark; no
// preference, or no setting at all, is light.
Theme system_theme() {
  return platform::system::read_color_scheme() == platform::system::ColorScheme::prefer_dark ? Theme::Dark
                                                                                             : Theme::Light;
}

}  // namespace

// ------------------------------------------------------------------ core

// What threads other than the main one may touch: the task queue and which
// channels each window's current page has made. Shared with channel senders
// so that one outliving the shell finds the loop closed.
struct GtkShell::Core {
  std::thread::id main_thread;
  std::mutex mutex;
  std::vector<MainTask> queue;
  bool scheduled = false;
  bool closed = false;
  // label -> the page generation and the channels its page made
  struct PageChannels {
    std::uint64_t generation = 0;
    std::set<std::uint32_t> ids;
    // The toplevel's X window once it is realised on X11, 0 before or
    // elsewhere; kept here so that any thread can ask for it.
    desktop::WindowId native = 0;
  };
  std::map<std::string, PageChannels> pages;

  bool post(const std::shared_ptr<Core>& self, MainTask task) {
    bool schedule = false;
    {
      std::lock_guard lock(mutex);
      if (closed) {
        MainTask dropped = std::move(task);
        return false;
      }
      queue.push_back(std::move(task));
      schedule = !scheduled;
      scheduled = true;
    }
    if (schedule) {
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          +[](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<Core>*>(data))->drain();
            return G_SOURCE_REMOVE;
          },
          new std::shared_ptr<Core>(self), +[](gpointer data) { delete static_cast<std::shared_ptr<Core>*>(data); });
    }
    return true;
  }

  void drain() {
    std::vector<MainTask> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(queue);
      scheduled = false;
    }
    for (auto& task : batch) {
      task();
      task = nullptr;
    }
  }

  void close() {
    std::vector<MainTask> dropped;
    {
      std::lock_guard lock(mutex);
      closed = true;
      dropped.swap(queue);
    }
  }

  bool on_main() const { return std::this_thread::get_id() == main_thread; }
  bool is_closed() {
    std::lock_guard lock(mutex);
    return closed;
  }
};

// ------------------------------------------------------------------ windows

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  WindowSpec window_spec;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::uint64_t generation = 0;  // one per page load
  // Where the document now in the view was loaded from. While a page
  // loads, the view already reports the page's address, but the document
  // that can call is still the one before it: at first the empty one every
  // view starts with.
  std::string document = "about:blank";
  std::set<std::string> listening;
  std::map<std::uint32_t, Bytes> tickets;  // raw answers the page has yet to fetch
  std::uint32_t last_ticket = 0;
  // As the window manager last told: the window's state changes only when
  // the manager has carried a request out.
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  Theme theme = Theme::System;
  GtkCssProvider* background = nullptr;  // the native background, once set
  std::vector<Region> click_through;
  // The parts that take presses, when set; the click-through regions count
  // only without it.
  std::optional<std::vector<Region>> input_region;
  Geometry last;
  // The last press in the page, which a drag started by the page continues.
  guint press_button = 0;
  double press_x = 0, press_y = 0;
  guint32 press_time = 0;
  // The latest key presses the view was given, and how many times each.
  struct KeyPass {
    guint32 time = 0;
    guint16 code = 0;
    int passes = 0;
  };
  std::deque<KeyPass> key_passes;
};

// A channel of one page. It stops working when the page reloads or its
// window goes.
class GtkChannel final : public ChannelSender {
 public:
  GtkChannel(std::shared_ptr<GtkShell::Core> core, GtkShell* shell, std::string label,
             std::uint64_t generation, std::uint32_t id)
      : core_(std::move(core)), shell_(shell), label_(std::move(label)), generation_(generation), id_(id) {}

  bool send(const json::Value& message) override {
    if (!alive()) return false;
    std::string text = message.dump(-1, ' ', false, json::Value::error_handler_t::replace);
    // On the main thread at once, as events are, so that the two keep the
    // order in which they were sent.
    if (core_->on_main()) {
      shell_->push_channel(label_, id_, text);
      return true;
    }
    return core_->post(core_, [core = core_, shell = shell_, label = label_, generation = generation_, id = id_,
                               text = std::move(text)]() mutable {
      {
        std::lock_guard lock(core->mutex);
        auto it = core->pages.find(label);
        if (it == core->pages.end() || it->second.generation != generation || !it->second.ids.count(id)) return;
      }
      shell->push_channel(label, id, text);
    });
  }
  std::uint32_t id() const override { return id_; }

 private:
  bool alive() const {
    std::lock_guard lock(core_->mutex);
    if (core_->closed) return false;
    auto it = core_->pages.find(label_);
    return it != core_->pages.end() && it->second.generation == generation_ && it->second.ids.count(id_);
  }
  std::shared_ptr<GtkShell::Core> core_;
  GtkShell* shell_;
  std::string label_;
  std::uint64_t generation_;
  std::uint32_t id_;
};

// Answers a scheme request. Main thread.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& mime, const Bytes& body,
                    const std::vector<std::pair<std::string, std::string>>& header_list) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(r, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Setting the headers replaces the content type given above, so it goes
  // into them too; without it a page reads every answer as bytes.
  soup_message_headers_set_content_type(headers, mime.c_str(), nullptr);
  for (const auto& [name, value] : header_list) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(r, headers);
  webkit_uri_scheme_request_finish_with_response(request, r);
  g_object_unref(r);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void fail_request(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// A reply the page waits for, held until the answer comes back to the main
// thread. WebKit objects are only released there.
struct PendingReply {
  std::shared_ptr<GtkShell::Core> core;
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  PendingReply(std::shared_ptr<GtkShell::Core> c, WebKitScriptMessageReply* r, JSCContext* ctx)
      : core(std::move(c)), reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(ctx))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!core->on_main()) return;  // the loop has closed; the process is ending
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void answer(bool ok, const std::string* json_text, std::optional<std::uint32_t> ticket = std::nullopt) {
    JSCValue* value = make_reply(context, ok, json_text, ticket);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

// The signal handlers of a window, with the window as their data.
struct WindowSignals {
  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    GtkShell* shell = w->shell;
    std::string label = w->window_spec.label;
    WindowEvent event;
    event.label = label;
    event.kind = WindowEventKind::CloseRequested;
    shell->dispatch(event);
    if (event.close_prevented()) return TRUE;
    GtkShell::Window* still = shell->find(label);
    if (!still) return TRUE;  // a hook closed it already
    if (is_panel(label)) {
      gtk_widget_hide(still->window);
      return TRUE;
    }
    shell->close(label);
    return TRUE;
  }

  static gboolean focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    send(static_cast<GtkShell::Window*>(data), WindowEventKind::Focused);
    return FALSE;
  }
  static gboolean focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    send(static_cast<GtkShell::Window*>(data), WindowEventKind::Blurred);
    return FALSE;
  }

  // The view sends a key press to its page and, should the page not use
  // it, gives it back to GTK once the page has answered; the press after
  // that one it then leaves to GTK as well, taking it for the one given
  // back. A window hidden before the page answered (a page that puts its
  // window away on a key) makes GTK drop the press given back, and the
  // next key the user types, the first in the window shown again, would
  // never reach the page. A press the view refuses on first sight is
  // therefore given to it once more.
  static GtkShell::Window::KeyPass& key_pass(GtkShell::Window& w, const GdkEventKey& event) {
    auto& passes = w.key_passes;
    auto seen = std::find_if(passes.begin(), passes.end(), [&](const auto& p) {
      return p.time == event.time && p.code == event.hardware_keycode;
    });
    if (seen != passes.end()) return *seen;
    // Enough for the presses still waiting for the page's answer.
    if (passes.size() == 16) passes.pop_front();
    return passes.emplace_back(GtkShell::Window::KeyPass{event.time, event.hardware_keycode, 0});
  }
  static gboolean key_to_view(GtkWidget*, GdkEventKey* event, gpointer data) {
    ++key_pass(*static_cast<GtkShell::Window*>(data), *event).passes;
    return FALSE;
  }
  static gboolean key_refused_by_view(GtkWidget* view, GdkEventKey* event, gpointer data) {
    if (key_pass(*static_cast<GtkShell::Window*>(data), *event).passes != 1) return FALSE;
    return gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
  }

  static gboolean configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    auto g = w->shell->geometry(w->window_spec.label);
    if (!g) return FALSE;
    Geometry now = *g;
    Geometry before = w->last;
    w->last = now;
    if (now.x != before.x || now.y != before.y) send(w, WindowEventKind::Moved, now);
    if (now.width != before.width || now.height != before.height) {
      send(w, WindowEventKind::Resized, now);
      if (!w->click_through.empty()) w->shell->apply_input_shape(*w);
    }
    return FALSE;
  }

  static gboolean state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    w->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    w->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    w->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
  }

  static void scale(GObject*, GParamSpec*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    WindowEvent event;
    event.label = w->window_spec.label;
    event.kind = WindowEventKind::ScaleChanged;
    event.scale = gtk_widget_get_scale_factor(w->window);
    w->shell->dispatch(event);
  }

  static void realize(GtkWidget*, gpointer data) {
    auto& w = *static_cast<GtkShell::Window*>(data);
    frame_functions(w, false);
    if (!w.window_spec.focusable) refuse_focus_from_window_manager(w.window);
    w.shell->remember_native_window(w);
  }

  // Tells the window manager what the frame may offer. GDK_FUNC_ALL with
  // other bits set means everything but those; the frame then offers no
  // button for what is taken away. A window that lost nothing is told so
  // only when it may have lost something before.
  static void frame_functions(GtkShell::Window& w, bool changed) {
    GdkWindow* gdk_window = gtk_widget_get_window(w.window);
    if (!gdk_window) return;  // realising it tells the manager later
    const int taken = (w.window_spec.maximizable ? 0 : GDK_FUNC_MAXIMIZE) |
                      (w.window_spec.minimizable ? 0 : GDK_FUNC_MINIMIZE) |
                      (w.window_spec.closable ? 0 : GDK_FUNC_CLOSE);
    if (taken || changed) gdk_window_set_functions(gdk_window, GdkWMFunction(GDK_FUNC_ALL | taken));
  }

  static gboolean press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    w->press_button = event->button;
    w->press_x = event->x_root;
    w->press_y = event->y_root;
    w->press_time = event->time;
    return FALSE;
  }

  static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    w->shell->on_message(*w, value, reply);
    return TRUE;
  }

  // The view has the keyboard in its window and the window the focus.
  static bool holds_the_keyboard(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) && gtk_widget_has_focus(GTK_WIDGET(view)) && gtk_window_is_active(GTK_WINDOW(top));
  }
  // A page loaded into a view that had the keyboard before the page was
  // there may never be told so, and then hears no key until clicked. Its
  // view then lets the keyboard go and takes it again a moment later, in a
  // later turn of the loop, as the view tells its page of a change only
  // where the state differs from the one it told before.
  static void page_has_focus(GObject* source, GAsyncResult* result, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
    const bool told = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (told || !holds_the_keyboard(view)) {
      g_object_unref(view);
      return;
    }
    gtk_window_set_focus(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), nullptr);
    g_timeout_add(100, +[](gpointer data) -> gboolean {
      auto* view = static_cast<WebKitWebView*>(data);
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
      if (GTK_IS_WINDOW(top) && !gtk_window_get_focus(GTK_WINDOW(top))) gtk_widget_grab_focus(GTK_WIDGET(view));
      g_object_unref(view);
      return G_SOURCE_REMOVE;
    }, view);
  }

  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED && holds_the_keyboard(view)) {
      constexpr const char* kAsk = "document.hasFocus()";
      webkit_web_view_evaluate_javascript(view, kAsk, -1, nullptr, nullptr, nullptr, page_has_focus,
                                          g_object_ref(view));
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
      auto* w = static_cast<GtkShell::Window*>(data);
      const char* address = webkit_web_view_get_uri(view);
      w->shell->page_changed(*w, address ? address : "");
    }
  }

  static void web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    w->shell->page_changed(*w, "about:blank");
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // No downloads: a page may only show what the web view can show.
      if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = raw ? raw : "";
    std::string own = std::string(kPageScheme) + "://localhost/";
    std::string own_web_form = std::string(kAppPageBase) + "/";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (uri.rfind(own, 0) == 0 || uri.rfind(own_web_form, 0) == 0 || uri == "about:blank")) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // A link the user clicked to a web or mail address opens in the
    // system's handler; the page itself never leaves the program.
    if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        webkit_navigation_action_is_user_gesture(action) && opener_allows_url(uri)) {
      (void)w->shell->opener().open_url(uri);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void send(GtkShell::Window* w, WindowEventKind kind, Geometry g = {}) {
    WindowEvent event;
    event.label = w->window_spec.label;
    event.kind = kind;
    event.geometry = g;
    w->shell->dispatch(event);
  }
};

// ------------------------------------------------------------------ shell

GtkShell::GtkShell(Options options)
    : options_(std::move(options)),
      core_(std::make_shared<Core>()),
      single_instance_([core = core_](MainTask t) { return core->post(core, std::move(t)); },
                       options_.runtime_folder),
      file_dialog_([this](const std::string& label) { return gtk_window(label); }),
      start_at_login_(options_.identifier, options_.product_name, executable_path()),
      shortcuts_(std::make_unique<KeybinderShortcuts>()),
      tray_(options_.identifier, runtime_folder(options_.identifier)) {
  core_->main_thread = std::this_thread::get_id();
  loop_ = g_main_loop_new(nullptr, FALSE);

  // The pages are the program's own and keep nothing between runs: no
  // cookies, no storage, no cache on disk, so nothing of theirs lies in
  // folders other users may read.
  // Each page process looks at its memory every 10 s and, past a third of
  // 256 MB, lets go of what it no longer draws (caches, decoded pictures,
  // script objects no longer held), harder past half; it is never ended
  // for its size. The Library's, after a long list was scrolled, so gives
  // its memory back once its window is put away.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 256);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 10);
  context_ = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // Read once here and again on each change, never while a window is asked
  // for its theme: a read may wait on the desktop's portal.
  desktop_theme_ = system_theme();
  follow_page_scheme();
  scheme_watch_ = std::make_unique<platform::system::ColorSchemeWatch>([this] { theme_changed(); });
}

GtkShell::~GtkShell() {
  core_->close();
  scheme_watch_.reset();
  for (auto& solid : solid_windows_) gtk_widget_destroy(solid.first);
  solid_windows_.clear();
  while (!windows_.empty()) {
    auto it = windows_.begin();
    std::unique_ptr<Window> w = std::move(it->second);
    windows_.erase(it);
    destroy_window(std::move(w));
  }
  shortcuts_.reset();
  g_object_unref(context_);
  g_main_loop_unref(loop_);
  // Let WebKit finish what the destroyed views left behind.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

int GtkShell::run(UniqueFunction<void()> on_ready) {
  core_->main_thread = std::this_thread::get_id();
  if (on_ready) post(std::move(on_ready));
  // A quit asked for before the loop ran still ends it.
  if (!quit_asked_.load()) g_main_loop_run(loop_);
  core_->close();
  return exit_code_.load();
}

void GtkShell::quit(int code) {
  exit_code_.store(code);
  quit_asked_.store(true);
  g_main_loop_quit(loop_);
  g_main_context_wakeup(nullptr);
}

bool GtkShell::post(MainTask task) { return core_->post(core_, std::move(task)); }

bool GtkShell::on_main_thread() const { return core_->on_main(); }

Status GtkShell::not_main() const { return Error{"window operations belong to the main thread"}; }

GtkShell::Window* GtkShell::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

GtkWindow* GtkShell::gtk_window(const std::string& label) const {
  Window* w = find(label);
  return w ? GTK_WINDOW(w->window) : nullptr;
}

void GtkShell::dispatch(WindowEvent& event) {
  if (window_event_handler_) window_event_handler_(event);
}

void GtkShell::set_window_event_handler(WindowEventHandler handler) { window_event_handler_ = std::move(handler); }
void GtkShell::set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }

void GtkShell::register_scheme(const std::string& scheme, SchemeHandler handler) {
  // The ipc scheme carries the pages' raw-byte calls; no program scheme may take it.
  if (scheme == kIpcScheme) return;
  bool known = schemes_.count(scheme) != 0;
  schemes_[scheme] = std::move(handler);
  // The pages' own scheme is registered with WebKit once, in freeze_context.
  if (known || scheme == kPageScheme) return;
  struct Entry {
    GtkShell* shell;
    std::string scheme;
  };
  webkit_web_context_register_uri_scheme(
      context_, scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer data) {
        auto* entry = static_cast<Entry*>(data);
        entry->shell->serve_scheme(request, entry->scheme);
      },
      new Entry{this, scheme}, +[](gpointer data) { delete static_cast<Entry*>(data); });
}

void GtkShell::serve_scheme(WebKitURISchemeRequest* request, const std::string& scheme) {
  auto parsed = parse_scheme_address(webkit_uri_scheme_request_get_uri(request));
  auto it = schemes_.find(scheme);
  if (!parsed || parsed->scheme != scheme || it == schemes_.end() || !it->second) {
    return fail_request(request, "not an address of the program");
  }
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) parsed->method = method;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  for (const auto& [label, w] : windows_) {
    if (w->view == view) parsed->window = label;
  }
  g_object_ref(request);
  auto core = core_;
  SchemeResponder responder([core, request](SchemeResponse response) mutable {
    auto finish = [request, response = std::move(response)]() mutable {
      finish_request(request, response.status, response.mime_type, response.body, response.headers);
      g_object_unref(request);
    };
    if (core->on_main()) {
      finish();
    } else {
      // When the loop has closed the request dies with the process.
      core->post(core, std::move(finish));
    }
  });
  it->second(std::move(*parsed), std::move(responder));
}

void GtkShell::add_init_script(std::string script) {
  for (auto& [label, w] : windows_) {
    WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, s);
    webkit_user_script_unref(s);
  }
  init_scripts_.push_back(std::move(script));
}

// Before the first web process starts: it is handed the scheme names then.
void GtkShell::freeze_context() {
  if (frozen_) return;
  frozen_ = true;

  webkit_web_context_register_uri_scheme(
      context_, std::string(kPageScheme).c_str(),
      +[](WebKitURISchemeRequest* request, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        // The program's own handler of its pages when it registered one,
        // else the page provider it was made with.
        if (shell->schemes_.count(std::string(kPageScheme))) {
          return shell->serve_scheme(request, std::string(kPageScheme));
        }
        auto parsed = parse_scheme_address(webkit_uri_scheme_request_get_uri(request));
        std::optional<Page> page;
        if (parsed && shell->options_.pages) page = shell->options_.pages(parsed->path);
        Page answer = page ? std::move(*page) : Page{"text/plain", {}, {}};
        finish_request(request, page ? 200 : 404, answer.mime_type, answer.body, answer.headers);
      },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      context_, kIpcScheme,
      +[](WebKitURISchemeRequest* request, gpointer data) { static_cast<GtkShell*>(data)->on_ipc(request); }, this,
      nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  for (const auto& [scheme, handler] : schemes_) {
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  std::string folder = options_.extension_folder;
  if (folder.empty()) {
    if (const char* env = std::getenv("QUELLMARK_WEB_EXTENSIONS"); env && *env) folder = env;
  }
#ifdef VORSEL_WEBEXT_DIR
  if (folder.empty()) folder = VORSEL_WEBEXT_DIR;
#endif
  webkit_web_context_set_web_extensions_directory(context_, folder.c_str());
  GVariantBuilder names;
  g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&names, "s", kIpcScheme);
  for (const auto& [scheme, handler] : schemes_) {
    if (scheme != kPageScheme) g_variant_builder_add(&names, "s", scheme.c_str());
  }
  webkit_web_context_set_web_extensions_initialization_user_data(
      context_, g_variant_new("(sas)", std::string(kPageScheme).c_str(), &names));
}

Status GtkShell::create_window(const WindowSpec& window_spec) {
  if (!on_main_thread()) return not_main();
  if (window_spec.label.empty()) return Error{"a window needs a label"};
  if (windows_.count(window_spec.label)) return Error{"a window with label " + window_spec.label + " exists already"};
  std::string address = page_address(window_spec.url);
  if (address.empty()) return Error{"windows show only the program's own pages"};
  freeze_context();

  auto w = std::make_unique<Window>();
  w->shell = this;
  w->window_spec = window_spec;
  w->theme = window_spec.theme;

  w->content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, kMessageHandler, nullptr);
  g_signal_connect(w->content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(WindowSignals::message), w.get());
  for (const auto& script : init_scripts_) {
    WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->content, s);
    webkit_user_script_unref(s);
  }

  // The pages draw nothing that needs the GPU; composited there, the web
  // process keeps GL surfaces and their buffers besides (some 30 MB under
  // a software GL), so they are drawn without it.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "hardware-acceleration-policy",
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  if (std::getenv("QUELLMARK_WEB_CONSOLE")) g_object_set(settings, "enable-write-console-messages-to-stdout", TRUE, nullptr);
  // A view transition takes this process down: the page's transition ends
  // in a crash of WebKit's own in the UI process, whatever our pages or
  // this shell do around it. Pages are written to re-theme without one
  // when it is not offered, so it is not offered.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strstr(webkit_feature_get_identifier(feature), "ViewTransition")) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
  // Every window's page runs in one web process: a view made related to a
  // living one shares its process instead of starting one of its own.
  WebKitWebView* related = nullptr;
  for (const auto& [label, other] : windows_) {
    related = other->view;
    break;
  }
  w->view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                   "user-content-manager", w->content, "settings", settings, nullptr))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                   "user-content-manager", w->content, "settings", settings, nullptr));
  g_object_unref(settings);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w->window = GTK_WIDGET(window);
  gtk_window_set_title(window, window_spec.title.c_str());
  gtk_window_set_default_size(window, to_gtk(window_spec.width), to_gtk(window_spec.height));
  if (window_spec.min_width && window_spec.min_height) {
    set_min_hints(window, *window_spec.min_width, *window_spec.min_height);
  }
  gtk_window_set_resizable(window, window_spec.resizable);
  gtk_window_set_decorated(window, window_spec.decorations);
  gtk_window_set_keep_above(window, window_spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, window_spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, window_spec.skip_taskbar);
  gtk_window_set_focus_on_map(window, window_spec.focus);
  gtk_window_set_accept_focus(window, window_spec.focusable);
  gtk_window_set_deletable(window, window_spec.closable);
  // The drop shadow is the window manager's to draw around a system frame;
  // GTK 3 has no say in it, so `window_spec.shadow` stays as asked.
  if (window_spec.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (window_spec.x && window_spec.y) gtk_window_move(window, to_gtk(*window_spec.x), to_gtk(*window_spec.y));
  if (window_spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(w->window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, visual);
    gtk_widget_set_app_paintable(w->window, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  // A web view asks for no size at all, and GTK then gives a window that
  // is not resizable 200 pixels of width whatever it was made with: the
  // recording bar is 44 wide.
  gtk_widget_set_size_request(GTK_WIDGET(w->view), 1, 1);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  // The page is the window's one control: in a window that takes the
  // focus it holds the keyboard from the start, so keys typed the moment
  // the window comes up reach the page and the first Tab moves inside it.
  // Only the widget inside its own window is chosen here; a window that
  // never takes the focus (a guided run's card, the recording bar) is
  // left without one, so nothing there asks for the keyboard.
  if (window_spec.focusable) gtk_widget_grab_focus(GTK_WIDGET(w->view));
  // Without file drop the web view is no drop target at all, so a file let
  // go over the page is neither loaded nor handed to it.
  if (!window_spec.file_drop) gtk_drag_dest_unset(GTK_WIDGET(w->view));

  Window* raw = w.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(WindowSignals::delete_event), raw);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(WindowSignals::focus_in), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(WindowSignals::focus_out), raw);
  g_signal_connect(window, "configure-event", G_CALLBACK(WindowSignals::configure), raw);
  g_signal_connect(window, "window-state-event", G_CALLBACK(WindowSignals::state), raw);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(WindowSignals::scale), raw);
  g_signal_connect(window, "realize", G_CALLBACK(WindowSignals::realize), raw);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(WindowSignals::press), raw);
  g_signal_connect(w->view, "key-press-event", G_CALLBACK(WindowSignals::key_to_view), raw);
  g_signal_connect_after(w->view, "key-press-event", G_CALLBACK(WindowSignals::key_refused_by_view), raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(WindowSignals::load_changed), raw);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(WindowSignals::web_process_gone), raw);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(WindowSignals::decide_policy), raw);
  g_signal_connect(w->view, "create", G_CALLBACK(WindowSignals::create), raw);

  {
    std::lock_guard lock(core_->mutex);
    core_->pages[window_spec.label] = Core::PageChannels{};
  }
  windows_.emplace(window_spec.label, std::move(w));
  gtk_widget_show(GTK_WIDGET(raw->view));
  gtk_widget_realize(raw->window);
  webkit_web_view_load_uri(raw->view, address.c_str());
  if (window_spec.visible) gtk_widget_show(raw->window);
  return done();
}

void GtkShell::destroy_window(std::unique_ptr<Window> w) {
  {
    std::lock_guard lock(core_->mutex);
    core_->pages.erase(w->window_spec.label);
  }
  g_signal_handlers_disconnect_by_data(w->window, w.get());
  g_signal_handlers_disconnect_by_data(w->view, w.get());
  g_signal_handlers_disconnect_by_data(w->content, w.get());
  webkit_user_content_manager_unregister_script_message_handler(w->content, kMessageHandler);
  gtk_widget_destroy(w->window);
  g_object_unref(w->content);
  if (w->background) g_object_unref(w->background);
}

bool GtkShell::has_window(const std::string& label) const {
  if (on_main_thread()) return windows_.count(label) != 0;
  std::lock_guard lock(core_->mutex);
  return core_->pages.count(label) != 0;
}

std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> labels;
  std::lock_guard lock(core_->mutex);
  for (const auto& [label, page] : core_->pages) labels.push_back(label);
  return labels;
}

#define WINDOW_OR_FAIL(label)              \
  if (!on_main_thread()) return not_main(); \
  Window* w = find(label);                  \
  if (!w) return no_window(label);

Status GtkShell::show(const std::string& label) {
  WINDOW_OR_FAIL(label);
  if (w->window_spec.focus) {
    gtk_window_present(GTK_WINDOW(w->window));
  } else {
    gtk_widget_show(w->window);
  }
  return done();
}

Status GtkShell::hide(const std::string& label) {
  WINDOW_OR_FAIL(label);
  gtk_widget_hide(w->window);
  return done();
}

Status GtkShell::focus(const std::string& label) {
  WINDOW_OR_FAIL(label);
  // Only an asked-for focus is stamped with the server's time: a window
  // that is merely shown (a guided run's while the user types in the app)
  // must not win the focus from the window the user works in.
  present_now(GTK_WINDOW(w->window));
  return done();
}

Status GtkShell::minimize(const std::string& label) {
  WINDOW_OR_FAIL(label);
  gtk_window_iconify(GTK_WINDOW(w->window));
  return done();
}

Status GtkShell::unminimize(const std::string& label) {
  WINDOW_OR_FAIL(label);
  gtk_window_deiconify(GTK_WINDOW(w->window));
  return done();
}

Status GtkShell::maximize(const std::string& label) {
  WINDOW_OR_FAIL(label);
  gtk_window_maximize(GTK_WINDOW(w->window));
  return done();
}

Status GtkShell::center(const std::string& label) {
  WINDOW_OR_FAIL(label);
  GdkDisplay* display = gtk_widget_get_display(w->window);
  GdkWindow* gdk_window = gtk_widget_get_window(w->window);
  GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window)
                                   : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return Error{"no display to centre on"};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
  gtk_window_move(GTK_WINDOW(w->window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return done();
}

Status GtkShell::close(const std::string& label) {
  if (!on_main_thread()) return not_main();
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  std::unique_ptr<Window> w = std::move(it->second);
  windows_.erase(it);
  destroy_window(std::move(w));
  WindowEvent event;
  event.label = label;
  event.kind = WindowEventKind::Destroyed;
  dispatch(event);
  return done();
}

Status GtkShell::set_geometry(const std::string& label, const Geometry& g) {
  WINDOW_OR_FAIL(label);
  const int width = std::max(1, to_gtk(g.width));
  const int height = std::max(1, to_gtk(g.height));
  gtk_window_move(GTK_WINDOW(w->window), to_gtk(g.x), to_gtk(g.y));
  // A window that is not resizable takes its default size, whatever it is
  // resized to; the default follows, so the program can still size it.
  gtk_window_set_default_size(GTK_WINDOW(w->window), width, height);
  gtk_window_resize(GTK_WINDOW(w->window), width, height);
  return done();
}

Result<Geometry> GtkShell::geometry(const std::string& label) const {
  if (!on_main_thread()) return not_main().error();
  Window* w = find(label);
  if (!w) return no_window(label);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
  return Geometry{from_gtk(x), from_gtk(y), from_gtk(width), from_gtk(height)};
}

Result<bool> GtkShell::is_visible(const std::string& label) const {
  if (!on_main_thread()) return not_main().error();
  Window* w = find(label);
  if (!w) return no_window(label);
  return bool(gtk_widget_get_visible(w->window));
}

Result<bool> GtkShell::is_minimized(const std::string& label) const {
  if (!on_main_thread()) return not_main().error();
  Window* w = find(label);
  if (!w) return no_window(label);
  return w->minimized;
}

Result<bool> GtkShell::is_maximized(const std::string& label) const {
  if (!on_main_thread()) return not_main().error();
  Window* w = find(label);
  if (!w) return no_window(label);
  return w->maximized;
}

Status GtkShell::unmaximize(const std::string& label) {
  WINDOW_OR_FAIL(label);
  gtk_window_unmaximize(GTK_WINDOW(w->window));
  return done();
}

Result<bool> GtkShell::is_fullscreen(const std::string& label) const {
  if (!on_main_thread()) return not_main().error();
  Window* w = find(label);
  if (!w) return no_window(label);
  return w->fullscreen;
}

Status GtkShell::set_fullscreen(const std::string& label, bool on) {
  WINDOW_OR_FAIL(label);
  if (on) {
    gtk_window_fullscreen(GTK_WINDOW(w->window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(w->window));
  }
  return done();
}

Status GtkShell::set_resizable(const std::string& label, bool on) {
  WINDOW_OR_FAIL(label);
  // Made fixed, the window would go back to its default size: it keeps the
  // size it has.
  if (!on) {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    gtk_window_set_default_size(GTK_WINDOW(w->window), width, height);
  }
  gtk_window_set_resizable(GTK_WINDOW(w->window), on);
  w->window_spec.resizable = on;
  return done();
}

Status GtkShell::set_maximizable(const std::string& label, bool on) {
  WINDOW_OR_FAIL(label);
  w->window_spec.maximizable = on;
  WindowSignals::frame_functions(*w, true);
  return done();
}

Status GtkShell::set_min_size(const std::string& label, double width, double height) {
  WINDOW_OR_FAIL(label);
  set_min_hints(GTK_WINDOW(w->window), width, height);
  w->window_spec.min_width = width;
  w->window_spec.min_height = height;
  return done();
}

Result<double> GtkShell::scale_factor(const std::string& label) const {
  if (!on_main_thread()) return not_main().error();
  Window* w = find(label);
  if (!w) return no_window(label);
  // Screen pixels per logical pixel: GTK's whole-number scale and the
  // text resolution's share on top of it.
  return gtk_widget_get_scale_factor(w->window) * logical_unit();
}

Status GtkShell::set_title(const std::string& label, const std::string& title) {
  WINDOW_OR_FAIL(label);
  gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
  return done();
}

Status GtkShell::set_always_on_top(const std::string& label, bool on) {
  WINDOW_OR_FAIL(label);
  gtk_window_set_keep_above(GTK_WINDOW(w->window), on);
  w->window_spec.always_on_top = on;
  return done();
}

namespace {

// Logical regions as one region of whole GTK pixels, each part grown to
// the pixels it touches.
cairo_region_t* gtk_region_of(const std::vector<Region>& regions) {
  cairo_region_t* shape = cairo_region_create();
  const double unit = logical_unit();
  for (const auto& r : regions) {
    if (!(r.width > 0) || !(r.height > 0)) continue;
    const double left = std::floor(r.x * unit), top = std::floor(r.y * unit);
    cairo_rectangle_int_t part{static_cast<int>(left), static_cast<int>(top),
                               static_cast<int>(std::ceil((r.x + r.width) * unit) - left),
                               static_cast<int>(std::ceil((r.y + r.height) * unit) - top)};
    cairo_region_union_rectangle(shape, &part);
  }
  return shape;
}

}  // namespace

void GtkShell::apply_input_shape(Window& w) {
  if (w.input_region) {
    cairo_region_t* shape = gtk_region_of(*w.input_region);
    gtk_widget_input_shape_combine_region(w.window, shape);
    cairo_region_destroy(shape);
    return;
  }
  if (w.click_through.empty()) {
    gtk_widget_input_shape_combine_region(w.window, nullptr);
    return;
  }
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
  cairo_rectangle_int_t all{0, 0, width, height};
  cairo_region_t* shape = cairo_region_create_rectangle(&all);
  // The regions are the page's, in logical pixels.
  for (const auto& r : w.click_through) {
    cairo_rectangle_int_t hole{to_gtk(r.x), to_gtk(r.y), to_gtk(r.width), to_gtk(r.height)};
    cairo_region_subtract_rectangle(shape, &hole);
  }
  gtk_widget_input_shape_combine_region(w.window, shape);
  cairo_region_destroy(shape);
}

Status GtkShell::set_click_through(const std::string& label, std::vector<Region> regions) {
  WINDOW_OR_FAIL(label);
  w->click_through = std::move(regions);
  apply_input_shape(*w);
  return done();
}

Status GtkShell::evaluate_script(const std::string& label, const std::string& script) {
  WINDOW_OR_FAIL(label);
  webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return done();
}

Status GtkShell::raise_without_focus(const std::string& label) {
  WINDOW_OR_FAIL(label);
  gtk_window_set_keep_above(GTK_WINDOW(w->window), TRUE);
  if (GdkWindow* gdk = gtk_widget_get_window(w->window)) gdk_window_raise(gdk);
  return done();
}

bool GtkShell::composited() const {
  GdkScreen* screen = gdk_screen_get_default();
  return screen != nullptr && gdk_screen_is_composited(screen);
}

Status GtkShell::set_visible_region(const std::string& label, std::optional<std::vector<Region>> regions) {
  WINDOW_OR_FAIL(label);
  if (!regions) {
    gtk_widget_shape_combine_region(w->window, nullptr);
    return done();
  }
  // The page's logical pixels.
  cairo_region_t* shape = gtk_region_of(*regions);
  gtk_widget_shape_combine_region(w->window, shape);
  cairo_region_destroy(shape);
  return done();
}

Status GtkShell::set_input_region(const std::string& label, std::optional<std::vector<Region>> regions) {
  WINDOW_OR_FAIL(label);
  w->input_region = std::move(regions);
  apply_input_shape(*w);
  return done();
}

Theme GtkShell::shown_theme(const Window& w) const {
  return platform::shell::shown_theme(w.theme, app_theme_, desktop_theme_);
}

std::map<std::string, Theme> GtkShell::shown_themes() const {
  std::map<std::string, Theme> themes;
  for (const auto& [label, w] : windows_) themes[label] = shown_theme(*w);
  return themes;
}

void GtkShell::announce_theme_changes(const std::map<std::string, Theme>& before) {
  // A hook may make or close windows; the labels are taken first.
  for (auto& event : theme_change_events(before, shown_themes())) {
    if (find(event.label)) dispatch(event);
  }
}

Status GtkShell::set_theme(const std::string& label, Theme theme) {
  WINDOW_OR_FAIL(label);
  auto before = shown_themes();
  w->theme = theme;
  announce_theme_changes(before);
  return done();
}

Status GtkShell::set_app_theme(Theme theme) {
  if (!on_main_thread()) return not_main();
  auto before = shown_themes();
  app_theme_ = theme;
  for (auto& [label, w] : windows_) w->theme = Theme::System;
  follow_page_scheme();
  announce_theme_changes(before);
  return done();
}

Result<Theme> GtkShell::window_theme(const std::string& label) const {
  if (!on_main_thread()) return not_main().error();
  Window* w = find(label);
  if (!w) return no_window(label);
  return shown_theme(*w);
}

void GtkShell::theme_changed() {
  auto before = shown_themes();
  desktop_theme_ = system_theme();
  follow_page_scheme();
  announce_theme_changes(before);
}

void GtkShell::follow_page_scheme() {
  // WebKitGTK tells a page that the scheme is dark when GTK is asked for
  // the dark variant of its theme. GTK's settings are one per screen, so
  // every page takes the app-wide theme, or the desktop's when there is
  // none; a window's own theme reaches its native background only.
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  const gboolean dark = platform::shell::shown_theme(Theme::System, app_theme_, desktop_theme_) == Theme::Dark;
  gboolean now = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &now, nullptr);
  if (now != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

Status GtkShell::set_background_color(const std::string& label, Rgb colour) {
  WINDOW_OR_FAIL(label);
  if (!w->background) {
    w->background = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(w->background),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  char css[96];
  std::snprintf(css, sizeof css, "window { background-color: rgb(%u, %u, %u); }", unsigned(colour.red),
                unsigned(colour.green), unsigned(colour.blue));
  GError* error = nullptr;
  if (!gtk_css_provider_load_from_data(w->background, css, -1, &error)) {
    std::string why = error ? error->message : "the colour was not taken";
    if (error) g_error_free(error);
    return Error{"the background of " + label + " could not be set: " + why};
  }
  return done();
}

Status GtkShell::set_view_background_color(const std::string& label, Rgb colour) {
  WINDOW_OR_FAIL(label);
  GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, 1.0};
  webkit_web_view_set_background_color(w->view, &rgba);
  return done();
}

Result<Geometry> GtkShell::outer_frame(const std::string& label) const {
  if (!on_main_thread()) return not_main().error();
  Window* w = find(label);
  if (!w) return no_window(label);
  GdkWindow* gdk_window = gtk_widget_get_window(w->window);
  if (!gdk_window) return Error{"the window " + label + " has no frame yet"};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  // GTK measures in logical pixels; the callers want the screen's own.
  const double scale = gtk_widget_get_scale_factor(w->window);
  return Geometry{frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
}

void GtkShell::remember_native_window(Window& w) {
  const desktop::WindowId native = x11_window_of(w.window);
  std::lock_guard lock(core_->mutex);
  auto it = core_->pages.find(w.window_spec.label);
  if (it != core_->pages.end()) it->second.native = native;
}

// GTK places and sizes in logical pixels: the window's own scale turns the
// screen's pixels back into them.
Status GtkShell::place_physical(const std::string& label, std::int32_t x, std::int32_t y, std::uint32_t width,
                                std::uint32_t height) {
  WINDOW_OR_FAIL(label);
  const int scale = std::max(1, gtk_widget_get_scale_factor(w->window));
  const int logical_width = std::max(1, static_cast<int>(std::min<std::uint32_t>(width / scale, INT32_MAX)));
  const int logical_height = std::max(1, static_cast<int>(std::min<std::uint32_t>(height / scale, INT32_MAX)));
  gtk_window_move(GTK_WINDOW(w->window), x / scale, y / scale);
  gtk_window_set_default_size(GTK_WINDOW(w->window), logical_width, logical_height);
  gtk_window_resize(GTK_WINDOW(w->window), logical_width, logical_height);
  return done();
}

Result<Geometry> GtkShell::inner_frame(const std::string& label) const {
  if (!on_main_thread()) return not_main().error();
  Window* w = find(label);
  if (!w) return no_window(label);
  GdkWindow* gdk_window = gtk_widget_get_window(w->window);
  if (!gdk_window) return Error{"the window " + label + " has no frame yet"};
  int x = 0, y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  const double scale = gtk_widget_get_scale_factor(w->window);
  return Geometry{x * scale, y * scale, gdk_window_get_width(gdk_window) * scale,
                  gdk_window_get_height(gdk_window) * scale};
}

// Drawn translucent only where a compositing manager runs; the value is
// kept on the window either way.
Status GtkShell::set_opacity(const std::string& label, double alpha) {
  WINDOW_OR_FAIL(label);
  gtk_widget_set_opacity(w->window, std::clamp(alpha, 0.0, 1.0));
  return done();
}

Result<desktop::WindowId> GtkShell::native_window(const std::string& label) const {
  std::lock_guard lock(core_->mutex);
  auto it = core_->pages.find(label);
  if (it == core_->pages.end()) return no_window(label);
  if (it->second.native == 0) return Error{"the window " + label + " has no X window (not realised, or not on X11)"};
  return it->second.native;
}

// ------------------------------------------------------------ solid windows

namespace {

gboolean paint_solid(GtkWidget*, cairo_t* cr, gpointer data) {
  const auto* colour = static_cast<const GtkShell::SolidColour*>(data);
  cairo_set_source_rgb(cr, colour->red, colour->green, colour->blue);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

// A popup window: the window manager neither frames nor focuses it. The
// type hint and the keep-above, skip-task-bar and skip-pager states are
// asked for too, for managers that look at them; an empty input shape
// hands every press to the window below.
Result<SolidWindow> GtkShell::create_solid_window(const std::string& title, Rgb colour) {
  if (!on_main_thread()) return not_main().error();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  if (!window) return Error{"no solid window could be made"};
  GtkWindow* gw = GTK_WINDOW(window);
  gtk_window_set_title(gw, title.c_str());
  gtk_window_set_decorated(gw, FALSE);
  gtk_window_set_resizable(gw, TRUE);
  gtk_window_set_skip_taskbar_hint(gw, TRUE);
  gtk_window_set_skip_pager_hint(gw, TRUE);
  gtk_window_set_keep_above(gw, TRUE);
  gtk_window_set_accept_focus(gw, FALSE);
  gtk_window_set_focus_on_map(gw, FALSE);
  gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_DOCK);
  gtk_widget_set_app_paintable(window, TRUE);
  auto paint = std::make_unique<SolidColour>(
      SolidColour{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0});
  g_signal_connect(window, "draw", G_CALLBACK(paint_solid), paint.get());
  gtk_window_move(gw, 0, 0);
  gtk_window_set_default_size(gw, 1, 1);
  gtk_widget_realize(window);
  cairo_region_t* none = cairo_region_create();
  gtk_widget_input_shape_combine_region(window, none);
  cairo_region_destroy(none);
  const desktop::WindowId native = x11_window_of(window);
  solid_windows_.emplace_back(window, std::move(paint));
  return SolidWindow{solid_windows_.size(), native};
}

Status GtkShell::place_solid_window(SolidWindowId id, std::int32_t x, std::int32_t y, std::uint32_t width,
                                    std::uint32_t height) {
  if (!on_main_thread()) return not_main();
  if (id == 0 || id > solid_windows_.size()) return Error{"no solid window " + std::to_string(id)};
  GtkWidget* window = solid_windows_[id - 1].first;
  GtkWindow* gw = GTK_WINDOW(window);
  const int scale = std::max(1, gtk_widget_get_scale_factor(window));
  const int logical_width = std::max(1, static_cast<int>(std::min<std::uint32_t>(width / scale, INT32_MAX)));
  const int logical_height = std::max(1, static_cast<int>(std::min<std::uint32_t>(height / scale, INT32_MAX)));
  gtk_window_move(gw, x / scale, y / scale);
  gtk_window_resize(gw, logical_width, logical_height);
  gtk_widget_show(window);
  // Nothing keeps a popup above windows mapped after it but a raise.
  if (GdkWindow* gdk_window = gtk_widget_get_window(window)) gdk_window_raise(gdk_window);
  return done();
}

Status GtkShell::hide_solid_window(SolidWindowId id) {
  if (!on_main_thread()) return not_main();
  if (id == 0 || id > solid_windows_.size()) return Error{"no solid window " + std::to_string(id)};
  gtk_widget_hide(solid_windows_[id - 1].first);
  return done();
}

#undef WINDOW_OR_FAIL

// ------------------------------------------------------------------ pages

void GtkShell::page_changed(Window& w, std::string document) {
  // A new document: what the old one listened to and the channels it made
  // are gone with it, and answers still owed to it are dropped.
  // Numbered across the shell, so that a window made again under the same
  // label never takes up an old page's number.
  w.generation = ++generations_;
  w.document = std::move(document);
  w.listening.clear();
  w.tickets.clear();
  std::lock_guard lock(core_->mutex);
  auto& page = core_->pages[w.window_spec.label];
  page.generation = w.generation;
  page.ids.clear();
}

void GtkShell::on_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(core_, reply, jsc_value_get_context(value));
  std::string error;
  auto message = read_page_message(value, &error);
  if (!message) {
    std::string why = json::message_text(json::Value(error));
    pending->answer(false, &why);
    return;
  }

  std::string label = w.window_spec.label;
  std::uint64_t generation = w.generation;
  auto core = core_;
  Responder responder([this, core, pending, label, generation](Answer answer) mutable {
    // The text is written on the thread that answered, and the answer's
    // tree let go there: a long answer (the library's list of thousands of
    // guides) would otherwise hold up the window's thread, and every other
    // page's answer and picture behind it.
    std::optional<std::string> text;
    if (!std::holds_alternative<Bytes>(answer.body)) {
      text = payload_json_text(answer.body).value_or("null");
      answer.body = json::Value();
    }
    auto deliver = [this, core, pending, label, generation, answer = std::move(answer), text = std::move(text)]() mutable {
      if (core->is_closed()) return;  // the shell is going; so are its pages
      Window* now = find(label);
      if (!now || now->generation != generation) return;  // the page has gone
      if (text) {
        pending->answer(answer.ok, &*text);
      } else {
        std::uint32_t ticket = ++now->last_ticket;
        now->tickets.emplace(ticket, std::move(std::get<Bytes>(answer.body)));
        pending->answer(answer.ok, nullptr, ticket);
      }
    };
    if (core->on_main()) {
      deliver();
    } else {
      core->post(core, std::move(deliver));
    }
  });

  // The calling document's own address, not the one the view may be
  // loading: a call from the document before would otherwise pass as the
  // new page's, and hear its channels in a document about to go.
  const std::string origin = w.document;
  switch (message->op) {
    case PageMessage::Op::Listen:
    case PageMessage::Op::Unlisten: {
      bool listen = message->op == PageMessage::Op::Listen;
      // Subscribing is a shell operation of its own, under the same check as commands.
      Invoke check{listen ? "event.listen" : "event.unlisten", label, json::Value({{"event", message->name}}), origin};
      if (!admit_call(check, responder)) return;
      if (listen) {
        w.listening.insert(message->name);
      } else {
        w.listening.erase(message->name);
      }
      responder.resolve(json::Value());
      return;
    }
    case PageMessage::Op::Shell: {
      const json::Value* args = std::get_if<json::Value>(&message->payload);
      Invoke check{message->name, label, args ? *args : json::Value::object(), origin};
      if (!admit_call(check, responder)) return;
      run_shell_operation(w, message->name, std::get<json::Value>(check.payload), std::move(responder));
      return;
    }
    case PageMessage::Op::Invoke:
      break;
  }

  if (!message->channels.empty()) {
    std::lock_guard lock(core_->mutex);
    auto& page = core_->pages[label];
    if (page.generation == generation) page.ids.insert(message->channels.begin(), message->channels.end());
  }
  deliver_call(command_handler_, Invoke{message->name, label, std::move(message->payload), origin},
               std::move(responder));
}

void GtkShell::on_ipc(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Window* w = nullptr;
  for (const auto& [label, window] : windows_) {
    if (window->view == view) w = window.get();
  }
  if (!w) return fail_request(request, "not a page of the program");
  auto parsed = parse_scheme_address(webkit_uri_scheme_request_get_uri(request));
  if (!parsed) return fail_request(request, "not an address of the program");
  const char* method_raw = webkit_uri_scheme_request_get_http_method(request);
  std::string method = method_raw ? method_raw : "GET";
  // Answers go to the page's own origin only.
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Access-Control-Allow-Origin", std::string(kPageScheme) + "://localhost"},
      {"Access-Control-Expose-Headers", kOutcomeHeader},
      {"Cache-Control", "no-store"}};

  constexpr std::string_view kAnswer = "/answer/";
  if (method == "GET" && parsed->path.rfind(kAnswer, 0) == 0) {
    std::uint32_t ticket = static_cast<std::uint32_t>(std::strtoul(parsed->path.c_str() + kAnswer.size(), nullptr, 10));
    auto it = w->tickets.find(ticket);
    if (it == w->tickets.end()) return finish_request(request, 404, "text/plain", {}, headers);
    Bytes body = std::move(it->second);
    w->tickets.erase(it);
    headers.emplace_back(kOutcomeHeader, "ok");
    return finish_request(request, 200, "application/octet-stream", body, headers);
  }
  if (method != "POST" || parsed->path != "/invoke" || parsed->query.rfind("name=", 0) != 0) {
    return finish_request(request, 404, "text/plain", {}, headers);
  }
  char* name_raw = g_uri_unescape_string(parsed->query.c_str() + 5, nullptr);
  std::string name = name_raw ? name_raw : "";
  g_free(name_raw);
  if (name.empty()) return finish_request(request, 404, "text/plain", {}, headers);

  Bytes body;
  if (GInputStream* in = webkit_uri_scheme_request_get_http_body(request)) {
    guint8 buffer[65536];
    for (;;) {
      gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
      if (n <= 0) break;
      body.insert(body.end(), buffer, buffer + n);
    }
    g_object_unref(in);
  }

  g_object_ref(request);
  std::string label = w->window_spec.label;
  std::uint64_t generation = w->generation;
  auto core = core_;
  Responder responder([this, core, request, label, generation, headers](Answer answer) mutable {
    auto deliver = [this, core, request, label, generation, headers, answer = std::move(answer)]() mutable {
      if (core->is_closed()) {
        g_object_unref(request);
        return;
      }
      Window* now = find(label);
      headers.emplace_back(kOutcomeHeader, answer.ok ? "ok" : "refused");
      if (!now || now->generation != generation) {
        fail_request(request, "the page has gone");
      } else if (auto* bytes = std::get_if<Bytes>(&answer.body)) {
        finish_request(request, 200, "application/octet-stream", *bytes, headers);
      } else {
        std::string text = payload_json_text(answer.body).value_or("null");
        finish_request(request, 200, "application/json", Bytes(text.begin(), text.end()), headers);
      }
      g_object_unref(request);
    };
    if (core->on_main()) {
      deliver();
    } else {
      core->post(core, std::move(deliver));
    }
  });
  deliver_call(command_handler_, Invoke{name, label, std::move(body), w->document}, std::move(responder));
}

void GtkShell::run_shell_operation(Window& w, const std::string& op, const json::Value& args, Responder responder) {
  auto status = [&](const Status& s) {
    if (s) {
      responder.resolve(json::Value());
    } else {
      responder.reject(json::Value(s.error().message));
    }
  };
  if (op == "window.setTitle") {
    if (!args.is_object() || !args.contains("title") || !args["title"].is_string()) {
      responder.reject(json::Value("a title is text"));
      return;
    }
    status(set_title(w.window_spec.label, args["title"].get<std::string>()));
  } else if (op == "window.startDrag") {
    if (w.press_button == 0) {
      responder.reject(json::Value("there is no press to drag with"));
      return;
    }
    gtk_window_begin_move_drag(GTK_WINDOW(w.window), static_cast<int>(w.press_button), static_cast<int>(w.press_x),
                               static_cast<int>(w.press_y), w.press_time);
    responder.resolve(json::Value());
  } else if (op == "window.toggleMaximize") {
    if (!w.window_spec.maximizable) {
      responder.resolve(json::Value());
      return;
    }
    if (gtk_window_is_maximized(GTK_WINDOW(w.window))) {
      gtk_window_unmaximize(GTK_WINDOW(w.window));
    } else {
      gtk_window_maximize(GTK_WINDOW(w.window));
    }
    responder.resolve(json::Value());
  } else if (op == "app.name") {
    responder.resolve(json::Value(options_.product_name));
  } else if (op == "app.version") {
    responder.resolve(json::Value(options_.version));
  } else if (op == "autostart.enable") {
    status(start_at_login_.enable());
  } else if (op == "autostart.disable") {
    status(start_at_login_.disable());
  } else if (op == "autostart.isEnabled") {
    auto on = start_at_login_.is_enabled();
    if (on) {
      responder.resolve(json::Value(*on));
    } else {
      responder.reject(json::Value(on.error().message));
    }
  } else {
    responder.reject(json::Value("the shell has no operation " + op));
  }
}

void GtkShell::push(Window& w, const char* kind, const std::string& name, std::uint32_t id, const std::string& json) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "kind", "s", kind);
  g_variant_dict_insert(&args, "name", "s", name.c_str());
  g_variant_dict_insert(&args, "id", "u", id);
  g_variant_dict_insert(&args, "json", "s", json.c_str());
  // The payload arrives as an argument, never spliced into script text.
  static constexpr const char* kBody =
      "const t = globalThis.__quellmarkTransport;"
      "if (t && typeof t.receive === 'function') t.receive(kind, name, id, json);";
  webkit_web_view_call_async_javascript_function(w.view, kBody, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void GtkShell::push_channel(const std::string& label, std::uint32_t id, const std::string& json) {
  if (Window* w = find(label)) push(*w, "channel", "", id, json);
}

void GtkShell::add_event_listener(const std::string& name, EventListener listener) {
  listeners_.add(name, std::move(listener));
}

bool GtkShell::emit_to(const std::string& label, const std::string& event, const json::Value& payload) {
  listeners_.tell(event, payload);
  if (!has_window(label)) return false;
  std::string text = payload.dump(-1, ' ', false, json::Value::error_handler_t::replace);
  auto send = [this, label, event, text = std::move(text)]() {
    Window* w = find(label);
    if (w && w->listening.count(event)) push(*w, "event", event, 0, text);
  };
  if (on_main_thread()) {
    send();
    return true;
  }
  return post(std::move(send));
}

void GtkShell::emit_all(const std::string& event, const json::Value& payload) {
  listeners_.tell(event, payload);
  std::string text = payload.dump(-1, ' ', false, json::Value::error_handler_t::replace);
  auto send = [this, event, text = std::move(text)]() {
    for (auto& [label, w] : windows_) {
      if (w->listening.count(event)) push(*w, "event", event, 0, text);
    }
  };
  if (on_main_thread()) {
    send();
  } else {
    post(std::move(send));
  }
}

std::shared_ptr<ChannelSender> GtkShell::channel(const std::string& window, std::uint32_t id) {
  std::lock_guard lock(core_->mutex);
  auto it = core_->pages.find(window);
  if (it == core_->pages.end() || !it->second.ids.count(id)) return nullptr;
  return std::make_shared<GtkChannel>(core_, this, window, it->second.generation, id);
}

Status GtkShell::set_default_icon(const Icon& icon) {
  if (icon.width == 0 || icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return Error{"the default icon's pixels do not match its size"};
  }
  auto apply = [icon] {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  };
  if (on_main_thread()) {
    apply();
    return done();
  }
  if (!post(std::move(apply))) return Error{"the shell's loop has closed"};
  return done();
}

// ------------------------------------------------------------------ factory

std::unique_ptr<platform::shell::Shell> make_shell(Options options, std::string* error) {
  // Every window's WM_CLASS is the identifier, both parts: the desktop
  // entry's StartupWMClass names it, so panels group the windows under the
  // entry and show its icon rather than the executable's file name. GTK's
  // start names the class after the program (capitalised) whatever was set
  // before, so the class is set once it has started, before any window is
  // made.
  if (!options.identifier.empty()) g_set_prgname(options.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    if (error) *error = "GTK could not start: no display";
    return nullptr;
  }
  if (!options.identifier.empty()) gdk_set_program_class(options.identifier.c_str());
  return std::make_unique<GtkShell>(std::move(options));
}

}  // namespace platform::shell::gtk
