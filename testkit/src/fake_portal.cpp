#include "testkit/fake_portal.hpp"

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testkit {

struct FakePortal::State {
  explicit State(guint32 scheme) : scheme_(scheme) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }
  ~State() {
    g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
  }
  bool owned() const { return owned_; }

  // Changes the value and tells the listeners, as the desktop does.
  void change(guint32 scheme) {
    scheme_ = scheme;
    g_main_context_invoke(context_, [](gpointer self) -> gboolean {
      auto* portal = static_cast<State*>(self);
      g_dbus_connection_emit_signal(portal->bus_, nullptr, "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.portal.Settings", "SettingChanged",
                                    g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                  g_variant_new_uint32(portal->scheme_)),
                                    nullptr);
      return G_SOURCE_REMOVE;
    }, this);
  }

  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.portal.Settings'>"
      "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<State*>(self);
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &space, &key);
    if (std::string(method) != "Read" || std::string(space) != "org.freedesktop.appearance" ||
        std::string(key) != "color-scheme") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no");
      return;
    }
    ++portal->reads_;
    GVariant* inner = g_variant_new_variant(g_variant_new_uint32(portal->scheme_));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", inner));
  }

  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    // A connection of its own: the shared one would outlive the private bus.
    bus_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus_) {
      g_dbus_connection_set_exit_on_close(bus_, FALSE);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                        this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (reply) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owned_ = result == 1;
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    ready_.notify_all();
    g_main_loop_run(loop_);
    if (bus_) {
      g_dbus_connection_unregister_object(bus_, object_);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  std::atomic<guint32> scheme_;
  std::atomic<int> reads_{0};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  bool owned_ = false;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
};


FakePortal::FakePortal(std::uint32_t scheme) : state_(std::make_unique<State>(scheme)) {}
FakePortal::~FakePortal() = default;
bool FakePortal::owned() const { return state_->owned(); }
int FakePortal::reads() const { return state_->reads_.load(); }
void FakePortal::change(std::uint32_t scheme) { state_->change(scheme); }

struct PrivateSessionBus::State {
  GTestDBus* bus = nullptr;
};

PrivateSessionBus::PrivateSessionBus() : state_(std::make_unique<State>()) {
  state_->bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(state_->bus);
}

PrivateSessionBus::~PrivateSessionBus() {
  g_test_dbus_down(state_->bus);
  g_object_unref(state_->bus);
}

}  // namespace testkit
