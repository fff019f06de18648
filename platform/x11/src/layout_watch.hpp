#pragma once

// Hears, on a connection of its own, what the server reports that can
// change the displays' layout: the monitors (RandR, the root's size), the
// windows that come and go, their struts and types, the work area, the
// resources' and the settings manager's scale. The layout is then read
// again only after such a report, not on every ask; on a still desktop an
// ask costs one round trip.
//
// A thread of its own reads the events as they come, so that a connection
// asked rarely never leaves the server holding them.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "connection.hpp"

namespace platform::desktop::x11 {

class LayoutWatch {
 public:
  // Nothing when no connection can be opened.
  static std::unique_ptr<LayoutWatch> open(const std::string& display);
  ~LayoutWatch();
  LayoutWatch(const LayoutWatch&) = delete;
  LayoutWatch& operator=(const LayoutWatch&) = delete;

  // Whether the layout may have changed since the last call that said so,
  // counting every change the server made before this call. Always true
  // once the connection is lost.
  bool changed();
  // The windows whose struts and types the layout was read from: their
  // changes are heard from when this returns, so a read after it misses
  // none.
  void watch_windows(const std::vector<xcb_window_t>& windows);

 private:
  LayoutWatch() = default;
  // Under mutex_: reads every event that came.
  void take_events_locked();
  void run();

  std::unique_ptr<Connection> c_;
  std::uint8_t randr_first_event_ = 0;  // 0: RandR's events are not heard
  int wake_ = -1;                       // an eventfd that ends the thread
  std::mutex mutex_;
  bool changed_ = true;
  xcb_window_t settings_owner_ = XCB_WINDOW_NONE;  // as last judged
  std::set<xcb_window_t> watched_;                  // windows besides the root
  std::thread thread_;
};

}  // namespace platform::desktop::x11
