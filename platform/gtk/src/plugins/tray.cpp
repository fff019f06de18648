#include "plugins/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::shell::gtk {

namespace {
constexpr const char* kItemId = "quellmark-item-id";
}

IndicatorTray::IndicatorTray(std::string identifier, std::string icon_folder)
    : identifier_(std::move(identifier)),
      icon_folder_(std::move(icon_folder)),
      handler_(std::make_shared<std::function<void(const std::string&)>>()) {}

IndicatorTray::~IndicatorTray() {
  if (menu_) g_object_unref(menu_);
  if (indicator_) g_object_unref(indicator_);
  if (!icon_path_.empty()) ::unlink(icon_path_.c_str());
}

Status IndicatorTray::set_icon(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return Error{"the tray picture's size does not match its pixels"};
  }
  if (g_mkdir_with_parents(icon_folder_.c_str(), 0700) != 0) {
    return Error{"the tray picture's folder could not be created"};
  }
  // Another user must not be able to swap the picture the indicator shows.
  struct stat st {};
  if (::lstat(icon_folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0077) != 0) {
    return Error{"the tray picture's folder is not private to this user"};
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  // A new name each time: the indicator keeps showing a cached picture for
  // a name it has seen.
  std::string path = icon_folder_ + "/tray-" + std::to_string(::getpid()) + "-" +
                     std::to_string(++icon_serial_) + ".png";
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string message = error ? error->message : "unknown failure";
    g_clear_error(&error);
    return Error{"the tray picture could not be written: " + message};
  }
  if (!indicator_) {
    indicator_ = app_indicator_new(identifier_.c_str(), path.c_str(),
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    if (menu_) app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  } else {
    app_indicator_set_icon_full(indicator_, path.c_str(), "");
  }
  if (!icon_path_.empty()) ::unlink(icon_path_.c_str());
  icon_path_ = path;
  return done();
}

void IndicatorTray::set_title(const std::string& title) {
  if (indicator_) app_indicator_set_title(indicator_, title.c_str());
}

void IndicatorTray::set_menu(std::vector<MenuItem> items) {
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  for (const auto& item : items) {
    GtkWidget* widget;
    if (item.id.empty()) {
      widget = gtk_separator_menu_item_new();
    } else if (item.checked) {
      widget = gtk_check_menu_item_new_with_label(item.text.c_str());
      // Set before the handler is connected: setting the state activates the item.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
    } else {
      widget = gtk_menu_item_new_with_label(item.text.c_str());
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    if (!item.id.empty()) {
      g_object_set_data_full(G_OBJECT(widget), kItemId, g_strdup(item.id.c_str()), g_free);
      auto* handler = new std::shared_ptr<std::function<void(const std::string&)>>(handler_);
      g_signal_connect_data(
          widget, "activate",
          G_CALLBACK(+[](GtkMenuItem* w, gpointer data) {
            auto& h = *static_cast<std::shared_ptr<std::function<void(const std::string&)>>*>(data);
            const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(w), kItemId));
            if (*h && id) (*h)(id);
          }),
          handler,
          +[](gpointer data, GClosure*) {
            delete static_cast<std::shared_ptr<std::function<void(const std::string&)>>*>(data);
          },
          GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  if (indicator_) app_indicator_set_menu(indicator_, GTK_MENU(menu));
  if (menu_) g_object_unref(menu_);
  menu_ = menu;
}

void IndicatorTray::on_menu(std::function<void(const std::string& id)> handler) {
  *handler_ = std::move(handler);
}

std::vector<MenuItem> IndicatorTray::menu_items() const {
  std::vector<MenuItem> items;
  if (!menu_) return items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    MenuItem item;
    if (!GTK_IS_SEPARATOR_MENU_ITEM(w)) {
      const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(w), kItemId));
      item.id = id ? id : "";
      item.text = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
      item.enabled = gtk_widget_get_sensitive(w);
      if (GTK_IS_CHECK_MENU_ITEM(w)) item.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w));
    }
    items.push_back(std::move(item));
  }
  g_list_free(children);
  return items;
}

bool IndicatorTray::activate(const std::string& id) {
  if (!menu_) return false;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) {
    const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), kItemId));
    if (item_id && id == item_id && gtk_widget_get_sensitive(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  }
  g_list_free(children);
  if (!found) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(found));
  return true;
}

}  // namespace platform::shell::gtk
