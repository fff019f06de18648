// The simulated desktop's event thread: focus, text and value events go out
// one by one, in the order they were queued, never under a lock a handler
// could need.

#include <system_error>
#include <vector>

#include "state.hpp"

namespace platform::desktop::sim {

AutomationState::AutomationState() : hub(std::make_shared<EventHub>()) {}

AutomationState::~AutomationState() { hub->stop(); }

void EventHub::push(Event event) {
  std::lock_guard lock(mutex);
  if (stopping) return;
  if (!thread.joinable()) {
    try {
      thread = std::thread([hub = shared_from_this()] { hub->run(); });
      thread_id = thread.get_id();
    } catch (const std::system_error&) {
      // No thread, no delivery: the event is dropped rather than left for
      // settle() to wait on forever.
      return;
    }
  }
  queue.push_back(std::move(event));
  ++queued;
  wake.notify_one();
}

std::uint64_t EventHub::add(std::shared_ptr<Handler> handler) {
  std::lock_guard lock(mutex);
  handler->id = next_id++;
  if (handler->kind == Kind::value) {
    ++subscriptions.made;
  } else {
    ++handler_calls.added;
  }
  handlers.emplace(handler->id, handler);
  return handler->id;
}

void EventHub::count_failed() {
  std::lock_guard lock(mutex);
  ++handler_calls.failed;
}

void EventHub::wait_not_running(std::unique_lock<std::mutex>& lock, std::uint64_t id) {
  if (std::this_thread::get_id() == thread_id) return;
  changed.wait(lock, [&] { return running != id; });
}

bool EventHub::remove(std::uint64_t id, const void* owner) {
  std::shared_ptr<Handler> gone;
  std::unique_lock lock(mutex);
  auto it = handlers.find(id);
  if (it == handlers.end() || it->second->owner != owner) return false;
  gone = std::move(it->second);
  gone->active = false;
  handlers.erase(it);
  if (gone->kind == Kind::value) {
    ++subscriptions.ended;
  } else {
    ++handler_calls.removed;
  }
  wait_not_running(lock, id);
  lock.unlock();
  return true;  // the handler's function is destroyed here, outside the lock
}

void EventHub::remove_owned(const void* owner) {
  std::vector<std::shared_ptr<Handler>> gone;
  std::unique_lock lock(mutex);
  for (auto it = handlers.begin(); it != handlers.end();) {
    if (it->second->owner == owner) {
      it->second->active = false;
      ++handler_calls.removed;
      gone.push_back(std::move(it->second));
      it = handlers.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& handler : gone) wait_not_running(lock, handler->id);
  lock.unlock();
}

void EventHub::settle() {
  std::unique_lock lock(mutex);
  if (std::this_thread::get_id() == thread_id) return;
  auto target = queued;
  changed.wait(lock, [&] { return delivered >= target || stopping; });
}

void EventHub::stop() {
  std::deque<Event> dropped;
  std::map<std::uint64_t, std::shared_ptr<Handler>> released;
  std::thread ending;
  {
    std::lock_guard lock(mutex);
    stopping = true;
    dropped.swap(queue);
    released.swap(handlers);
    for (auto& [id, handler] : released) handler->active = false;
    ending = std::move(thread);
    wake.notify_all();
    changed.notify_all();
  }
  if (!ending.joinable()) return;
  // The state can end on the event thread itself, when a handler held the
  // last reference to it; the thread then finishes its call and ends alone.
  if (ending.get_id() == std::this_thread::get_id()) {
    ending.detach();
  } else {
    ending.join();
  }
}

void EventHub::run() {
  std::unique_lock lock(mutex);
  while (true) {
    wake.wait(lock, [&] { return stopping || !queue.empty(); });
    if (stopping) return;
    Event event = std::move(queue.front());
    queue.pop_front();
    std::vector<std::shared_ptr<Handler>> hearing;
    for (const auto& [id, handler] : handlers) {
      bool hears = false;
      switch (event.kind) {
        case Kind::focus: hears = handler->kind == Kind::focus; break;
        case Kind::value: hears = handler->kind == Kind::value; break;
        case Kind::text:
          hears = handler->kind == Kind::text && !handler->target.owner_before(event.node) &&
                  !event.node.owner_before(handler->target);
          break;
      }
      if (hears) hearing.push_back(handler);
    }
    for (const auto& handler : hearing) {
      // A handler removed by an earlier one (or by another thread) since
      // the list was taken is not called.
      if (!handler->active || stopping) continue;
      running = handler->id;
      lock.unlock();
      try {
        if (event.kind == Kind::value) {
          handler->on_value(event.change);
        } else {
          handler->on_element(event.element);
        }
      } catch (...) {
        // A throwing handler must not end the thread every other one needs.
      }
      lock.lock();
      running = 0;
      changed.notify_all();
    }
    ++delivered;
    changed.notify_all();
  }
}

}  // namespace platform::desktop::sim
