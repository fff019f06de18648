#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace platform::shell::gtk {

// The notification-area icon as an Ayatana indicator. The indicator shows
// icons from files, so each picture the program sets is written as a PNG
// into a private folder of the user's runtime folder. Main thread only.
class IndicatorTray final : public Tray {
 public:
  IndicatorTray(std::string identifier, std::string icon_folder);
  ~IndicatorTray() override;

  Status set_icon(const Icon& icon) override;
  void set_title(const std::string& title) override;
  void set_menu(std::vector<MenuItem> items) override;
  void on_menu(std::function<void(const std::string& id)> handler) override;

  // What the menu holds, read back from the GTK menu itself.
  std::vector<MenuItem> menu_items() const;
  // Activates the menu item `id` as a click would; false when there is none.
  bool activate(const std::string& id);
  std::string icon_path() const { return icon_path_; }

 private:
  std::string identifier_;
  std::string icon_folder_;
  std::string icon_path_;
  unsigned icon_serial_ = 0;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::shared_ptr<std::function<void(const std::string&)>> handler_;
};

}  // namespace platform::shell::gtk
