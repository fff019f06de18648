// Loaded by WebKit into every web process of the program. Pages reach the
// program's custom schemes as http://<scheme>.localhost/…, the addresses the
// program makes and stores; WebKit serves custom schemes only under their
// own names, so each such request is renamed to <scheme>://localhost/…
// before it is sent. Every other request that is not for the program's own
// schemes (remote servers, files) is cancelled here, whatever a page's
// policy says.

#include <webkit2/webkit-web-extension.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "shell_trace.hpp"

namespace {

struct Schemes {
  std::string page;              // the pages' own scheme
  std::set<std::string> custom;  // the program's picture and data schemes
};

Schemes* schemes = nullptr;

bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* raw = webkit_uri_request_get_uri(request);
  if (!raw) return TRUE;
  std::string uri = raw;
  static const std::string kHttp = "http://";
  static const std::string kLocal = ".localhost";
  if (starts_with(uri, kHttp)) {
    std::string rest = uri.substr(kHttp.size());
    auto end = rest.find_first_of("/?#");
    std::string host = rest.substr(0, end);
    if (host.size() > kLocal.size() && host.compare(host.size() - kLocal.size(), kLocal.size(), kLocal) == 0) {
      std::string scheme = host.substr(0, host.size() - kLocal.size());
      if (schemes->custom.count(scheme) || scheme == schemes->page) {
        std::string path = end == std::string::npos ? "/" : rest.substr(end);
        webkit_uri_request_set_uri(request, (scheme + "://localhost" + path).c_str());
        return FALSE;
      }
    }
    return TRUE;
  }
  auto colon = uri.find(':');
  std::string scheme = colon == std::string::npos ? "" : uri.substr(0, colon);
  if (scheme == schemes->page || schemes->custom.count(scheme) || scheme == "blob" || scheme == "data" ||
      scheme == "about") {
    return FALSE;
  }
  return TRUE;
}

// The program asks a page's process to collect its script garbage once the
// page's window is put away. The engine's public call only hints that a
// collection is due, and a page put away allocates nothing that would start
// one; the engine's full collection is asked for where this WebKit has it.
using Collect = void (*)(JSContextRef);
Collect full_collection() {
  static const Collect found =
      reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  return found ? found : &JSGarbageCollect;
}

// While tracing, each collection's start and end go beside the shell's own
// lines, with this process's id (the loop's late turns are written by its
// watch, set at the extension's start).
void trace(std::string_view what) { platform::shell::gtk::shell_trace(what, std::to_string(getpid())); }

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), "collect-garbage") != 0) return FALSE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context) {
    trace("collection-start");
    full_collection()(context);
    trace("collection-end");
  }
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                              const GVariant* data) {
  schemes = new Schemes();
  // (s as): the page scheme, then the custom schemes.
  const gchar* page = nullptr;
  GVariantIter* iter = nullptr;
  if (data && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE("(sas)"))) {
    g_variant_get(const_cast<GVariant*>(data), "(&sas)", &page, &iter);
    schemes->page = page;
    const gchar* s = nullptr;
    while (g_variant_iter_next(iter, "&s", &s)) schemes->custom.insert(s);
    g_variant_iter_free(iter);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  platform::shell::gtk::watch_main_loop("web-loop", std::to_string(getpid()));
}
