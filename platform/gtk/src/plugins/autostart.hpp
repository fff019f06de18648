#pragma once

#include <string>

#include "platform/shell/shell.hpp"

namespace platform::shell::gtk {

// Start at login through an XDG autostart entry of the user:
// `$XDG_CONFIG_HOME/autostart/<identifier>.desktop` (or ~/.config when the
// variable is unset), launching `executable --at-login`.
class XdgStartAtLogin final : public StartAtLogin {
 public:
  XdgStartAtLogin(std::string identifier, std::string name, std::string executable);

  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

  // Where the entry lives, worked out on each call so that a changed
  // environment is followed.
  std::string entry_path() const;

 private:
  std::string identifier_;
  std::string name_;
  std::string executable_;
};

// The Exec line's quoting of one argument, including the escaping of the
// desktop file's string values.
std::string desktop_exec_argument(const std::string& argument);

}  // namespace platform::shell::gtk
