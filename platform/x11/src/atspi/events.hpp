#pragma once

// The dispatcher of the accessibility events: focus, text and value
// changes go out one by one, in the order the bus gave them, on a thread of
// their own ("quellmark-a11y-ev"), never on the AT-SPI thread and never
// under a lock, so a handler may call the automation again or remove
// itself.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "link.hpp"
#include "platform/desktop/automation.hpp"

namespace platform::desktop::x11::atspi {

class EventHub : public std::enable_shared_from_this<EventHub> {
 public:
  enum class Kind { focus, text, value };

  struct Handler {
    std::uint64_t id = 0;
    Kind kind = Kind::focus;
    const void* owner = nullptr;  // the Automation that added it; null for a value watch
    Node target;                  // text handlers: the object they hear
    std::function<void(Element)> on_element;
    std::function<void(const ValueChange&)> on_value;
    bool active = true;
  };

  struct Event {
    Kind kind = Kind::focus;
    Node source;         // focus and text
    ValueChange change;  // value
  };

  // `element` turns an object into the Element handed to handlers.
  explicit EventHub(std::function<Element(const Node&)> element) : element_(std::move(element)) {}
  ~EventHub();

  // Queues an event; the thread starts on first use.
  void push(Event event);
  // Whether a handler of the kind is registered (events nobody hears are
  // not queued).
  bool hears(Kind kind);
  std::uint64_t add(std::shared_ptr<Handler> handler);
  // Unregisters the owner's handler; from a thread other than the
  // dispatcher it also waits for a call of it under way. Answers whether it
  // was registered, and the handler's kind.
  std::optional<Kind> remove(std::uint64_t id, const void* owner);
  // Removes every handler of `owner`; answers their kinds.
  std::vector<Kind> remove_owned(const void* owner);
  // Ends the thread: pending events are dropped, a handler call under way
  // finishes.
  void stop();

 private:
  void run();
  void wait_not_running(std::unique_lock<std::mutex>& lock, std::uint64_t id);

  std::function<Element(const Node&)> element_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable changed_;
  std::deque<Event> queue_;
  std::map<std::uint64_t, std::shared_ptr<Handler>> handlers_;
  std::uint64_t next_id_ = 1;
  std::uint64_t running_ = 0;
  bool stopping_ = false;
  std::thread thread_;
  std::thread::id thread_id_;
};

}  // namespace platform::desktop::x11::atspi
