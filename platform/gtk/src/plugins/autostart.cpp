#include "plugins/autostart.hpp"

#include "platform/system/system.hpp"

namespace platform::shell::gtk {

namespace {

// The installed system, or the real one for a shell that runs without the
// program around it.
platform::system::System& backend() {
  static platform::system::LinuxSystem real;
  return platform::system::installed() ? platform::system::get() : real;
}

}  // namespace

XdgStartAtLogin::XdgStartAtLogin(std::string identifier, std::string name, std::string executable,
                                 std::vector<std::string> arguments)
    : identifier_(std::move(identifier)),
      name_(std::move(name)),
      executable_(std::move(executable)),
      arguments_(std::move(arguments)) {}

std::string XdgStartAtLogin::entry_path() const {
  return platform::system::LinuxSystem().login_entry_path(identifier_).value_or("");
}

Status XdgStartAtLogin::enable() {
  std::vector<std::string> command{executable_};
  command.insert(command.end(), arguments_.begin(), arguments_.end());
  return backend().add_login_entry({identifier_, name_, std::move(command)});
}

Status XdgStartAtLogin::disable() { return backend().remove_login_entry(identifier_); }

Result<bool> XdgStartAtLogin::is_enabled() {
  using platform::system::Hive;
  auto& system = backend();
  if (!system.read_value(Hive::current_user, platform::system::kRunKey, identifier_)) return false;
  auto approved = system.read_value(Hive::current_user, platform::system::kStartupApprovedKey, identifier_);
  return !approved || platform::system::startup_switch_on(approved->bytes);
}

}  // namespace platform::shell::gtk
