#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/shell/shell.hpp"

namespace platform::shell::gtk {

// "Ctrl+Alt+Shift+R" as GTK writes it ("<Control><Alt><Shift>R"), or nothing
// when a part names no modifier or key.
std::optional<std::string> gtk_accelerator(const std::string& accelerator);

// Global shortcuts as X key grabs through keybinder. Main thread only; the
// handler runs on the main thread. Only presses are reported: X grabs do
// not tell the release of a combination apart from its keys'.
class KeybinderShortcuts final : public GlobalShortcuts {
 public:
  KeybinderShortcuts();
  ~KeybinderShortcuts() override;

  Status register_shortcut(const std::string& accelerator) override;
  void unregister_shortcut(const std::string& accelerator) override;
  bool is_registered(const std::string& accelerator) const override;
  void on_shortcut(Handler handler) override;

 private:
  struct Binding;
  static void fired(const char* keystring, void* binding);
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Binding>> bindings_;  // by the caller's accelerator
  std::shared_ptr<Handler> handler_;
  bool usable_ = false;
};

}  // namespace platform::shell::gtk
