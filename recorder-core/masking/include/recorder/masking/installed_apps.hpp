#pragma once

// Installed apps behind the keys of the never-recorded list: what a pick in
// the picker stands for, the entry it becomes, and the program file an
// entry names, for its picture. Nothing here keeps state or holds a lock;
// every failure gives none.
//
// A picked text is a program path, or "shell:AppsFolder\" followed by an
// app id (a desktop-entry id here). A ".desktop" file picked inside an
// applications folder is that folder's item; any other is a launcher whose
// Exec line is followed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "platform/system/system.hpp"
#include "recorder/settings/never_app.hpp"

namespace recorder::masking {

using platform::desktop::Desktop;

inline constexpr std::string_view kAppsFolderPrefix = "shell:AppsFolder\\";

// The runs of ASCII digits in a folder name, each as an unsigned 64-bit
// number; a run too long for that is left out.
std::vector<std::uint64_t> folder_version_numbers(std::string_view name);

// A regular file that ends in ".exe" or that someone may execute.
bool is_program_file(const std::string& path);

// The program `name` in `folder`: the file of that name, or of the same
// program name (ASCII case ignored, a trailing ".exe" of `name` ignored);
// else the same in the sub-folder with the greatest version numbers, the
// one listed last among equal numbers. One level deep only.
std::optional<std::string> find_program_in_folder(const std::string& folder, std::string_view name);

// The program a launcher starts: an "update.exe --processStart <name>"
// launcher's program beside it, else the target itself when it is a
// program file. A bare target is looked up as the system finds programs.
std::optional<std::string> resolve_launcher_target(const Desktop& desktop, const std::string& target,
                                                   std::string_view arguments);

// A picked path as a picked text: a ".desktop" file becomes its
// applications-folder item or the program it launches (none when it reads
// as neither); any other path is kept.
std::optional<std::string> resolve_picked_path(const Desktop& desktop, const std::string& path);

// A text value stored under the key: its terminating NULs dropped; none
// when it is absent, not a text, shorter than one unit or blank.
std::optional<std::string> read_registry_text(const platform::system::System& system, platform::system::Hive hive,
                                              std::string_view key, std::string_view name);

// An installed program's icon text as a path: trimmed, a trailing
// ",<signed 32-bit number>" cut, trimmed again, quotes taken off both ends.
std::string clean_display_icon(std::string_view text);

struct AppEntryDescription {
  std::string key;
  std::optional<std::string> name;
};
// The key a picked text is kept under and the name the system gives it.
std::optional<AppEntryDescription> describe_app_entry(Desktop& desktop, std::string_view picked);

// The entry a picked text becomes, chosen; none when it names no app.
std::optional<settings::NeverApp> describe_picked_app(Desktop& desktop, std::string_view picked);

// The program file (or the known app id) that an entry's key stands for;
// none when it is not installed. A bare program name is searched among the
// installed programs, then where the system finds programs by name, then
// among the running apps.
std::optional<std::string> resolve_never_recorded_program(Desktop& desktop, std::string_view key);

// Whether `path` is a program file that an installed program's record
// names, so that it may be started on a guide's word.
bool is_installed_program_path(const Desktop& desktop, const std::string& path);

}  // namespace recorder::masking
