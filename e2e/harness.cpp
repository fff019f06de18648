#include "harness.hpp"

#include <gtk/gtk.h>

#include <fstream>
#include <iterator>

namespace e2e {

const char* const kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' blob: qmframe: http://qmframe.localhost; connect-src 'self' ipc: http://ipc.localhost; media-src 'none'; "
    "object-src 'none'; frame-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

namespace {
std::string mime_of(const std::string& path) {
  auto ends = [&](const char* ext) {
    std::string e = ext;
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  return "application/octet-stream";
}
}  // namespace

std::unique_ptr<platform::shell::Shell> make_shell(platform::shell::gtk::Options options) {
  if (options.identifier.empty()) options.identifier = "io.quellmark.vorsel-e2e";
  if (options.product_name.empty()) options.product_name = "Quellmark Vorsel";
  if (options.version.empty()) options.version = "1.5.1";
  if (!options.pages) {
    options.pages = [](const std::string& path) -> std::optional<platform::shell::gtk::Page> {
      if (path.find("..") != std::string::npos) return std::nullopt;
      std::ifstream in(std::string(VORSEL_E2E_PAGES) + path, std::ios::binary);
      if (!in) return std::nullopt;
      platform::shell::gtk::Page page;
      page.body.assign(std::istreambuf_iterator<char>(in), {});
      page.mime_type = mime_of(path);
      if (page.mime_type == "text/html") page.headers.emplace_back("Content-Security-Policy", kPolicy);
      return page;
    };
  }
  std::string error;
  auto shell = platform::shell::gtk::make_shell(std::move(options), &error);
  if (!shell) throw std::runtime_error(error);
  return shell;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

void pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
}

platform::shell::Bytes png(int width, int height, unsigned rgb) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, (rgb << 8) | 0xff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  platform::shell::Bytes bytes(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

platform::shell::WindowSpec window(const std::string& label, const std::string& url) {
  platform::shell::WindowSpec window_spec;
  window_spec.label = label;
  window_spec.url = url;
  window_spec.title = label;
  window_spec.width = 640;
  window_spec.height = 480;
  return window_spec;
}

}  // namespace e2e
