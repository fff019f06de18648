#include "platform/gtk/testing.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "gtk_shell.hpp"

namespace platform::shell::gtk::testing {

namespace {
GtkShell* as_gtk(Shell& shell) { return dynamic_cast<GtkShell*>(&shell); }
}  // namespace

Result<Picture> window_picture(Shell& shell, const std::string& label) {
  GtkShell* gtk = as_gtk(shell);
  GtkWindow* window = gtk ? gtk->gtk_window(label) : nullptr;
  if (!window) return Error{"no window with label " + label};
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window || !gtk_widget_get_visible(GTK_WIDGET(window))) return Error{"the window is not shown"};
  int width = gdk_window_get_width(gdk_window);
  int height = gdk_window_get_height(gdk_window);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_window, 0, 0, width, height);
  if (!pixbuf) return Error{"the window's pixels could not be read"};
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(pixbuf);
  Picture picture;
  picture.width = gdk_pixbuf_get_width(rgba);
  picture.height = gdk_pixbuf_get_height(rgba);
  int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  for (int y = 0; y < picture.height; ++y) {
    picture.rgba.insert(picture.rgba.end(), pixels + y * stride, pixels + y * stride + picture.width * 4);
  }
  g_object_unref(rgba);
  return picture;
}

Status request_close(Shell& shell, const std::string& label) {
  GtkShell* gtk = as_gtk(shell);
  GtkWindow* window = gtk ? gtk->gtk_window(label) : nullptr;
  if (!window) return Error{"no window with label " + label};
  gtk_window_close(window);
  return done();
}

GtkWindow* gtk_window_of(Shell& shell, const std::string& label) {
  GtkShell* gtk = as_gtk(shell);
  return gtk ? gtk->gtk_window(label) : nullptr;
}

std::string window_title(Shell& shell, const std::string& label) {
  GtkShell* gtk = as_gtk(shell);
  GtkWindow* window = gtk ? gtk->gtk_window(label) : nullptr;
  const char* title = window ? gtk_window_get_title(window) : nullptr;
  return title ? title : "";
}

Status reload(Shell& shell, const std::string& label) {
  GtkShell* gtk = as_gtk(shell);
  GtkWindow* window = gtk ? gtk->gtk_window(label) : nullptr;
  if (!window) return Error{"no window with label " + label};
  webkit_web_view_reload(WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))));
  return done();
}

void evaluate(Shell& shell, const std::string& label, const std::string& script,
              std::function<void(Result<std::string>)> done) {
  GtkShell* gtk = as_gtk(shell);
  GtkWindow* window = gtk ? gtk->gtk_window(label) : nullptr;
  if (!window) return done(Error{"no window with label " + label});
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> finish(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
          std::string why = error ? error->message : "the script failed";
          g_clear_error(&error);
          return (*finish)(Error{why});
        }
        char* text = jsc_value_to_json(value, 0);
        std::string json = text ? text : "null";
        g_free(text);
        g_object_unref(value);
        (*finish)(json);
      },
      callback);
}

void answer_file_dialogs(Shell& shell, std::vector<std::optional<std::string>> answers) {
  if (GtkShell* gtk = as_gtk(shell)) gtk->native_file_dialog().answer_with(std::move(answers));
}

std::vector<FileDialogRequest> asked_file_dialogs(Shell& shell) {
  GtkShell* gtk = as_gtk(shell);
  return gtk ? gtk->native_file_dialog().asked() : std::vector<FileDialogRequest>{};
}

std::vector<MenuItem> tray_menu(Shell& shell) {
  GtkShell* gtk = as_gtk(shell);
  return gtk ? gtk->indicator_tray().menu_items() : std::vector<MenuItem>{};
}

bool activate_tray_item(Shell& shell, const std::string& id) {
  GtkShell* gtk = as_gtk(shell);
  return gtk && gtk->indicator_tray().activate(id);
}

std::string autostart_entry(Shell& shell) {
  GtkShell* gtk = as_gtk(shell);
  return gtk ? gtk->autostart().entry_path() : std::string();
}

}  // namespace platform::shell::gtk::testing
