#pragma once

// The backend's one link to the accessibility bus: a thread of its own
// ("quellmark-atspi") that owns a GLib main context, a private D-Bus
// connection made on that context, and makes every call to the bus.
//
// Why a private connection and not libatspi's: libatspi keeps one
// connection for the whole process, and GTK's accessibility bridge in the
// same process (the program's own windows, a test's own window) uses that
// very connection and reads it on GTK's main thread. libatspi's events and
// its object tables would then be touched by two threads, and no event
// would arrive while the main thread is busy. The private connection is
// read on this thread alone, so the link never waits for the program's main
// thread. The protocol's numbers (roles, states, relations, match types)
// are libatspi's own constants.
//
// Other threads post a task and wait at most its budget plus a small
// margin; a task that comes to run after its budget is dropped, and every
// call a task makes is bounded by what is left of the budget.

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/automation.hpp"
#include "platform/threads.hpp"

namespace platform::desktop::x11 {
class X11Desktop;
}

namespace platform::desktop::x11::atspi {

class EventHub;

// An object on the accessibility bus.
struct Node {
  std::string bus;
  std::string path;
  bool empty() const { return bus.empty(); }
  friend bool operator==(const Node&, const Node&) = default;
  friend auto operator<=>(const Node&, const Node&) = default;
};

inline constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kRegistry = "org.a11y.atspi.Registry";

// A GVariant reference that is released when it goes.
class Variant {
 public:
  Variant() = default;
  explicit Variant(GVariant* taken) : v_(taken) {}
  Variant(Variant&& other) noexcept : v_(std::exchange(other.v_, nullptr)) {}
  Variant& operator=(Variant&& other) noexcept {
    std::swap(v_, other.v_);
    return *this;
  }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() {
    if (v_) g_variant_unref(v_);
  }
  GVariant* get() const { return v_; }
  // The reply's n-th value, itself a Variant.
  Variant child(std::size_t n) const { return Variant(g_variant_get_child_value(v_, n)); }

 private:
  GVariant* v_ = nullptr;
};

class Link;

// What a task works with on the AT-SPI thread: the connection and the time
// left. Calls to the program's own process are refused without being sent.
class Session {
 public:
  Session(Link& link, GDBusConnection* bus, std::chrono::steady_clock::time_point deadline)
      : link_(link), bus_(bus), deadline_(deadline) {}

  // A method call; nothing when the object does not have the method or its
  // interface (an app's toolkit that leaves it out), an error for a failed
  // or late call.
  Result<std::optional<Variant>> try_call(const Node& to, const char* interface, const char* method,
                                          GVariant* parameters, const char* reply_type);
  // The same, where a missing method is a failure too.
  Result<Variant> call(const Node& to, const char* interface, const char* method, GVariant* parameters,
                       const char* reply_type);
  // A property of the Accessible interface; nothing when the object lacks it.
  Result<std::optional<Variant>> property(const Node& to, const char* name);

  // One call of a burst: the parameters are taken (floating references are
  // sunk).
  struct Ask {
    const char* interface;
    const char* method;
    GVariant* parameters;
    const char* reply_type;
  };
  // Sends every call to the object at once and waits, within the time left,
  // until all are answered: the app answers them in one pass of its main
  // loop instead of one pass each. The next call to the same object with
  // the same method and arguments takes its answer from here.
  void burst(const Node& to, std::vector<Ask> asks);
  // The same over many objects at once.
  struct Aimed {
    Node to;
    Ask ask;
  };
  void burst(std::vector<Aimed> asks);

  // The process of a bus name, as the bus knows it (never asked of the app).
  Result<std::uint32_t> process_of(const std::string& bus_name);
  bool is_own(const std::string& bus_name);
  Link& link() { return link_; }
  std::chrono::steady_clock::time_point deadline() const { return deadline_; }

 private:
  friend class Link;
  // A call to any bus name, the registry's and the bus's own included.
  Result<std::optional<Variant>> send(const std::string& to, const std::string& path, const char* interface,
                                      const char* method, GVariant* parameters, const char* reply_type);
  Link& link_;
  GDBusConnection* bus_;
  std::chrono::steady_clock::time_point deadline_;
  // A burst's answers not yet taken, by call.
  std::map<std::string, Result<std::optional<Variant>>> answered_;
};

class Link : public std::enable_shared_from_this<Link> {
 public:
  static std::shared_ptr<Link> make(X11Desktop& desktop);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Ends the thread and forgets the desktop; later calls fail. The desktop
  // calls it before it goes.
  void shutdown();

  // Connects to the bus when not connected, waiting at most `wait`; a slow
  // connection goes on without the caller, and later calls use it.
  Status connect(std::chrono::milliseconds wait);

  // Runs `fn` on the AT-SPI thread within `budget`; the caller waits at most
  // the budget and a margin.
  template <class T>
  Result<T> run(std::chrono::milliseconds budget, std::function<Result<T>(Session&)> fn);
  // Runs `fn` later on the AT-SPI thread without waiting for it.
  void post_detached(std::chrono::milliseconds budget, std::function<void(Session&)> fn);

  // The desktop's windows and processes, for the caller's thread; `fn` is
  // not called once the desktop is gone (the answer is then false).
  bool with_desktop(const std::function<void(X11Desktop&)>& fn);

  std::uint32_t own_process() const { return own_pid_; }
  bool connected() {
    std::lock_guard lock(mutex_);
    return state_ == State::connected;
  }
  const std::shared_ptr<EventHub>& events() const { return hub_; }

  // Listener registrations with the registry, counted per event name: the
  // first want registers, the last unwant deregisters. On the AT-SPI thread.
  Status want(Session& session, const std::vector<std::string>& events);
  void unwant(Session& session, const std::vector<std::string>& events);

  // Caches kept on the AT-SPI thread.
  std::map<std::string, std::uint32_t> pids;
  std::map<Node, WindowId> frame_windows;
  std::map<Node, Node> frames_of;
  // Each app's scale (app_scale) and until when it is taken as it is.
  struct KeptScale {
    int scale = 1;
    std::chrono::steady_clock::time_point until{};
  };
  std::map<std::string, KeptScale> scales;
  // Whether each app's toolkit is GTK (is_gtk_app).
  std::map<std::string, bool> gtk_apps;

  // The element read at the latest press (X11Desktop::read_element_at_press),
  // any thread.
  struct PressRead {
    Point at{};
    std::chrono::steady_clock::time_point when{};
    std::shared_future<std::optional<Element>> element;
  };
  void set_press_read(PressRead read) {
    std::lock_guard lock(press_mutex_);
    press_read_ = std::move(read);
  }
  std::optional<PressRead> press_read() {
    std::lock_guard lock(press_mutex_);
    return press_read_;
  }
  std::string registry_owner;

 private:
  friend class Session;
  explicit Link(X11Desktop& desktop);
  struct Task {
    std::chrono::steady_clock::time_point deadline;
    std::function<void(Session*)> body;  // null Session: dropped unrun
  };
  enum class State { idle, connecting, connected, failed };

  bool post(Task task);
  void start_locked();
  void run_thread();
  // The connection steps, on the AT-SPI thread.
  void establish();
  Status establish_steps(std::string& problem);
  void subscribe(GDBusConnection* bus);
  static void on_event(GDBusConnection*, const char* sender, const char* path, const char* interface,
                       const char* member, GVariant* parameters, gpointer self);
  static void on_name_owner(GDBusConnection*, const char*, const char*, const char*, const char*,
                            GVariant* parameters, gpointer self);
  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer self);
  void handle_event(const std::string& sender, const std::string& path, const std::string& member,
                    GVariant* parameters);

  std::shared_mutex desktop_mutex_;
  X11Desktop* desktop_;
  const std::uint32_t own_pid_;
  std::shared_ptr<EventHub> hub_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  State state_ = State::idle;
  std::string problem_;
  bool stopping_ = false;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GCancellable* cancel_ = nullptr;  // ends the connection steps at shutdown

  std::mutex press_mutex_;
  std::optional<PressRead> press_read_;

  // Owned by the AT-SPI thread.
  GDBusConnection* bus_ = nullptr;
  std::map<std::string, int> wanted_;
};

template <class T>
Result<T> Link::run(std::chrono::milliseconds budget, std::function<Result<T>(Session&)> fn) {
  constexpr auto kMargin = std::chrono::milliseconds(50);
  auto reply = std::make_shared<std::promise<Result<T>>>();
  auto answer = reply->get_future();
  Task task{std::chrono::steady_clock::now() + budget, [reply, fn = std::move(fn)](Session* session) {
              if (!session) {
                reply->set_value(Error{"the accessibility call came too late to be made"});
                return;
              }
              reply->set_value(fn(*session));
            }};
  if (!post(std::move(task))) return Error{"the accessibility link has ended"};
  auto got = threads::wait_reply_for(answer, budget + kMargin);
  if (!got) return Error{"the accessibility call did not finish in time"};
  return std::move(got).value();
}

}  // namespace platform::desktop::x11::atspi
