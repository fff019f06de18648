#include "testkit/fake_file_manager.hpp"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testkit {

struct FakeFileManager::State {
  State() {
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

  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.FileManager1'>"
      "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "<method name='ShowFolders'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* manager = static_cast<State*>(self);
    if (std::string(method) == "ShowItems") {
      GVariantIter* uris = nullptr;
      const gchar* startup = nullptr;
      g_variant_get(parameters, "(as&s)", &uris, &startup);
      const gchar* uri = nullptr;
      std::lock_guard lock(manager->mutex_);
      while (g_variant_iter_next(uris, "&s", &uri)) manager->shown_.emplace_back(uri);
      g_variant_iter_free(uris);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void run() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    bus_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus_) {
      g_dbus_connection_set_exit_on_close(bus_, FALSE);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
      object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                  &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          2000, nullptr, nullptr);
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

  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  bool owned_ = false;
  std::vector<std::string> shown_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
};

FakeFileManager::FakeFileManager() : state_(std::make_unique<State>()) {}
FakeFileManager::~FakeFileManager() = default;
bool FakeFileManager::owned() const { return state_->owned_; }
std::vector<std::string> FakeFileManager::shown() const {
  std::lock_guard lock(state_->mutex_);
  return state_->shown_;
}

}  // namespace testkit
