// What the program asks of a window once it is made: showing, placing and
// sizing it, its shapes, frames and themes; and the solid windows.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gtk_shell_parts.hpp"
#include "x11_window.hpp"

namespace platform::shell::gtk {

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
  tell_frame_functions(*w, true);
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

}  // namespace platform::shell::gtk
