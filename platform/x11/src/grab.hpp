#pragma once

// What the grabs keep between calls: a connection per kind of grab, the
// shared-memory segment display grabs are read into, and the connection
// that holds the Composite redirection window grabs and exclusion need.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compose.hpp"
#include "connection.hpp"
#include "grab_format.hpp"
#include "platform/desktop/basics.hpp"

namespace platform::desktop::x11 {

// A System V shared-memory segment the server writes pictures into.
class ShmSegment {
 public:
  ShmSegment() = default;
  ~ShmSegment();
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  // At least `bytes`, attached on `c`; false when the server cannot share
  // memory with this process (a remote display, another IPC namespace).
  bool ensure(const Connection& c, std::size_t bytes);
  // Forgets the server's side, for a connection that was lost or replaced.
  void release();
  const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(address_); }
  xcb_shm_seg_t id() const { return segment_; }

 private:
  void* address_ = nullptr;
  std::size_t size_ = 0;
  xcb_shm_seg_t segment_ = 0;
  const Connection* attached_to_ = nullptr;
};

struct GrabState {
  // Display grabs, one at a time.
  std::mutex display_mutex;
  std::unique_ptr<Connection> display;
  ShmSegment shm;
  bool shm_refused = false;  // for this connection: fall back to plain reads

  // Window grabs, one at a time: the server serves them one by one anyway.
  std::mutex window_mutex;
  std::unique_ptr<Connection> window;

  // Automatic redirection of the root's children lasts as long as the
  // connection that asked for it.
  std::mutex redirect_mutex;
  std::unique_ptr<Connection> redirect;
  // The windows whose off-screen pictures, when the redirection began, took
  // parts from the screen that they have not drawn over since; each is
  // watched for drawing on `redirect` until it has drawn over all of them.
  struct Unpainted {
    xcb_window_t window = XCB_WINDOW_NONE;
    std::uint32_t damage = 0;
    std::vector<Rect> parts;  // in the window's own coordinates
  };
  std::vector<Unpainted> unpainted;
  std::uint8_t damage_notify = 0;
};

// Windows' parts not yet their own drawing, by window, in each window's own
// coordinates.
using UnpaintedParts = std::map<xcb_window_t, std::vector<Rect>>;

// The connection in `slot`, opened again when it was lost; null when the
// server cannot be reached.
Connection* usable(std::unique_ptr<Connection>& slot, const std::string& display);

// Makes sure the root's children have off-screen pictures from now on.
// When it begins the redirection it waits, a little at most, until the
// windows that were partly hidden have painted those parts into their
// new pictures.
bool hold_redirection(GrabState& state, const std::string& display);

// What of the windows' pictures still comes from the screen as it was when
// the redirection began, with what they have drawn until now taken off. Ask
// before reading pictures: drawing seen here is in what is read after.
UnpaintedParts unpainted_parts(GrabState& state);

// How pixels of a depth are stored on this server (bits per pixel, 0 when
// the server has no format for it), and the root's layout.
std::uint8_t bits_per_pixel(const Connection& c, std::uint8_t depth);
PixelLayout root_layout(const Connection& c);

// A ZPixmap read of a drawable's rectangle, in its own coordinates; the
// reply is none when the request failed.
xcb_get_image_cookie_t ask_image(const Connection& c, xcb_drawable_t drawable, const Rect& area);
Reply<xcb_get_image_reply_t> take_image(const Connection& c, xcb_get_image_cookie_t cookie);

// A child of the root as the server stacks it, with where it is and
// whether it shows.
struct RootChild {
  xcb_window_t id = XCB_WINDOW_NONE;
  std::uint8_t depth = 0;
  StackedWindow stacked{};
};
// Bottom to top; each request is sent before any answer is read.
std::vector<RootChild> root_children(const Connection& c);

// The child of the root that holds `window` (a manager's frame, or the
// window itself); none when the window no longer exists.
std::optional<xcb_window_t> top_of(const Connection& c, xcb_window_t window);

}  // namespace platform::desktop::x11
