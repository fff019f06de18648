// Pictures: display grabs through MIT-SHM with excluded windows composed
// out, and window grabs from each window's Composite picture.

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <cstdlib>
#include <cstring>

#include "compose.hpp"
#include "compose_x11.hpp"
#include "grab.hpp"
#include "x11_desktop.hpp"

namespace platform::desktop::x11 {
namespace {

GrabError failed(std::uint32_t code) { return GrabError{GrabError::Kind::code, code}; }
constexpr GrabError kGone{GrabError::Kind::window_gone, 0};
constexpr GrabError kNotInTime{GrabError::Kind::not_in_time, 0};

// A window that exists but shows nothing (unmapped, or iconified by its
// manager) has no picture to give now.
enum class Presence { gone, hidden, shown };
Presence presence(const Connection& c, xcb_window_t window, xcb_window_t top) {
  auto own = xcb_get_window_attributes(c.raw(), window);
  auto frame = xcb_get_window_attributes(c.raw(), top);
  Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c.raw(), own, nullptr));
  Reply<xcb_get_window_attributes_reply_t> f(xcb_get_window_attributes_reply(c.raw(), frame, nullptr));
  if (!a || !f) return Presence::gone;
  bool shown = a->map_state == XCB_MAP_STATE_VIEWABLE && f->map_state == XCB_MAP_STATE_VIEWABLE;
  return shown ? Presence::shown : Presence::hidden;
}

}  // namespace

std::shared_ptr<GrabState> make_grab_state() { return std::make_shared<GrabState>(); }

Result<DisplayFrame, GrabError> X11Desktop::display_grab(const std::string& display_id) {
  if (!connected()) return failed(kGrabNoDisplay);
  auto info = monitor_info(display_id);
  if (!info) return failed(query_->lost() ? kGrabNoDisplay : kGrabFailed);
  std::set<WindowId> excluded = excluded_windows();
  if (!excluded.empty()) hold_redirection(*grabs_, display_name_);

  auto& state = *grabs_;
  std::lock_guard lock(state.display_mutex);
  if (state.display && state.display->lost()) {
    state.shm.release();
    state.shm_refused = false;
  }
  Connection* c = usable(state.display, display_name_);
  if (!c) return failed(kGrabNoDisplay);

  const xcb_screen_t* screen = c->screen();
  Rect area = intersect(info->rect, Rect{0, 0, screen->width_in_pixels, screen->height_in_pixels});
  if (area.width <= 0 || area.height <= 0) return failed(kGrabFailed);
  PixelLayout layout = root_layout(*c);
  DisplayFrame frame;
  frame.width = static_cast<std::uint32_t>(area.width);
  frame.height = static_cast<std::uint32_t>(area.height);
  frame.format = display_format(layout);
  frame.rotation = 0;  // the root already shows a turned monitor as it is seen

  // Rows as the server writes them: 32-bit units, padded to its scanline unit.
  std::size_t bits = layout.bits_per_pixel ? layout.bits_per_pixel : 32;
  std::size_t pitch = (std::size_t(area.width) * bits + 31) / 32 * 4;
  std::size_t bytes = pitch * std::size_t(area.height);
  bool bgra = frame.format == kFormatBgra8;
  frame.row_pitch = static_cast<std::uint32_t>(pitch);
  frame.bgra.resize(bytes);

  const std::uint8_t* source = nullptr;
  Reply<xcb_get_image_reply_t> plain;
  if (!state.shm_refused && state.shm.ensure(*c, bytes)) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c->raw(),
        xcb_shm_get_image(c->raw(), c->root(), static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
                          static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(area.height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, state.shm.id(), 0),
        &error));
    std::free(error);
    if (!reply) return failed(kGrabFailed);
    source = state.shm.data();
  } else {
    state.shm_refused = true;
    plain = take_image(*c, ask_image(*c, c->root(), area));
    if (!plain || static_cast<std::size_t>(xcb_get_image_data_length(plain.get())) < bytes) return failed(kGrabFailed);
    source = xcb_get_image_data(plain.get());
  }
  if (bgra) {
    copy_opaque(frame.bgra.data(), source, bytes / 4);
  } else {
    std::memcpy(frame.bgra.data(), source, bytes);
  }

  if (!excluded.empty() && bgra) compose_out(*c, area, excluded, unpainted_parts(state), frame.bgra.data(), frame.row_pitch);
  return frame;
}

Result<WindowCapability> X11Desktop::window_capture_capability() {
  if (!connected()) return Error{"there is no X display"};
  auto& state = *grabs_;
  std::lock_guard lock(state.window_mutex);
  Connection* c = usable(state.window, display_name_);
  if (!c) return Error{"the X display cannot be reached"};
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c->raw(), &xcb_composite_id);
  if (!ext || !ext->present) return WindowCapability{};
  Reply<xcb_composite_query_version_reply_t> version(
      xcb_composite_query_version_reply(c->raw(), xcb_composite_query_version(c->raw(), 0, 4), nullptr));
  if (!version) return Error{"the X display did not say its Composite version"};
  // Naming a window's off-screen picture came with 0.2.
  bool named = version->major_version > 0 || version->minor_version >= 2;
  return WindowCapability{named, named};
}

Result<WindowFrame, GrabError> X11Desktop::window_grab(WindowId window) {
  if (!connected()) return failed(kGrabNoDisplay);
  if (window == 0 || window > 0xFFFFFFFFu) return kGone;
  auto xid = static_cast<xcb_window_t>(window);

  auto& state = *grabs_;
  std::lock_guard lock(state.window_mutex);
  Connection* c = usable(state.window, display_name_);
  if (!c) return failed(kGrabNoDisplay);
  if (!hold_redirection(state, display_name_)) return failed(kGrabFailed);
  // Composite's requests need the version told on this connection too.
  Reply<xcb_composite_query_version_reply_t> version(
      xcb_composite_query_version_reply(c->raw(), xcb_composite_query_version(c->raw(), 0, 4), nullptr));

  auto top = top_of(*c, xid);
  if (!top) return kGone;
  switch (presence(*c, xid, *top)) {
    case Presence::gone: return kGone;
    case Presence::hidden: return kNotInTime;
    case Presence::shown: break;
  }
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c->raw(), xcb_get_geometry(c->raw(), *top), nullptr));
  if (!geometry) return kGone;
  std::uint32_t width = geometry->width + 2u * geometry->border_width;
  std::uint32_t height = geometry->height + 2u * geometry->border_width;
  if (bits_per_pixel(*c, geometry->depth) != 32) return failed(kGrabFailed);

  // Asked before the picture is read, so that no drawing seen here is
  // missing from it.
  const UnpaintedParts unpainted = unpainted_parts(state);
  xcb_pixmap_t pixmap = xcb_generate_id(c->raw());
  auto naming = xcb_composite_name_window_pixmap_checked(c->raw(), *top, pixmap);
  auto read = ask_image(*c, pixmap, Rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
  auto image = take_image(*c, read);
  if (xcb_generic_error_t* error = xcb_request_check(c->raw(), naming)) {
    std::free(error);
    // Unmapped or gone between the questions.
    switch (presence(*c, xid, *top)) {
      case Presence::gone: return kGone;
      case Presence::hidden: return kNotInTime;
      case Presence::shown: return failed(kGrabFailed);
    }
  }
  xcb_free_pixmap(c->raw(), pixmap);
  xcb_flush(c->raw());
  std::size_t bytes = std::size_t(width) * height * 4;
  if (!image || static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < bytes) {
    return presence(*c, xid, *top) == Presence::gone ? GrabError{kGone} : failed(kGrabFailed);
  }

  WindowFrame frame;
  frame.texture_width = frame.content_width = width;
  frame.texture_height = frame.content_height = height;
  frame.row_pitch = width * 4;
  frame.bgra.resize(bytes);
  const std::uint8_t* pixels = xcb_get_image_data(image.get());
  if (geometry->depth == 32) {
    std::memcpy(frame.bgra.data(), pixels, bytes);  // premultiplied as stored
  } else {
    copy_opaque(frame.bgra.data(), pixels, bytes / 4);
  }
  // What lay over the window when its picture was made is not the window's.
  if (auto stale = unpainted.find(*top); stale != unpainted.end()) {
    const Rect whole{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    for (const auto& part : stale->second) fill_black(frame.bgra.data(), frame.row_pitch, whole, part);
  }
  return frame;
}

}  // namespace platform::desktop::x11
