#include "grab.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <poll.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace platform::desktop::x11 {

ShmSegment::~ShmSegment() { release(); }

void ShmSegment::release() {
  if (address_) ::shmdt(address_);
  address_ = nullptr;
  size_ = 0;
  segment_ = 0;
  attached_to_ = nullptr;
}

bool ShmSegment::ensure(const Connection& c, std::size_t bytes) {
  if (address_ && attached_to_ == &c && size_ >= bytes) return true;
  if (address_ && attached_to_ == &c) xcb_shm_detach(c.raw(), segment_);
  release();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.raw(), &xcb_shm_id);
  if (!ext || !ext->present) return false;
  int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* address = ::shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    ::shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  xcb_shm_seg_t segment = xcb_generate_id(c.raw());
  xcb_generic_error_t* error = xcb_request_check(c.raw(), xcb_shm_attach_checked(c.raw(), segment, id, 0));
  // Marked for removal now: the segment then goes away with the last of
  // the two attachments, whichever side ends first.
  ::shmctl(id, IPC_RMID, nullptr);
  if (error) {
    std::free(error);
    ::shmdt(address);
    return false;
  }
  address_ = address;
  size_ = bytes;
  segment_ = segment;
  attached_to_ = &c;
  return true;
}

Connection* usable(std::unique_ptr<Connection>& slot, const std::string& display) {
  if (slot && slot->lost()) slot.reset();
  if (!slot) slot = Connection::open(display);
  return slot.get();
}

namespace {

// Takes each watched window's drawing since the last look off its parts,
// and stops watching a window once it has drawn over all of them. With the
// redirect mutex held.
void take_drawing(GrabState& state) {
  const Connection& c = *state.redirect;
  while (xcb_generic_event_t* event = xcb_poll_for_event(c.raw())) {
    if (state.damage_notify != 0 && (event->response_type & 0x7F) == state.damage_notify) {
      const auto* drawn = reinterpret_cast<xcb_damage_notify_event_t*>(event);
      for (auto& window : state.unpainted) {
        if (window.damage != drawn->damage) continue;
        window.parts = less(window.parts, Rect{drawn->area.x, drawn->area.y, drawn->area.width, drawn->area.height});
      }
    }
    std::free(event);
  }
  std::erase_if(state.unpainted, [&c](const GrabState::Unpainted& window) {
    if (!window.parts.empty()) return false;
    xcb_damage_destroy(c.raw(), window.damage);
    return true;
  });
  xcb_flush(c.raw());
}

// Watches each window that lies partly under another, from before the
// redirection on so that no drawing slips past. Damage reports each drawing
// as its rectangle; the server's own copy of what the screen showed is
// reported too, but only where the window was seen, so it takes nothing
// off. Without Damage nothing can be watched, and nothing is kept.
void watch_covered(GrabState& state, const Connection& c) {
  state.unpainted.clear();
  state.damage_notify = 0;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.raw(), &xcb_damage_id);
  if (!ext || !ext->present) return;
  Reply<xcb_damage_query_version_reply_t> version(
      xcb_damage_query_version_reply(c.raw(), xcb_damage_query_version(c.raw(), 1, 1), nullptr));
  if (!version) return;
  std::vector<RootChild> children = root_children(c);
  std::vector<StackedWindow> stack;
  for (const auto& child : children) stack.push_back(child.stacked);
  for (std::size_t i = 0; i < children.size(); ++i) {
    std::vector<Rect> parts = covered_parts(stack, i);
    if (parts.empty()) continue;
    xcb_damage_damage_t damage = xcb_generate_id(c.raw());
    xcb_damage_create(c.raw(), damage, children[i].id, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    state.unpainted.push_back({children[i].id, damage, std::move(parts)});
  }
  state.damage_notify = ext->first_event + XCB_DAMAGE_NOTIFY;
  c.sync();
}

}  // namespace

bool hold_redirection(GrabState& state, const std::string& display) {
  std::lock_guard lock(state.redirect_mutex);
  if (state.redirect && !state.redirect->lost()) return true;
  state.redirect.reset();
  state.unpainted.clear();
  auto c = Connection::open(display);
  if (!c) return false;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c->raw(), &xcb_composite_id);
  if (!ext || !ext->present) return false;
  // The version must be told before the extension's requests are used.
  Reply<xcb_composite_query_version_reply_t> version(
      xcb_composite_query_version_reply(c->raw(), xcb_composite_query_version(c->raw(), 0, 4), nullptr));
  if (!version) return false;

  // A window's new picture starts as a copy of the screen, so where another
  // window lay over it, it shows that window until its own client, told by
  // the server, paints the part again.
  watch_covered(state, *c);
  // Automatic redirection changes nothing on screen and may stand beside
  // a compositing manager's own.
  if (xcb_generic_error_t* error = xcb_request_check(c->raw(), xcb_composite_redirect_subwindows_checked(
                                                                   c->raw(), c->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
    std::free(error);
    state.unpainted.clear();
    return false;
  }
  state.redirect = std::move(c);

  // The clients mostly paint at once; a grab before they have shows black
  // there rather than what lay over them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  for (;;) {
    take_drawing(state);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (state.unpainted.empty() || state.redirect->lost() || left.count() <= 0) break;
    pollfd fd{xcb_get_file_descriptor(state.redirect->raw()), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
  }
  return true;
}

UnpaintedParts unpainted_parts(GrabState& state) {
  std::lock_guard lock(state.redirect_mutex);
  UnpaintedParts parts;
  if (!state.redirect || state.redirect->lost()) return parts;
  take_drawing(state);
  for (const auto& window : state.unpainted) parts[window.window] = window.parts;
  return parts;
}

std::vector<RootChild> root_children(const Connection& c) {
  std::vector<RootChild> children;
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c.raw(), xcb_query_tree(c.raw(), c.root()), nullptr));
  if (!tree) return children;
  const xcb_window_t* ids = xcb_query_tree_children(tree.get());
  int count = xcb_query_tree_children_length(tree.get());
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  std::vector<xcb_get_geometry_cookie_t> geometries;
  for (int i = 0; i < count; ++i) {
    attributes.push_back(xcb_get_window_attributes(c.raw(), ids[i]));
    geometries.push_back(xcb_get_geometry(c.raw(), ids[i]));
  }
  for (int i = 0; i < count; ++i) {
    Reply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c.raw(), attributes[i], nullptr));
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c.raw(), geometries[i], nullptr));
    if (!a || !g) continue;  // gone since the listing
    RootChild child;
    child.id = ids[i];
    child.depth = g->depth;
    child.stacked.rect = {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
    child.stacked.mapped = a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
    children.push_back(child);
  }
  return children;
}

std::uint8_t bits_per_pixel(const Connection& c, std::uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(c.raw());
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth) return it.data->bits_per_pixel;
  }
  return 0;
}

PixelLayout root_layout(const Connection& c) {
  const xcb_screen_t* screen = c.screen();
  PixelLayout layout;
  layout.depth = screen->root_depth;
  layout.bits_per_pixel = bits_per_pixel(c, screen->root_depth);
  layout.lsb_first = xcb_get_setup(c.raw())->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
    for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
      if (visuals.data->visual_id != screen->root_visual) continue;
      layout.red_mask = visuals.data->red_mask;
      layout.green_mask = visuals.data->green_mask;
      layout.blue_mask = visuals.data->blue_mask;
    }
  }
  return layout;
}

xcb_get_image_cookie_t ask_image(const Connection& c, xcb_drawable_t drawable, const Rect& area) {
  return xcb_get_image(c.raw(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(area.x),
                       static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                       static_cast<std::uint16_t>(area.height), ~0u);
}

Reply<xcb_get_image_reply_t> take_image(const Connection& c, xcb_get_image_cookie_t cookie) {
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c.raw(), cookie, &error));
  std::free(error);
  return reply;
}

std::optional<xcb_window_t> top_of(const Connection& c, xcb_window_t window) {
  for (int depth = 0; depth < 64; ++depth) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c.raw(), xcb_query_tree(c.raw(), window), nullptr));
    if (!tree) return std::nullopt;
    if (tree->parent == c.root() || tree->parent == XCB_WINDOW_NONE) return window;
    window = tree->parent;
  }
  return std::nullopt;
}

}  // namespace platform::desktop::x11
