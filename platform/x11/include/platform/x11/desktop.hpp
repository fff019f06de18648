#pragma once

// The desktop seam on the user's X11 session: displays from RandR, windows
// from the server's tree and the window manager's hints, processes from
// /proc, apps from the desktop entries, input from XInput raw events and
// pictures through MIT-SHM and Composite.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/desktop.hpp"

namespace platform::desktop::x11 {

// The backend for the display named by `display` (DISPLAY when absent).
// It is made even when the server cannot be reached: then every list is
// empty, hooks are refused as unsupported and grabs fail with
// kGrabNoDisplay, and `problem`, when given, receives one sentence that
// says so. A connection lost later never ends the program; the calls that
// need it fail.
std::unique_ptr<Desktop> make_x11_desktop(const std::optional<std::string>& display = std::nullopt,
                                          std::string* problem = nullptr);

// How many times this backend read the displays' monitors, the docks'
// struts and the scale from the server: they are read again only once the
// server reported a change. 0 for a desktop of another kind.
std::uint64_t display_layout_reads(const Desktop& desktop);

}  // namespace platform::desktop::x11
