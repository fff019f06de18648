#include "link.hpp"

#include <pthread.h>

#include <cstdlib>
#include <filesystem>

#include "events.hpp"
#include "tree.hpp"
#include "x11_desktop.hpp"

namespace platform::desktop::x11::atspi {

namespace {

using Clock = std::chrono::steady_clock;

// The connection steps run on the AT-SPI thread and are bounded on their
// own; a caller waits for them only as long as its connection time-out.
constexpr auto kStepTimeout = std::chrono::seconds(10);
constexpr int kStepMs = 10000;
constexpr int kStatusTimeoutMs = 1000;
constexpr auto kEventBudget = std::chrono::milliseconds(250);

constexpr const char* kBusDaemon = "org.freedesktop.DBus";
constexpr const char* kEventInterface = "org.a11y.atspi.Event.Object";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";
constexpr const char* kRegistryInterface = "org.a11y.atspi.Registry";

// Remote errors that say the object lacks the method, its interface or the
// property: its toolkit leaves it out, which is an answer, not a failure.
bool is_missing(const GError* error) {
  if (!g_dbus_error_is_remote_error(error)) return false;
  gchar* name = g_dbus_error_get_remote_error(error);
  std::string remote = name ? name : "";
  g_free(name);
  return remote == "org.freedesktop.DBus.Error.UnknownMethod" ||
         remote == "org.freedesktop.DBus.Error.UnknownInterface" ||
         remote == "org.freedesktop.DBus.Error.UnknownProperty" ||
         remote == "org.freedesktop.DBus.Error.NotSupported";
}

void drop_floating(GVariant* v) {
  if (v) g_variant_unref(g_variant_ref_sink(v));
}

std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Opens a bus connection on the thread's context, waiting at most
// kStepTimeout (a server that accepts the socket and never answers would
// otherwise hold the thread for good).
GDBusConnection* open_bus(GMainContext* context, GCancellable* stop, const std::string& address,
                          std::string& problem) {
  struct Pending {
    GDBusConnection* bus = nullptr;
    GError* error = nullptr;
    bool done = false;
  } pending;
  GCancellable* cancel = g_cancellable_new();
  gulong linked = g_cancellable_connect(stop, G_CALLBACK(+[](GCancellable*, gpointer c) {
                                          g_cancellable_cancel(static_cast<GCancellable*>(c));
                                        }),
                                        cancel, nullptr);
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  g_dbus_connection_new_for_address(
      address.c_str(), flags, nullptr, cancel,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        p->bus = g_dbus_connection_new_for_address_finish(result, &p->error);
        p->done = true;
      },
      &pending);
  GSource* timer = g_timeout_source_new(static_cast<guint>(kStepMs));
  g_source_set_callback(
      timer,
      +[](gpointer c) -> gboolean {
        g_cancellable_cancel(static_cast<GCancellable*>(c));
        return G_SOURCE_REMOVE;
      },
      cancel, nullptr);
  g_source_attach(timer, context);
  while (!pending.done) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_cancellable_disconnect(stop, linked);
  g_object_unref(cancel);
  if (!pending.bus) problem = take_message(pending.error);
  return pending.bus;
}

// A private connection to the session bus, where the accessibility bus is
// announced; only a bus the session names is used (GLib would otherwise
// start one of its own).
std::optional<std::string> session_address() {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return std::string(env);
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    auto socket = std::filesystem::path(run) / "bus";
    std::error_code ec;
    if (std::filesystem::exists(socket, ec)) {
      gchar* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return std::nullopt;
}

GVariant* sync_call(GDBusConnection* bus, const char* to, const char* path, const char* interface,
                    const char* method, GVariant* parameters, const char* reply_type, int timeout_ms,
                    GCancellable* stop, std::string* problem = nullptr) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, to, path, interface, method, parameters,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, timeout_ms, stop, &error);
  if (!reply) {
    std::string text = take_message(error);
    if (problem) *problem = text;
  }
  return reply;
}

// Assistive clients set the session's accessibility switch, so that apps
// which publish their tree only when it is on (browser engines, Qt) do.
void switch_accessibility_on(GDBusConnection* session, GCancellable* stop) {
  GVariant* got = sync_call(session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), "(v)", kStatusTimeoutMs, stop);
  if (!got) return;
  GVariant* inner = nullptr;
  g_variant_get(got, "(v)", &inner);
  bool enabled = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner);
  if (inner) g_variant_unref(inner);
  g_variant_unref(got);
  if (enabled) return;
  if (GVariant* set = sync_call(session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                                g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                                nullptr, kStatusTimeoutMs, stop)) {
    g_variant_unref(set);
  }
}

}  // namespace

// ---- Session --------------------------------------------------------------

namespace {

// What names one call among a burst's answers.
std::string call_key(const std::string& to, const std::string& path, const char* interface, const char* method,
                     GVariant* parameters) {
  std::string key = to + '\n' + path + '\n' + interface + '\n' + method + '\n';
  if (parameters) {
    gchar* printed = g_variant_print(parameters, TRUE);
    key += printed;
    g_free(printed);
  }
  return key;
}

Result<std::optional<Variant>> reply_of(GVariant* reply, GError* error, const char* method) {
  if (reply) return std::optional<Variant>(Variant(reply));
  if (is_missing(error)) {
    g_error_free(error);
    return std::optional<Variant>();
  }
  return Error{std::string(method) + " failed: " + take_message(error)};
}

}  // namespace

void Session::burst(const Node& to, std::vector<Ask> asks) {
  std::vector<Aimed> aimed;
  aimed.reserve(asks.size());
  for (auto& ask : asks) aimed.push_back(Aimed{to, ask});
  burst(std::move(aimed));
}

void Session::burst(std::vector<Aimed> asks) {
  for (auto& aimed : asks) {
    if (aimed.ask.parameters) g_variant_ref_sink(aimed.ask.parameters);
  }
  auto release = [&] {
    for (auto& aimed : asks) {
      if (aimed.ask.parameters) g_variant_unref(aimed.ask.parameters);
    }
  };
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  std::erase_if(asks, [&](const Aimed& aimed) {
    if (!is_own(aimed.to.bus)) return false;
    if (aimed.ask.parameters) g_variant_unref(aimed.ask.parameters);
    return true;
  });
  if (!bus_ || left <= 0 || asks.empty()) {
    release();
    return;
  }
  struct Pending {
    GVariant* reply = nullptr;
    GError* error = nullptr;
    bool done = false;
    std::size_t* outstanding = nullptr;
  };
  std::vector<Pending> pending(asks.size());
  std::size_t outstanding = asks.size();
  // The answers come on a context of this call's own, so that no event or
  // other work of the link's context runs in between (as a blocking call).
  GMainContext* own = g_main_context_new();
  g_main_context_push_thread_default(own);
  for (std::size_t i = 0; i < asks.size(); ++i) {
    pending[i].outstanding = &outstanding;
    const Ask& ask = asks[i].ask;
    g_dbus_connection_call(
        bus_, asks[i].to.bus.c_str(), asks[i].to.path.c_str(), ask.interface, ask.method, ask.parameters,
        ask.reply_type ? G_VARIANT_TYPE(ask.reply_type) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<int>(left), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &p->error);
          p->done = true;
          --*p->outstanding;
        },
        &pending[i]);
  }
  // Each call ends by the deadline at the latest, answered or timed out.
  while (outstanding > 0) g_main_context_iteration(own, TRUE);
  g_main_context_pop_thread_default(own);
  g_main_context_unref(own);
  for (std::size_t i = 0; i < asks.size(); ++i) {
    const Ask& ask = asks[i].ask;
    answered_.insert_or_assign(call_key(asks[i].to.bus, asks[i].to.path, ask.interface, ask.method, ask.parameters),
                               reply_of(pending[i].reply, pending[i].error, ask.method));
  }
  release();
}

Result<std::optional<Variant>> Session::send(const std::string& to, const std::string& path, const char* interface,
                                             const char* method, GVariant* parameters, const char* reply_type) {
  // Sunk here, the parameters are held until the call has taken its own
  // reference.
  Variant held;
  if (!answered_.empty()) {
    if (parameters) held = Variant(g_variant_ref_sink(parameters));
    auto it = answered_.find(call_key(to, path, interface, method, parameters));
    if (it != answered_.end()) {
      auto answer = std::move(it->second);
      answered_.erase(it);
      return answer;
    }
  }
  if (!bus_) {
    drop_floating(parameters);
    return Error{"the accessibility bus is not connected"};
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  if (left <= 0) {
    drop_floating(parameters);
    return Error{"the accessibility call ran out of time"};
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_, to.c_str(), path.c_str(), interface, method, parameters,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(left), nullptr,
                                                &error);
  return reply_of(reply, error, method);
}

Result<std::optional<Variant>> Session::try_call(const Node& to, const char* interface, const char* method,
                                                 GVariant* parameters, const char* reply_type) {
  if (is_own(to.bus)) {
    drop_floating(parameters);
    return Error{"the program's own controls are not read"};
  }
  return send(to.bus, to.path, interface, method, parameters, reply_type);
}

Result<Variant> Session::call(const Node& to, const char* interface, const char* method, GVariant* parameters,
                              const char* reply_type) {
  auto reply = try_call(to, interface, method, parameters, reply_type);
  if (!reply) return reply.error();
  if (!*reply) return Error{std::string("the object has no ") + method};
  return std::move(**reply);
}

Result<std::optional<Variant>> Session::property(const Node& to, const char* name) {
  auto reply = try_call(to, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.a11y.atspi.Accessible", name), "(v)");
  if (!reply || !*reply) return reply;
  return std::optional<Variant>((*reply)->child(0).child(0));
}

Result<std::uint32_t> Session::process_of(const std::string& bus_name) {
  auto& pids = link_.pids;
  if (auto it = pids.find(bus_name); it != pids.end()) return it->second;
  auto reply = send(kBusDaemon, "/org/freedesktop/DBus", kBusDaemon, "GetConnectionUnixProcessID",
                    g_variant_new("(s)", bus_name.c_str()), "(u)");
  if (!reply) return reply.error();
  if (!*reply) return Error{"the bus does not tell processes"};
  std::uint32_t pid = 0;
  g_variant_get((*reply)->get(), "(u)", &pid);
  // Unique names are never given twice, so the answer holds until the
  // name goes; well-known names may change hands and are asked each time.
  if (!bus_name.empty() && bus_name.front() == ':') pids[bus_name] = pid;
  return pid;
}

bool Session::is_own(const std::string& bus_name) {
  if (bus_name.empty() || bus_name == kBusDaemon || bus_name == kRegistry) return false;
  auto pid = process_of(bus_name);
  return pid && *pid == link_.own_pid_;
}

// ---- The link -------------------------------------------------------------

std::shared_ptr<Link> Link::make(X11Desktop& desktop) {
  std::shared_ptr<Link> link(new Link(desktop));
  std::weak_ptr<Link> weak = link;
  link->hub_ = std::make_shared<EventHub>([weak](const Node& node) { return make_element(weak, node); });
  return link;
}

Link::Link(X11Desktop& desktop) : desktop_(&desktop), own_pid_(desktop.own_process_id()) {}

Link::~Link() {
  shutdown();
  if (context_) g_main_context_unref(context_);
  if (cancel_) g_object_unref(cancel_);
}

void Link::shutdown() {
  {
    std::unique_lock lock(desktop_mutex_);
    desktop_ = nullptr;
  }
  std::thread ending;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    if (cancel_) g_cancellable_cancel(cancel_);
    if (context_) g_main_context_wakeup(context_);
    ending = std::move(thread_);
    changed_.notify_all();
  }
  if (ending.joinable()) {
    if (ending.get_id() == std::this_thread::get_id()) {
      ending.detach();
    } else {
      ending.join();
    }
  }
  if (hub_) hub_->stop();
}

bool Link::with_desktop(const std::function<void(X11Desktop&)>& fn) {
  std::shared_lock lock(desktop_mutex_);
  if (!desktop_) return false;
  fn(*desktop_);
  return true;
}

void Link::start_locked() {
  if (thread_.joinable() || stopping_) return;
  context_ = g_main_context_new();
  cancel_ = g_cancellable_new();
  // The link outlives its thread: shutdown, which its end calls, joins it.
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "quellmark-atspi");
    run_thread();
  });
}

bool Link::post(Task task) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  start_locked();
  tasks_.push_back(std::move(task));
  g_main_context_wakeup(context_);
  return true;
}

void Link::post_detached(std::chrono::milliseconds budget, std::function<void(Session&)> fn) {
  post(Task{Clock::now() + budget, [fn = std::move(fn)](Session* session) {
              if (session) fn(*session);
            }});
}

Status Link::connect(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (stopping_) return Error{"The accessibility bus is no longer used by this desktop."};
  if (state_ == State::connected) return done();
  if (state_ != State::connecting) {
    state_ = State::connecting;
    start_locked();
    tasks_.push_back(Task{Clock::time_point::max(), [this](Session*) { establish(); }});
    g_main_context_wakeup(context_);
  }
  changed_.wait_for(lock, wait, [&] { return state_ != State::connecting || stopping_; });
  if (state_ == State::connected) return done();
  if (state_ == State::failed) return Error{problem_};
  return Error{"The accessibility bus did not answer in time."};
}

void Link::run_thread() {
  g_main_context_push_thread_default(context_);
  for (;;) {
    // Pending events go out before the next call, in the order they came.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    std::optional<Task> task;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
    }
    if (!task) {
      g_main_context_iteration(context_, TRUE);
      continue;
    }
    if (Clock::now() > task->deadline) {
      task->body(nullptr);
      continue;
    }
    Session session(*this, bus_, task->deadline);
    task->body(&session);
  }
  std::deque<Task> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(tasks_);
  }
  for (auto& task : left) task.body(nullptr);
  if (bus_) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    bus_ = nullptr;
  }
  g_main_context_pop_thread_default(context_);
}

void Link::establish() {
  std::string problem;
  Status made = establish_steps(problem);
  std::lock_guard lock(mutex_);
  if (state_ == State::connecting) state_ = made ? State::connected : State::failed;
  problem_ = made ? std::string() : made.error().message;
  changed_.notify_all();
}

Status Link::establish_steps(std::string& problem) {
  if (bus_) {
    g_object_unref(bus_);
    bus_ = nullptr;
  }
  pids.clear();
  frame_windows.clear();
  frames_of.clear();
  scales.clear();

  // The address: the environment's, else the one on the X root, else the
  // one the session's bus launcher gives (also when the root's is stale).
  GDBusConnection* session = nullptr;
  if (auto address = session_address()) {
    std::string ignored;
    session = open_bus(context_, cancel_, *address, ignored);
  }
  auto try_address = [&](const std::string& address) {
    if (!address.empty() && !bus_) bus_ = open_bus(context_, cancel_, address, problem);
  };
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) {
    try_address(env);
  } else {
    std::optional<std::string> on_root;
    with_desktop([&](X11Desktop& d) { on_root = d.root_text_property("AT_SPI_BUS"); });
    if (on_root) try_address(*on_root);
    if (!bus_ && session) {
      if (GVariant* got = sync_call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                    "(s)", kStepMs,
                                    cancel_, &problem)) {
        const char* address = nullptr;
        g_variant_get(got, "(&s)", &address);
        try_address(address ? address : "");
        g_variant_unref(got);
      }
    }
  }
  if (!bus_) {
    if (session) g_object_unref(session);
    return Error{"The accessibility bus could not be reached" + (problem.empty() ? "." : ": " + problem + ".")};
  }
  if (session) {
    switch_accessibility_on(session, cancel_);
    g_dbus_connection_close_sync(session, nullptr, nullptr);
    g_object_unref(session);
  }

  // The registry is started on demand by the accessibility bus.
  if (GVariant* started = sync_call(bus_, kBusDaemon, "/org/freedesktop/DBus", kBusDaemon, "StartServiceByName",
                                    g_variant_new("(su)", kRegistry, 0u), "(u)", kStepMs, cancel_, &problem)) {
    g_variant_unref(started);
  }
  GVariant* owner = sync_call(bus_, kBusDaemon, "/org/freedesktop/DBus", kBusDaemon, "GetNameOwner",
                              g_variant_new("(s)", kRegistry), "(s)", kStepMs, cancel_, &problem);
  if (!owner) return Error{"The accessibility registry is not running: " + problem + "."};
  const char* name = nullptr;
  g_variant_get(owner, "(&s)", &name);
  registry_owner = name ? name : "";
  g_variant_unref(owner);

  subscribe(bus_);
  // Listeners wanted before a lost bus was made again are registered anew.
  Session session_again(*this, bus_, Clock::now() + kStepTimeout);
  for (const auto& [event, count] : wanted_) {
    if (count <= 0) continue;
    (void)session_again.send(kRegistry, kRegistryPath, kRegistryInterface, "RegisterEvent",
                             g_variant_new("(s@ass)", event.c_str(), g_variant_new_strv(nullptr, 0), ""), nullptr);
  }
  return done();
}

void Link::subscribe(GDBusConnection* bus) {
  for (const char* member : {"StateChanged", "TextChanged", "PropertyChange", "ValueChanged"}) {
    g_dbus_connection_signal_subscribe(bus, nullptr, kEventInterface, member, nullptr, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, &Link::on_event, this, nullptr);
  }
  g_dbus_connection_signal_subscribe(bus, kBusDaemon, kBusDaemon, "NameOwnerChanged", "/org/freedesktop/DBus",
                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Link::on_name_owner, this, nullptr);
  g_signal_connect(bus, "closed", G_CALLBACK(&Link::on_closed), this);
}

void Link::on_closed(GDBusConnection*, gboolean, GError*, gpointer self) {
  auto* link = static_cast<Link*>(self);
  std::lock_guard lock(link->mutex_);
  if (link->state_ == State::connected) {
    link->state_ = State::failed;
    link->problem_ = "The accessibility bus went away.";
  }
}

void Link::on_name_owner(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                         gpointer self) {
  auto* link = static_cast<Link*>(self);
  const char *name = nullptr, *before = nullptr, *after = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &before, &after);
  if (!name || (after && *after)) return;
  link->pids.erase(name);
  std::erase_if(link->frame_windows, [&](const auto& entry) { return entry.first.bus == name; });
  std::erase_if(link->frames_of, [&](const auto& entry) { return entry.first.bus == name; });
  link->scales.erase(name);
}

void Link::on_event(GDBusConnection*, const char* sender, const char* path, const char*, const char* member,
                    GVariant* parameters, gpointer self) {
  if (!sender || !path || !member) return;
  static_cast<Link*>(self)->handle_event(sender, path, member, parameters);
}

void Link::handle_event(const std::string& sender, const std::string& path, const std::string& member,
                        GVariant* parameters) {
  // Every event of the Object interface starts with its kind and details.
  if (!parameters || g_variant_n_children(parameters) < 2) return;
  Variant first(g_variant_get_child_value(parameters, 0));
  Variant second(g_variant_get_child_value(parameters, 1));
  if (!g_variant_is_of_type(first.get(), G_VARIANT_TYPE_STRING)) return;
  std::string kind = g_variant_get_string(first.get(), nullptr);
  std::int32_t detail =
      g_variant_is_of_type(second.get(), G_VARIANT_TYPE_INT32) ? g_variant_get_int32(second.get()) : 0;
  Node source{sender, path};
  auto starts = [&](const char* prefix) { return kind.rfind(prefix, 0) == 0; };

  bool value = false;
  if (member == "StateChanged") {
    if (kind == "focused" && detail == 1 && hub_->hears(EventHub::Kind::focus)) {
      hub_->push({EventHub::Kind::focus, source, {}});
    }
  } else if (member == "TextChanged") {
    if ((starts("insert") || starts("delete")) && hub_->hears(EventHub::Kind::text)) {
      hub_->push({EventHub::Kind::text, source, {}});
    }
    value = true;
  } else if (member == "PropertyChange") {
    value = kind == "accessible-value";
  } else if (member == "ValueChanged") {
    value = true;
  }
  if (!value || !hub_->hears(EventHub::Kind::value)) return;
  Session session(*this, bus_, Clock::now() + kEventBudget);
  if (session.is_own(sender)) return;
  hub_->push({EventHub::Kind::value, {}, ValueChange{frame_window(session, source), true, 0}});
}

Status Link::want(Session& session, const std::vector<std::string>& events) {
  std::vector<std::string> made;
  for (const auto& event : events) {
    if (wanted_[event]++ > 0) {
      made.push_back(event);
      continue;
    }
    auto reply = session.send(kRegistry, kRegistryPath, kRegistryInterface, "RegisterEvent",
                              g_variant_new("(s@ass)", event.c_str(), g_variant_new_strv(nullptr, 0), ""), nullptr);
    if (reply && !*reply) {
      // An older registry takes the event's name alone.
      reply = session.send(kRegistry, kRegistryPath, kRegistryInterface, "RegisterEvent",
                           g_variant_new("(s)", event.c_str()), nullptr);
    }
    if (!reply || !*reply) {
      --wanted_[event];
      unwant(session, made);
      return Error{"the listener for " + event + " could not be registered" +
                   (reply ? std::string() : ": " + reply.error().message)};
    }
    made.push_back(event);
  }
  return done();
}

void Link::unwant(Session& session, const std::vector<std::string>& events) {
  for (const auto& event : events) {
    auto it = wanted_.find(event);
    if (it == wanted_.end() || --it->second > 0) continue;
    wanted_.erase(it);
    (void)session.send(kRegistry, kRegistryPath, kRegistryInterface, "DeregisterEvent",
                       g_variant_new("(s)", event.c_str()), nullptr);
  }
}

}  // namespace platform::desktop::x11::atspi
