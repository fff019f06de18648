#pragma once

// The pieces every native thread of the program is built from: request
// channels with one receiver and many senders, the thread starter, the
// once-started worker, generation counters and message-pump threads.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/result.hpp"
#include "platform/unique_function.hpp"

namespace platform::threads {

// ------------------------------------------------------------- crash reports

// Where a failure that escaped a worker's handler goes. Nothing is reported
// until the crash-report subsystem installs its reporter.
using CrashReporter = std::function<void(std::string_view where, std::string_view what)>;
void set_crash_reporter(CrashReporter reporter);
void report_crash(std::string_view where, std::string_view what);
// The message of the exception being handled, for reports.
std::string describe_current_exception();

// ------------------------------------------------------------------ channels

template <class T>
class Sender;
template <class T>
class Receiver;

// What a message offered without waiting came to: queued, refused because a
// bounded channel is at its capacity, or refused because the receiver is gone.
enum class Offer { sent, full, closed };

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;  // a message came, or the last sender went
  std::condition_variable room;   // a bounded queue shrank, or the receiver went
  std::deque<T> queue;
  std::size_t capacity = 0;  // 0: the queue grows as needed
  std::size_t senders = 0;
  bool receiver_alive = true;

  bool full() const { return capacity != 0 && queue.size() >= capacity; }
};

template <class T>
std::pair<Sender<T>, Receiver<T>> open_channel(std::size_t capacity);
}  // namespace detail

// A sending end. Copies are further senders; the channel closes for the
// receiver when the last sender is gone.
template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // On a bounded channel waits for room. False when the receiver has gone,
  // before or during the wait; the message is dropped then.
  bool send(T message) const {
    if (!state_) return false;
    {
      std::unique_lock lock(state_->mutex);
      state_->room.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(message));
    }
    state_->ready.notify_one();
    return true;
  }

  // Never waits; an unbounded channel is never `full`. A refused message
  // dies as this returns, after the lock is let go, so that a reply sender
  // it carries tells its waiter without anyone holding the channel.
  Offer try_send(T message) const {
    if (!state_) return Offer::closed;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return Offer::closed;
      if (state_->full()) return Offer::full;
      state_->queue.push_back(std::move(message));
    }
    state_->ready.notify_one();
    return Offer::sent;
  }

  bool connected() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> detail::open_channel(std::size_t capacity);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    attach();
  }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The one receiving end of a channel.
template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits for the next message; nothing once every sender is gone and the
  // queue is drained.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  // As `recv`, giving up after `timeout`; `timed_out` tells the two nothings apart.
  std::optional<T> recv_for(std::chrono::milliseconds timeout, bool* timed_out = nullptr) {
    std::unique_lock lock(state_->mutex);
    bool woke = state_->ready.wait_for(
        lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (timed_out) *timed_out = !woke;
    return woke ? take(lock) : std::nullopt;
  }

  std::optional<T> try_recv() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

  bool valid() const { return state_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> detail::open_channel(std::size_t capacity);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (state_->queue.empty()) return std::nullopt;
    T message = std::move(state_->queue.front());
    state_->queue.pop_front();
    bool bounded = state_->capacity != 0;
    lock.unlock();
    // One place came free: one waiting sender may go on.
    if (bounded) state_->room.notify_one();
    return message;
  }
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    // Senders waiting for room give up now.
    state_->room.notify_all();
    // Queued messages (with any reply senders they carry) die here, outside
    // the lock, so that waiting repliers see the disconnection.
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> detail::open_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->capacity = capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  return detail::open_channel<T>(0);
}

// A channel that holds at most `capacity` messages (at least one): `send`
// waits for room and `try_send` answers `full`, so a producer that must not
// wait (a hook, an intake) drops instead of piling work up.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
  return detail::open_channel<T>(std::max<std::size_t>(capacity, 1));
}

// A one-shot reply: the sender gives one value, or goes away and the waiting
// side learns of the disconnection.
template <class T>
struct OneShot {
  std::promise<T> sender;
  std::future<T> receiver;
};
template <class T>
OneShot<T> one_shot() {
  OneShot<T> pair;
  pair.receiver = pair.sender.get_future();
  return pair;
}
// Why no reply came: the sender went away unanswered, or the wait ran out.
// Callers that treat the two differently wait with `wait_reply_for`.
enum class NoReply { gone, timed_out };
template <class T>
using Reply = Result<T, NoReply>;

template <class T>
Reply<T> wait_reply_for(std::future<T>& reply, std::chrono::milliseconds timeout) {
  // A reply already taken, or never tied to a sender, has nobody left to answer.
  if (!reply.valid()) return NoReply::gone;
  if (reply.wait_for(timeout) != std::future_status::ready) return NoReply::timed_out;
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return NoReply::gone;
  }
}

// The value, or nothing when the sender went away unanswered or `timeout` passed.
template <class T>
std::optional<T> wait_reply(std::future<T>& reply,
                            std::chrono::milliseconds timeout = std::chrono::hours(24)) {
  auto answer = wait_reply_for(reply, timeout);
  if (!answer) return std::nullopt;
  return std::move(answer).value();
}

// ------------------------------------------------------------ thread starts

// Linux keeps 15 bytes of a thread's name; longer names (the program keeps
// them whole as constants, e.g. "quellmark-click-hook") are cut there.
constexpr std::size_t kThreadNameBytes = 15;
std::string system_thread_name(std::string_view name);

// Starts a detached thread running `body`, named `name` when not empty.
// When the system will not create the thread the caller gets the reason and
// `body` is destroyed unrun.
Status spawn_detached(std::string_view name, UniqueFunction<void()> body);

// Runs `body` on a thread of its own with a stack of `stack_bytes` and
// waits until it ends. When the system will not create the thread the
// caller gets the reason and `body` is destroyed unrun. What `body` throws
// is its own to catch: it would end the process.
Status run_on_own_stack(std::size_t stack_bytes, UniqueFunction<void()> body);

// Tests only: the next `count` thread starts fail as if the system refused them.
void fail_next_thread_starts_for_tests(int count);

// Runs a worker's loop on the current thread: each message goes to
// `handle`; a handler that throws is reported and the loop goes on with the
// next message; the loop ends when the channel closes.
template <class Msg, class Handler>
void serve(Receiver<Msg>& requests, std::string_view where, Handler&& handle) {
  while (auto message = requests.recv()) {
    try {
      handle(*message);
    } catch (...) {
      report_crash(where, describe_current_exception());
    }
  }
}

// A worker that is started the first time its service is needed and keeps
// its channel for the rest of the process. The first caller creates the
// channel and the thread; when the thread cannot start, every caller of
// that attempt gets the failure and the cell stays empty, so a later call
// tries again.
template <class Msg>
class OnceWorker {
 public:
  // `body` owns the receiving end for the thread's whole life; most bodies
  // build what they need and then call `serve`.
  using Body = std::function<void(Receiver<Msg>)>;

  // With a `capacity` the worker's queue is bounded: `send` waits for room
  // and `offer` answers `full`. Without one the queue grows as needed.
  OnceWorker(std::string name, Body body, std::optional<std::size_t> capacity = std::nullopt)
      : name_(std::move(name)), body_(std::move(body)), capacity_(capacity) {}

  Result<Sender<Msg>> sender() {
    std::lock_guard lock(mutex_);
    if (sender_) return *sender_;
    auto [tx, rx] = capacity_ ? bounded_channel<Msg>(*capacity_) : channel<Msg>();
    auto started = spawn_detached(
        name_, [body = body_, rx = std::make_shared<Receiver<Msg>>(std::move(rx))]() mutable {
          body(std::move(*rx));
        });
    if (!started) return started.error();
    sender_ = tx;
    return tx;
  }

  // Sends one message, starting the worker when needed.
  Status send(Msg message) {
    auto tx = sender();
    if (!tx) return tx.error();
    if (!tx->send(std::move(message))) return Error{"the " + describe() + " has stopped"};
    return done();
  }

  // Offers one message without waiting, starting the worker when needed. The
  // error is only for a worker whose thread cannot start; a full queue or a
  // stopped worker is the answer itself.
  Result<Offer> offer(Msg message) {
    auto tx = sender();
    if (!tx) return tx.error();
    return tx->try_send(std::move(message));
  }

  bool started() const {
    std::lock_guard lock(mutex_);
    return sender_.has_value();
  }

  // Closes the channel as far as this cell is concerned; the worker ends once
  // every other sender is gone too. For tests and orderly shutdown.
  void close() {
    std::lock_guard lock(mutex_);
    sender_.reset();
  }

 private:
  std::string describe() const { return name_.empty() ? "worker" : name_ + " worker"; }
  std::string name_;
  Body body_;
  std::optional<std::size_t> capacity_;
  mutable std::mutex mutex_;
  std::optional<Sender<Msg>> sender_;
};

// ------------------------------------------------------- generation counters

// A family of moving parts (a guided run, the outline, a pane) counts its
// restarts here. A thread or task carries the value it was started with and
// does nothing once the family has moved on; nothing is ever interrupted.
class Generation {
 public:
  std::uint64_t current() const { return value_.load(std::memory_order_acquire); }
  // Tells every thread of the family to stop; answers the new value.
  std::uint64_t bump() { return value_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  bool is_current(std::uint64_t carried) const { return current() == carried; }

 private:
  std::atomic<std::uint64_t> value_{0};
};

// Runs `pass` every `period` on the current thread while `family` stays at
// `carried` and `pass` answers true.
template <class Pass>
void repeat_while_current(const Generation& family, std::uint64_t carried,
                          std::chrono::milliseconds period, Pass&& pass) {
  while (family.is_current(carried)) {
    if (!pass()) return;
    std::this_thread::sleep_for(period);
  }
}

// ------------------------------------------------------ message-pump threads

// What a pump thread tells its starter before it enters its loop.
struct PumpReady {
  std::uint64_t thread_id = 0;  // the pump's own id, to address it
  bool installed = false;       // whether what it owns (a hook) was set up
};

// A thread that owns a system resource (a hook, an event subscription) and
// keeps a message queue alive for it. It reports its readiness on a one-shot
// channel, then handles messages until it is told to quit; the handle that
// started it sends the quit message when it is dropped.
template <class Msg>
class PumpThread {
 public:
  using Install = std::function<bool()>;        // runs on the pump; true when set up
  using Handle = std::function<void(Msg&)>;     // each message, on the pump
  using Uninstall = std::function<void()>;      // after the loop, on the pump

  static Result<PumpThread> start(std::string name, Install install, Handle handle,
                                  Uninstall uninstall = {}) {
    auto [tx, rx] = channel<Item>();
    auto ready = one_shot<PumpReady>();
    auto started = spawn_detached(
        name, [rx = std::make_shared<Receiver<Item>>(std::move(rx)),
               ready = std::make_shared<std::promise<PumpReady>>(std::move(ready.sender)),
               install = std::move(install), handle = std::move(handle),
               uninstall = std::move(uninstall), name]() mutable {
          bool ok = false;
          try {
            ok = install ? install() : true;
          } catch (...) {
            report_crash(name, describe_current_exception());
          }
          ready->set_value(PumpReady{current_thread_id(), ok});
          if (!ok) return;
          while (auto item = rx->recv()) {
            if (!item->message) break;  // the quit message
            try {
              handle(*item->message);
            } catch (...) {
              report_crash(name, describe_current_exception());
            }
          }
          if (uninstall) uninstall();
        });
    if (!started) return started.error();
    auto report = wait_reply(ready.receiver);
    if (!report) return Error{"the " + name + " thread ended before it was ready"};
    return PumpThread(std::move(tx), *report);
  }

  PumpThread(PumpThread&&) noexcept = default;
  PumpThread& operator=(PumpThread&& other) noexcept {
    stop();
    tx_ = std::move(other.tx_);
    ready_ = other.ready_;
    return *this;
  }
  ~PumpThread() { stop(); }

  const PumpReady& ready() const { return ready_; }
  bool post(Msg message) const { return tx_.send(Item{std::move(message)}); }
  void stop() {
    tx_.send(Item{std::nullopt});
    tx_ = Sender<Item>();
  }

 private:
  struct Item {
    std::optional<Msg> message;  // nothing: quit
  };
  PumpThread(Sender<Item> tx, PumpReady ready) : tx_(std::move(tx)), ready_(ready) {}
  static std::uint64_t current_thread_id();

  Sender<Item> tx_;
  PumpReady ready_;
};

std::uint64_t os_thread_id();
template <class Msg>
std::uint64_t PumpThread<Msg>::current_thread_id() {
  return os_thread_id();
}

}  // namespace platform::threads
