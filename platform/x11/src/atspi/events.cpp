#include "events.hpp"

#include <pthread.h>

#include <system_error>
#include <vector>

namespace platform::desktop::x11::atspi {

EventHub::~EventHub() { stop(); }

void EventHub::push(Event event) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([hub = shared_from_this()] {
        pthread_setname_np(pthread_self(), "quellmark-a11y-ev");
        hub->run();
      });
      thread_id_ = thread_.get_id();
    } catch (const std::system_error&) {
      return;  // no thread, no delivery
    }
  }
  queue_.push_back(std::move(event));
  wake_.notify_one();
}

bool EventHub::hears(Kind kind) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, handler] : handlers_) {
    if (handler->kind == kind) return true;
  }
  return false;
}

std::uint64_t EventHub::add(std::shared_ptr<Handler> handler) {
  std::lock_guard lock(mutex_);
  handler->id = next_id_++;
  handlers_.emplace(handler->id, handler);
  return handler->id;
}

void EventHub::wait_not_running(std::unique_lock<std::mutex>& lock, std::uint64_t id) {
  if (std::this_thread::get_id() == thread_id_) return;
  changed_.wait(lock, [&] { return running_ != id; });
}

std::optional<EventHub::Kind> EventHub::remove(std::uint64_t id, const void* owner) {
  std::shared_ptr<Handler> gone;
  std::unique_lock lock(mutex_);
  auto it = handlers_.find(id);
  if (it == handlers_.end() || it->second->owner != owner) return std::nullopt;
  gone = std::move(it->second);
  gone->active = false;
  handlers_.erase(it);
  wait_not_running(lock, id);
  lock.unlock();
  return gone->kind;  // the handler's function goes with `gone`, outside the lock
}

std::vector<EventHub::Kind> EventHub::remove_owned(const void* owner) {
  std::vector<std::shared_ptr<Handler>> gone;
  std::vector<Kind> kinds;
  std::unique_lock lock(mutex_);
  for (auto it = handlers_.begin(); it != handlers_.end();) {
    if (it->second->owner == owner) {
      it->second->active = false;
      kinds.push_back(it->second->kind);
      gone.push_back(std::move(it->second));
      it = handlers_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& handler : gone) wait_not_running(lock, handler->id);
  lock.unlock();
  return kinds;
}

void EventHub::stop() {
  std::deque<Event> dropped;
  std::map<std::uint64_t, std::shared_ptr<Handler>> released;
  std::thread ending;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    released.swap(handlers_);
    for (auto& [id, handler] : released) handler->active = false;
    ending = std::move(thread_);
    wake_.notify_all();
    changed_.notify_all();
  }
  if (!ending.joinable()) return;
  // The hub can end on its own thread, when a handler held the last
  // reference to what owns it; the thread then finishes alone.
  if (ending.get_id() == std::this_thread::get_id()) {
    ending.detach();
  } else {
    ending.join();
  }
}

void EventHub::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Event event = std::move(queue_.front());
    queue_.pop_front();
    std::vector<std::shared_ptr<Handler>> hearing;
    for (const auto& [id, handler] : handlers_) {
      if (handler->kind != event.kind) continue;
      if (event.kind == Kind::text && !(handler->target == event.source)) continue;
      hearing.push_back(handler);
    }
    if (hearing.empty()) continue;
    lock.unlock();
    Element element = event.kind == Kind::value ? Element() : element_(event.source);
    lock.lock();
    for (const auto& handler : hearing) {
      // A handler removed since the list was taken is not called.
      if (!handler->active || stopping_) continue;
      running_ = handler->id;
      lock.unlock();
      try {
        if (event.kind == Kind::value) {
          handler->on_value(event.change);
        } else {
          handler->on_element(element);
        }
      } catch (...) {
        // A throwing handler must not end the thread every other one needs.
      }
      lock.lock();
      running_ = 0;
      changed_.notify_all();
    }
  }
}

}  // namespace platform::desktop::x11::atspi
