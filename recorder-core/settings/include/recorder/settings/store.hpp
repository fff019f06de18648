#pragma once

// The process-wide store of the preferences. Getters answer from memory and
// never touch the disk, so the capture path may ask them on every click.
// Setters write the whole record: reporting setters write first and change
// the cache only when the write succeeded; quiet setters change the cache
// first and drop a failed write.
//
// Lock order: the setters' lock, then the cache lock. The cache lock is
// never held while the file is read or written.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/settings/preferences.hpp"

namespace recorder::settings {

// Reads the file (the defaults without a path or a readable file) and puts
// the record in the cache, under the cache lock only. Start-up calls it once,
// in its set-up step.
void read_preferences_file(std::string_view identifier);
// The file read at start existed and did not read: the defaults are in use,
// and a copy of it was kept beside it as "preferences.json.unreadable".
bool settings_unreadable_at_start();

// ------------------------------------------------------------------ getters

Appearance appearance_setting();
AppLanguage language_setting();
tables::UnblurredSet unblurred_kinds_setting();
enum class ShortcutWhich { record, pause };
// The stored text and the built-in default of the same shortcut.
std::pair<std::string, std::string> shortcut_keys_setting(ShortcutWhich which);
bool rail_shown_setting();
bool full_resolution_setting();
bool shortcut_steps_setting();
bool data_masking_setting();
bool crash_reports_on();
bool automatic_updates_on();
// A copy of the whole record.
Preferences preferences_or_default();

// ------------------------------------------------------- reporting setters
// Each answers the whole new record, or the write's failure ("no data
// directory" without a roaming settings folder); on failure nothing changes.

using SetterResult = platform::Result<Preferences, WriteFailure>;

// A setter's failure as its command refuses it.
inline dispatch::Failed failed_write(const WriteFailure& failure) { return dispatch::Failed{failure.disk_full}; }

SetterResult set_appearance_preference(std::string_view identifier, Appearance appearance);
SetterResult set_reports_off_preference(std::string_view identifier, bool on);
SetterResult set_updates_off_preference(std::string_view identifier, bool on);
SetterResult set_language_preference(std::string_view identifier, AppLanguage language);
SetterResult set_data_masking_preference(std::string_view identifier, bool on);
SetterResult set_unblurred_preference(std::string_view identifier, records::MarkKind kind, bool blurred);
SetterResult set_full_resolution_preference(std::string_view identifier, bool on);
// The never-recorded list: a change the file did not take would show in
// Settings and be gone after a restart, so these report too.
SetterResult record_app_again_preference(std::string_view identifier, std::string_view bundle);
SetterResult set_never_recorded_preference(std::string_view identifier, std::span<const NeverApp> picked);

// ----------------------------------------------------------- quiet setters
// Each changes the cache at once and answers the whole new record.

Preferences set_rail_shown_preference(std::string_view identifier, bool shown);
Preferences set_shortcut_steps_preference(std::string_view identifier, bool on);
Preferences set_shortcut_keys_preference(std::string_view identifier, ShortcutWhich which, std::string text);

// Empties the cache and forgets what the last read found, for tests only.
void reset_preference_store_for_tests();

}  // namespace recorder::settings
