// The headless shell's window operations, themes, frames and queries: each
// changes or reads the window under the state lock and records what it did.

#include <algorithm>

#include "headless_window.hpp"

namespace platform::shell {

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

}  // namespace platform::shell
