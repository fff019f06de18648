// Kept pictures: while a recording runs, a thread of its own hears the
// root's drawing through X Damage and keeps the newest two pictures of each
// display, so that a click's frame can be the screen as it was when the
// button went down, even when the app changed it at once. Nothing is
// grabbed while the screen is still, nor for drawing that shows only in
// the program's own windows (its recording bar pulses), which are painted
// over in every picture; pictures are taken at most every 50 ms while it
// changes, and each is stamped with a server time read just
// after it, so that no picture is taken for one from before a press it
// followed.
//
// For an app or window target the same thread keeps the target app's
// windows instead, each by itself from its Composite picture: one Damage
// object per kept window tells which to grab again, and the root's
// structure events tell when the app's windows came, went, moved or were
// restacked, so that they are listed again. Each moment kept holds every
// window of the app as it stood then, with the newest picture of each, so
// a dialog a click closed is still in the moment before the click.
//
// The same connection hears the root's top-level windows come and go and
// every button press, in the order the server made them. A lookup of what
// lies under a point asks it whether a window there came or went since the
// latest press: if so, what the lookup read is the screen after the press.

#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <thread>

#include "compose.hpp"
#include "grab.hpp"
#include "input_hook.hpp"
#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

namespace {

constexpr auto kKeptPictureGap = std::chrono::milliseconds(50);
constexpr int kKeptPictureIdlePoll = 100;  // ms between looks for the end while the screen is still
constexpr std::size_t kKeptPicturesEach = 2;
// How long after a press a window that came or went at a point still
// tells a lookup there that it read the screen after the press.
constexpr std::uint32_t kPressReach = 1000;  // ms of server time

// A window's place with its border, as the server gives its parts.
Rect outer_bounds(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint16_t border) {
  return {x, y, width + 2 * border, height + 2 * border};
}

// Whether `stamp` lies at or before `time`, on millisecond counts that wrap.
bool kept_stamp_not_after(std::uint32_t stamp, std::uint32_t time) {
  return static_cast<std::int32_t>(time - stamp) >= 0;
}

}  // namespace

class PictureKeeper {
 public:
  PictureKeeper(X11Desktop& desktop, bool displays, std::optional<std::uint32_t> process)
      : desktop_(desktop), displays_(displays), window_process_(process) {
    thread_ = std::thread([this] { run(); });
  }

  // What is kept: the displays, and the windows of one app. What is no
  // longer asked for is let go at once.
  void keep(bool displays, std::optional<std::uint32_t> process) {
    {
      std::lock_guard lock(mutex_);
      displays_ = displays;
      if (!displays) {
        kept_.clear();
        held_.clear();
      }
      if (process != window_process_) {
        window_process_ = process;
        moments_.clear();
        held_moment_.reset();
      }
    }
    // The screen as it is now is the first picture of a display kept anew.
    if (displays) drawn_.store(true);
    restacked_.store(true);
  }

  std::vector<KeptWindow> windows_before(std::uint32_t time) {
    std::lock_guard lock(mutex_);
    for (auto it = moments_.rbegin(); it != moments_.rend(); ++it) {
      if (kept_stamp_not_after(it->stamp, time)) return it->windows;
    }
    if (held_moment_ && kept_stamp_not_after(held_moment_->stamp, time)) return held_moment_->windows;
    return {};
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

  // Whether a top-level window came or went at `point` since the latest
  // press, if that press went down less than a moment ago: what was read
  // there now is the screen after it. Every event the server made before
  // this call is taken into account.
  bool came_or_went_since_press(Point point) {
    std::shared_ptr<const Watch> w;
    {
      std::lock_guard lock(mutex_);
      w = watch_;
    }
    if (!w || w->xinput == 0) return false;
    bool drawn = false;
    const auto now = server_time(*w, drawn);
    if (drawn) drawn_.store(true);
    if (!now) return false;
    std::lock_guard lock(structure_mutex_);
    if (!press_time_ || static_cast<std::uint32_t>(*now - *press_time_) > kPressReach) return false;
    return std::any_of(since_press_.begin(), since_press_.end(),
                       [&](const Rect& r) { return r.contains(point.x, point.y); });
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
    held_moment_.reset();
    for (auto it = moments_.rbegin(); it != moments_.rend(); ++it) {
      if (kept_stamp_not_after(it->stamp, time)) {
        held_moment_ = *it;
        break;
      }
    }
  }

 private:
  struct Watch {
    std::unique_ptr<Connection> c;
    std::uint8_t damage_notify = 0;
    xcb_damage_damage_t damage = 0;
    xcb_window_t clock = XCB_WINDOW_NONE;  // its property changes tell the server's time
    std::uint8_t xinput = 0;               // 0: presses are not heard
  };

  // A child of the root as the structure events leave it.
  struct TopLevel {
    Rect bounds;
    bool mapped = false;
  };

  // The app's windows as they stood at one moment, front to back; the
  // pictures are shared with the moments before and after that have them.
  struct Moment {
    std::uint32_t stamp = 0;
    std::vector<KeptWindow> windows;
  };

  // A window of the kept app, watched for drawing on the watch's
  // connection. Only the keeper's thread uses these.
  struct Watched {
    xcb_window_t frame = XCB_WINDOW_NONE;  // the child of the root Damage watches
    xcb_damage_damage_t damage = 0;
    std::shared_ptr<const WindowFrame> picture;
    std::optional<std::string> app_id;  // read as it began to be watched
    bool drawn = true;  // since its picture was taken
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
    // Each report holds the box around all drawing since the last grab, so
    // that drawing in the program's own windows alone can be told apart.
    xcb_damage_create(raw, w.damage, w.c->root(), XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
    w.clock = xcb_generate_id(raw);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(raw, XCB_COPY_FROM_PARENT, w.clock, w.c->root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    // Selected before the snapshot below, so that no change falls between.
    const std::uint32_t structure = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(raw, w.c->root(), XCB_CW_EVENT_MASK, &structure);
    if (auto opcode = xinput_opcode(raw); opcode && select_raw(*w.c, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS)) {
      w.xinput = *opcode;
    }
    w.c->sync();
    read_top_levels(w);
    return w;
  }

  // The root's children as they stand now.
  void read_top_levels(const Watch& w) {
    xcb_connection_t* raw = w.c->raw();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(raw, xcb_query_tree(raw, w.c->root()), nullptr));
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<std::pair<xcb_get_geometry_cookie_t, xcb_get_window_attributes_cookie_t>> asked;
    asked.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      asked.emplace_back(xcb_get_geometry(raw, children[i]), xcb_get_window_attributes(raw, children[i]));
    }
    std::lock_guard lock(structure_mutex_);
    for (int i = 0; i < count; ++i) {
      Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(raw, asked[i].first, nullptr));
      Reply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(raw, asked[i].second, nullptr));
      if (!geometry || !attributes) continue;
      tops_[children[i]] = {
          outer_bounds(geometry->x, geometry->y, geometry->width, geometry->height, geometry->border_width),
          attributes->map_state == XCB_MAP_STATE_VIEWABLE};
    }
  }

  // One event of the watch's connection; true when it is the clock's
  // answer.
  bool take_event(const Watch& w, const xcb_generic_event_t* event, bool& drawn) {
    const auto type = event->response_type & 0x7F;
    std::lock_guard lock(structure_mutex_);
    if (type == w.damage_notify) {
      const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
      const auto damage = notify->damage;
      if (damage == w.damage) {
        const Rect box{notify->area.x, notify->area.y, notify->area.width, notify->area.height};
        if (stack_stale_ || !drawn_only_on_excluded(box, stack_)) {
          drawn = true;
        } else {
          // Left in the Damage object: only drawing that grows the box
          // reports again.
          unseen_drawing_held_ = true;
        }
      } else {
        windows_drawn_.insert(damage);
      }
      return false;
    }
    switch (type) {
      case XCB_CREATE_NOTIFY:
      case XCB_CONFIGURE_NOTIFY:
      case XCB_MAP_NOTIFY:
      case XCB_UNMAP_NOTIFY:
      case XCB_DESTROY_NOTIFY:
      case XCB_REPARENT_NOTIFY:
        restacked_.store(true);
        stack_stale_ = true;
        break;
      case XCB_CIRCULATE_NOTIFY:
        stack_stale_ = true;
        break;
      default:
        break;
    }
    // A window that came, went or moved over the box the Damage object
    // holds could draw there without the box growing, so without a report:
    // a picture empties the box, and drawing after it reports again.
    if (type >= XCB_CREATE_NOTIFY && type <= XCB_CIRCULATE_NOTIFY && unseen_drawing_held_) {
      unseen_drawing_held_ = false;
      drawn = true;
    }
    switch (type) {
      case XCB_PROPERTY_NOTIFY:
        return reinterpret_cast<const xcb_property_notify_event_t*>(event)->window == w.clock;
      case XCB_CREATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (e->parent == w.c->root()) {
          tops_[e->window] = {outer_bounds(e->x, e->y, e->width, e->height, e->border_width), false};
        }
        break;
      }
      case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (e->event != w.c->root()) break;
        if (auto it = tops_.find(e->window); it != tops_.end()) {
          it->second.bounds = outer_bounds(e->x, e->y, e->width, e->height, e->border_width);
        }
        break;
      }
      case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (e->event == w.c->root()) mapped_now(e->window, true);
        break;
      }
      case XCB_UNMAP_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
        if (e->event == w.c->root()) mapped_now(e->window, false);
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (e->event != w.c->root()) break;
        if (auto it = tops_.find(e->window); it != tops_.end()) {
          if (it->second.mapped) came_or_went(it->second.bounds);
          tops_.erase(it);
        }
        break;
      }
      case XCB_REPARENT_NOTIFY: {
        // Taken from the root, a mapped window was unmapped first; put on
        // it, its place is read once it is configured.
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        if (e->event != w.c->root()) break;
        if (e->parent == w.c->root()) tops_[e->window] = {Rect{e->x, e->y, 0, 0}, false};
        else tops_.erase(e->window);
        break;
      }
      case XCB_GE_GENERIC: {
        if (w.xinput == 0 || xinput_type(event, w.xinput) != XCB_INPUT_RAW_BUTTON_PRESS) break;
        press_time_ = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event)->time;
        since_press_.clear();
        break;
      }
      default:
        break;
    }
    return false;
  }

  // Under structure_mutex_: a child of the root was mapped or unmapped.
  void mapped_now(xcb_window_t window, bool mapped) {
    auto it = tops_.find(window);
    if (it == tops_.end() || it->second.mapped == mapped) return;
    it->second.mapped = mapped;
    came_or_went(it->second.bounds);
  }

  // Under structure_mutex_: a window came or went at `bounds`.
  void came_or_went(const Rect& bounds) {
    if (press_time_ && bounds.width > 0 && bounds.height > 0) since_press_.push_back(bounds);
  }

  // The root's children with the program's own windows marked, read again
  // once the stacking or the windows left out of pictures changed: until
  // then, all drawing asks for a picture.
  void read_stack(const Watch& w) {
    std::set<WindowId> excluded = desktop_.excluded_windows();
    {
      std::lock_guard lock(structure_mutex_);
      if (!stack_stale_ && excluded == stack_excluded_) return;
      stack_stale_ = false;
      // With no window left out, all drawing shows: nothing to read.
      if (excluded.empty()) {
        stack_.clear();
        stack_excluded_.clear();
        return;
      }
    }
    std::set<xcb_window_t> tops;
    for (WindowId id : excluded) {
      if (id == 0 || id > 0xFFFFFFFFu) continue;
      if (auto top = top_of(*w.c, static_cast<xcb_window_t>(id))) tops.insert(*top);
    }
    std::vector<StackedWindow> stack;
    for (auto& child : root_children(*w.c)) {
      child.stacked.excluded = tops.count(child.id) > 0;
      stack.push_back(child.stacked);
    }
    std::lock_guard lock(structure_mutex_);
    stack_ = std::move(stack);
    stack_excluded_ = std::move(excluded);
  }

  // Reads the events that came; true when the root was drawn on.
  bool heard_drawing(const Watch& w) {
    std::lock_guard lock(events_mutex_);
    bool drawn = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(w.c->raw())) {
      take_event(w, event, drawn);
      std::free(event);
    }
    return drawn;
  }

  // The server's time now: an empty append to the clock window's property
  // comes back with it, after every event the server made before it.
  // Drawing heard meanwhile is told through `drawn`.
  std::optional<std::uint32_t> server_time(const Watch& w, bool& drawn) {
    std::lock_guard lock(events_mutex_);
    xcb_connection_t* raw = w.c->raw();
    xcb_change_property(raw, XCB_PROP_MODE_APPEND, w.clock, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(raw);
    while (xcb_generic_event_t* event = xcb_wait_for_event(raw)) {
      const bool clock = take_event(w, event, drawn);
      std::optional<std::uint32_t> time;
      if (clock) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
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
    if (!displays_) return;
    for (auto& [id, frame] : taken) {
      auto& kept = kept_[id];
      kept.emplace_back(*stamp, std::make_shared<const DisplayFrame>(std::move(frame)));
      while (kept.size() > kKeptPicturesEach) kept.pop_front();
    }
  }

  // The kept app's shown windows, front to back, listed again after the
  // root's children changed, else as last listed.
  const std::vector<TopWindow>& app_windows(std::uint32_t process) {
    if (restacked_.exchange(false)) {
      listed_.clear();
      for (auto& window : desktop_.top_level_windows()) {
        if (window.process_id != process || !window.visible || window.minimized) continue;
        if (window.bounds.width <= 0 || window.bounds.height <= 0) continue;
        listed_.push_back(std::move(window));
      }
    }
    return listed_;
  }

  // Watches the listed windows, and only them, for drawing.
  void watch_listed(const Watch& w) {
    xcb_connection_t* raw = w.c->raw();
    std::erase_if(watched_, [&](const auto& entry) {
      const bool listed = std::any_of(listed_.begin(), listed_.end(),
                                      [&](const TopWindow& t) { return t.id == entry.first; });
      // A window that is gone took its Damage object with it; the error
      // the destroy then meets is dropped with the events.
      if (!listed) xcb_damage_destroy(raw, entry.second.damage);
      return !listed;
    });
    for (const auto& window : listed_) {
      if (watched_.count(window.id)) continue;
      const auto frame = top_of(*w.c, static_cast<xcb_window_t>(window.id));
      if (!frame) continue;
      Watched watched;
      watched.frame = *frame;
      watched.app_id = desktop_.window_app_id(window.id);
      watched.damage = xcb_generate_id(raw);
      xcb_damage_create(raw, watched.damage, watched.frame, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
      watched_.emplace(window.id, std::move(watched));
    }
  }

  // Whether a kept window was drawn on since its picture; the drawing the
  // events told is taken into the watched windows.
  bool windows_drawn() {
    std::set<xcb_damage_damage_t> drawn;
    {
      std::lock_guard lock(structure_mutex_);
      drawn.swap(windows_drawn_);
    }
    bool any = false;
    for (auto& [id, watched] : watched_) {
      if (drawn.count(watched.damage)) watched.drawn = true;
      any = any || watched.drawn;
    }
    return any;
  }

  // One moment of the app's windows: each drawn on since its last picture
  // is grabbed again, the others keep theirs.
  void keep_windows(const Watch& w, std::uint32_t process, bool& drawn) {
    const auto& windows = app_windows(process);
    watch_listed(w);
    Moment moment;
    for (const auto& window : windows) {
      auto it = watched_.find(window.id);
      if (it == watched_.end()) continue;
      Watched& watched = it->second;
      if (watched.drawn || !watched.picture) {
        // Cleared before the grab, so drawing during it asks for the next.
        watched.drawn = false;
        xcb_damage_subtract(w.c->raw(), watched.damage, XCB_NONE, XCB_NONE);
        xcb_flush(w.c->raw());
        if (auto frame = desktop_.window_grab(window.id)) {
          watched.picture = std::make_shared<const WindowFrame>(std::move(*frame));
        }
      }
      if (watched.picture) moment.windows.push_back({window, watched.picture, watched.app_id});
    }
    // Read after every grab was answered: no stamp is earlier than its picture.
    const auto stamp = server_time(w, drawn);
    if (!stamp) return;
    moment.stamp = *stamp;
    std::lock_guard lock(mutex_);
    if (window_process_ != process) return;
    moments_.push_back(std::move(moment));
    while (moments_.size() > kKeptPicturesEach) moments_.pop_front();
  }

  // Lets go of every watched window, when the app is no longer kept.
  void unwatch_all(const Watch& w) {
    for (const auto& [id, watched] : watched_) xcb_damage_destroy(w.c->raw(), watched.damage);
    watched_.clear();
    listed_.clear();
    xcb_flush(w.c->raw());
  }

  void run() {
    auto opened = open_watch();
    if (!opened) return;
    auto w = std::make_shared<const Watch>(std::move(*opened));
    {
      std::lock_guard lock(mutex_);
      watch_ = w;
    }
    // The screen as keeping began is the first picture.
    bool drawn = true;
    auto last = std::chrono::steady_clock::now() - kKeptPictureGap;
    auto last_windows = last;
    std::optional<std::uint32_t> watching;  // the app whose windows are watched
    while (!quit_.load() && !w->c->lost()) {
      read_stack(*w);
      if (heard_drawing(*w) || drawn_.exchange(false)) drawn = true;
      bool displays = false;
      std::optional<std::uint32_t> process;
      {
        std::lock_guard lock(mutex_);
        displays = displays_;
        process = window_process_;
      }
      if (process != watching) {
        unwatch_all(*w);
        watching = process;
        restacked_.store(true);
      }
      // Drawing heard while the displays are not kept asks for nothing.
      if (!displays) drawn = false;
      const bool windows_due = process && (windows_drawn() || restacked_.load());
      const auto now = std::chrono::steady_clock::now();
      if (drawn && now - last >= kKeptPictureGap) {
        drawn = false;
        last = now;
        // Cleared before the grab, so drawing during it asks for the next.
        {
          std::lock_guard lock(structure_mutex_);
          unseen_drawing_held_ = false;
        }
        xcb_damage_subtract(w->c->raw(), w->damage, XCB_NONE, XCB_NONE);
        xcb_flush(w->c->raw());
        keep_pictures(*w, drawn);
        continue;
      }
      if (windows_due && now - last_windows >= kKeptPictureGap) {
        last_windows = now;
        keep_windows(*w, *process, drawn);
        continue;
      }
      int wait = kKeptPictureIdlePoll;
      if (drawn || windows_due) {
        const auto due = drawn && windows_due ? std::min(last, last_windows) : drawn ? last : last_windows;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due + kKeptPictureGap - now);
        wait = std::max<int>(1, static_cast<int>(left.count()));
      }
      pollfd fd{xcb_get_file_descriptor(w->c->raw()), POLLIN, 0};
      ::poll(&fd, 1, wait);
    }
    unwatch_all(*w);
    {
      std::lock_guard lock(mutex_);
      watch_.reset();
    }
    // A lookup asking meanwhile holds the events lock until its answer.
    std::lock_guard lock(events_mutex_);
    xcb_damage_destroy(w->c->raw(), w->damage);
    xcb_destroy_window(w->c->raw(), w->clock);
    xcb_flush(w->c->raw());
  }

  X11Desktop& desktop_;
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  bool displays_ = false;
  std::optional<std::uint32_t> window_process_;
  std::deque<Moment> moments_;
  std::optional<Moment> held_moment_;
  // The keeper's thread's own: the app's windows as last listed, and the
  // ones watched for drawing, by client.
  std::vector<TopWindow> listed_;
  std::map<WindowId, Watched> watched_;
  // The root's children changed since the app's windows were listed.
  std::atomic<bool> restacked_{true};
  // Shared, so that holding one for a press copies no pixels.
  using Kept = std::pair<std::uint32_t, std::shared_ptr<const DisplayFrame>>;
  std::map<std::string, std::deque<Kept>> kept_;
  std::map<std::string, Kept> held_;
  std::shared_ptr<const Watch> watch_;
  // Held while events of the watch's connection are read, by the keeper
  // or by a lookup asking what changed.
  std::mutex events_mutex_;
  // Drawing a lookup's read heard, for the keeper's next look.
  std::atomic<bool> drawn_{false};
  std::mutex structure_mutex_;
  std::map<xcb_window_t, TopLevel> tops_;
  std::optional<std::uint32_t> press_time_;
  std::vector<Rect> since_press_;
  std::set<xcb_damage_damage_t> windows_drawn_;  // kept windows' Damage that reported
  // The root's children as last read, and the program's windows then left
  // out of pictures; stale after a structure event.
  std::vector<StackedWindow> stack_;
  std::set<WindowId> stack_excluded_;
  bool stack_stale_ = true;
  // The root's Damage object holds drawing judged to show in no picture.
  bool unseen_drawing_held_ = false;
  std::thread thread_;
};

void X11Desktop::keep_pictures(bool displays, std::optional<std::uint32_t> process) {
  std::shared_ptr<PictureKeeper> ended;
  {
    std::lock_guard lock(keeper_mutex_);
    keep_displays_ = displays;
    keep_windows_of_ = process;
    if (displays || process) {
      if (keeper_) {
        keeper_->keep(displays, process);
      } else if (connected()) {
        keeper_ = std::make_shared<PictureKeeper>(*this, displays, process);
      }
      return;
    }
    ended = std::move(keeper_);
  }
  // Joined without the lock: a click's frame may be asking meanwhile.
  ended.reset();
}

void X11Desktop::keep_display_pictures(bool keep) {
  std::optional<std::uint32_t> process;
  {
    std::lock_guard lock(keeper_mutex_);
    process = keep_windows_of_;
  }
  keep_pictures(keep, process);
}

void X11Desktop::keep_window_pictures(std::optional<std::uint32_t> process) {
  bool displays = false;
  {
    std::lock_guard lock(keeper_mutex_);
    displays = keep_displays_;
  }
  keep_pictures(displays, process);
}

std::vector<KeptWindow> X11Desktop::kept_window_pictures(std::uint32_t time_ms) {
  const std::shared_ptr<PictureKeeper> keeper = current_keeper();
  if (!keeper) return {};
  return keeper->windows_before(time_ms);
}

std::shared_ptr<PictureKeeper> X11Desktop::current_keeper() {
  std::lock_guard lock(keeper_mutex_);
  return keeper_;
}

void X11Desktop::hold_display_pictures_at(std::uint32_t time_ms) {
  const std::shared_ptr<PictureKeeper> keeper = current_keeper();
  if (keeper) keeper->hold_at(time_ms);
}

bool X11Desktop::came_or_went_since_press(Point point) {
  const std::shared_ptr<PictureKeeper> keeper = current_keeper();
  return keeper && keeper->came_or_went_since_press(point);
}

std::optional<DisplayFrame> X11Desktop::kept_display_picture(const std::string& display_id, std::uint32_t time_ms) {
  const std::shared_ptr<PictureKeeper> keeper = current_keeper();
  if (!keeper) return std::nullopt;
  return keeper->before(display_id, time_ms);
}

}  // namespace platform::desktop::x11
