#include "connection.hpp"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/res.h>

#include <cstdlib>
#include <cstring>

namespace platform::desktop::x11 {

namespace {

constexpr std::array<const char*, static_cast<std::size_t>(Atom::count)> kAtomNames = {
    "_GTK_FRAME_EXTENTS", "_GTK_APPLICATION_ID", "_MOTIF_WM_HINTS",        "WM_STATE",
    "_XSETTINGS_SETTINGS", "_XROOTPMAP_ID",      "_NET_WM_WINDOW_OPACITY", "EDID",
};

const char* connection_problem(int error) {
  switch (error) {
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "the server lacks an extension the connection needs";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "there was not enough memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "a request was too long";
    case XCB_CONN_CLOSED_PARSE_ERR: return "the display name could not be read";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
    default: return "the server could not be reached";
  }
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const std::string& display, std::string* problem) {
  std::unique_ptr<Connection> conn(new Connection());
  const char* named = std::getenv("DISPLAY");
  if (display.empty() && (!named || !*named)) {
    if (problem) *problem = "No X display could be opened: DISPLAY is not set.";
    return nullptr;
  }
  conn->c_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &conn->screen_number_);
  if (int error = xcb_connection_has_error(conn->c_); error != 0) {
    if (problem) {
      std::string name = display.empty() ? named : display;
      *problem = "No X display could be opened" + (name.empty() ? std::string() : " at " + name) + ": " +
                 connection_problem(error) + ".";
    }
    return nullptr;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(conn->c_));
  for (int i = 0; it.rem && i < conn->screen_number_; ++i) xcb_screen_next(&it);
  conn->screen_ = it.data;
  if (!conn->screen_) {
    if (problem) *problem = "The X display has no screen to show windows on.";
    return nullptr;
  }

  // Every name is asked before any answer is read: one round trip.
  std::array<xcb_intern_atom_cookie_t, static_cast<std::size_t>(Atom::count)> cookies{};
  for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
    cookies[i] = xcb_intern_atom(conn->c_, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
  }
  std::string selection = "_XSETTINGS_S" + std::to_string(conn->screen_number_);
  auto selection_cookie =
      xcb_intern_atom(conn->c_, 0, static_cast<std::uint16_t>(selection.size()), selection.c_str());
  xcb_intern_atom_cookie_t* ewmh_cookies = xcb_ewmh_init_atoms(conn->c_, &conn->ewmh_);
  auto present = [&](xcb_extension_t* ext) {
    const auto* data = xcb_get_extension_data(conn->c_, ext);
    return data && data->present;
  };
  std::optional<xcb_randr_query_version_cookie_t> randr_cookie;
  std::optional<xcb_res_query_version_cookie_t> res_cookie;
  std::optional<xcb_composite_query_version_cookie_t> composite_cookie;
  if (present(&xcb_randr_id)) randr_cookie = xcb_randr_query_version(conn->c_, 1, 5);
  if (present(&xcb_res_id)) res_cookie = xcb_res_query_version(conn->c_, 1, 2);
  if (present(&xcb_composite_id)) composite_cookie = xcb_composite_query_version(conn->c_, 0, 4);
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn->c_, cookies[i], nullptr));
    conn->atoms_[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  if (Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn->c_, selection_cookie, nullptr)); reply) {
    conn->xsettings_selection_ = reply->atom;
  }
  if (randr_cookie) {
    if (Reply<xcb_randr_query_version_reply_t> r(xcb_randr_query_version_reply(conn->c_, *randr_cookie, nullptr)); r) {
      conn->randr_ = {r->major_version, r->minor_version};
    }
  }
  if (res_cookie) {
    if (Reply<xcb_res_query_version_reply_t> r(xcb_res_query_version_reply(conn->c_, *res_cookie, nullptr)); r) {
      conn->res_ = {r->server_major, r->server_minor};
    }
  }
  if (composite_cookie) {
    if (Reply<xcb_composite_query_version_reply_t> r(
            xcb_composite_query_version_reply(conn->c_, *composite_cookie, nullptr));
        r) {
      conn->composite_ = {r->major_version, r->minor_version};
    }
  }
  conn->ewmh_ready_ = xcb_ewmh_init_atoms_replies(&conn->ewmh_, ewmh_cookies, nullptr) != 0;
  if (!conn->ewmh_ready_ || conn->lost()) {
    if (problem) *problem = "The X display did not answer the first requests.";
    return nullptr;
  }
  return conn;
}

Connection::~Connection() {
  if (ewmh_ready_) xcb_ewmh_connection_wipe(&ewmh_);
  if (c_) xcb_disconnect(c_);
}

void Connection::sync() const {
  Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void Connection::drain() const {
  while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) std::free(event);
}

std::vector<std::uint32_t> PropertyValue::cardinals() const {
  std::vector<std::uint32_t> out;
  if (format != 32) return out;
  out.resize(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

std::string PropertyValue::text() const {
  if (format != 8) return {};
  return std::string(bytes.begin(), bytes.end());
}

xcb_get_property_cookie_t ask_property(const Connection& c, xcb_window_t window, xcb_atom_t property,
                                       std::uint32_t longs) {
  return xcb_get_property(c.raw(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs);
}

std::optional<PropertyValue> take_property(const Connection& c, xcb_get_property_cookie_t cookie) {
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c.raw(), cookie, nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  PropertyValue value;
  value.type = reply->type;
  value.format = reply->format;
  auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  int length = xcb_get_property_value_length(reply.get());
  value.bytes.assign(data, data + (length > 0 ? length : 0));
  return value;
}

}  // namespace platform::desktop::x11
