#include "plugins/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "plugins/shortcuts.hpp"

namespace platform::shell::gtk {

namespace {
constexpr const char* kItemId = "quellmark-item-id";
}

IndicatorTray::IndicatorTray(std::string identifier, std::string icon_folder)
    : identifier_(std::move(identifier)),
      icon_folder_(std::move(icon_folder)),
      handler_(std::make_shared<std::function<void(const std::string&)>>()),
      icon_handler_(std::make_shared<std::function<void(const TrayIconEvent&)>>()) {}

IndicatorTray::~IndicatorTray() {
  if (bus_) {
    if (bus_filter_) g_dbus_connection_remove_filter(bus_, bus_filter_);
    g_object_unref(bus_);
  }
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

bool is_tray_host_use(GDBusMessage* message) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  if (!interface || !member) return false;
  const std::string_view i = interface;
  const std::string_view m = member;
  if (i == "org.kde.StatusNotifierItem" || i == "org.freedesktop.StatusNotifierItem") {
    return m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu";
  }
  if (i != "com.canonical.dbusmenu") return false;
  if (m == "AboutToShow" || m == "AboutToShowGroup") return true;
  GVariant* body = g_dbus_message_get_body(message);
  // Event (id, event, data, time) and EventGroup [(id, event, data, time)].
  auto names_use = [](GVariant* event) {
    const gchar* name = nullptr;
    g_variant_get_child(event, 1, "&s", &name);
    return name && (std::string_view(name) == "clicked" || std::string_view(name) == "opened");
  };
  if (m == "Event" && body && g_variant_is_of_type(body, G_VARIANT_TYPE("(isvu)"))) return names_use(body);
  if (m == "EventGroup" && body && g_variant_is_of_type(body, G_VARIANT_TYPE("(a(isvu))"))) {
    GVariant* events = g_variant_get_child_value(body, 0);
    bool used = false;
    for (gsize k = 0; k < g_variant_n_children(events) && !used; ++k) {
      GVariant* event = g_variant_get_child_value(events, k);
      used = names_use(event);
      g_variant_unref(event);
    }
    g_variant_unref(events);
    return used;
  }
  return false;
}

void IndicatorTray::on_icon_event(std::function<void(const TrayIconEvent&)> handler) {
  *icon_handler_ = std::move(handler);
  if (bus_) return;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return;
  // The filter runs on the bus's own thread and only passes the news to
  // the main loop; every message goes on unchanged. It holds the handler
  // weakly, so a news that arrives as the tray goes finds nothing to call.
  auto* weak = new std::weak_ptr<std::function<void(const TrayIconEvent&)>>(icon_handler_);
  bus_filter_ = g_dbus_connection_add_filter(
      bus_,
      +[](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) -> GDBusMessage* {
        if (!incoming || !is_tray_host_use(message)) return message;
        auto* heard = new std::weak_ptr<std::function<void(const TrayIconEvent&)>>(
            *static_cast<std::weak_ptr<std::function<void(const TrayIconEvent&)>>*>(data));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer p) -> gboolean {
              auto* w = static_cast<std::weak_ptr<std::function<void(const TrayIconEvent&)>>*>(p);
              if (auto h = w->lock(); h && *h) (*h)(TrayIconEvent{TrayIconEvent::Kind::Used, {}, {}});
              return G_SOURCE_REMOVE;
            },
            heard, +[](gpointer p) { delete static_cast<std::weak_ptr<std::function<void(const TrayIconEvent&)>>*>(p); });
        return message;
      },
      weak, +[](gpointer p) { delete static_cast<std::weak_ptr<std::function<void(const TrayIconEvent&)>>*>(p); });
}

std::optional<bool> IndicatorTray::host_present() const {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return std::nullopt;
  }
  // No watcher on the bus answers an error: then no host can be there.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool registered = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

void IndicatorTray::set_title(const std::string& title) {
  if (indicator_) app_indicator_set_label(indicator_, title.c_str(), "");
}

void IndicatorTray::set_tooltip(const std::string& tooltip) {
  if (indicator_) app_indicator_set_title(indicator_, tooltip.c_str());
}

namespace {

constexpr const char* kItemText = "quellmark-item-text";
constexpr const char* kUpdating = "quellmark-item-updating";

// "&&" is one "&", "&x" underlines x; a "_" of the text stays a "_". The
// part after a tab is the item's shortcut, drawn apart.
std::string mnemonic_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < text.size()) {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

void set_item_text(GtkWidget* widget, const std::string& text) {
  const std::size_t tab = text.find('\t');
  const std::string label = mnemonic_text(std::string_view(text).substr(0, tab));
  gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), TRUE);
  gtk_menu_item_set_label(GTK_MENU_ITEM(widget), label.c_str());
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child && GTK_IS_ACCEL_LABEL(child)) {
    guint key = 0;
    GdkModifierType mods{};
    if (tab != std::string::npos) {
      if (auto accel = gtk_accelerator(text.substr(tab + 1))) gtk_accelerator_parse(accel->c_str(), &key, &mods);
    }
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
  }
  g_object_set_data_full(G_OBJECT(widget), kItemText, g_strdup(text.c_str()), g_free);
}

void set_item_marks(GtkWidget* widget, const MenuItem& item) {
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.checked && GTK_IS_CHECK_MENU_ITEM(widget)) {
    // Setting the state activates the item: the handler must not hear it.
    g_object_set_data(G_OBJECT(widget), kUpdating, GINT_TO_POINTER(1));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
    g_object_set_data(G_OBJECT(widget), kUpdating, nullptr);
  }
}

}  // namespace

GtkWidget* IndicatorTray::make_item(const MenuItem& item) {
  GtkWidget* widget;
  if (item.id.empty()) {
    widget = gtk_separator_menu_item_new();
  } else if (item.checked) {
    widget = gtk_check_menu_item_new_with_label("");
  } else {
    widget = gtk_menu_item_new_with_label("");
  }
  if (!item.id.empty()) {
    set_item_text(widget, item.text);
    set_item_marks(widget, item);
    g_object_set_data_full(G_OBJECT(widget), kItemId, g_strdup(item.id.c_str()), g_free);
    auto* handler = new std::shared_ptr<std::function<void(const std::string&)>>(handler_);
    g_signal_connect_data(
        widget, "activate",
        G_CALLBACK(+[](GtkMenuItem* w, gpointer data) {
          if (g_object_get_data(G_OBJECT(w), kUpdating)) return;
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
  gtk_widget_show(widget);
  return widget;
}

GtkWidget* IndicatorTray::find_item(const std::string& id) const {
  if (!menu_ || id.empty()) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) {
    const char* item_id = static_cast<const char*>(g_object_get_data(G_OBJECT(l->data), kItemId));
    if (item_id && id == item_id) found = GTK_WIDGET(l->data);
  }
  g_list_free(children);
  return found;
}

void IndicatorTray::set_menu(std::vector<MenuItem> items) {
  GtkWidget* menu = gtk_menu_new();
  g_object_ref_sink(menu);
  for (const auto& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(item));
  gtk_widget_show(menu);
  if (indicator_) app_indicator_set_menu(indicator_, GTK_MENU(menu));
  if (menu_) g_object_unref(menu_);
  menu_ = menu;
}

Status IndicatorTray::update_menu_item(const MenuItem& item) {
  GtkWidget* widget = find_item(item.id);
  if (!widget) return Error{"the tray menu has no item " + item.id};
  set_item_text(widget, item.text);
  set_item_marks(widget, item);
  return done();
}

Status IndicatorTray::insert_menu_item(std::size_t index, const MenuItem& item) {
  if (!menu_) set_menu({});
  gtk_menu_shell_insert(GTK_MENU_SHELL(menu_), make_item(item), static_cast<gint>(index));
  return done();
}

Status IndicatorTray::remove_menu_item(const std::string& id) {
  GtkWidget* widget = find_item(id);
  if (!widget) return Error{"the tray menu has no item " + id};
  gtk_widget_destroy(widget);
  return done();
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
      const char* text = static_cast<const char*>(g_object_get_data(G_OBJECT(w), kItemText));
      item.text = text ? text : gtk_menu_item_get_label(GTK_MENU_ITEM(w));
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
