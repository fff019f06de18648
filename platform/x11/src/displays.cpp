// Displays: RandR 1.5 monitors, the room docks leave on them, one scale
// for all of them from Xft.dpi, the paths from each output's EDID, the
// pointer and the double-click settings the desktop publishes.

#include <xcb/randr.h>

#include <algorithm>

#include "edid.hpp"
#include "settings.hpp"
#include "window_facts.hpp"
#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

namespace {

constexpr double kBaseDpi = 96.0;
constexpr double kXSettingsDpiUnit = 1024.0;
constexpr std::uint32_t kGtkDoubleClickMs = 400;
constexpr std::int32_t kGtkDoubleClickDistance = 5;

std::vector<std::string> atom_names(Connection& c, const std::vector<xcb_atom_t>& atoms) {
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  for (auto a : atoms) cookies.push_back(xcb_get_atom_name(c.raw(), a));
  std::vector<std::string> out;
  for (auto& cookie : cookies) {
    Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c.raw(), cookie, nullptr));
    out.push_back(reply ? std::string(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()))
                        : std::string());
  }
  return out;
}

// The XSETTINGS manager's block, when one runs.
XSettings read_xsettings(Connection& c) {
  if (c.xsettings_selection() == XCB_ATOM_NONE) return {};
  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c.raw(), xcb_get_selection_owner(c.raw(), c.xsettings_selection()), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return {};
  auto block = take_property(c, ask_property(c, owner->owner, c.atom(Atom::xsettings_settings), 1u << 16));
  if (!block || block->format != 8) return {};
  return parse_xsettings(block->bytes);
}

double read_scale(Connection& c, const XSettings& settings) {
  auto resources = take_property(c, ask_property(c, c.root(), XCB_ATOM_RESOURCE_MANAGER, 1u << 16));
  if (resources && resources->format == 8) {
    if (auto dpi = resource_dpi(resources->text())) return *dpi / kBaseDpi;
  }
  if (auto it = settings.integers.find("Xft/DPI"); it != settings.integers.end() && it->second > 0) {
    return it->second / kXSettingsDpiUnit / kBaseDpi;
  }
  return 1.0;
}

int read_window_scale(const XSettings& settings) {
  constexpr std::int32_t kLargest = 16;
  auto it = settings.integers.find("Gdk/WindowScalingFactor");
  return it != settings.integers.end() && it->second >= 1 && it->second <= kLargest ? it->second : 1;
}

}  // namespace

std::vector<X11Desktop::Monitor> X11Desktop::monitors_locked(Connection& c) const {
  if (!c.randr().at_least(1, 5)) return {};
  Reply<xcb_randr_get_monitors_reply_t> reply(
      xcb_randr_get_monitors_reply(c.raw(), xcb_randr_get_monitors(c.raw(), c.root(), 1), nullptr));
  if (!reply) return {};
  std::vector<Monitor> out;
  std::vector<xcb_atom_t> names;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
    const auto* m = it.data;
    Monitor monitor;
    monitor.bounds = Rect{m->x, m->y, m->width, m->height};
    monitor.primary = m->primary != 0;
    auto* outputs = xcb_randr_monitor_info_outputs(m);
    monitor.outputs.assign(outputs, outputs + xcb_randr_monitor_info_outputs_length(m));
    names.push_back(m->name);
    out.push_back(std::move(monitor));
  }
  auto texts = atom_names(c, names);
  for (std::size_t i = 0; i < out.size(); ++i) out[i].name = texts[i];
  if (!out.empty() && std::none_of(out.begin(), out.end(), [](const auto& m) { return m.primary; })) {
    out.front().primary = true;
  }
  return out;
}

std::optional<Rect> X11Desktop::primary_monitor_locked(Connection& c) const {
  for (const auto& m : monitors_locked(c)) {
    if (m.primary) return m.bounds;
  }
  return std::nullopt;
}

const X11Desktop::Layout& X11Desktop::layout_locked(Connection& c) const {
  if (!layout_watch_tried_) {
    layout_watch_tried_ = true;
    layout_watch_ = LayoutWatch::open(display_name_);
  }
  const bool changed = !layout_watch_ || layout_watch_->changed();
  if (layout_ && !changed) return *layout_;
  c.drain();
  Layout layout;
  layout.monitors = monitors_locked(c);
  std::vector<xcb_window_t> clients;
  for (const auto& entry : stacking_locked(c)) clients.push_back(entry.client);
  // Watched before their struts are read, so that no change falls between.
  if (layout_watch_) layout_watch_->watch_windows(clients);
  const std::int32_t rw = c.screen()->width_in_pixels, rh = c.screen()->height_in_pixels;
  for (const auto& f : read_window_facts(c, clients)) {
    if (!f.exists || !f.viewable || f.effective_type() != WindowType::dock) continue;
    const auto& values = f.strut_partial.size() >= 12 ? f.strut_partial : f.strut;
    if (auto strut = strut_from(values, rw, rh)) layout.struts.push_back(*strut);
  }
  const XSettings settings = read_xsettings(c);
  layout.scale = read_scale(c, settings);
  layout.window_scale = read_window_scale(settings);
  layout_reads_.fetch_add(1);
  layout_ = std::move(layout);
  return *layout_;
}

int X11Desktop::toolkit_window_scale() const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return 1;
  return layout_locked(*query_).window_scale;
}

std::vector<Display> X11Desktop::displays() const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return {};
  auto& c = *query_;
  const Layout& layout = layout_locked(c);
  const std::int32_t rw = c.screen()->width_in_pixels, rh = c.screen()->height_in_pixels;
  std::vector<Display> out;
  for (const auto& m : layout.monitors) {
    Display d;
    d.id = m.name;
    d.name = m.name;
    d.device_name = m.name;
    d.bounds = m.bounds;
    d.work_area = work_area(m.bounds, layout.struts, rw, rh);
    d.scale = layout.scale;
    d.primary = m.primary;
    out.push_back(std::move(d));
  }
  return out;
}

Result<MonitorInfo> X11Desktop::monitor_info(const std::string& display_id) const {
  for (const auto& d : displays()) {
    if (d.id == display_id) return MonitorInfo{d.bounds, d.work_area, d.primary};
  }
  return Error{"The display " + display_id + " is not attached."};
}

Result<std::vector<DisplayPath>> X11Desktop::display_paths() const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return Error{"There is no X display to read the display paths of."};
  auto& c = *query_;
  c.drain();
  if (!c.randr().at_least(1, 5)) return Error{"The X server's RandR is older than 1.5, so its monitors cannot be read."};
  Reply<xcb_randr_get_monitors_reply_t> check(
      xcb_randr_get_monitors_reply(c.raw(), xcb_randr_get_monitors(c.raw(), c.root(), 1), nullptr));
  if (!check) return Error{"The X server did not list its monitors."};
  auto monitors = monitors_locked(c);
  struct Asked {
    std::size_t monitor;
    xcb_randr_get_output_info_cookie_t info;
    xcb_randr_get_output_property_cookie_t edid;
  };
  std::vector<Asked> asked;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    for (auto output : monitors[i].outputs) {
      asked.push_back({i, xcb_randr_get_output_info(c.raw(), output, XCB_CURRENT_TIME),
                       xcb_randr_get_output_property(c.raw(), output, c.atom(Atom::edid), XCB_ATOM_ANY, 0, 256, 0, 0)});
    }
  }
  std::vector<DisplayPath> out;
  bool failed = false;
  for (auto& a : asked) {
    Reply<xcb_randr_get_output_info_reply_t> info(xcb_randr_get_output_info_reply(c.raw(), a.info, nullptr));
    Reply<xcb_randr_get_output_property_reply_t> edid(
        xcb_randr_get_output_property_reply(c.raw(), a.edid, nullptr));
    if (!info) {
      failed = true;
      continue;
    }
    DisplayPath path;
    path.source_device = monitors[a.monitor].name;
    std::string output_name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                            xcb_randr_get_output_info_name_length(info.get()));
    if (edid && edid->format == 8) {
      std::span<const std::uint8_t> bytes(xcb_randr_get_output_property_data(edid.get()),
                                          xcb_randr_get_output_property_data_length(edid.get()));
      path.monitor_path = edid_monitor_path(bytes, output_name);
      path.friendly_name = edid_monitor_name(bytes);
    }
    out.push_back(std::move(path));
  }
  // All or nothing: a path that could not be read leaves them undecided.
  if (failed || c.lost()) return Error{"The X server did not describe every output."};
  return out;
}

std::optional<Point> X11Desktop::cursor_position() const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return std::nullopt;
  auto& c = *query_;
  c.drain();
  Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c.raw(), xcb_query_pointer(c.raw(), c.root()), nullptr));
  if (!reply || !reply->same_screen) return std::nullopt;
  return Point{reply->root_x, reply->root_y};
}

std::optional<Edge> X11Desktop::taskbar_edge() const {
  std::lock_guard lock(query_mutex_);
  if (!query_) return std::nullopt;
  auto& c = *query_;
  const Layout& layout = layout_locked(c);
  for (const auto& m : layout.monitors) {
    if (m.primary) {
      return largest_strut_edge(m.bounds, layout.struts, c.screen()->width_in_pixels, c.screen()->height_in_pixels);
    }
  }
  return std::nullopt;
}

DoubleClick X11Desktop::double_click_settings() const {
  DoubleClick out{kGtkDoubleClickMs, 2 * kGtkDoubleClickDistance, 2 * kGtkDoubleClickDistance};
  std::lock_guard lock(query_mutex_);
  if (!query_) return out;
  query_->drain();
  auto settings = read_xsettings(*query_);
  if (auto it = settings.integers.find("Net/DoubleClickTime"); it != settings.integers.end() && it->second > 0) {
    out.ms = static_cast<std::uint32_t>(it->second);
  }
  if (auto it = settings.integers.find("Net/DoubleClickDistance"); it != settings.integers.end() && it->second >= 0) {
    out.width = out.height = 2 * it->second;
  }
  return out;
}

}  // namespace platform::desktop::x11
