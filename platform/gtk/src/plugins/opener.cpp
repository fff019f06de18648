#include "plugins/opener.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>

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
  if (path.empty() || path[0] != '/') return Error{"only absolute paths are opened"};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error{"there is nothing at " + path};
  std::string folder = path;
  if (S_ISREG(st.st_mode)) {
    folder.resize(std::max<std::size_t>(path.rfind('/'), 1));
  } else if (!S_ISDIR(st.st_mode)) {
    return Error{"only folders and files are opened"};
  }
  GFile* file = g_file_new_for_path(folder.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  return launch(text);
}

}  // namespace platform::shell::gtk
