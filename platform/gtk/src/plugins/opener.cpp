#include "plugins/opener.hpp"

#include <gio/gio.h>

namespace platform::shell::gtk {

namespace {

Status launch(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "no handler";
    g_clear_error(&error);
    return Error{"the system could not open " + uri + ": " + message};
  }
  return done();
}

std::string file_uri(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return text;
}

// The file manager's own call. The main thread runs it, so it never waits
// on a bus activation and gives up after a second.
bool show_items(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr,
      &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

Status GioOpener::open_url(const std::string& url) {
  if (!opener_allows_url(url)) return Error{"only web and mail addresses are opened"};
  return launch(url);
}

Status GioOpener::open_path(const std::string& path) {
  auto folder = own_.folder_to_open(path);
  if (!folder) return folder.error();
  return launch(file_uri(*folder));
}

Status GioOpener::reveal_file(const std::string& path) {
  auto folder = own_.folder_to_open(path);
  if (!folder) return folder.error();
  if (show_items(file_uri(path))) return done();
  return launch(file_uri(*folder));
}

}  // namespace platform::shell::gtk
