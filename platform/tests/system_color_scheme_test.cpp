#include "platform/system/color_scheme.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>

#include "platform/system/system.hpp"
#include "testkit/testkit.hpp"

namespace platform::system {
namespace {

// GNOME's setting in a key file of a fresh configuration folder, with no bus
// to reach a portal through, so the interface key is the only source.
class GSettingsColorScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "GNOME's interface schema is not installed";
    g_settings_schema_unref(schema);
    ::setenv("XDG_CONFIG_HOME", config_.str().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + config_.str() + "/no-bus").c_str(), 1);
  }

  // The command-line tool, as another program of the desktop would change it.
  void gsettings_set(const std::string& value) {
    std::string command =
        "gsettings set org.gnome.desktop.interface color-scheme " + value + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Runs the default main context until `condition` holds (at most 5 s).
  static bool iterate_until(const std::function<bool()>& condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    return true;
  }

  testkit::TempFolder config_;
};

// One test: GLib keeps the configuration folder and the key file it first
// saw for the life of the process.
TEST_F(GSettingsColorScheme, ReadsTheInterfaceKeyAndReportsItsChanges) {
  LinuxSystem system;
  // The theme value that recordings note: 0 for dark, 1 for anything else.
  auto theme = [&] {
    auto value = system.read_value(Hive::current_user, kPersonalizeKey, "AppsUseLightTheme");
    return value && value->type == ValueType::dword ? std::optional<std::string>(value->bytes) : std::nullopt;
  };
  gsettings_set("prefer-dark");
  EXPECT_EQ(read_color_scheme(), ColorScheme::prefer_dark);
  EXPECT_EQ(theme(), dword_value(0).bytes);

  int changes = 0;
  {
    ColorSchemeWatch watch([&] { ++changes; });
    gsettings_set("default");
    ASSERT_TRUE(iterate_until([&] { return changes > 0; }));
    EXPECT_EQ(read_color_scheme(), ColorScheme::no_preference);
    EXPECT_EQ(theme(), dword_value(1).bytes);

    gsettings_set("prefer-light");
    ASSERT_TRUE(iterate_until([&] { return read_color_scheme() == ColorScheme::prefer_light; }));
  }
  // No call after the watch is gone.
  int before = changes;
  gsettings_set("prefer-dark");
  iterate_until([&] { return read_color_scheme() == ColorScheme::prefer_dark; });
  EXPECT_EQ(changes, before);
}

}  // namespace
}  // namespace platform::system

namespace platform::system {
namespace {

// A portal of the test's own on a private bus, answering the old Read only
// (so the reader's fallback is used), on a thread with its own loop.
class FakePortal {
 public:
  explicit FakePortal(guint32 scheme) : scheme_(scheme) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }
  ~FakePortal() {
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
      auto* portal = static_cast<FakePortal*>(self);
      g_dbus_connection_emit_signal(portal->bus_, nullptr, "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.portal.Settings", "SettingChanged",
                                    g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                  g_variant_new_uint32(portal->scheme_)),
                                    nullptr);
      return G_SOURCE_REMOVE;
    }, this);
  }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.portal.Settings'>"
      "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
      "</interface></node>";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<FakePortal*>(self);
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(&s&s)", &space, &key);
    if (std::string(method) != "Read" || std::string(space) != "org.freedesktop.appearance" ||
        std::string(key) != "color-scheme") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "no");
      return;
    }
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

TEST(PortalColorScheme, AnswersBeforeGnomesSettingAndReportsChanges) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  {
    FakePortal portal(1);
    ASSERT_TRUE(portal.owned());
    EXPECT_EQ(read_color_scheme(), ColorScheme::prefer_dark);

    int changes = 0;
    ColorSchemeWatch watch([&] { ++changes; });
    portal.change(2);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (changes == 0 && std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    EXPECT_GE(changes, 1);
    EXPECT_EQ(read_color_scheme(), ColorScheme::prefer_light);
    portal.change(0);
    EXPECT_EQ(read_color_scheme(), ColorScheme::no_preference);
  }
  g_test_dbus_down(bus);
  g_object_unref(bus);
}

}  // namespace
}  // namespace platform::system
