#include "recorder/system/start_at_login.hpp"

#include <fstream>
#include <iterator>

#include "platform/system/system.hpp"
#include "recorder/records/text/scalars.hpp"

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

std::filesystem::path launch_agents_path(const std::filesystem::path& profile, std::string_view identifier) {
  return profile / "Library" / "LaunchAgents" / (std::string(identifier) + ".plist");
}

bool launch_agent_needs_refresh(AtLogin state, const std::optional<std::string>& text,
                                std::span<const std::string> expected) {
  if (state != AtLogin::on || !text || expected.empty()) return false;
  const std::string head = "<array><string>" + expected.front() + "</string>";
  if (text->find(head) == std::string::npos) return false;
  std::string whole = "<array>";
  for (const auto& argument : expected) whole += "<string>" + argument + "</string>";
  whole += "</array>";
  return text->find(whole) == std::string::npos;
}

namespace {

// The whole file as text; none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  for (std::size_t at = 0; at < text.size();) {
    if (text::detail::next_scalar_or_invalid(text, at) < 0) return std::nullopt;
  }
  return text;
}

}  // namespace

void refresh_launch_agent(const std::string& identifier, platform::shell::StartAtLogin& plugin) {
  if (!platform::system::installed()) return;
  auto& system = platform::system::get();
  auto profile = system.profile_folder();
  if (!profile || profile->empty()) return;
  auto program = system.program_path();
  if (!program || program->empty()) return;
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(*program, ec);
  if (ec) return;
  const auto text = read_utf8_file(launch_agents_path(*profile, identifier));
  const std::string expected[] = {absolute.string(), "--at-login"};
  if (launch_agent_needs_refresh(startup_registry_keys(identifier), text, expected)) (void)plugin.enable();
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
