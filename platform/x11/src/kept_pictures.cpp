// Kept pictures: while a recording runs, a thread of its own hears the
// root's drawing through X Damage and keeps the newest two pictures of each
// display, so that a click's frame can be the screen as it was when the
// button went down, even when the app changed it at once. Nothing is
// grabbed while the screen is still; pictures are taken at most every
// 50 ms while it changes, and each is stamped with a server time read just
// after it, so that no picture is taken for one from before a press it
// followed.

#include <poll.h>
#include <xcb/damage.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <thread>

#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

namespace {

constexpr auto kKeptPictureGap = std::chrono::milliseconds(50);
constexpr int kKeptPictureIdlePoll = 100;  // ms between looks for the end while the screen is still
constexpr std::size_t kKeptPicturesEach = 2;

// Whether `stamp` lies at or before `time`, on millisecond counts that wrap.
bool kept_stamp_not_after(std::uint32_t stamp, std::uint32_t time) {
  return static_cast<std::int32_t>(time - stamp) >= 0;
}

}  // namespace

class PictureKeeper {
 public:
  explicit PictureKeeper(X11Desktop& desktop) : desktop_(desktop) {
    thread_ = std::thread([this] { run(); });
  }
  ~PictureKeeper() {
    quit_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  PictureKeeper(const PictureKeeper&) = delete;
  PictureKeeper& operator=(const PictureKeeper&) = delete;

  std::optional<DisplayFrame> before(const std::string& display_id, std::uint32_t time) {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(display_id);
    if (it != kept_.end()) {
      for (auto kept = it->second.rbegin(); kept != it->second.rend(); ++kept) {
        if (kept_stamp_not_after(kept->first, time)) return *kept->second;
      }
    }
    auto held = held_.find(display_id);
    if (held != held_.end() && kept_stamp_not_after(held->second.first, time)) return *held->second.second;
    return std::nullopt;
  }

  // The newest picture of each display from at or before the press is set
  // aside, so that pictures taken after it cannot push it out.
  void hold_at(std::uint32_t time) {
    std::lock_guard lock(mutex_);
    held_.clear();
    for (const auto& [id, kept] : kept_) {
      for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (kept_stamp_not_after(it->first, time)) {
          held_.emplace(id, *it);
          break;
        }
      }
    }
  }

 private:
  struct Watch {
    std::unique_ptr<Connection> c;
    std::uint8_t damage_notify = 0;
    xcb_damage_damage_t damage = 0;
    xcb_window_t clock = XCB_WINDOW_NONE;  // its property changes tell the server's time
  };

  std::optional<Watch> open_watch() {
    Watch w;
    w.c = Connection::open(desktop_.display_name());
    if (!w.c) return std::nullopt;
    xcb_connection_t* raw = w.c->raw();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(raw, &xcb_damage_id);
    if (!ext || !ext->present) return std::nullopt;
    Reply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(raw, xcb_damage_query_version(raw, 1, 1), nullptr));
    if (!version) return std::nullopt;
    w.damage_notify = static_cast<std::uint8_t>(ext->first_event + XCB_DAMAGE_NOTIFY);
    w.damage = xcb_generate_id(raw);
    xcb_damage_create(raw, w.damage, w.c->root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    w.clock = xcb_generate_id(raw);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(raw, XCB_COPY_FROM_PARENT, w.clock, w.c->root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    w.c->sync();
    return w;
  }

  // Reads the events that came; true when the root was drawn on.
  bool heard_drawing(const Watch& w) {
    bool drawn = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(w.c->raw())) {
      if ((event->response_type & 0x7F) == w.damage_notify) drawn = true;
      std::free(event);
    }
    return drawn;
  }

  // The server's time now: an empty append to the clock window's property
  // comes back with it. Drawing heard meanwhile is told through `drawn`.
  std::optional<std::uint32_t> server_time(const Watch& w, bool& drawn) {
    xcb_connection_t* raw = w.c->raw();
    xcb_change_property(raw, XCB_PROP_MODE_APPEND, w.clock, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(raw);
    while (xcb_generic_event_t* event = xcb_wait_for_event(raw)) {
      const auto type = event->response_type & 0x7F;
      std::optional<std::uint32_t> time;
      if (type == XCB_PROPERTY_NOTIFY) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
      else if (type == w.damage_notify) drawn = true;
      std::free(event);
      if (time) return time;
    }
    return std::nullopt;
  }

  void keep_pictures(const Watch& w, bool& drawn) {
    std::vector<std::pair<std::string, DisplayFrame>> taken;
    for (const auto& display : desktop_.displays()) {
      auto frame = desktop_.display_grab(display.id);
      if (frame) taken.emplace_back(display.id, std::move(*frame));
    }
    // Read after every grab was answered: no stamp is earlier than its picture.
    const auto stamp = server_time(w, drawn);
    if (!stamp) return;
    std::lock_guard lock(mutex_);
    for (auto& [id, frame] : taken) {
      auto& kept = kept_[id];
      kept.emplace_back(*stamp, std::make_shared<const DisplayFrame>(std::move(frame)));
      while (kept.size() > kKeptPicturesEach) kept.pop_front();
    }
  }

  void run() {
    auto w = open_watch();
    if (!w) return;
    // The screen as keeping began is the first picture.
    bool drawn = true;
    auto last = std::chrono::steady_clock::now() - kKeptPictureGap;
    while (!quit_.load() && !w->c->lost()) {
      if (heard_drawing(*w)) drawn = true;
      const auto now = std::chrono::steady_clock::now();
      if (drawn && now - last >= kKeptPictureGap) {
        drawn = false;
        last = now;
        // Cleared before the grab, so drawing during it asks for the next.
        xcb_damage_subtract(w->c->raw(), w->damage, XCB_NONE, XCB_NONE);
        xcb_flush(w->c->raw());
        keep_pictures(*w, drawn);
        continue;
      }
      int wait = kKeptPictureIdlePoll;
      if (drawn) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(last + kKeptPictureGap - now);
        wait = std::max<int>(1, static_cast<int>(left.count()));
      }
      pollfd fd{xcb_get_file_descriptor(w->c->raw()), POLLIN, 0};
      ::poll(&fd, 1, wait);
    }
    xcb_damage_destroy(w->c->raw(), w->damage);
    xcb_destroy_window(w->c->raw(), w->clock);
    xcb_flush(w->c->raw());
  }

  X11Desktop& desktop_;
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  // Shared, so that holding one for a press copies no pixels.
  using Kept = std::pair<std::uint32_t, std::shared_ptr<const DisplayFrame>>;
  std::map<std::string, std::deque<Kept>> kept_;
  std::map<std::string, Kept> held_;
  std::thread thread_;
};

void X11Desktop::keep_display_pictures(bool keep) {
  std::shared_ptr<PictureKeeper> ended;
  {
    std::lock_guard lock(keeper_mutex_);
    if (keep) {
      if (!keeper_ && connected()) keeper_ = std::make_shared<PictureKeeper>(*this);
      return;
    }
    ended = std::move(keeper_);
  }
  // Joined without the lock: a click's frame may be asking meanwhile.
  ended.reset();
}

void X11Desktop::hold_display_pictures_at(std::uint32_t time_ms) {
  std::shared_ptr<PictureKeeper> keeper;
  {
    std::lock_guard lock(keeper_mutex_);
    keeper = keeper_;
  }
  if (keeper) keeper->hold_at(time_ms);
}

std::optional<DisplayFrame> X11Desktop::kept_display_picture(const std::string& display_id, std::uint32_t time_ms) {
  std::shared_ptr<PictureKeeper> keeper;
  {
    std::lock_guard lock(keeper_mutex_);
    keeper = keeper_;
  }
  if (!keeper) return std::nullopt;
  return keeper->before(display_id, time_ms);
}

}  // namespace platform::desktop::x11
