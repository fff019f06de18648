#include "grab.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <poll.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>

#include <chrono>
#include <cstdlib>
#include <set>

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

// Watches windows for drawing, from before the redirection on so that no
// repaint slips past; wait() then waits until each has drawn something, or
// the time is up. Damage reports a window's drawing, its children's
// included.
class RepaintWatch {
 public:
  RepaintWatch(const Connection& c, const std::vector<xcb_window_t>& windows) : c_(c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.raw(), &xcb_damage_id);
    if (windows.empty() || !ext || !ext->present) return;
    Reply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(c.raw(), xcb_damage_query_version(c.raw(), 1, 1), nullptr));
    if (!version) return;
    notify_ = ext->first_event + XCB_DAMAGE_NOTIFY;
    for (xcb_window_t window : windows) {
      xcb_damage_damage_t damage = xcb_generate_id(c.raw());
      xcb_damage_create(c.raw(), damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
      made_.push_back(damage);
    }
    c.sync();
  }
  ~RepaintWatch() {
    for (xcb_damage_damage_t damage : made_) xcb_damage_destroy(c_.raw(), damage);
    c_.sync();
    c_.drain();
  }

  void wait(std::chrono::milliseconds at_most) {
    std::set<xcb_damage_damage_t> waiting(made_.begin(), made_.end());
    auto deadline = std::chrono::steady_clock::now() + at_most;
    while (!waiting.empty() && !c_.lost()) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c_.raw())) {
        if ((event->response_type & 0x7F) == notify_) {
          waiting.erase(reinterpret_cast<xcb_damage_notify_event_t*>(event)->damage);
        }
        std::free(event);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (waiting.empty() || left.count() <= 0) break;
      pollfd fd{xcb_get_file_descriptor(c_.raw()), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

 private:
  const Connection& c_;
  std::uint8_t notify_ = 0;
  std::vector<xcb_damage_damage_t> made_;
};

}  // namespace

bool hold_redirection(GrabState& state, const std::string& display) {
  std::lock_guard lock(state.redirect_mutex);
  if (state.redirect && !state.redirect->lost()) return true;
  state.redirect.reset();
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
  std::vector<RootChild> children = root_children(*c);
  std::vector<StackedWindow> stack;
  for (const auto& child : children) stack.push_back(child.stacked);
  const xcb_screen_t* screen = c->screen();
  std::vector<xcb_window_t> repainting;
  for (std::size_t i : partly_hidden(Rect{0, 0, screen->width_in_pixels, screen->height_in_pixels}, stack)) {
    repainting.push_back(children[i].id);
  }

  {
    RepaintWatch watch(*c, repainting);
    // Automatic redirection changes nothing on screen and may stand beside
    // a compositing manager's own.
    if (xcb_generic_error_t* error = xcb_request_check(c->raw(), xcb_composite_redirect_subwindows_checked(
                                                                     c->raw(), c->root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
      std::free(error);
      return false;
    }
    watch.wait(std::chrono::milliseconds(500));
  }
  state.redirect = std::move(c);
  return true;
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
