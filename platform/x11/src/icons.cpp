// App icons from the entries' icons through a private GTK icon theme: the
// main thread's default theme belongs to the windows of the program and is
// never touched from here. GTK is not thread-safe, private theme or not: its
// icon themes queue their change notices on the main loop and load icons
// through loaders the windows share, so the theme is only ever made and
// asked on the thread that runs GTK's main loop.

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "apps.hpp"
#include "x11_desktop.hpp"

namespace platform::desktop::x11 {

namespace {

constexpr const char* kProgramIcon = "application-x-executable";

// The desktop's icon theme when GNOME's interface settings are installed;
// GTK's own choice otherwise.
GtkIconTheme* make_icon_theme() {
  GtkIconTheme* theme = gtk_icon_theme_new();
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
  if (schema && g_settings_schema_has_key(schema, "icon-theme")) {
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar* name = g_settings_get_string(settings, "icon-theme");
    if (name && *name) gtk_icon_theme_set_custom_theme(theme, name);
    g_free(name);
    g_object_unref(settings);
  }
  if (schema) g_settings_schema_unref(schema);
  return theme;
}

// A file icon must name a file on this machine: a remote one would be
// fetched through the desktop's virtual file systems.
bool local_icon(GIcon* icon) {
  if (!G_IS_FILE_ICON(icon)) return true;
  GFile* file = g_file_icon_get_file(G_FILE_ICON(icon));
  if (!file || !g_file_is_native(file)) return false;
  gchar* path = g_file_get_path(file);
  bool ok = path != nullptr;
  g_free(path);
  return ok;
}

IconBitmap premultiplied_bgra(GdkPixbuf* pixbuf) {
  IconBitmap out;
  out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  out.bgra.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const guchar* row = pixels + static_cast<std::size_t>(y) * stride;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const guchar* p = row + static_cast<std::size_t>(x) * channels;
      const unsigned a = alpha ? p[3] : 255;
      auto premultiply = [a](unsigned v) { return static_cast<std::uint8_t>((v * a + 127) / 255); };
      auto* o = &out.bgra[(std::size_t{y} * out.width + x) * 4];
      o[0] = premultiply(p[2]);
      o[1] = premultiply(p[1]);
      o[2] = premultiply(p[0]);
      o[3] = static_cast<std::uint8_t>(a);
    }
  }
  return out;
}

// Runs `work` where GTK runs: at once when no other thread iterates GTK's
// main context (that thread is GTK's, or there is no loop yet), else as a
// task of the running loop, waited for up to `within`. False when the loop
// did not take it in time; the task then finds nothing to fill.
bool on_gtk_main_thread(const std::function<void()>& work, std::chrono::milliseconds within) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_acquire(main)) {
    work();
    g_main_context_release(main);
    return true;
  }
  struct Task {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
  };
  auto task = std::make_shared<Task>();
  task->work = work;
  g_main_context_invoke_full(
      main, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<std::shared_ptr<Task>*>(data);
        Task& held = **t;
        {
          std::lock_guard lock(held.mutex);
          if (held.abandoned) return G_SOURCE_REMOVE;
        }
        held.work();
        std::lock_guard lock(held.mutex);
        held.done = true;
        held.cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Task>(task), [](gpointer data) { delete static_cast<std::shared_ptr<Task>*>(data); });
  std::unique_lock lock(task->mutex);
  if (task->cv.wait_for(lock, within, [&] { return task->done; })) return true;
  task->abandoned = true;
  return false;
}

}  // namespace

std::optional<IconBitmap> X11Desktop::app_icon(std::string_view identity, std::uint32_t size) const {
  if (identity.empty() || size == 0 || size > 1024) return std::nullopt;
  GIcon* icon = nullptr;
  const bool is_path = identity.find_first_of("/\\") != std::string_view::npos;
  if (is_path) {
    // A program path is only compared with the entries' programs, never
    // opened or read as an address.
    if (auto entry = apps_->entry_running(identity)) {
      if (GDesktopAppInfo* info = g_desktop_app_info_new(entry->id.c_str())) {
        if (GIcon* own = g_app_info_get_icon(G_APP_INFO(info))) icon = G_ICON(g_object_ref(own));
        g_object_unref(info);
      }
    }
    if (!icon) icon = g_themed_icon_new(kProgramIcon);
  } else {
    std::string id(identity);
    if (!id.ends_with(".desktop")) return std::nullopt;
    GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
    if (!info) return std::nullopt;
    if (GIcon* own = g_app_info_get_icon(G_APP_INFO(info))) icon = G_ICON(g_object_ref(own));
    g_object_unref(info);
  }
  if (!icon) return std::nullopt;
  if (!local_icon(icon)) {
    g_object_unref(icon);
    return std::nullopt;
  }

  // Filled on GTK's thread; the caller copies it out only once that is done.
  auto out = std::make_shared<std::optional<IconBitmap>>();
  auto looked_up = [this, icon, size, out] {
    std::lock_guard lock(icon_mutex_);
    if (!icon_theme_) icon_theme_ = std::shared_ptr<void>(make_icon_theme(), g_object_unref);
    auto* theme = static_cast<GtkIconTheme*>(icon_theme_.get());
    GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(theme, icon, static_cast<gint>(size), GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info) return;
    if (GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, nullptr)) {
      // A file icon comes at its own size; the caller asked for this one.
      if (gdk_pixbuf_get_width(pixbuf) != static_cast<int>(size) ||
          gdk_pixbuf_get_height(pixbuf) != static_cast<int>(size)) {
        GdkPixbuf* scaled =
            gdk_pixbuf_scale_simple(pixbuf, static_cast<int>(size), static_cast<int>(size), GDK_INTERP_BILINEAR);
        g_object_unref(pixbuf);
        pixbuf = scaled;
      }
      if (pixbuf) {
        *out = premultiplied_bgra(pixbuf);
        g_object_unref(pixbuf);
      }
    }
    g_object_unref(info);
  };
  // The task keeps its own reference to the icon for as long as it lives,
  // run or dropped.
  std::shared_ptr<GIcon> held(G_ICON(g_object_ref(icon)), g_object_unref);
  const bool done = on_gtk_main_thread([looked_up, held] { looked_up(); }, std::chrono::seconds(5));
  g_object_unref(icon);
  if (!done) return std::nullopt;
  return *out;
}

}  // namespace platform::desktop::x11
