#include "recorder/masking/installed_apps.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "contracts/measures.hpp"
#include "recorder/capture/windows/apps.hpp"
#include "recorder/capture/windows/identity.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/records/text/scalars.hpp"
#include "recorder/settings/never_recorded.hpp"
#include "recorder/wording/capture/text/words.hpp"

namespace recorder::masking {
namespace {

namespace fs = std::filesystem;
using settings::same_ignoring_ascii_case;

constexpr std::size_t kNameLimit = 120;

bool regular_file(const std::string& path) {
  // A NUL would end the path early and test some other file.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  std::error_code error;
  return fs::is_regular_file(fs::path(path), error);
}

std::string_view file_name_of(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view folder_of(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string_view extension_of(std::string_view path) {
  std::string_view name = file_name_of(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view stem_of(std::string_view path) {
  std::string_view name = file_name_of(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string_view without_exe(std::string_view name) {
  if (name.size() >= 4 && same_ignoring_ascii_case(name.substr(name.size() - 4), ".exe")) {
    return name.substr(0, name.size() - 4);
  }
  return name;
}

// Whether a file name is the program `name` stands for.
bool same_program_name(std::string_view file_name, std::string_view name) {
  return same_ignoring_ascii_case(file_name, name) || same_ignoring_ascii_case(file_name, without_exe(name));
}

std::string strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

bool is_signed_32(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return false;
  }
  return true;
}

// The folder's own file of that program name; none when there is none.
std::optional<std::string> program_file_in(const fs::path& folder, std::string_view name) {
  const fs::path joined = folder / std::string(name);
  if (regular_file(joined.string())) return joined.string();
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (same_program_name(file, name) && regular_file(it->path().string())) return it->path().string();
  }
  return std::nullopt;
}

std::string expand_environment(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string_view::npos;
    if (end == std::string_view::npos) {
      out += text[i++];
      continue;
    }
    const std::string name(text.substr(i + 1, end - i - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value) {
      out += value;
    } else {
      out += text.substr(i, end - i + 1);
    }
    i = end + 1;
  }
  return out;
}

bool is_path_key(std::string_view key) { return key.find_first_of("\\/") != std::string_view::npos; }

// Where the system finds programs by name: under the name and, for a name
// with ".exe", under the name without it.
std::optional<std::string> registered_path(const Desktop& desktop, std::string_view name) {
  const std::string_view asked[] = {name, without_exe(name)};
  const std::size_t count = asked[1].size() == name.size() ? 1 : 2;
  for (std::size_t i = 0; i < count; ++i) {
    if (auto registered = desktop.registered_program(asked[i])) {
      std::string path = strip_quotes(contracts::trim_white_space(*registered));
      if (same_program_name(file_name_of(path), name) && regular_file(path)) return path;
    }
  }
  return std::nullopt;
}

// The program an installed program's record leads to: its icon text when
// that is the program, else the program in its install location or beside
// its icon file; then the one found by name.
std::optional<std::string> installed_program_named(const Desktop& desktop, std::string_view name) {
  for (const auto& program : desktop.installed_programs()) {
    const std::string icon = clean_display_icon(program.display_icon);
    if (!icon.empty() && same_program_name(file_name_of(icon), name) && regular_file(icon)) return icon;
    const std::string location = strip_quotes(contracts::trim_white_space(program.install_location));
    for (std::string_view folder : {std::string_view(location), icon.empty() ? std::string_view() : folder_of(icon)}) {
      if (folder.empty()) continue;
      auto found = find_program_in_folder(std::string(folder), name);
      if (found && same_program_name(file_name_of(*found), name)) return found;
    }
  }
  return registered_path(desktop, name);
}

}  // namespace

std::vector<std::uint64_t> folder_version_numbers(std::string_view name) {
  return capture::text::version_numbers(name);
}

bool is_program_file(const std::string& path) {
  if (!regular_file(path)) return false;
  if (same_ignoring_ascii_case(extension_of(path), "exe")) return true;
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::optional<std::string> find_program_in_folder(const std::string& folder, std::string_view name) {
  if (folder.empty() || name.empty()) return std::nullopt;
  if (auto here = program_file_in(folder, name)) return here;
  std::optional<std::string> best;
  std::vector<std::uint64_t> best_key;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    auto inside = program_file_in(it->path(), name);
    if (!inside) continue;
    std::vector<std::uint64_t> key = folder_version_numbers(it->path().filename().string());
    // A key that is a prefix of another is the smaller; on equal keys the
    // entry listed last wins.
    if (!best || !(key < best_key)) {
      best = std::move(inside);
      best_key = std::move(key);
    }
  }
  return best;
}

std::optional<std::string> resolve_launcher_target(const Desktop& desktop, const std::string& target,
                                                   std::string_view arguments) {
  if (same_ignoring_ascii_case(file_name_of(target), "update.exe")) {
    std::size_t at = arguments.find("--processStart");
    if (at != std::string_view::npos) {
      std::string_view rest = arguments.substr(at + std::string_view("--processStart").size());
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      std::string_view program;
      if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        program = rest.substr(0, rest.find('"'));
      } else {
        program = rest.substr(0, rest.find_first_of(" \t\r\n"));
      }
      if (!program.empty()) {
        std::string_view folder = folder_of(target);
        if (folder.empty()) return std::nullopt;
        return find_program_in_folder(std::string(folder), program);
      }
    }
  }
  std::string path = target;
  // A launcher may name its program bare, to be found where programs are.
  if (!is_path_key(target)) {
    auto found = desktop.registered_program(target);
    if (!found) return std::nullopt;
    path = *found;
  }
  if (is_program_file(path)) return path;
  return std::nullopt;
}

std::optional<std::string> resolve_picked_path(const Desktop& desktop, const std::string& path) {
  if (!same_ignoring_ascii_case(extension_of(path), "desktop")) return path;
  auto entry = desktop.read_desktop_entry(path);
  if (!entry) return std::nullopt;
  if (entry->id && !entry->id->empty()) return std::string(kAppsFolderPrefix) + *entry->id;
  if (entry->program.empty()) return std::nullopt;
  return resolve_launcher_target(desktop, entry->program, entry->arguments);
}

std::optional<std::string> read_registry_text(const platform::system::System& system, platform::system::Hive hive,
                                              std::string_view key, std::string_view name) {
  using platform::system::ValueType;
  auto value = system.read_value(hive, key, name);
  if (!value || (value->type != ValueType::sz && value->type != ValueType::expand_sz)) return std::nullopt;
  if (value->bytes.size() < 2) return std::nullopt;
  std::string text = platform::system::text_of_utf16(value->bytes);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  if (value->type == ValueType::expand_sz) text = expand_environment(text);
  if (recorder::text::is_blank(text)) return std::nullopt;
  return text;
}

std::string clean_display_icon(std::string_view text) {
  text = contracts::trim_white_space(text);
  std::size_t comma = text.rfind(',');
  if (comma != std::string_view::npos && is_signed_32(contracts::trim_white_space(text.substr(comma + 1)))) {
    text = contracts::trim_white_space(text.substr(0, comma));
  }
  return strip_quotes(text);
}

std::optional<AppEntryDescription> describe_app_entry(Desktop& desktop, std::string_view picked) {
  if (picked.starts_with(kAppsFolderPrefix)) {
    std::string_view id = picked.substr(kAppsFolderPrefix.size());
    if (!recorder::text::is_blank(id)) {
      return AppEntryDescription{std::string(id), capture::windows::shell_item_display_name(desktop, id)};
    }
  }
  const std::string path(picked);
  if (!regular_file(path)) return std::nullopt;
  std::string key(file_name_of(path));
  if (!recorder::text::detail::is_utf8(key)) return std::nullopt;
  std::optional<std::string> name;
  if (auto description = capture::windows::read_version_string(desktop, path, "FileDescription", false)) {
    name = recorder::text::clip_text(*description, kNameLimit);
  }
  return AppEntryDescription{std::move(key), std::move(name)};
}

std::optional<settings::NeverApp> describe_picked_app(Desktop& desktop, std::string_view picked) {
  std::optional<std::string> fallback;
  if (picked.starts_with(kAppsFolderPrefix) && !recorder::text::is_blank(picked.substr(kAppsFolderPrefix.size()))) {
    fallback = std::string(picked.substr(kAppsFolderPrefix.size()));
  } else {
    std::string_view extension = extension_of(picked);
    const bool program = same_ignoring_ascii_case(extension, "exe") || same_ignoring_ascii_case(extension, "app") ||
                         is_program_file(std::string(picked));
    if (!program) return std::nullopt;
    fallback = std::string(stem_of(picked));
    if (!recorder::text::detail::is_utf8(*fallback)) return std::nullopt;
  }
  auto entry = describe_app_entry(desktop, picked);
  if (!entry || recorder::text::is_blank(entry->key)) return std::nullopt;
  std::string name = entry->name && !recorder::text::is_blank(*entry->name) ? *entry->name : *fallback;
  return settings::NeverApp{entry->key, std::move(name), true};
}

std::optional<std::string> resolve_never_recorded_program(Desktop& desktop, std::string_view key) {
  if (settings::is_bare_program_name(key)) {
    if (auto found = installed_program_named(desktop, key)) return found;
    capture::windows::DesktopWindowLookup lookup(desktop);
    const auto running = capture::windows::list_app_windows(desktop);
    if (auto found = capture::windows::find_running_app_path(running, key, lookup)) return found;
    if (without_exe(key).size() != key.size()) {
      return capture::windows::find_running_app_path(running, without_exe(key), lookup);
    }
    return std::nullopt;
  }
  if (is_path_key(key)) {
    if (regular_file(std::string(key))) return std::string(key);
    return std::nullopt;
  }
  if (capture::windows::shell_item_display_name(desktop, key)) return std::string(key);
  return std::nullopt;
}

bool is_installed_program_path(const Desktop& desktop, const std::string& path) {
  if (!is_path_key(path) || !is_program_file(path)) return false;
  // Only the program a record names itself: any other file beside it, a
  // script or an uninstaller in the same folder, is not started.
  for (const auto& program : desktop.installed_programs()) {
    if (clean_display_icon(program.display_icon) == path) return true;
  }
  return registered_path(desktop, file_name_of(path)) == path;
}

}  // namespace recorder::masking
