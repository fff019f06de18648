#pragma once

// The shell on GTK 3 and WebKitGTK: real windows, each with one web view
// that shows the program's own pages. Pages are served from the program's
// own scheme (`qmapp://localhost/<path>`); the custom schemes registered on
// the shell are reached by pages as `http://<scheme>.localhost/…`, which a
// small web-process extension turns into `<scheme>://localhost/…` before
// the request leaves the page, so addresses stay exactly as the program
// makes and stores them.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell/shell.hpp"

namespace platform::shell::gtk {

// The scheme the program's own pages are served under.
inline constexpr std::string_view kPageScheme = platform::shell::kAppScheme;

// One stored file as the web view receives it.
struct Page {
  std::string mime_type;
  Bytes body;
  // Extra response headers, e.g. "Content-Security-Policy" for HTML pages.
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers a request for `path` ("/index.html", exactly as asked), or nothing
// when the program holds no such file. Called on the main thread. A handler
// registered for the pages' scheme (`register_scheme(kAppScheme, …)`) takes
// precedence.
using PageProvider = std::function<std::optional<Page>(const std::string& path)>;

// Besides the program's commands, pages reach these operations of the
// shell itself: "event.listen", "event.unlisten", "window.setTitle",
// "window.startDrag", "window.toggleMaximize", "app.name", "app.version",
// "autostart.enable", "autostart.disable", "autostart.isEnabled". Every
// call, command or operation, passes the installed access check first
// (platform/shell/access.hpp) with the window the shell knows it came from.

struct Options {
  std::string identifier;    // "io.quellmark.vorsel": autostart entry, runtime files
  std::string product_name;  // what pages are told the product is called
  std::string version;       // and its version
  PageProvider pages;
  // Where the single-instance lock and socket live; empty for the user's runtime folder.
  std::string runtime_folder;
  // Where the web-process extension is; empty for the one built with the program.
  std::string extension_folder;
};

// Starts GTK on the calling thread, which becomes the main thread. Answers
// nothing when GTK cannot start (no display); `error` then says why.
std::unique_ptr<platform::shell::Shell> make_shell(Options options, std::string* error = nullptr);

}  // namespace platform::shell::gtk
