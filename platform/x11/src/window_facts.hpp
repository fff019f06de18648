#pragma once

// Everything the backend reads about a window, asked for many windows at
// once: every request of every window is sent before the first answer is
// read, so a listing of sixty windows costs a few round trips, not
// hundreds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection.hpp"
#include "platform/desktop/basics.hpp"
#include "window_kinds.hpp"

namespace platform::desktop::x11 {

struct WindowFacts {
  xcb_window_t window = XCB_WINDOW_NONE;
  bool exists = false;  // its attributes could be read
  bool override_redirect = false;
  bool viewable = false;
  Rect geometry{};  // the window's own area in root coordinates
  std::optional<std::string> res_name{}, res_class{};
  std::optional<WindowType> type{};  // _NET_WM_WINDOW_TYPE's first known type
  std::vector<xcb_atom_t> states{};
  std::optional<std::uint32_t> icccm_state{};  // WM_STATE: 1 normal, 3 iconic
  std::optional<std::uint32_t> desktop{};
  std::optional<std::uint32_t> opacity{};
  bool decorated = true;
  xcb_window_t transient_for = XCB_WINDOW_NONE;
  std::optional<std::string> title{};
  std::optional<std::uint32_t> pid{};  // _NET_WM_PID, else the X-Resource client's
  std::optional<std::array<std::uint32_t, 4>> frame_extents{}, gtk_frame_extents{};
  std::vector<std::uint32_t> strut_partial{}, strut{};
  std::optional<std::string> gtk_application_id{};

  bool has_state(xcb_atom_t state) const;
  WindowType effective_type() const { return type.value_or(implied_type(override_redirect, transient_for != 0)); }
  // The frame with decorations, without shadows: the window grown by the
  // manager's frame extents and shrunk by the shadow GTK draws itself.
  Rect bounds() const;
};

// Reads the facts of every window given, in that order.
std::vector<WindowFacts> read_window_facts(Connection& c, const std::vector<xcb_window_t>& windows);

// The client id's process through X-Resource; nothing without the
// extension or when the client is gone.
std::vector<std::optional<std::uint32_t>> resource_pids(Connection& c, const std::vector<xcb_window_t>& windows);

// Bytes as UTF-8, each bad sequence replaced by U+FFFD.
std::string utf8_valid(std::string_view bytes);

// A property's text as UTF-8: UTF8_STRING checked, STRING read as Latin-1.
std::string property_text(const Connection& c, const PropertyValue& value);

}  // namespace platform::desktop::x11
