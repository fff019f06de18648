#include "layout_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/randr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace platform::desktop::x11 {

namespace {

constexpr std::uint32_t kWindowEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t kRootEvents = kWindowEvents | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

// The properties the layout is read from, on the root or on a window.
bool layout_property(const Connection& c, xcb_atom_t atom) {
  const auto& e = *c.ewmh();
  const xcb_atom_t atoms[] = {
      XCB_ATOM_RESOURCE_MANAGER,  XCB_ATOM_WM_CLASS,           e._NET_WORKAREA,
      e._NET_WM_STRUT,            e._NET_WM_STRUT_PARTIAL,     e._NET_WM_WINDOW_TYPE,
      e._NET_CLIENT_LIST,         e._NET_CLIENT_LIST_STACKING, e._NET_SUPPORTING_WM_CHECK,
      c.atom(Atom::xsettings_settings),
  };
  return std::find(std::begin(atoms), std::end(atoms), atom) != std::end(atoms);
}

}  // namespace

std::unique_ptr<LayoutWatch> LayoutWatch::open(const std::string& display) {
  std::unique_ptr<LayoutWatch> w(new LayoutWatch());
  w->c_ = Connection::open(display);
  if (!w->c_) return nullptr;
  xcb_connection_t* raw = w->c_->raw();
  const xcb_window_t root = w->c_->root();
  xcb_change_window_attributes(raw, root, XCB_CW_EVENT_MASK, &kRootEvents);
  if (w->c_->randr().at_least(1, 2)) {
    if (const auto* ext = xcb_get_extension_data(raw, &xcb_randr_id); ext && ext->present) {
      w->randr_first_event_ = ext->first_event;
      xcb_randr_select_input(raw, root,
                             XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                 XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    }
  }
  // Heard from here on: the first read comes after this.
  w->c_->sync();
  if (w->c_->lost()) return nullptr;
  w->wake_ = ::eventfd(0, EFD_CLOEXEC);
  if (w->wake_ < 0) return nullptr;
  w->thread_ = std::thread([p = w.get()] { p->run(); });
  return w;
}

LayoutWatch::~LayoutWatch() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (wake_ >= 0) ::close(wake_);
}

void LayoutWatch::run() {
  pollfd fds[2] = {{xcb_get_file_descriptor(c_->raw()), POLLIN, 0}, {wake_, POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    std::lock_guard lock(mutex_);
    take_events_locked();
    if (c_->lost()) return;
  }
}

void LayoutWatch::take_events_locked() {
  xcb_connection_t* raw = c_->raw();
  while (xcb_generic_event_t* event = xcb_poll_for_event(raw)) {
    const auto type = event->response_type & 0x7F;
    switch (type) {
      case XCB_PROPERTY_NOTIFY:
        if (layout_property(*c_, reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom)) changed_ = true;
        break;
      case XCB_MAP_NOTIFY:
      case XCB_UNMAP_NOTIFY:
      case XCB_REPARENT_NOTIFY:
        changed_ = true;
        break;
      case XCB_DESTROY_NOTIFY:
        // A mapped window was unmapped first; the settings manager's
        // window going is its selection's owner changing.
        watched_.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        break;
      case XCB_CONFIGURE_NOTIFY:
        // The root's own: its size, or RandR's monitors set anew.
        if (reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == c_->root()) changed_ = true;
        break;
      default:
        if (randr_first_event_ != 0 &&
            (type == randr_first_event_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr_first_event_ + XCB_RANDR_NOTIFY)) {
          changed_ = true;
        }
        break;
    }
    std::free(event);
  }
}

bool LayoutWatch::changed() {
  // Under the lock: while this call waits for its answer the thread leaves
  // the connection to it, rather than finding it readable again and again.
  std::lock_guard lock(mutex_);
  // The answer comes after every event the server made before it; the
  // settings manager's window has no event of its own for taking over.
  xcb_connection_t* raw = c_->raw();
  xcb_window_t owner = XCB_WINDOW_NONE;
  if (c_->xsettings_selection() != XCB_ATOM_NONE) {
    Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(raw, xcb_get_selection_owner(raw, c_->xsettings_selection()), nullptr));
    if (reply) owner = reply->owner;
  } else {
    c_->sync();
  }
  take_events_locked();
  if (c_->lost()) return true;
  if (owner != settings_owner_) {
    settings_owner_ = owner;
    changed_ = true;
    if (owner != XCB_WINDOW_NONE && watched_.insert(owner).second) {
      xcb_change_window_attributes(raw, owner, XCB_CW_EVENT_MASK, &kWindowEvents);
      c_->sync();
      take_events_locked();
    }
  }
  const bool out = changed_;
  changed_ = false;
  return out;
}

void LayoutWatch::watch_windows(const std::vector<xcb_window_t>& windows) {
  std::lock_guard lock(mutex_);
  bool added = false;
  for (xcb_window_t window : windows) {
    if (window == XCB_WINDOW_NONE || !watched_.insert(window).second) continue;
    // A window gone meanwhile answers with an error, dropped with the events.
    xcb_change_window_attributes(c_->raw(), window, XCB_CW_EVENT_MASK, &kWindowEvents);
    added = true;
  }
  if (!added) return;
  c_->sync();
  take_events_locked();
}

}  // namespace platform::desktop::x11
