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
#include "testkit/fake_portal.hpp"
#include "testkit/testkit.hpp"

namespace platform::system {
namespace system_color_scheme_test {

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

}  // namespace system_color_scheme_test
}  // namespace platform::system

namespace platform::system {
namespace system_color_scheme_test {

TEST(PortalColorScheme, AnswersBeforeGnomesSettingAndReportsChanges) {
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  {
    testkit::FakePortal portal(1);
    ASSERT_TRUE(portal.owned());
    EXPECT_EQ(read_color_scheme(), ColorScheme::prefer_dark);

    int changes = 0;
    ColorSchemeWatch watch([&] { ++changes; });
    // The watch asks the bus for the portal's owner without waiting, and
    // hears no signal of the portal until that answer has been handed to
    // it on this loop. A read on the same connection comes back after the
    // answer, and a turn of the loop hands it over.
    EXPECT_EQ(read_color_scheme(), ColorScheme::prefer_dark);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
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

// The Personalize key's watch wakes when the portal reports a new scheme,
// on the watching thread's own context, and both theme values follow it.
TEST(PortalColorScheme, ThePersonalizeKeyCanBeWatchedAndNoOtherKey) {
  testkit::PrivateSessionBus bus;
  {
    testkit::FakePortal portal(1);
    ASSERT_TRUE(portal.owned());
    LinuxSystem system;
    EXPECT_FALSE(system.watch_key(Hive::current_user, kRunKey).ok());
    EXPECT_FALSE(system.watch_key(Hive::local_machine, kPersonalizeKey).ok());
    auto watch = system.watch_key(Hive::current_user, kPersonalizeKey);
    ASSERT_TRUE(watch.ok()) << watch.error().message;
    auto theme = [&](const char* name) {
      auto value = system.read_value(Hive::current_user, kPersonalizeKey, name);
      return value && value->type == ValueType::dword ? std::optional<std::string>(value->bytes) : std::nullopt;
    };
    EXPECT_EQ(theme("SystemUsesLightTheme"), dword_value(0).bytes);

    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = (*watch)->wait().ok(); });
    // The bus may take the subscription a moment after the watch was made.
    for (int i = 0; i < 50 && !woke; ++i) {
      portal.change(2);
      testkit::wait_until([&] { return woke.load(); }, std::chrono::milliseconds(100));
    }
    waiter.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(theme("SystemUsesLightTheme"), dword_value(1).bytes);
    EXPECT_EQ(theme("AppsUseLightTheme"), dword_value(1).bytes);
  }
}

}  // namespace system_color_scheme_test
}  // namespace platform::system
