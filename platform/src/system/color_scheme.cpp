#include "platform/system/color_scheme.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace platform::system {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kColorSchemeKey = "color-scheme";
// The theme is read while windows are being built; a portal that is slow to
// answer must not hold them up for long.
constexpr int kPortalTimeoutMs = 500;

// The session bus's address when one is there. Without one, GLib would try
// to start a bus of its own through the X server, which a reader of a
// setting has no business doing.
std::optional<std::string> session_bus_address() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return std::string(address);
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
  }
  return std::nullopt;
}

// A connection of our own rather than GLib's shared one: the shared one ends
// the process when the bus goes away. Kept while it stays open and the
// address stays the same. A new reference, or null.
GDBusConnection* session_bus() {
  static std::mutex mutex;
  static GDBusConnection* cached = nullptr;
  static std::string cached_address;
  auto address = session_bus_address();
  std::lock_guard lock(mutex);
  if (cached && (!address || g_dbus_connection_is_closed(cached) || cached_address != *address)) {
    g_object_unref(cached);
    cached = nullptr;
  }
  if (!address) return nullptr;
  if (!cached) {
    GError* error = nullptr;
    cached = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!cached) {
      g_clear_error(&error);
      return nullptr;
    }
    g_dbus_connection_set_exit_on_close(cached, FALSE);
    cached_address = *address;
  }
  return G_DBUS_CONNECTION(g_object_ref(cached));
}

// The portal's number (0 none, 1 dark, 2 light), possibly wrapped in
// variants; none for anything that is not a number.
std::optional<ColorScheme> scheme_from_portal(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<ColorScheme> scheme;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    switch (g_variant_get_uint32(inner)) {
      case 1: scheme = ColorScheme::prefer_dark; break;
      case 2: scheme = ColorScheme::prefer_light; break;
      default: scheme = ColorScheme::no_preference; break;
    }
  }
  g_variant_unref(inner);
  return scheme;
}

GVariant* portal_call(GDBusConnection* bus, const char* method, GError** error) {
  return g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kPortalSettings, method,
                                     g_variant_new("(ss)", kAppearance, kColorSchemeKey),
                                     G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                                     kPortalTimeoutMs, nullptr, error);
}

std::optional<ColorScheme> read_from_portal() {
  GDBusConnection* bus = session_bus();
  if (!bus) return std::nullopt;
  GError* error = nullptr;
  GVariant* reply = portal_call(bus, "ReadOne", &error);
  // Portals older than ReadOne only have Read, which wraps the value once more.
  if (!reply && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
    g_clear_error(&error);
    reply = portal_call(bus, "Read", &error);
  }
  g_clear_error(&error);
  g_object_unref(bus);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  auto scheme = scheme_from_portal(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return scheme;
}

// GNOME's interface settings, or null when the schema or its key is not
// installed (asking GSettings for a missing schema ends the process).
GSettings* interface_settings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
  if (!schema) return nullptr;
  GSettings* settings = nullptr;
  if (g_settings_schema_has_key(schema, kColorSchemeKey)) {
    GSettingsSchemaKey* key = g_settings_schema_get_key(schema, kColorSchemeKey);
    if (g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_STRING)) {
      settings = g_settings_new_full(schema, nullptr, nullptr);
    }
    g_settings_schema_key_unref(key);
  }
  g_settings_schema_unref(schema);
  return settings;
}

std::optional<ColorScheme> read_from_gsettings() {
  GSettings* settings = interface_settings();
  if (!settings) return std::nullopt;
  gchar* text = g_settings_get_string(settings, kColorSchemeKey);
  ColorScheme scheme = ColorScheme::no_preference;
  if (std::strcmp(text, "prefer-dark") == 0) scheme = ColorScheme::prefer_dark;
  if (std::strcmp(text, "prefer-light") == 0) scheme = ColorScheme::prefer_light;
  g_free(text);
  g_object_unref(settings);
  return scheme;
}

// Xfce's settings daemon, asked only when it runs: a desktop without it
// must not have it started for a question.
constexpr const char* kXfconfName = "org.xfce.Xfconf";
constexpr const char* kXfconfPath = "/org/xfce/Xfconf";

std::optional<bool> read_xfce_panel_dark() {
  GDBusConnection* bus = session_bus();
  if (!bus) return std::nullopt;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kXfconfName, kXfconfPath, kXfconfName, "GetProperty",
                                                g_variant_new("(ss)", "xfce4-panel", "/panels/dark-mode"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kPortalTimeoutMs, nullptr, &error);
  g_clear_error(&error);
  g_object_unref(bus);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<bool> dark;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) dark = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return dark;
}

}  // namespace

std::optional<bool> read_panel_dark() { return read_xfce_panel_dark(); }

std::optional<ColorScheme> read_color_scheme() {
  if (auto scheme = read_from_portal()) return scheme;
  return read_from_gsettings();
}

struct ColorSchemeWatch::State {
  // Shared with the bus subscription, which may outlive the watch by a
  // queued call that GLib drops; freed by the subscription's own release.
  std::function<void()>* on_bus = nullptr;
  std::function<void()> changed;
  GDBusConnection* bus = nullptr;
  guint subscription = 0;
  GSettings* settings = nullptr;
  gulong handler = 0;
};

namespace {

void on_portal_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(&s&sv)", &space, &key, nullptr);
  if (std::strcmp(space, kAppearance) != 0 || std::strcmp(key, kColorSchemeKey) != 0) return;
  (*static_cast<std::function<void()>*>(data))();
}

void on_gsettings_changed(GSettings*, const gchar*, gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
}

}  // namespace

ColorSchemeWatch::ColorSchemeWatch(std::function<void()> changed) : state_(std::make_unique<State>()) {
  state_->changed = std::move(changed);
  if ((state_->bus = session_bus())) {
    state_->on_bus = new std::function<void()>(state_->changed);
    state_->subscription = g_dbus_connection_signal_subscribe(
        state_->bus, kPortalName, kPortalSettings, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE, on_portal_signal, state_->on_bus,
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  if ((state_->settings = interface_settings())) {
    state_->handler = g_signal_connect(state_->settings, "changed::color-scheme",
                                       G_CALLBACK(on_gsettings_changed), &state_->changed);
    // GSettings only reports changes of a key that was read since the
    // handler was connected.
    g_free(g_settings_get_string(state_->settings, kColorSchemeKey));
  }
}

bool ColorSchemeWatch::watching() const {
  return state_->settings != nullptr || (state_->bus && !g_dbus_connection_is_closed(state_->bus));
}

ColorSchemeWatch::~ColorSchemeWatch() {
  if (state_->settings) {
    g_signal_handler_disconnect(state_->settings, state_->handler);
    g_object_unref(state_->settings);
  }
  if (state_->bus) {
    g_dbus_connection_signal_unsubscribe(state_->bus, state_->subscription);
    g_object_unref(state_->bus);
  }
}

}  // namespace platform::system
