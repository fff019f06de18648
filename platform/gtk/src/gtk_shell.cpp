// The GTK shell itself: its loop and the tasks posted to it, the web
// context and the schemes it serves, the default icon, and the factory.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include "bridge.hpp"
#include "gtk_shell_parts.hpp"
#include "shell_trace.hpp"
#include "platform/system/color_scheme.hpp"
#include "platform/system/system.hpp"

namespace platform::shell::gtk {

namespace {

std::string runtime_folder(const std::string& identifier) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string base = dir && *dir == '/' ? dir : "/tmp/quellmark-" + std::to_string(::getuid());
  return base + "/" + identifier;
}

std::string executable_path() {
  return platform::system::LinuxSystem().program_path().value_or("quellmark-vorsel");
}

// WebKit gives the threads that carry its messages between the program and
// its page processes a real-time policy wherever it may: run by root, under
// a limit that grants real-time priorities, or through the desktop's
// RealtimeKit. Such a thread, while it spins, keeps an ordinary thread
// queued on its core from running until the kernel's real-time allowance
// of the second runs out (0.95 s). When that ordinary thread
// holds what the program's main loop waits for, the loop stands still for
// as long: windows are not drawn and pages get no answers. The engine's own
// switch turns the policy off for this process, where this build exports
// it; the program's threads then share the processor as equals. Called
// once the web context is made, when the engine's threading is set up and
// no page process has started yet. A page process's own such thread is
// the engine's to turn on and off as its pages are shown and hidden.
void keep_engine_threads_ordinary() {
  using Singleton = void* (*)();
  using SetEnabled = void (*)(void*, bool);
  auto singleton = reinterpret_cast<Singleton>(dlsym(RTLD_DEFAULT, "_ZN3WTF15RealTimeThreads9singletonEv"));
  auto set_enabled = reinterpret_cast<SetEnabled>(dlsym(RTLD_DEFAULT, "_ZN3WTF15RealTimeThreads10setEnabledEb"));
  if (singleton && set_enabled) set_enabled(singleton(), false);
}

}  // namespace

// The desktop's colour scheme: dark only when it prefers dark; no
// preference, or no setting at all, is light.
Theme system_theme() {
  return platform::system::read_color_scheme() == platform::system::ColorScheme::prefer_dark ? Theme::Dark
                                                                                             : Theme::Light;
}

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
  watch_main_loop("shell-loop", std::to_string(getpid()));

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
  keep_engine_threads_ordinary();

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
  // A page's files traced, when tracing, with the window that asks for them.
  const bool page = scheme == kPageScheme && shell_trace_file() != nullptr;
  if (page) shell_trace("page-asked", parsed->window + " " + parsed->path);
  g_object_ref(request);
  auto core = core_;
  SchemeResponder responder([core, request, page](SchemeResponse response) mutable {
    auto finish = [request, page, response = std::move(response)]() mutable {
      if (page) shell_trace("page-answered", webkit_uri_scheme_request_get_path(request));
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
