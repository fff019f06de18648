#include "window_facts.hpp"

#include <glib.h>
#include <xcb/res.h>

#include <algorithm>
#include <cstring>

namespace platform::desktop::x11 {

std::string utf8_valid(std::string_view bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

namespace {

constexpr std::uint32_t kMotifDecorationsFlag = 1u << 1;

std::optional<WindowType> type_of(const xcb_ewmh_connection_t& e, const std::vector<std::uint32_t>& atoms) {
  const std::pair<xcb_atom_t, WindowType> table[] = {
      {e._NET_WM_WINDOW_TYPE_NORMAL, WindowType::normal},
      {e._NET_WM_WINDOW_TYPE_DIALOG, WindowType::dialog},
      {e._NET_WM_WINDOW_TYPE_UTILITY, WindowType::utility},
      {e._NET_WM_WINDOW_TYPE_TOOLBAR, WindowType::toolbar},
      {e._NET_WM_WINDOW_TYPE_MENU, WindowType::menu},
      {e._NET_WM_WINDOW_TYPE_POPUP_MENU, WindowType::popup_menu},
      {e._NET_WM_WINDOW_TYPE_DROPDOWN_MENU, WindowType::dropdown_menu},
      {e._NET_WM_WINDOW_TYPE_COMBO, WindowType::combo},
      {e._NET_WM_WINDOW_TYPE_TOOLTIP, WindowType::tooltip},
      {e._NET_WM_WINDOW_TYPE_NOTIFICATION, WindowType::notification},
      {e._NET_WM_WINDOW_TYPE_SPLASH, WindowType::splash},
      {e._NET_WM_WINDOW_TYPE_DESKTOP, WindowType::desktop},
      {e._NET_WM_WINDOW_TYPE_DOCK, WindowType::dock},
      {e._NET_WM_WINDOW_TYPE_DND, WindowType::dnd},
  };
  // The list is in order of preference; the first type this backend knows wins.
  for (auto atom : atoms) {
    for (const auto& [known, type] : table) {
      if (atom == known) return type;
    }
  }
  return std::nullopt;
}

std::optional<std::array<std::uint32_t, 4>> four(const std::optional<PropertyValue>& p) {
  if (!p) return std::nullopt;
  auto v = p->cardinals();
  if (v.size() < 4) return std::nullopt;
  return std::array<std::uint32_t, 4>{v[0], v[1], v[2], v[3]};
}

std::optional<std::uint32_t> first(const std::optional<PropertyValue>& p) {
  if (!p) return std::nullopt;
  auto v = p->cardinals();
  if (v.empty()) return std::nullopt;
  return v[0];
}

struct Cookies {
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t position;
  xcb_get_property_cookie_t wm_class, type, state, icccm_state, desktop, opacity, motif, transient, net_name, wm_name,
      pid, frame, gtk_frame, strut_partial, strut, gtk_app_id;
};

}  // namespace

bool WindowFacts::has_state(xcb_atom_t state) const {
  return std::find(states.begin(), states.end(), state) != states.end();
}

Rect WindowFacts::bounds() const {
  std::int64_t x = geometry.x, y = geometry.y, w = geometry.width, h = geometry.height;
  if (frame_extents) {
    const auto& f = *frame_extents;  // left, right, top, bottom
    x -= f[0], y -= f[2], w += std::int64_t{f[0]} + f[1], h += std::int64_t{f[2]} + f[3];
  }
  if (gtk_frame_extents) {
    const auto& g = *gtk_frame_extents;
    x += g[0], y += g[2], w -= std::int64_t{g[0]} + g[1], h -= std::int64_t{g[2]} + g[3];
  }
  auto clamp = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return Rect{clamp(x), clamp(y), clamp(std::max<std::int64_t>(0, w)), clamp(std::max<std::int64_t>(0, h))};
}

std::string property_text(const Connection& c, const PropertyValue& value) {
  std::string bytes = value.text();
  while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  if (value.type == XCB_ATOM_STRING) {
    gchar* utf8 = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", "ISO-8859-1", nullptr, nullptr,
                            nullptr);
    if (utf8) {
      std::string out(utf8);
      g_free(utf8);
      return out;
    }
  }
  (void)c;
  return utf8_valid(bytes);
}

std::vector<WindowFacts> read_window_facts(Connection& c, const std::vector<xcb_window_t>& windows) {
  auto* x = c.raw();
  const auto& e = *c.ewmh();
  std::vector<Cookies> cookies;
  cookies.reserve(windows.size());
  for (auto w : windows) {
    Cookies k;
    k.attributes = xcb_get_window_attributes(x, w);
    k.geometry = xcb_get_geometry(x, w);
    k.position = xcb_translate_coordinates(x, w, c.root(), 0, 0);
    k.wm_class = ask_property(c, w, XCB_ATOM_WM_CLASS, 256);
    k.type = ask_property(c, w, e._NET_WM_WINDOW_TYPE, 32);
    k.state = ask_property(c, w, e._NET_WM_STATE, 64);
    k.icccm_state = ask_property(c, w, c.atom(Atom::wm_state), 2);
    k.desktop = ask_property(c, w, e._NET_WM_DESKTOP, 1);
    k.opacity = ask_property(c, w, c.atom(Atom::net_wm_window_opacity), 1);
    k.motif = ask_property(c, w, c.atom(Atom::motif_wm_hints), 5);
    k.transient = ask_property(c, w, XCB_ATOM_WM_TRANSIENT_FOR, 1);
    k.net_name = ask_property(c, w, e._NET_WM_NAME, 1024);
    k.wm_name = ask_property(c, w, XCB_ATOM_WM_NAME, 1024);
    k.pid = ask_property(c, w, e._NET_WM_PID, 1);
    k.frame = ask_property(c, w, e._NET_FRAME_EXTENTS, 4);
    k.gtk_frame = ask_property(c, w, c.atom(Atom::gtk_frame_extents), 4);
    k.strut_partial = ask_property(c, w, e._NET_WM_STRUT_PARTIAL, 12);
    k.strut = ask_property(c, w, e._NET_WM_STRUT, 4);
    k.gtk_app_id = ask_property(c, w, c.atom(Atom::gtk_application_id), 256);
    cookies.push_back(k);
  }

  std::vector<WindowFacts> out(windows.size());
  std::vector<xcb_window_t> without_pid;
  std::vector<std::size_t> without_pid_at;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    auto& f = out[i];
    auto& k = cookies[i];
    f.window = windows[i];
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(x, k.attributes, nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(x, k.geometry, nullptr));
    Reply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(x, k.position, nullptr));
    auto wm_class = take_property(c, k.wm_class);
    auto type = take_property(c, k.type);
    auto state = take_property(c, k.state);
    auto icccm_state = take_property(c, k.icccm_state);
    auto desktop = take_property(c, k.desktop);
    auto opacity = take_property(c, k.opacity);
    auto motif = take_property(c, k.motif);
    auto transient = take_property(c, k.transient);
    auto net_name = take_property(c, k.net_name);
    auto wm_name = take_property(c, k.wm_name);
    auto pid = take_property(c, k.pid);
    auto frame = take_property(c, k.frame);
    auto gtk_frame = take_property(c, k.gtk_frame);
    auto strut_partial = take_property(c, k.strut_partial);
    auto strut = take_property(c, k.strut);
    auto gtk_app_id = take_property(c, k.gtk_app_id);
    if (!attributes) continue;
    f.exists = true;
    f.override_redirect = attributes->override_redirect != 0;
    f.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    if (geometry && position) {
      f.geometry = Rect{position->dst_x, position->dst_y, geometry->width, geometry->height};
    }
    if (wm_class && wm_class->format == 8) {
      // "res_name\0res_class\0"
      std::string text = wm_class->text();
      auto nul = text.find('\0');
      f.res_name = utf8_valid(text.substr(0, nul));
      if (nul != std::string::npos) {
        std::string rest = text.substr(nul + 1);
        f.res_class = utf8_valid(rest.substr(0, rest.find('\0')));
      } else {
        f.res_class = std::string();
      }
    }
    if (type) f.type = type_of(e, type->cardinals());
    if (state) {
      auto atoms = state->cardinals();
      f.states.assign(atoms.begin(), atoms.end());
    }
    f.icccm_state = first(icccm_state);
    f.desktop = first(desktop);
    f.opacity = first(opacity);
    if (motif) {
      auto v = motif->cardinals();
      if (v.size() >= 3 && (v[0] & kMotifDecorationsFlag)) f.decorated = v[2] != 0;
    }
    if (auto owner = first(transient)) f.transient_for = *owner;
    if (net_name && net_name->format == 8) {
      f.title = utf8_valid(net_name->text());
    } else if (wm_name && wm_name->format == 8) {
      f.title = property_text(c, *wm_name);
    }
    f.pid = first(pid);
    if (f.pid && *f.pid == 0) f.pid.reset();
    f.frame_extents = four(frame);
    f.gtk_frame_extents = four(gtk_frame);
    if (strut_partial) f.strut_partial = strut_partial->cardinals();
    if (strut) f.strut = strut->cardinals();
    if (gtk_app_id && gtk_app_id->format == 8) f.gtk_application_id = utf8_valid(gtk_app_id->text());
    if (!f.pid) {
      without_pid.push_back(f.window);
      without_pid_at.push_back(i);
    }
  }
  auto pids = resource_pids(c, without_pid);
  for (std::size_t j = 0; j < pids.size(); ++j) out[without_pid_at[j]].pid = pids[j];
  return out;
}

std::vector<std::optional<std::uint32_t>> resource_pids(Connection& c, const std::vector<xcb_window_t>& windows) {
  std::vector<std::optional<std::uint32_t>> out(windows.size());
  if (!c.res().at_least(1, 2) || windows.empty()) return out;
  // The server's own windows, the root first, carry no client bits: their
  // "client" is the X server itself, which is no app a step could name.
  const std::uint32_t client_bits = ~xcb_get_setup(c.raw())->resource_id_mask;
  std::vector<std::optional<xcb_res_query_client_ids_cookie_t>> cookies(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if ((windows[i] & client_bits) == 0) continue;
    xcb_res_client_id_spec_t spec{windows[i], XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    cookies[i] = xcb_res_query_client_ids(c.raw(), 1, &spec);
  }
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (!cookies[i]) continue;
    Reply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(c.raw(), *cookies[i], nullptr));
    if (!reply) continue;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
      if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
      if (xcb_res_client_id_value_value_length(it.data) >= 1) {
        std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
        if (pid != 0) out[i] = pid;
      }
    }
  }
  return out;
}

}  // namespace platform::desktop::x11
