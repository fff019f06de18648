#include "recorder/system/start_at_login.hpp"

#include "platform/system/system.hpp"

namespace recorder::system {

namespace {
using platform::system::Hive;
}  // namespace

AutostartPlugin make_autostart_plugin(const words::AppIdentity& identity) {
  return AutostartPlugin{identity.identifier, {"--at-login"}};
}

std::optional<std::string> read_registry_value(std::string_view key, std::string_view name) {
  if (!platform::system::installed()) return std::nullopt;
  auto value = platform::system::get().read_value(Hive::current_user, key, name);
  if (!value) return std::nullopt;
  return std::move(value->bytes);
}

AtLogin startup_registry_keys(const std::string& identifier) {
  auto entry = read_registry_value(platform::system::kRunKey, identifier);
  auto approved = read_registry_value(platform::system::kStartupApprovedKey, identifier);
  bool switched_on = !approved || platform::system::startup_switch_on(*approved);
  return entry && switched_on ? AtLogin::on : AtLogin::off;
}

void set_start_at_login(const std::string& identifier) {
  auto entry = read_registry_value(platform::system::kRunKey, identifier);
  if (!entry) return;
  auto& system = platform::system::get();
  auto program = system.program_path();
  if (!program || program->empty()) return;
  std::string text = platform::system::text_of_utf16(*entry);
  if (!text.starts_with(*program)) return;
  if (text.size() > program->size() && text[program->size()] != ' ') return;
  // The entry's own quoting, so that a path holding $ or a backslash reads
  // back as the same path.
  std::string repaired = platform::system::desktop_exec_quote(*program) + text.substr(program->size());
  (void)system.write_value(Hive::current_user, platform::system::kRunKey, identifier,
                           platform::system::text_value(repaired));
}

void refresh_start_at_login(const std::string& identifier) { set_start_at_login(identifier); }

AtLogin open_at_login_state(const std::string& identifier) {
  if (!platform::system::installed()) return AtLogin::off;
  // Without the user's own folders there is no entry to look for.
  if (!platform::system::get().roaming_data_folder(identifier)) return AtLogin::off;
  try {
    set_start_at_login(identifier);
    return startup_registry_keys(identifier);
  } catch (...) {
    return AtLogin::off;  // a failed repair or read is no start at login
  }
}

}  // namespace recorder::system
