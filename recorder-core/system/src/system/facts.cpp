#include "recorder/system/facts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "contracts/language.hpp"
#include "contracts/measures.hpp"
#include "platform/system/system.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"

namespace recorder::system {

namespace {

// Dark exactly when the stored DWORD reads and is 0; a missing value, a
// failed read or any other number is light.
Theme read_theme() {
  if (!platform::system::installed()) return Theme::light;
  auto value = platform::system::get().read_value(platform::system::Hive::current_user,
                                                  platform::system::kPersonalizeKey, "AppsUseLightTheme");
  if (!value || value->type != platform::system::ValueType::dword || value->bytes.size() != 4) return Theme::light;
  bool zero = std::all_of(value->bytes.begin(), value->bytes.end(), [](char b) { return b == 0; });
  return zero ? Theme::dark : Theme::light;
}

std::optional<std::string> read_language() {
  auto tags = words::user_locale_name();
  if (tags.empty()) return std::nullopt;
  return tags.front();
}

// How the client description names a system.
std::string_view display_name_of(std::string_view os) {
  if (os == "windows") return "Windows";
  if (os == "linux") return "Linux";
  if (os == "macos") return "macOS";
  if (os == "chromeos") return "ChromeOS";
  return os;
}

bool bundle_piece_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool counts_as_app_window(const platform::desktop::TopWindow& w) {
  return w.visible && (w.app_window || (w.owner == 0 && !w.tool_window));
}

bool listed(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Rounds halves away from zero and keeps the result only inside
// 1 ..= max. The range is checked on the floating-point value, so a NaN or
// an infinity never reaches the conversion.
std::optional<std::uint32_t> whole_size(double value, std::uint32_t max) {
  double rounded = std::round(value);
  if (!(rounded >= 1.0 && rounded <= static_cast<double>(max))) return std::nullopt;
  return static_cast<std::uint32_t>(rounded);
}

}  // namespace

std::optional<std::string> windows_version_text(std::optional<std::uint32_t> build,
                                                std::optional<std::string_view> display_version) {
  if (!build) return std::nullopt;
  std::string text = *build >= 22000 ? "11" : "10";
  if (display_version) {
    auto trimmed = contracts::trim_white_space(*display_version);
    if (!trimmed.empty()) {
      text += ' ';
      text += trimmed;
    }
  }
  return text;
}

std::optional<std::string> read_windows_version(const platform::desktop::SystemFacts& facts) {
  if (!facts.current_build) return std::nullopt;
  auto trimmed = contracts::trim_white_space(*facts.current_build);
  // The system may store the build with a plus sign, which from_chars does
  // not take.
  if (trimmed.starts_with('+')) trimmed.remove_prefix(1);
  std::uint32_t build = 0;
  auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), build);
  if (trimmed.empty() || error != std::errc{} || end != trimmed.data() + trimmed.size()) return std::nullopt;
  std::optional<std::string_view> display_version;
  if (facts.display_version) display_version = *facts.display_version;
  return windows_version_text(build, display_version);
}

namespace {

// The system's name and version only: the one-line description needs no
// theme or language.
System current_os() {
  System system;
  platform::desktop::SystemFacts facts{"windows", std::nullopt, std::nullopt};
  if (platform::desktop::installed()) facts = platform::desktop::get().system();
  system.os = facts.os;
  // Only a Windows desktop keeps a Windows build; no other source is
  // turned into a Windows version.
  if (facts.os == "windows") system.osVersion = read_windows_version(facts);
  return system;
}

}  // namespace

System current_system() {
  System system = current_os();
  system.theme = read_theme();
  system.language = read_language();
  return system;
}

std::optional<StepEnvironment> step_environment(const std::optional<System>& system, double width, double height,
                                                const contracts::EnvironmentContract& contract) {
  StepEnvironment environment;
  if (system && listed(contract.systems, system->os)) {
    EnvironmentOs os{system->os, std::nullopt};
    if (system->osVersion && !contracts::trim_white_space(*system->osVersion).empty() &&
        contracts::utf16_length(*system->osVersion) <= contract.versionMax) {
      os.version = *system->osVersion;
    }
    environment.os = std::move(os);
  }
  auto w = whole_size(width, contract.sizeMax);
  auto h = whole_size(height, contract.sizeMax);
  if (w && h) environment.window = WindowSize{*w, *h};
  if (system && system->theme && listed(contract.themes, manifest::name_of(*system->theme))) {
    environment.theme = system->theme;
  }
  if (system && system->language) environment.language = words::normalize_locale_tag(*system->language);
  if (!environment.os && !environment.window && !environment.theme && !environment.language) return std::nullopt;
  return environment;
}

std::optional<StepEnvironment> step_environment(const std::optional<System>& system, double width, double height) {
  return step_environment(system, width, height, contracts::environment_contract());
}

std::optional<std::string_view> system_short_name(std::string_view identity) {
  if (identity == "Shell_TrayWnd") return "windows";
  if (identity.find_first_of("!:\\") != std::string_view::npos) return "windows";
  // The app id of a desktop entry, as the Linux desktops name apps.
  if (identity.size() > 8 && identity.ends_with(".desktop")) return "linux";
  if (identity.find('.') == std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = identity.find('.', start);
    auto piece = identity.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), bundle_piece_char)) return std::nullopt;
    if (dot == std::string_view::npos) return "macos";
    start = dot + 1;
  }
}

std::optional<ProcessId> find_app_process(std::string_view identity, const platform::desktop::Desktop& desktop,
                                          const CaptureServices& capture) {
  std::vector<ProcessId> processes;
  for (const auto& window : desktop.top_level_windows()) {
    if (!counts_as_app_window(window)) continue;
    auto process = capture.app_process_of_window(window.id);
    if (process && std::find(processes.begin(), processes.end(), *process) == processes.end()) {
      processes.push_back(*process);
    }
  }
  for (ProcessId process : processes) {
    auto found = capture.app_identity_of_process(process);
    if (found && *found == identity) return process;
  }
  return std::nullopt;
}

std::string describe_system() {
  const auto& identity = words::product_name();
  System system = current_os();
  std::string line = identity.name;
  line += ' ';
  line += identity.version;
  line += ", ";
  line += display_name_of(system.os);
  if (system.osVersion) {
    line += ' ';
    line += *system.osVersion;
  }
  line += ", ";
  line += contracts::english_name_of(words::process_language());
  return line;
}

}  // namespace recorder::system
