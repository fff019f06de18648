#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMessage GDBusMessage;

namespace platform::shell::gtk {

// The notification-area icon as an Ayatana indicator. The indicator shows
// icons from files, so each picture the program sets is written as a PNG
// into a private folder of the user's runtime folder. Main thread only.
class IndicatorTray final : public Tray {
 public:
  IndicatorTray(std::string identifier, std::string icon_folder);
  ~IndicatorTray() override;

  Status set_icon(const Icon& icon) override;
  // The title is the indicator's label beside the icon; the tooltip is
  // what the indicator calls its title.
  void set_title(const std::string& title) override;
  void set_tooltip(const std::string& tooltip) override;
  void set_menu(std::vector<MenuItem> items) override;
  void on_menu(std::function<void(const std::string& id)> handler) override;
  Status update_menu_item(const MenuItem& item) override;
  Status insert_menu_item(std::size_t index, const MenuItem& item) override;
  Status remove_menu_item(const std::string& id) override;
  // The indicator's host draws the icon and opens the menu on every click
  // itself: it tells nothing of the icon's place or the pointer over it.
  // What it asks of the indicator over the session bus (to show the menu,
  // an item picked, the icon activated) comes as `Used` events.
  std::optional<TrayIconRect> icon_rect() const override { return std::nullopt; }
  void on_icon_event(std::function<void(const TrayIconEvent&)> handler) override;
  void set_menu_on_click(bool) override {}
  Status show_menu() override { return Error{"the indicator's host opens its menu itself"}; }
  // Asks the session bus's StatusNotifier watcher whether a host (a panel
  // that shows indicators) has registered with it.
  std::optional<bool> host_present() const override;

  // What the menu holds, read back from the GTK menu itself.
  std::vector<MenuItem> menu_items() const;
  // Activates the menu item `id` as a click would; false when there is none.
  bool activate(const std::string& id);
  std::string icon_path() const { return icon_path_; }

 private:
  GtkWidget* make_item(const MenuItem& item);
  GtkWidget* find_item(const std::string& id) const;
  std::string identifier_;
  std::string icon_folder_;
  std::string icon_path_;
  unsigned icon_serial_ = 0;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::shared_ptr<std::function<void(const std::string&)>> handler_;
  std::shared_ptr<std::function<void(const TrayIconEvent&)>> icon_handler_;
  GDBusConnection* bus_ = nullptr;
  unsigned bus_filter_ = 0;
};

// Whether a message the session bus brought is a tray host's use of an
// indicator: a method call asking its menu to show, telling of an item
// clicked or the menu opened, or activating the icon.
bool is_tray_host_use(GDBusMessage* message);

}  // namespace platform::shell::gtk
