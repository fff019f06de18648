// Making and destroying the shell's windows, and what their signals tell.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bridge.hpp"
#include "gtk_shell_parts.hpp"
#include "shell_trace.hpp"
#include "x11_window.hpp"

namespace platform::shell::gtk {

namespace {

// The panels are made once at start and shown again and again; a window
// manager's close must not lose them.
bool is_panel(const std::string& label) {
  return label == "home" || label == "overlay" || label == "flyout" || label == "run-card";
}

std::string page_address(const std::string& url) {
  std::string root = std::string(kPageScheme) + "://localhost";
  if (url.rfind(root + "/", 0) == 0) return url;
  std::string web_form = std::string(kAppPageBase) + "/";
  if (url.rfind(web_form, 0) == 0) return root + url.substr(kAppPageBase.size());
  if (url.find("://") != std::string::npos) return {};
  return root + (url.empty() || url[0] != '/' ? "/" : "") + url;
}

}  // namespace

// Tells the window manager what the frame may offer. GDK_FUNC_ALL with
// other bits set means everything but those; the frame then offers no
// button for what is taken away. A window that lost nothing is told so
// only when it may have lost something before.
void tell_frame_functions(GtkShell::Window& w, bool changed) {
  GdkWindow* gdk_window = gtk_widget_get_window(w.window);
  if (!gdk_window) return;  // realising it tells the manager later
  const int taken = (w.window_spec.maximizable ? 0 : GDK_FUNC_MAXIMIZE) |
                    (w.window_spec.minimizable ? 0 : GDK_FUNC_MINIMIZE) |
                    (w.window_spec.closable ? 0 : GDK_FUNC_CLOSE);
  if (taken || changed) gdk_window_set_functions(gdk_window, GdkWMFunction(GDK_FUNC_ALL | taken));
}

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
    tell_frame_functions(w, false);
    if (!w.window_spec.focusable) refuse_focus_from_window_manager(w.window);
    w.shell->remember_native_window(w);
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
    static constexpr const char* kEvents[] = {"load-started", "load-redirected", "load-committed", "load-finished"};
    shell_trace(kEvents[event], static_cast<GtkShell::Window*>(data)->window_spec.label);
    if (event == WEBKIT_LOAD_FINISHED && holds_the_keyboard(view)) {
      constexpr const char* kAsk = "document.hasFocus()";
      webkit_web_view_evaluate_javascript(view, kAsk, -1, nullptr, nullptr, nullptr, page_has_focus,
                                          g_object_ref(view));
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
      auto* w = static_cast<GtkShell::Window*>(data);
      w->page_committed = true;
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

  // A window shown as it is made is drawn before its page has reached the
  // web process. The web view then asks that process for a picture and
  // waits for it, up to half a second on this thread, which also holds
  // back the page's load. Until the page is committed, the window's own
  // background is drawn in its place; the web view draws again of itself
  // once the page has a picture.
  static gboolean draw(GtkWidget*, cairo_t*, gpointer data) {
    return static_cast<GtkShell::Window*>(data)->page_committed ? FALSE : TRUE;
  }

  // A page's script engine collects only as the page allocates, and a page
  // put away allocates nothing: what it let go as its window went (the
  // Library's cards, after thousands were scrolled through) stayed in the
  // web process until the window was shown again, and was collected then,
  // in its first frames. A second after the window is hidden, once its page
  // has dropped what it draws, the program's web extension collects.
  struct Collection {
    WebKitWebView* view;
    std::string label;
  };
  static constexpr guint kCollectAfterHidden_ms = 1000;

  static void shown(GtkWidget*, gpointer data) {
    shell_trace("shown", static_cast<GtkShell::Window*>(data)->window_spec.label);
  }

  static void hidden(GtkWidget*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    shell_trace("hidden", w->window_spec.label);
    g_timeout_add(kCollectAfterHidden_ms, collect,
                  new Collection{WEBKIT_WEB_VIEW(g_object_ref(w->view)), w->window_spec.label});
  }

  static gboolean collect(gpointer data) {
    auto* asked = static_cast<Collection*>(data);
    // A view no longer in its window was destroyed with it.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(asked->view));
    if (GTK_IS_WINDOW(top) && !gtk_widget_get_visible(top)) {
      shell_trace("collection-asked", asked->label);
      // web_extension.cpp answers this message.
      webkit_web_view_send_message_to_page(asked->view, webkit_user_message_new("collect-garbage", nullptr), nullptr,
                                           nullptr, nullptr);
    }
    g_object_unref(asked->view);
    delete asked;
    return G_SOURCE_REMOVE;
  }

  static void send(GtkShell::Window* w, WindowEventKind kind, Geometry g = {}) {
    WindowEvent event;
    event.label = w->window_spec.label;
    event.kind = kind;
    event.geometry = g;
    w->shell->dispatch(event);
  }
};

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
  g_signal_connect(window, "hide", G_CALLBACK(WindowSignals::hidden), raw);
  g_signal_connect(window, "show", G_CALLBACK(WindowSignals::shown), raw);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(WindowSignals::press), raw);
  g_signal_connect(w->view, "key-press-event", G_CALLBACK(WindowSignals::key_to_view), raw);
  g_signal_connect_after(w->view, "key-press-event", G_CALLBACK(WindowSignals::key_refused_by_view), raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(WindowSignals::load_changed), raw);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(WindowSignals::web_process_gone), raw);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(WindowSignals::decide_policy), raw);
  g_signal_connect(w->view, "create", G_CALLBACK(WindowSignals::create), raw);
  g_signal_connect(w->view, "draw", G_CALLBACK(WindowSignals::draw), raw);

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

}  // namespace platform::shell::gtk
