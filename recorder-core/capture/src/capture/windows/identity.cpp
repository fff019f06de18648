#include "recorder/capture/windows/identity.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "contracts/measures.hpp"
#include "recorder/capture/windows/apps.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/records/text/clip.hpp"
#include "recorder/system/presence.hpp"

namespace recorder::capture::windows {
namespace {

// The system's buffers for these texts, their terminating NUL included: a
// longer text does not fit and reads as none.
constexpr std::size_t kAppIdUnits = 256;
constexpr std::size_t kImagePathUnits = 1024;
constexpr std::size_t kNameLimit = 120;
// The file manager's own packaged-app id, whose shell name is the one the
// user knows it by.
constexpr std::string_view kExplorerAppId = "Microsoft.Windows.Explorer";
// US English in Unicode, in the Windows code page, and without a code page.
constexpr std::string_view kEnglishCodes[] = {"040904b0", "040904e4", "04090000"};

std::optional<std::string> fitting(std::optional<std::string> text, std::size_t units) {
  if (!text || text->empty() || contracts::utf16_length(*text) >= units) return std::nullopt;
  return text;
}

bool is_explorer(std::string_view path) {
  const char* root = std::getenv("SystemRoot");
  std::string explorer = root ? root : "C:\\Windows";
  if (!explorer.ends_with('\\') && !explorer.ends_with('/')) explorer += '\\';
  explorer += "explorer.exe";
  return settings::same_ignoring_ascii_case(path, explorer);
}

// The file name without its last extension; either kind of slash parts the
// folders, since keys of either system may arrive.
std::string file_stem(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name != "..") name = name.substr(0, dot);
  return std::string(name);
}

std::string translation_code(std::uint16_t language, std::uint16_t code_page) {
  char code[9];
  std::snprintf(code, sizeof code, "%04x%04x", static_cast<unsigned>(language), static_cast<unsigned>(code_page));
  return code;
}

std::vector<std::string> version_candidates(const platform::desktop::VersionBlock& block, bool all_translations) {
  std::vector<std::string> codes;
  for (const auto& [language, code_page] : block.translations) {
    codes.push_back(translation_code(language, code_page));
    if (!all_translations) return codes;
  }
  if (!all_translations) return codes;
  for (std::string_view english : kEnglishCodes) {
    if (std::find(codes.begin(), codes.end(), english) == codes.end()) codes.emplace_back(english);
  }
  return codes;
}

}  // namespace

std::optional<std::string> usable_app_id(std::optional<std::string> id) {
  if (!id || contracts::trim_white_space(*id).empty()) return std::nullopt;
  return id;
}

std::optional<std::string> window_app_id(const Desktop& desktop, WindowId window) {
  return usable_app_id(desktop.window_app_id(window));
}

std::optional<std::string> process_app_user_model_id(const Desktop& desktop, std::uint32_t process) {
  if (process == 0) return std::nullopt;
  auto id = fitting(desktop.process_app_id(process), kAppIdUnits);
  if (!id || contracts::trim_white_space(*id).empty()) return std::nullopt;
  return id;
}

std::optional<std::string> process_image_path(const Desktop& desktop, std::uint32_t process) {
  if (process == 0) return std::nullopt;
  return fitting(desktop.process_image_path(process), kImagePathUnits);
}

std::optional<std::string> app_identity_of_process(const Desktop& desktop, std::uint32_t process) {
  if (auto id = process_app_user_model_id(desktop, process)) return id;
  return process_image_path(desktop, process);
}

std::optional<std::string> shell_item_display_name(Desktop& desktop, std::string_view app_id) {
  // The shell is asked from the multithreaded apartment, joined for this
  // call only; a thread that lives in another apartment asks from there.
  const bool joined = desktop.join_automation_apartment().ok();
  auto name = desktop.app_display_name(app_id);
  if (joined) desktop.leave_automation_apartment();
  if (!name) return std::nullopt;
  return recorder::text::clip_text(*name, kNameLimit);
}

std::optional<std::optional<std::string>> AppNameCache::find(const std::string& app_id) const {
  std::lock_guard lock(mutex_);
  auto it = names_.find(app_id);
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

void AppNameCache::store(const std::string& app_id, std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  names_[app_id] = std::move(name);
}

AppNameCache& app_name_cache() {
  static AppNameCache cache;
  return cache;
}

std::optional<std::string> describe_process_app(Desktop& desktop, std::uint32_t process, AppNameCache& cache) {
  auto path = process_image_path(desktop, process);
  if (!path) return std::nullopt;
  std::optional<std::string> name;
  if (is_explorer(*path)) name = shell_item_display_name(desktop, kExplorerAppId);
  if (!name) {
    if (auto id = process_app_user_model_id(desktop, process)) {
      if (auto kept = cache.find(*id)) {
        name = *kept;
      } else {
        name = shell_item_display_name(desktop, *id);
        cache.store(*id, name);
      }
    }
  }
  if (!name) name = version_string_of(desktop.process_version_block(process), "FileDescription", false);
  if (!name) name = file_stem(*path);
  return recorder::text::clip_text(*name, kNameLimit);
}

std::optional<std::string> read_version_string(const Desktop& desktop, const std::string& path, std::string_view name,
                                               bool all_translations) {
  return version_string_of(desktop.version_block(path), name, all_translations);
}

std::optional<std::string> version_string_of(const std::optional<platform::desktop::VersionBlock>& block, std::string_view name,
                                             bool all_translations) {
  if (!block) return std::nullopt;
  for (const std::string& code : version_candidates(*block, all_translations)) {
    auto value = query_version_value(std::span(&code, 1), name, *block);
    if (!value) continue;
    std::string_view text = *value;
    text = contracts::trim_white_space(text.substr(0, text.find('\0')));
    if (!text.empty()) return std::string(text);
  }
  return std::nullopt;
}

bool process_is_elevated_above_us(const Desktop& desktop, std::uint32_t process) {
  using platform::desktop::IntegrityError;
  if (process == 0) return false;
  auto level = desktop.process_integrity(process);
  // A process that will not say its level is taken as above ours: its
  // clicks are the ones the hooks cannot see.
  if (!level) return level.error() == IntegrityError::access_denied;
  auto ours = desktop.process_integrity(desktop.own_process_id());
  return ours && *level > *ours;
}

std::optional<std::uint32_t> find_app_window(Desktop& desktop, std::string_view key) {
  if (key == system::kTaskBarKey) {
    for (const auto& w : desktop.top_level_windows()) {
      if (w.class_name != system::kTaskBarKey) continue;
      if (w.process_id == 0) return std::nullopt;
      return w.process_id;
    }
    return std::nullopt;
  }
  DesktopWindowLookup lookup(desktop);
  const auto processes = list_app_windows(desktop);
  if (auto foreground = desktop.foreground_window()) {
    auto process = app_process_of_window(desktop, *foreground);
    if (process && std::find(processes.begin(), processes.end(), *process) != processes.end()) {
      if (auto found = window_matches_app(std::span(&*process, 1), key, lookup)) return found;
    }
  }
  return window_matches_app(processes, key, lookup);
}

std::optional<std::uint32_t> find_app_by_key(Desktop& desktop, std::string_view key) {
  DesktopWindowLookup lookup(desktop);
  return process_of_app_lowercase(list_app_windows(desktop), key, lookup);
}

std::optional<std::string> key_of_app_named(Desktop& desktop, std::string_view name) {
  if (contracts::trim_white_space(name).empty()) return std::nullopt;
  for (std::uint32_t process : list_app_windows(desktop)) {
    if (describe_process_app(desktop, process) == name) return app_identity_of_process(desktop, process);
  }
  for (const auto& program : desktop.installed_programs()) {
    if (program.name != name || program.display_icon.empty() || program.display_icon.front() != '/') continue;
    std::error_code error;
    if (std::filesystem::is_regular_file(program.display_icon, error)) return program.display_icon;
  }
  return std::nullopt;
}

std::optional<RunningApp> app_of_running_process(Desktop& desktop, std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto process = static_cast<std::uint32_t>(pid);
  // A process the program may not open still runs.
  if (desktop.process_state(process) == platform::desktop::ProcessState::ended) return std::nullopt;
  auto name = describe_process_app(desktop, process);
  if (!name) return std::nullopt;
  auto key = app_identity_of_process(desktop, process);
  // The process ended between the two questions.
  if (!key) return std::nullopt;
  const auto with_windows = list_app_windows(desktop);
  bool has_app_window = std::find(with_windows.begin(), with_windows.end(), process) != with_windows.end();
  return RunningApp{std::move(*name), std::move(*key), pid, has_app_window};
}

std::vector<settings::WindowArea> DesktopWindowLookup::list_visible_windows() const {
  return list_window_areas(desktop_);
}

std::optional<std::string> DesktopWindowLookup::app_identity_of_process(std::uint32_t process) const {
  return windows::app_identity_of_process(desktop_, process);
}

std::optional<std::string> DesktopWindowLookup::window_app_id(std::uint64_t window) const {
  return windows::window_app_id(desktop_, window);
}

std::optional<std::uint64_t> DesktopWindowLookup::foreground_window() const { return desktop_.foreground_window(); }

}  // namespace recorder::capture::windows
