#include "platform/shell/headless.hpp"

#include "platform/shell/access.hpp"

#include <glib.h>

#include <algorithm>

namespace platform::shell {

// The pretend screen windows are centred on.
constexpr double kScreenWidth = 1920;
constexpr double kScreenHeight = 1080;

struct HeadlessShell::Window {
  WindowSpec window_spec;
  Geometry geometry;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  double scale = 1.0;
  std::set<std::string> failing;  // calls the test made fail
  desktop::WindowId native = 0;
  std::vector<Region> click_through;
  std::vector<std::string> scripts;
  std::optional<std::vector<Region>> visible_region;
  std::optional<std::vector<Region>> input_region;
  std::optional<Rgb> background;
  std::optional<Rgb> view_background;
  std::optional<Geometry> outer;
  bool theme_unreadable = false;
  std::optional<Geometry> physical;  // as `place_physical` was last given it
  double inner_dx = 0;
  double inner_dy = 0;
  std::vector<double> opacities;
};

namespace {
Error no_window(const std::string& label) { return Error{"no window with label " + label}; }
Error failed_call(const std::string& name, const std::string& label) {
  return Error{"the call " + name + " failed for " + label};
}

// A window's page as a web view would report where it came from: the
// program's own pages are served by its app scheme.
std::string page_origin(const std::string& url) {
  if (url.find("://") != std::string::npos) return url;
  return std::string(kAppPageBase) + (url.empty() || url[0] != '/' ? "/" : "") + url;
}
}  // namespace

HeadlessShell::HeadlessShell() : HeadlessShell(Options{}) {}

HeadlessShell::HeadlessShell(Options options)
    : options_(std::move(options)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      main_thread_(std::this_thread::get_id()),
      plugins_(std::make_unique<Plugins>(*this, options_.runtime_folder)) {}

HeadlessShell::~HeadlessShell() {
  {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
  }
  std::vector<MainTask> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    dropped.swap(queue_);
  }
  dropped.clear();
  plugins_.reset();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// ------------------------------------------------------------------ the loop

int HeadlessShell::run(UniqueFunction<void()> on_ready) {
  main_thread_ = std::this_thread::get_id();
  g_main_context_push_thread_default(context_);
  if (on_ready) {
    post(std::move(on_ready));
  }
  g_main_loop_run(loop_);
  std::vector<MainTask> dropped;
  {
    std::lock_guard lock(queue_mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  // Tasks still waiting when the loop closed never run; their closures are
  // destroyed here, on the loop's thread.
  dropped.clear();
  g_main_context_pop_thread_default(context_);
  return exit_code_;
}

void HeadlessShell::quit(int code) {
  exit_code_ = code;
  g_main_loop_quit(loop_);
  g_main_context_wakeup(context_);
}

bool HeadlessShell::post(MainTask task) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_mutex_);
    if (closed_) {
      // Destroyed after the lock is released, before post returns.
      MainTask dropped = std::move(task);
      (void)dropped;
      return false;
    }
    queue_.push_back(std::move(task));
    if (!idle_scheduled_) {
      idle_scheduled_ = true;
      schedule = true;
    }
  }
  if (schedule) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(&HeadlessShell::run_queued), this,
                          nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
  }
  return true;
}

int HeadlessShell::run_queued(void* self) {
  static_cast<HeadlessShell*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void HeadlessShell::drain() {
  std::vector<MainTask> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(queue_);
    idle_scheduled_ = false;
  }
  for (auto& task : batch) {
    task();
    task = nullptr;  // drop what it carried before the next one runs
  }
}

void HeadlessShell::run_pending() {
  main_thread_ = std::this_thread::get_id();
  while (g_main_context_iteration(context_, FALSE)) {
  }
}

bool HeadlessShell::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

// ------------------------------------------------------------------- windows

void HeadlessShell::record(std::string line) {
  std::lock_guard lock(state_mutex_);
  operations_.push_back(std::move(line));
}

Result<HeadlessShell::Window*> HeadlessShell::find(const std::string& label) {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  return it->second.get();
}

Result<const HeadlessShell::Window*> HeadlessShell::find(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  return static_cast<const Window*>(it->second.get());
}

Status HeadlessShell::create_window(const WindowSpec& window_spec) {
  if (window_spec.label.empty()) return Error{"a window needs a label"};
  {
    std::lock_guard lock(state_mutex_);
    if (windows_.count(window_spec.label)) return Error{"a window with label " + window_spec.label + " exists already"};
    auto w = std::make_unique<Window>();
    w->window_spec = window_spec;
    w->native = next_native_++;
    w->geometry.width = window_spec.width;
    w->geometry.height = window_spec.height;
    if (window_spec.center || !window_spec.x || !window_spec.y) {
      w->geometry.x = std::max(0.0, (kScreenWidth - window_spec.width) / 2);
      w->geometry.y = std::max(0.0, (kScreenHeight - window_spec.height) / 2);
    }
    if (window_spec.x && !window_spec.center) w->geometry.x = *window_spec.x;
    if (window_spec.y && !window_spec.center) w->geometry.y = *window_spec.y;
    w->visible = window_spec.visible;
    windows_[window_spec.label] = std::move(w);
    operations_.push_back("create " + window_spec.label);
  }
  return done();
}

bool HeadlessShell::has_window(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  return windows_.count(label) != 0;
}

std::vector<std::string> HeadlessShell::window_labels() const {
  std::lock_guard lock(state_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, w] : windows_) labels.push_back(label);
  return labels;
}

// One window operation: finds the window, changes it under the state lock
// and records the operation.
#define HEADLESS_WINDOW_OP(verb, label, body)            \
  do {                                                   \
    std::lock_guard lock(state_mutex_);                  \
    auto it = windows_.find(label);                      \
    if (it == windows_.end()) return no_window(label);   \
    Window& w = *it->second;                             \
    if (w.failing.count(verb)) return failed_call(verb, label); \
    body;                                                \
    operations_.push_back(std::string(verb) + " " + label); \
    return done();                                       \
  } while (false)

Status HeadlessShell::show(const std::string& label) {
  HEADLESS_WINDOW_OP("show", label, w.visible = true; w.minimized = false);
}
Status HeadlessShell::hide(const std::string& label) { HEADLESS_WINDOW_OP("hide", label, w.visible = false); }
Status HeadlessShell::focus(const std::string& label) { HEADLESS_WINDOW_OP("focus", label, (void)w); }
Status HeadlessShell::minimize(const std::string& label) {
  HEADLESS_WINDOW_OP("minimize", label, w.minimized = true);
}
Status HeadlessShell::unminimize(const std::string& label) {
  HEADLESS_WINDOW_OP("unminimize", label, w.minimized = false);
}
Status HeadlessShell::maximize(const std::string& label) {
  HEADLESS_WINDOW_OP("maximize", label, w.maximized = true);
}
Status HeadlessShell::unmaximize(const std::string& label) {
  HEADLESS_WINDOW_OP("unmaximize", label, w.maximized = false);
}
Status HeadlessShell::set_fullscreen(const std::string& label, bool on) {
  HEADLESS_WINDOW_OP(on ? "fullscreen" : "not-fullscreen", label,
                     if (defer_full_screen_) land_full_screen_later(label, on); else w.fullscreen = on);
}
void HeadlessShell::land_full_screen_later(const std::string& label, bool on) {
  (void)post([this, label, on] {
    std::lock_guard later(state_mutex_);
    if (auto found = windows_.find(label); found != windows_.end()) found->second->fullscreen = on;
  });
}
void HeadlessShell::defer_full_screen(bool defer) {
  std::lock_guard lock(state_mutex_);
  defer_full_screen_ = defer;
}
Status HeadlessShell::set_resizable(const std::string& label, bool on) {
  HEADLESS_WINDOW_OP(on ? "resizable" : "not-resizable", label, w.window_spec.resizable = on);
}
Status HeadlessShell::set_maximizable(const std::string& label, bool on) {
  HEADLESS_WINDOW_OP(on ? "maximizable" : "not-maximizable", label, w.window_spec.maximizable = on);
}
// A window is never smaller than its minimum, as on a real shell.
Status HeadlessShell::set_min_size(const std::string& label, double width, double height) {
  HEADLESS_WINDOW_OP("min-size", label, w.window_spec.min_width = width; w.window_spec.min_height = height;
                     w.geometry.width = std::max(w.geometry.width, width);
                     w.geometry.height = std::max(w.geometry.height, height));
}
Status HeadlessShell::center(const std::string& label) {
  HEADLESS_WINDOW_OP("center", label, w.geometry.x = std::max(0.0, (kScreenWidth - w.geometry.width) / 2);
                     w.geometry.y = std::max(0.0, (kScreenHeight - w.geometry.height) / 2));
}
Status HeadlessShell::set_geometry(const std::string& label, const Geometry& g) {
  HEADLESS_WINDOW_OP("geometry", label, w.geometry = g;
                     w.geometry.width = std::max(g.width, w.window_spec.min_width.value_or(0));
                     w.geometry.height = std::max(g.height, w.window_spec.min_height.value_or(0)));
}
// The pretend screen turns physical pixels into the window's logical ones
// by its scale factor, as a real shell does.
Status HeadlessShell::place_physical(const std::string& label, std::int32_t x, std::int32_t y, std::uint32_t width,
                                     std::uint32_t height) {
  const Geometry asked{double(x), double(y), double(width), double(height)};
  HEADLESS_WINDOW_OP("place_physical", label, w.physical = asked; const double s = w.scale > 0 ? w.scale : 1.0;
                     w.geometry = (Geometry{asked.x / s, asked.y / s, asked.width / s, asked.height / s});
                     if (w.outer) w.outer = asked);
}
Status HeadlessShell::set_opacity(const std::string& label, double alpha) {
  HEADLESS_WINDOW_OP("set_opacity", label, w.opacities.push_back(alpha));
}
Result<SolidWindow> HeadlessShell::create_solid_window(const std::string& title, Rgb colour) {
  std::lock_guard lock(state_mutex_);
  if (solid_allowed_ == 0) {
    operations_.push_back("create_solid_window failed");
    return Error{"no solid window could be made"};
  }
  if (solid_allowed_ > 0) --solid_allowed_;
  SolidState made{solid_.size() + 1, title, colour, false, Geometry{0, 0, 1, 1}};
  solid_.push_back(made);
  operations_.push_back("create_solid_window " + std::to_string(made.id));
  return SolidWindow{made.id, kFirstSolidWindow + made.id - 1};
}
Status HeadlessShell::place_solid_window(SolidWindowId id, std::int32_t x, std::int32_t y, std::uint32_t width,
                                         std::uint32_t height) {
  std::lock_guard lock(state_mutex_);
  if (id == 0 || id > solid_.size()) return Error{"no solid window " + std::to_string(id)};
  SolidState& w = solid_[id - 1];
  w.placed = Geometry{double(x), double(y), double(width), double(height)};
  w.shown = true;
  operations_.push_back("place_solid_window " + std::to_string(id));
  return done();
}
Status HeadlessShell::hide_solid_window(SolidWindowId id) {
  std::lock_guard lock(state_mutex_);
  if (id == 0 || id > solid_.size()) return Error{"no solid window " + std::to_string(id)};
  solid_[id - 1].shown = false;
  operations_.push_back("hide_solid_window " + std::to_string(id));
  return done();
}
std::vector<HeadlessShell::SolidState> HeadlessShell::solid_windows() const {
  std::lock_guard lock(state_mutex_);
  return solid_;
}
void HeadlessShell::allow_solid_windows(int count) {
  std::lock_guard lock(state_mutex_);
  solid_allowed_ = count;
}
Status HeadlessShell::set_title(const std::string& label, const std::string& title) {
  HEADLESS_WINDOW_OP("title", label, w.window_spec.title = title);
}
Status HeadlessShell::set_always_on_top(const std::string& label, bool on) {
  HEADLESS_WINDOW_OP(on ? "on-top" : "not-on-top", label, w.window_spec.always_on_top = on);
}
Status HeadlessShell::set_click_through(const std::string& label, std::vector<Region> regions) {
  HEADLESS_WINDOW_OP("click-through", label, w.click_through = std::move(regions));
}
Status HeadlessShell::evaluate_script(const std::string& label, const std::string& script) {
  HEADLESS_WINDOW_OP("evaluate", label, w.scripts.push_back(script));
}
Status HeadlessShell::raise_without_focus(const std::string& label) {
  HEADLESS_WINDOW_OP("raise", label, (void)w);
}
Status HeadlessShell::set_visible_region(const std::string& label, std::optional<std::vector<Region>> regions) {
  HEADLESS_WINDOW_OP("visible-region", label, w.visible_region = std::move(regions));
}
Status HeadlessShell::set_input_region(const std::string& label, std::optional<std::vector<Region>> regions) {
  HEADLESS_WINDOW_OP("input-region", label, w.input_region = std::move(regions));
}
Status HeadlessShell::set_background_color(const std::string& label, Rgb colour) {
  HEADLESS_WINDOW_OP("background", label, w.background = colour);
}
Status HeadlessShell::set_view_background_color(const std::string& label, Rgb colour) {
  HEADLESS_WINDOW_OP("view-background", label, w.view_background = colour);
}

#undef HEADLESS_WINDOW_OP

namespace {
const char* theme_word(Theme theme) {
  return theme == Theme::Dark ? "dark" : theme == Theme::Light ? "light" : "system";
}
}  // namespace

Theme HeadlessShell::shown_theme(const Window& w) const {
  return platform::shell::shown_theme(w.window_spec.theme, app_theme_, desktop_theme_);
}

std::map<std::string, Theme> HeadlessShell::shown_themes() const {
  std::lock_guard lock(state_mutex_);
  std::map<std::string, Theme> themes;
  for (const auto& [label, w] : windows_) themes[label] = shown_theme(*w);
  return themes;
}

void HeadlessShell::announce_theme_changes(const std::map<std::string, Theme>& before) {
  for (auto& event : theme_change_events(before, shown_themes())) dispatch_window_event(event);
}

Status HeadlessShell::set_theme(const std::string& label, Theme theme) {
  auto before = shown_themes();
  {
    std::lock_guard lock(state_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return no_window(label);
    it->second->window_spec.theme = theme;
    operations_.push_back(std::string("theme-") + theme_word(theme) + " " + label);
  }
  announce_theme_changes(before);
  return done();
}

Status HeadlessShell::set_app_theme(Theme theme) {
  auto before = shown_themes();
  {
    std::lock_guard lock(state_mutex_);
    app_theme_ = theme;
    for (auto& [label, w] : windows_) w->window_spec.theme = Theme::System;
    operations_.push_back(std::string("app-theme-") + theme_word(theme));
  }
  announce_theme_changes(before);
  return done();
}

void HeadlessShell::set_desktop_theme(Theme theme) {
  auto before = shown_themes();
  {
    std::lock_guard lock(state_mutex_);
    desktop_theme_ = theme == Theme::Dark ? Theme::Dark : Theme::Light;
  }
  announce_theme_changes(before);
}

Theme HeadlessShell::app_theme() const {
  std::lock_guard lock(state_mutex_);
  return app_theme_;
}

Result<Theme> HeadlessShell::window_theme(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  if (it->second->theme_unreadable) return Error{"the theme of " + label + " cannot be read"};
  return shown_theme(*it->second);
}

void HeadlessShell::fail_theme_read(const std::string& label, bool fail) {
  std::lock_guard lock(state_mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) it->second->theme_unreadable = fail;
}

std::optional<Rgb> HeadlessShell::background_color(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? std::nullopt : it->second->background;
}

std::optional<Rgb> HeadlessShell::view_background_color(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? std::nullopt : it->second->view_background;
}

void HeadlessShell::set_outer_frame(const std::string& label, Geometry frame) {
  std::lock_guard lock(state_mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) it->second->outer = frame;
}

Result<Geometry> HeadlessShell::inner_frame(const std::string& label) const {
  auto outer = outer_frame(label);
  if (!outer) return outer;
  std::lock_guard lock(state_mutex_);
  const Window& w = *windows_.at(label);
  if (w.failing.count("inner_frame")) return failed_call("inner_frame", label);
  return Geometry{outer->x + w.inner_dx, outer->y + w.inner_dy, outer->width, outer->height};
}

std::optional<Geometry> HeadlessShell::physical_placement(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? std::nullopt : it->second->physical;
}

void HeadlessShell::set_inner_offset(const std::string& label, double dx, double dy) {
  std::lock_guard lock(state_mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) {
    it->second->inner_dx = dx;
    it->second->inner_dy = dy;
  }
}

std::vector<double> HeadlessShell::opacities(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? std::vector<double>{} : it->second->opacities;
}

// Without a frame of its own the window's frame is its geometry: the
// pretend screen has no decorations and a scale of 1.
Result<Geometry> HeadlessShell::outer_frame(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  return it->second->outer.value_or(it->second->geometry);
}

Status HeadlessShell::close(const std::string& label) {
  {
    std::lock_guard lock(state_mutex_);
    if (!windows_.erase(label)) return no_window(label);
    operations_.push_back("close " + label);
    for (auto it = channels_.begin(); it != channels_.end();) {
      it = it->first.first == label ? channels_.erase(it) : std::next(it);
    }
  }
  WindowEvent destroyed;
  destroyed.label = label;
  destroyed.kind = WindowEventKind::Destroyed;
  dispatch_window_event(destroyed);
  return done();
}

// One query: the window's value under the state lock, unless the test
// made the query fail.
bool HeadlessShell::composited() const {
  std::lock_guard lock(state_mutex_);
  return composited_;
}
void HeadlessShell::set_composited(bool on) {
  std::lock_guard lock(state_mutex_);
  composited_ = on;
}
std::vector<Region> HeadlessShell::click_through(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? std::vector<Region>{} : it->second->click_through;
}
std::vector<std::string> HeadlessShell::scripts(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? std::vector<std::string>{} : it->second->scripts;
}
std::optional<std::vector<Region>> HeadlessShell::visible_region(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? std::nullopt : it->second->visible_region;
}
std::optional<std::vector<Region>> HeadlessShell::input_region(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? std::nullopt : it->second->input_region;
}

#define HEADLESS_WINDOW_QUERY(name, label, value)               \
  do {                                                          \
    std::lock_guard lock(state_mutex_);                         \
    auto it = windows_.find(label);                             \
    if (it == windows_.end()) return no_window(label);          \
    const Window& w = *it->second;                              \
    if (w.failing.count(name)) return failed_call(name, label); \
    return value;                                               \
  } while (false)

Result<Geometry> HeadlessShell::geometry(const std::string& label) const {
  HEADLESS_WINDOW_QUERY("geometry", label, w.geometry);
}
Result<bool> HeadlessShell::is_visible(const std::string& label) const {
  HEADLESS_WINDOW_QUERY("is_visible", label, w.visible);
}
Result<desktop::WindowId> HeadlessShell::native_window(const std::string& label) const {
  HEADLESS_WINDOW_QUERY("native_window", label, w.native);
}
Result<bool> HeadlessShell::is_minimized(const std::string& label) const {
  HEADLESS_WINDOW_QUERY("is_minimized", label, w.minimized);
}
Result<bool> HeadlessShell::is_maximized(const std::string& label) const {
  HEADLESS_WINDOW_QUERY("is_maximized", label, w.maximized);
}
Result<bool> HeadlessShell::is_fullscreen(const std::string& label) const {
  HEADLESS_WINDOW_QUERY("is_fullscreen", label, w.fullscreen);
}
Result<double> HeadlessShell::scale_factor(const std::string& label) const {
  HEADLESS_WINDOW_QUERY("scale_factor", label, w.scale);
}

#undef HEADLESS_WINDOW_QUERY

void HeadlessShell::set_scale_factor(const std::string& label, double scale) {
  std::lock_guard lock(state_mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) it->second->scale = scale;
}

void HeadlessShell::fail_call(const std::string& label, const std::string& name, bool fail) {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  if (fail) {
    it->second->failing.insert(name);
  } else {
    it->second->failing.erase(name);
  }
}

WindowSpec HeadlessShell::window_spec(const std::string& label) const {
  std::lock_guard lock(state_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? WindowSpec{} : it->second->window_spec;
}

void HeadlessShell::set_window_event_handler(WindowEventHandler handler) {
  std::lock_guard lock(state_mutex_);
  window_event_handler_ = std::move(handler);
}

void HeadlessShell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(state_mutex_);
  command_handler_ = std::move(handler);
}

void HeadlessShell::dispatch_window_event(WindowEvent& event) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(state_mutex_);
    handler = window_event_handler_;
  }
  if (handler) handler(event);
}

bool HeadlessShell::request_close(const std::string& window) {
  if (!has_window(window)) return false;
  WindowEvent event;
  event.label = window;
  event.kind = WindowEventKind::CloseRequested;
  dispatch_window_event(event);
  if (event.close_prevented()) return has_window(window);
  close(window);
  return false;
}

void HeadlessShell::send_window_event(WindowEvent event) { dispatch_window_event(event); }

// ------------------------------------------------------ events and channels

bool HeadlessShell::emit_to(const std::string& label, const std::string& event, const json::Value& payload) {
  bool sent = false;
  {
    std::lock_guard lock(state_mutex_);
    if (windows_.count(label)) {
      events_[label].push_back(SentEvent{event, payload});
      sent = true;
    }
  }
  listeners_.tell(event, payload);
  return sent;
}

void HeadlessShell::emit_all(const std::string& event, const json::Value& payload) {
  {
    std::lock_guard lock(state_mutex_);
    for (const auto& [label, w] : windows_) events_[label].push_back(SentEvent{event, payload});
  }
  listeners_.tell(event, payload);
}

void HeadlessShell::add_event_listener(const std::string& name, EventListener listener) {
  listeners_.add(name, std::move(listener));
}

std::vector<SentEvent> HeadlessShell::events(const std::string& window) const {
  std::lock_guard lock(state_mutex_);
  auto it = events_.find(window);
  return it == events_.end() ? std::vector<SentEvent>{} : it->second;
}

void HeadlessShell::clear_events() {
  std::lock_guard lock(state_mutex_);
  events_.clear();
}

namespace {
class HeadlessChannel final : public ChannelSender {
 public:
  HeadlessChannel(std::function<bool(const json::Value&)> deliver, std::uint32_t id)
      : deliver_(std::move(deliver)), id_(id) {}
  bool send(const json::Value& message) override { return deliver_(message); }
  std::uint32_t id() const override { return id_; }

 private:
  std::function<bool(const json::Value&)> deliver_;
  std::uint32_t id_;
};
}  // namespace

std::uint32_t HeadlessShell::open_channel(const std::string& window) {
  std::lock_guard lock(state_mutex_);
  std::uint32_t id = next_channel_++;
  channels_[{window, id}];
  return id;
}

std::shared_ptr<ChannelSender> HeadlessShell::channel(const std::string& window, std::uint32_t id) {
  {
    std::lock_guard lock(state_mutex_);
    if (!channels_.count({window, id})) return nullptr;
  }
  return std::make_shared<HeadlessChannel>(
      [this, window, id](const json::Value& message) {
        std::lock_guard lock(state_mutex_);
        auto it = channels_.find({window, id});
        if (it == channels_.end()) return false;
        it->second.push_back(message);
        return true;
      },
      id);
}

std::vector<json::Value> HeadlessShell::channel_messages(const std::string& window, std::uint32_t id) const {
  std::lock_guard lock(state_mutex_);
  auto it = channels_.find({window, id});
  return it == channels_.end() ? std::vector<json::Value>{} : it->second;
}

// -------------------------------------------------------------- command path

std::future<Answer> HeadlessShell::invoke(const std::string& window, const std::string& command,
                                          Payload payload) {
  return invoke_from({}, window, command, std::move(payload));
}

std::future<Answer> HeadlessShell::invoke_from(const std::string& origin, const std::string& window,
                                               const std::string& command, Payload payload) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  Responder responder([promise](Answer a) { promise->set_value(std::move(a)); });
  bool posted = post([this, call = Invoke{command, window, std::move(payload), origin},
                      responder = std::move(responder)]() mutable {
    if (!has_window(call.window)) {
      responder.reject(json::Value("no window with label " + call.window));
      return;
    }
    if (call.origin.empty()) call.origin = page_origin(window_spec(call.window).url);
    CommandHandler handler;
    {
      std::lock_guard lock(state_mutex_);
      handler = command_handler_;
    }
    deliver_call(handler, std::move(call), std::move(responder));
  });
  (void)posted;  // when the loop is gone the responder was dropped and rejected the call
  return answer;
}

void HeadlessShell::register_scheme(const std::string& scheme, SchemeHandler handler) {
  std::lock_guard lock(state_mutex_);
  schemes_[scheme] = std::move(handler);
  operations_.push_back("scheme " + scheme);
}

std::vector<std::string> HeadlessShell::schemes() const {
  std::lock_guard lock(state_mutex_);
  std::vector<std::string> names;
  for (const auto& [name, h] : schemes_) names.push_back(name);
  return names;
}

std::future<SchemeResponse> HeadlessShell::fetch(const std::string& window, const std::string& address) {
  auto promise = std::make_shared<std::promise<SchemeResponse>>();
  auto answer = promise->get_future();
  SchemeResponder responder([promise](SchemeResponse r) { promise->set_value(std::move(r)); });
  post([this, window, address, responder = std::move(responder)]() mutable {
    auto request = parse_scheme_address(address);
    SchemeHandler handler;
    if (request) {
      std::lock_guard lock(state_mutex_);
      auto it = schemes_.find(request->scheme);
      if (it != schemes_.end()) handler = it->second;
    }
    if (!handler) {
      responder.respond(SchemeResponse{404, "text/plain", {}, {}});
      return;
    }
    request->window = window;
    handler(std::move(*request), std::move(responder));
  });
  return answer;
}

void HeadlessShell::add_init_script(std::string script) {
  std::lock_guard lock(state_mutex_);
  init_scripts_.push_back(std::move(script));
}

std::vector<std::string> HeadlessShell::init_scripts() const {
  std::lock_guard lock(state_mutex_);
  return init_scripts_;
}

std::vector<std::string> HeadlessShell::operations() const {
  std::lock_guard lock(state_mutex_);
  return operations_;
}

// ----------------------------------------------------------------- plug-ins

HeadlessShell::Plugins::Plugins(HeadlessShell& shell, std::string runtime_folder)
    : file_dialog(shell),
      shortcuts(shell),
      tray(shell),
      single_instance([&shell](MainTask task) { return shell.post(std::move(task)); },
                      std::move(runtime_folder)) {}

HeadlessShell::Plugins& HeadlessShell::plugins() { return *plugins_; }
SingleInstance& HeadlessShell::single_instance() { return plugins_->single_instance; }
Opener& HeadlessShell::opener() { return plugins_->opener; }
FileDialog& HeadlessShell::file_dialog() { return plugins_->file_dialog; }
StartAtLogin& HeadlessShell::start_at_login() { return plugins_->start_at_login; }
GlobalShortcuts& HeadlessShell::global_shortcuts() { return plugins_->shortcuts; }
Tray& HeadlessShell::tray() { return plugins_->tray; }
Updater& HeadlessShell::updater() { return plugins_->updater; }

Status HeadlessShell::Plugins::OpenerDouble::open_url(const std::string& url) {
  if (!opener_allows_url(url)) return Error{"only web and mail addresses can be opened"};
  std::lock_guard lock(mutex);
  opened.push_back(url);
  return done();
}

// Until the program names a folder of its own the double takes every
// absolute path, so that tests of a caller need not name one; from then on
// it refuses what the real opener refuses.
Status HeadlessShell::Plugins::OpenerDouble::open_path(const std::string& path) {
  return take(path, opened);
}

Status HeadlessShell::Plugins::OpenerDouble::take(const std::string& path, std::vector<std::string>& into) {
  if (path.empty() || path[0] != '/') return Error{"only absolute paths can be opened"};
  if (!own.empty()) {
    if (auto folder = own.folder_to_open(path); !folder) return folder.error();
  }
  std::lock_guard lock(mutex);
  if (no_file_manager) return Error{"nothing on this desktop opens " + path};
  into.push_back(path);
  return done();
}

Status HeadlessShell::Plugins::OpenerDouble::reveal_file(const std::string& path) {
  return take(path, revealed);
}

FileDialog::DialogId HeadlessShell::Plugins::FileDialogDouble::pick(
    FileDialogRequest request, UniqueFunction<void(std::optional<std::string>)> d) {
  return pick_files(std::move(request), [d = std::move(d)](std::vector<std::string> paths) mutable {
    d(paths.empty() ? std::nullopt : std::optional<std::string>(std::move(paths.front())));
  });
}

FileDialog::DialogId HeadlessShell::Plugins::FileDialogDouble::pick_files(
    FileDialogRequest request, UniqueFunction<void(std::vector<std::string>)> d) {
  std::vector<std::string> answer;
  DialogId id = 0;
  {
    std::lock_guard lock(mutex);
    asked.push_back(std::move(request));
    id = ++last_id;
    if (!answers.empty()) {
      answer = std::move(answers.front());
      answers.erase(answers.begin());
    } else if (stay_open) {
      open.emplace(id, std::move(d));
      return id;
    }
  }
  shell.post([d = std::move(d), answer = std::move(answer)]() mutable { d(std::move(answer)); });
  return id;
}

FileDialog::DialogId HeadlessShell::Plugins::FileDialogDouble::pick_apps(
    FileDialogRequest request, UniqueFunction<void(std::vector<std::string>)> d) {
  {
    std::lock_guard lock(mutex);
    ++apps_asked;
  }
  return pick_files(std::move(request), std::move(d));
}

bool HeadlessShell::Plugins::FileDialogDouble::answer_open(DialogId id, std::optional<std::string> path) {
  std::vector<std::string> paths;
  if (path) paths.push_back(std::move(*path));
  return answer_open_files(id, std::move(paths));
}

bool HeadlessShell::Plugins::FileDialogDouble::answer_open_files(DialogId id, std::vector<std::string> paths) {
  UniqueFunction<void(std::vector<std::string>)> d;
  {
    std::lock_guard lock(mutex);
    auto it = open.find(id);
    if (it == open.end()) return false;
    d = std::move(it->second);
    open.erase(it);
  }
  return shell.post([d = std::move(d), paths = std::move(paths)]() mutable { d(std::move(paths)); });
}

void HeadlessShell::Plugins::FileDialogDouble::cancel(DialogId id) {
  {
    std::lock_guard lock(mutex);
    cancelled.push_back(id);
  }
  (void)answer_open_files(id, {});
}

std::vector<FileDialog::DialogId> HeadlessShell::Plugins::FileDialogDouble::open_ids() {
  std::lock_guard lock(mutex);
  std::vector<DialogId> ids;
  for (const auto& [id, d] : open) ids.push_back(id);
  return ids;
}

void HeadlessShell::Plugins::FileDialogDouble::answer_next(std::optional<std::string> path) {
  std::vector<std::string> paths;
  if (path) paths.push_back(std::move(*path));
  answer_next_files(std::move(paths));
}

void HeadlessShell::Plugins::FileDialogDouble::answer_next_files(std::vector<std::string> paths) {
  std::lock_guard lock(mutex);
  answers.push_back(std::move(paths));
}

Status HeadlessShell::Plugins::StartAtLoginDouble::enable() {
  std::lock_guard lock(mutex);
  if (fail) return Error{"the start-up entry could not be written"};
  enabled = true;
  return done();
}
Status HeadlessShell::Plugins::StartAtLoginDouble::disable() {
  std::lock_guard lock(mutex);
  if (fail) return Error{"the start-up entry could not be removed"};
  enabled = false;
  return done();
}
Result<bool> HeadlessShell::Plugins::StartAtLoginDouble::is_enabled() {
  std::lock_guard lock(mutex);
  if (fail) return Error{"the start-up entry could not be read"};
  return enabled;
}

Status HeadlessShell::Plugins::ShortcutsDouble::register_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex);
  if (accelerator.empty()) return Error{"an empty shortcut cannot be registered"};
  if (taken.count(accelerator)) return Error{"the shortcut " + accelerator + " is taken"};
  if (registered.count(accelerator)) return Error{"the shortcut " + accelerator + " is registered already"};
  registered.insert(accelerator);
  return done();
}
void HeadlessShell::Plugins::ShortcutsDouble::unregister_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex);
  registered.erase(accelerator);
}
bool HeadlessShell::Plugins::ShortcutsDouble::is_registered(const std::string& accelerator) const {
  std::lock_guard lock(mutex);
  return registered.count(accelerator) != 0;
}
void HeadlessShell::Plugins::ShortcutsDouble::on_shortcut(Handler h) {
  std::lock_guard lock(mutex);
  handler = std::move(h);
}
bool HeadlessShell::Plugins::ShortcutsDouble::press(const std::string& accelerator, State state) {
  Handler h;
  {
    std::lock_guard lock(mutex);
    if (!registered.count(accelerator) || !handler) return false;
    h = handler;
  }
  return shell.post([h, accelerator, state] { h(accelerator, state); });
}

Status HeadlessShell::set_default_icon(const Icon& icon) {
  if (icon.width == 0 || icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return Error{"the default icon's pixels do not match its size"};
  }
  std::lock_guard lock(state_mutex_);
  default_icon_ = icon;
  operations_.push_back("default-icon");
  return done();
}

std::optional<Icon> HeadlessShell::default_icon() const {
  std::lock_guard lock(state_mutex_);
  return default_icon_;
}

Status HeadlessShell::Plugins::TrayDouble::set_icon(const Icon& i) {
  if (i.rgba.size() != static_cast<std::size_t>(i.width) * i.height * 4 || i.width == 0) {
    return Error{"the tray icon's pixels do not match its size"};
  }
  std::lock_guard lock(mutex);
  icon = i;
  ++icons_set;
  return done();
}
void HeadlessShell::Plugins::TrayDouble::set_title(const std::string& t) {
  std::lock_guard lock(mutex);
  title = t;
}
void HeadlessShell::Plugins::TrayDouble::set_tooltip(const std::string& t) {
  std::lock_guard lock(mutex);
  tooltip = t;
}
void HeadlessShell::Plugins::TrayDouble::set_menu(std::vector<MenuItem> items) {
  std::lock_guard lock(mutex);
  menu = std::move(items);
}
Status HeadlessShell::Plugins::TrayDouble::update_menu_item(const MenuItem& item) {
  std::lock_guard lock(mutex);
  auto it = std::find_if(menu.begin(), menu.end(), [&](const MenuItem& m) { return !m.id.empty() && m.id == item.id; });
  if (it == menu.end()) return Error{"the tray menu has no item " + item.id};
  *it = item;
  return done();
}
Status HeadlessShell::Plugins::TrayDouble::insert_menu_item(std::size_t index, const MenuItem& item) {
  std::lock_guard lock(mutex);
  menu.insert(menu.begin() + static_cast<std::ptrdiff_t>(std::min(index, menu.size())), item);
  return done();
}
Status HeadlessShell::Plugins::TrayDouble::remove_menu_item(const std::string& id) {
  std::lock_guard lock(mutex);
  auto it = std::find_if(menu.begin(), menu.end(), [&](const MenuItem& m) { return !m.id.empty() && m.id == id; });
  if (it == menu.end()) return Error{"the tray menu has no item " + id};
  menu.erase(it);
  return done();
}
std::optional<TrayIconRect> HeadlessShell::Plugins::TrayDouble::icon_rect() const {
  std::lock_guard lock(mutex);
  return rect;
}
void HeadlessShell::Plugins::TrayDouble::on_icon_event(std::function<void(const TrayIconEvent&)> h) {
  std::lock_guard lock(mutex);
  icon_handler = std::move(h);
}
void HeadlessShell::Plugins::TrayDouble::set_menu_on_click(bool on) {
  std::lock_guard lock(mutex);
  menu_on_click = on;
}
Status HeadlessShell::Plugins::TrayDouble::show_menu() {
  std::function<void()> during;
  {
    std::lock_guard lock(mutex);
    ++menus_shown;
    during = while_menu_open;
  }
  if (during) during();
  return done();
}
bool HeadlessShell::Plugins::TrayDouble::icon_event(TrayIconEvent event) {
  std::function<void(const TrayIconEvent&)> h;
  {
    std::lock_guard lock(mutex);
    if (!icon_handler) return false;
    h = icon_handler;
  }
  return shell.post([h, event] { h(event); });
}
void HeadlessShell::Plugins::TrayDouble::on_menu(std::function<void(const std::string&)> h) {
  std::lock_guard lock(mutex);
  handler = std::move(h);
}
bool HeadlessShell::Plugins::TrayDouble::activate(const std::string& id) {
  std::function<void(const std::string&)> h;
  {
    std::lock_guard lock(mutex);
    auto it = std::find_if(menu.begin(), menu.end(), [&](const MenuItem& m) { return m.id == id; });
    if (it == menu.end() || !it->enabled || !handler) return false;
    h = handler;
  }
  return shell.post([h, id] { h(id); });
}

void HeadlessShell::Plugins::UpdaterDouble::set_endpoint(const std::string& u) {
  std::lock_guard lock(mutex);
  url = u;
}
std::string HeadlessShell::Plugins::UpdaterDouble::endpoint() const {
  std::lock_guard lock(mutex);
  return url;
}

}  // namespace platform::shell
