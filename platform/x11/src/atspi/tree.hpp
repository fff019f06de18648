#pragma once

// The control view over AT-SPI, on the AT-SPI thread: the desktop root
// (the registry's), its applications (the own one left out), their frames
// and what lies below, without the items of a closed menu and without
// redundant objects; and the lookups by point, by window and for password
// fields.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "element.hpp"
#include "link.hpp"
#include "roles.hpp"

namespace platform::desktop::x11::atspi {

// The desktop root, named by the registry's well-known name.
Node root_node();
bool is_root(Session& s, const Node& node);
// An application's own node: the root path of a bus name other than the
// registry's.
bool is_application(Session& s, const Node& node);
// The registry's unique name becomes its well-known one, so that every
// reference to the root compares equal.
Node canonical(Session& s, Node node);

// ---- Facts of one object --------------------------------------------------

Result<std::uint32_t> role_of(Session& s, const Node& node);
Result<States> states_of(Session& s, const Node& node);
// Screen extents in the X server's pixels: an empty rectangle without the
// Component interface, a failure for GTK's "no place".
Result<Rect> extents_of(Session& s, const Node& node);
// How many X pixels one unit of an app's own coordinates covers: GTK gives
// places in its logical pixels, half the X server's at a window scale of 2.
// Told by laying the app's frames over its X windows at 1 or at the
// desktop's window scale (so an app that leaves the desktop's scale alone
// is told apart); until a frame shows, a GTK app is taken at the desktop's
// window scale.
int app_scale(Session& s, const std::string& bus);
// Whether the app on `bus` says its toolkit is GTK; kept once known.
bool is_gtk_app(Session& s, const std::string& bus);
Result<std::vector<std::string>> interfaces_of(Session& s, const Node& node);
Result<std::int32_t> child_count_of(Session& s, const Node& node);
// Whether a menu's items are on screen (its first item shows).
Result<bool> items_showing(Session& s, const Node& node);

// ---- Walks ------------------------------------------------------------------

Result<std::vector<Node>> applications(Session& s);
// The application of a process; nothing when it has none on the bus.
Result<std::optional<Node>> application_of(Session& s, std::uint32_t pid);
// The children in the control view, redundant objects included (the
// callers that read roles leave those out).
Result<std::vector<Node>> children_of(Session& s, const Node& node);
Result<std::optional<Node>> parent_of(Session& s, const Node& node);
Result<std::optional<Node>> first_child_of(Session& s, const Node& node);
Result<std::optional<Node>> next_sibling_of(Session& s, const Node& node);

// ---- Lookups ----------------------------------------------------------------

// What the caller knows of the X window under a point or asked for.
struct WindowFacts {
  std::uint32_t pid = 0;
  Rect bounds{};
  std::optional<std::string> title;
  bool popup = false;  // a popup menu or a combo list
};
// The deepest element of the application under the point.
Result<std::optional<Node>> element_at(Session& s, const Node& application, Point point, const WindowFacts& window);
// The frame of the application that is the window.
Result<std::optional<Node>> frame_for(Session& s, const Node& application, const WindowFacts& window);
Result<std::vector<Node>> password_fields(Session& s, const Node& node, std::size_t limit);
// The cells, list items and tree items showing under `node`, in tree
// order, through the app's Collection; none when the app has none.
Result<std::optional<std::vector<Node>>> showing_rows(Session& s, const Node& node, std::size_t limit);
// The object under `node` that has the keyboard focus; none when no object
// there has it or the app has no Collection.
Result<std::optional<Node>> focused_below(Session& s, const Node& node);
// The X window of a frame: a client of its process whose bounds match the
// frame's extents, ties broken by the title; 0 for none.
Result<WindowId> frame_native_window(Session& s, const Node& frame);
// The X window of the frame that holds an object (cached per frame); 0
// when it has none or cannot be told.
WindowId frame_window(Session& s, const Node& source);

}  // namespace platform::desktop::x11::atspi
