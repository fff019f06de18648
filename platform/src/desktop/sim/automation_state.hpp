#pragma once

// The automation part's own state in the simulated desktop: switches, counters and
// whatever it keeps between calls. Guarded by State::mutex unless a member
// says otherwise.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "model.hpp"
#include "platform/desktop/automation.hpp"
#include "platform/desktop/sim.hpp"

namespace platform::desktop::sim {

struct State;

// The one event thread of a simulated desktop and everything it delivers:
// focus, text and value events in the order they were queued, to the
// handlers and value watches registered when each event is delivered.
//
// It has a lock of its own, `mutex`. Lock order: State::mutex may be held
// while taking it (events are queued under the state's lock), never the
// other way round; and neither is held while a handler runs. The hub is
// shared with the event thread, so that the thread never touches the State
// and may outlive it by the handler call it is finishing.
struct EventHub : std::enable_shared_from_this<EventHub> {
  enum class Kind { focus, text, value };

  struct Handler {
    std::uint64_t id = 0;
    Kind kind = Kind::focus;
    const void* owner = nullptr;             // the Automation that added it; null for a value watch
    std::weak_ptr<const ElementNode> target;  // text handlers: the element they hear
    std::function<void(Element)> on_element;
    std::function<void(const ValueChange&)> on_value;
    bool active = true;
  };

  struct Event {
    Kind kind = Kind::focus;
    Element element;                        // focus and text
    std::weak_ptr<const ElementNode> node;  // text: whose text changed
    ValueChange change;                     // value
  };

  std::mutex mutex;
  std::condition_variable wake;     // the thread: an event was queued or the hub stops
  std::condition_variable changed;  // waiters: an event was delivered or a handler call ended
  std::deque<Event> queue;
  std::map<std::uint64_t, std::shared_ptr<Handler>> handlers;
  std::uint64_t next_id = 1;
  std::uint64_t queued = 0;
  std::uint64_t delivered = 0;
  std::uint64_t running = 0;  // the handler being called, 0 for none
  bool stopping = false;
  std::thread thread;
  std::thread::id thread_id;
  SimDesktop::HandlerCalls handler_calls;
  SimDesktop::SubscriptionCalls subscriptions;

  // Queues an event and starts the thread on first use. Takes `mutex`.
  void push(Event event);
  // Registers a handler (or a value watch) and answers its id; counts it.
  // Takes `mutex`.
  std::uint64_t add(std::shared_ptr<Handler> handler);
  // A registration that was refused. Takes `mutex`.
  void count_failed();
  // Unregisters the owner's handler; from a thread other than the event
  // thread it also waits for a call of it under way, so that nothing the
  // handler uses is left to it once this returns. Answers whether it was
  // registered. Takes `mutex`.
  bool remove(std::uint64_t id, const void* owner);
  // Every handler added by `owner`, removed as `remove` does.
  void remove_owned(const void* owner);
  // Waits until every event queued so far was delivered; at once on the
  // event thread itself.
  void settle();
  // Ends the thread: pending events are dropped, a handler call under way
  // finishes. Joins it, or lets it go when called on the event thread.
  void stop();

 private:
  void run();
  void wait_not_running(std::unique_lock<std::mutex>& lock, std::uint64_t id);
};

struct AutomationState {
  AutomationState();
  ~AutomationState();  // stops the event thread
  AutomationState(const AutomationState&) = delete;
  AutomationState& operator=(const AutomationState&) = delete;

  // The state itself, for the elements handed out; set by the test side and
  // by open_automation, which every handler needs first.
  std::weak_ptr<State> self;
  std::shared_ptr<EventHub> hub;

  bool fail_open = false;
  int failing_focus_handlers = 0;
  int failing_text_handlers = 0;
  int failing_value_watches = 0;
  int failing_password_searches = 0;
  std::map<std::tuple<std::string, Property, Form>, int> reads;

  // The desktop root and one node per top-level window, made on first use.
  std::shared_ptr<ElementNode> root;
  std::map<WindowId, std::shared_ptr<ElementNode>> window_nodes;
  // The element with the keyboard focus; when it is not set (or gone) the
  // model's "focus" ref names it.
  std::weak_ptr<ElementNode> focused;
};

}  // namespace platform::desktop::sim
