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

}  // namespace

Status GioOpener::open_url(const std::string& url) {
  if (!opener_allows_url(url)) return Error{"only web and mail addresses are opened"};
  return launch(url);
}

Status GioOpener::open_path(const std::string& path) {
  auto folder = own_.folder_to_open(path);
  if (!folder) return folder.error();
  GFile* file = g_file_new_for_path(folder->c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return launch(text);
}

}  // namespace platform::shell::gtk
