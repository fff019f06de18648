#pragma once

// Start at login: the entry that starts the program with "--at-login" when
// the user signs in, and the desktop's own switch for it. The system keeps
// both; nothing is held here.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/settings/service.hpp"

namespace recorder::system {

using settings::AtLogin;

// How the shell's start-at-login plug-in is set up: the entry is named by
// the application identifier and starts the program with "--at-login".
struct AutostartPlugin {
  std::string entry_name;
  std::vector<std::string> arguments;
};
AutostartPlugin make_autostart_plugin(const words::AppIdentity& identity);

// A per-user value's bytes, any type; a value of size 0 is present and
// empty; none when it is missing or cannot be read.
std::optional<std::string> read_registry_value(std::string_view key, std::string_view name);

// The state from the entry and the desktop's switch: a switch shorter than
// 8 bytes counts as not set; any non-zero byte among its last 8 is off.
// Never `needsApproval`.
AtLogin startup_registry_keys(const std::string& identifier);

// Puts the program path at the head of the entry in double quotes (an
// unquoted path with a blank would start another program); an entry that
// is quoted already or names another program is left alone. Failures are
// dropped.
void set_start_at_login(const std::string& identifier);

// <profile>/Library/LaunchAgents/<identifier>.plist: where start at login
// is kept on the other desktop system the program serves.
std::filesystem::path launch_agents_path(const std::filesystem::path& profile, std::string_view identifier);

// Whether a launch-agent definition names this program with other
// arguments than `expected`: only while start at login is on and the text
// holds the program as its first argument. The pieces are compared as they
// are, with nothing escaped and nothing between them.
bool launch_agent_needs_refresh(AtLogin state, const std::optional<std::string>& text,
                                std::span<const std::string> expected);

// The launch-agent half of the start-up refresh: asks the shell's
// start-at-login plug-in to write its entry again when the definition is
// out of date. Silent.
void refresh_launch_agent(const std::string& identifier, platform::shell::StartAtLogin& plugin);

// The start-up task; it does file work, so run it on the blocking pool:
//   runtime.spawn_blocking([id] { recorder::system::refresh_start_at_login(id); });
void refresh_start_at_login(const std::string& identifier);

// The answer of `open_at_login_state`: the repair, then the state; `off`
// without the user's folders or when either fails. It does file work: the
// command runs it on the blocking pool already.
AtLogin open_at_login_state(const std::string& identifier);

}  // namespace recorder::system
