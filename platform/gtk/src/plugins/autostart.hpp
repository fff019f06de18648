#pragma once

#include <string>
#include <vector>

#include "platform/shell/shell.hpp"

namespace platform::shell::gtk {

// Start at login through the user's XDG autostart entry, which the system
// backend owns (`$XDG_CONFIG_HOME/autostart/<identifier>.desktop`, or
// ~/.config when the variable is unset): the entry starts `executable`
// with `arguments`.
class XdgStartAtLogin final : public StartAtLogin {
 public:
  XdgStartAtLogin(std::string identifier, std::string name, std::string executable,
                  std::vector<std::string> arguments = {"--at-login"});

  Status enable() override;
  Status disable() override;
  // On while the entry exists and the desktop has not switched it off.
  Result<bool> is_enabled() override;

  // Where the entry lives, worked out on each call so that a changed
  // environment is followed.
  std::string entry_path() const;

 private:
  std::string identifier_;
  std::string name_;
  std::string executable_;
  std::vector<std::string> arguments_;
};

}  // namespace platform::shell::gtk
