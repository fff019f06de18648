#pragma once

// The user's settings and their file, preferences.json, in the roaming
// settings folder of the program. Reading never fails: whatever cannot be
// read gives the built-in defaults.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "recorder/records/tables/blur_switches.hpp"
#include "recorder/settings/choices.hpp"
#include "recorder/settings/never_app.hpp"

namespace recorder::settings {

struct Preferences {
  std::vector<NeverApp> neverRecord;
  std::string recordKeys;
  std::string pauseKeys;
  bool railShown = true;
  bool shortcutSteps = false;
  tables::UnblurredSet unblurred = 0;
  bool dataMasking = false;
  bool fullResolution = false;
  bool reportsOff = false;
  bool updatesOff = false;
  AppLanguage language = AppLanguage::system;
  Appearance appearance = Appearance::system;
  bool operator==(const Preferences&) const = default;
};

// The four password managers that are never recorded out of the box.
std::vector<NeverApp> default_never_recorded_apps();
// The defaults: the built-in apps and the system words' two shortcuts.
Preferences default_preferences();

// <roaming settings folder of identifier>/preferences.json; none when the
// system names no such folder.
std::optional<std::filesystem::path> preferences_path(std::string_view identifier);

// The record a text holds; none when the text reads as the defaults
// (anything that cannot be read). Fields not given take their defaults.
std::optional<Preferences> parse_preferences(std::string_view text);

// What a read of the file found.
struct PreferencesRead {
  Preferences record;
  // The file is there and holds more than white space, but does not read:
  // the defaults stand in for what it held.
  bool unreadable = false;
};
PreferencesRead read_preferences_found(const std::filesystem::path& path);
Preferences read_preferences_at(const std::filesystem::path& path);

// The file's text: declared order, two-space indent, no final line break;
// `dataMasking`, `fullResolution`, `reportsOff`, `updatesOff` only when
// true, `language` and `appearance` only when not `system`.
std::string preferences_text(const Preferences& record);

// Why preferences.json was not written: the sentence, and whether the disk
// or the user's quota was full, which the user can do something about.
struct WriteFailure {
  std::string message;
  bool disk_full = false;
};
using WriteStatus = platform::Result<platform::Done, WriteFailure>;

// Writes the record through preferences.json.partial beside the file, then
// renames it into place. A failed write may leave the temporary; the next
// write replaces it.
WriteStatus write_preferences(const std::filesystem::path& path, const Preferences& record);

// Read the file directly, never through the store. Whether crash reports
// are allowed: as stored; by default when there is no file (or only white
// space in it); not when a file is there that cannot be read or does not
// parse. And the stored language.
bool load_preferences(std::string_view identifier);
AppLanguage read_language_preference(std::string_view identifier);

}  // namespace recorder::settings
