#include "recorder/settings/store.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>

#include "cache.hpp"
#include "recorder/settings/never_recorded.hpp"

namespace recorder::settings {

namespace {

// std::mutex is never poisoned: a body that throws unwinds through the
// guards and the next caller takes the lock as usual.
std::mutex& setters_lock() {
  static std::mutex lock;
  return lock;
}
std::mutex& cache_lock() {
  static std::mutex lock;
  return lock;
}
std::optional<Preferences>& cache() {
  static std::optional<Preferences> record;
  return record;
}
// The last read found a file that exists and does not read.
std::atomic<bool>& unreadable_found() {
  static std::atomic<bool> found{false};
  return found;
}

// The same, as the start found it; changes do not clear it, so the notice
// stays for as long as the program runs.
std::atomic<bool>& unreadable_at_start() {
  static std::atomic<bool> found{false};
  return found;
}

template <class F>
auto read_preference(F&& field) {
  std::lock_guard guard(cache_lock());
  if (cache()) return field(*cache());
  return field(default_preferences());
}

// The first write over a file that did not read keeps it beside as
// preferences.json.unreadable, so a stray comma in a hand-edited file cannot
// silently take the user's never-recorded apps and shortcuts with it.
WriteStatus keep_unreadable(const std::filesystem::path& path) {
  if (!unreadable_found().load()) return platform::Done{};
  std::error_code ec;
  std::filesystem::path kept = path;
  kept += ".unreadable";
  if (std::filesystem::exists(path, ec)) {
    std::filesystem::rename(path, kept, ec);
    if (ec) return WriteFailure{"could not keep " + path.string() + " as " + kept.string() + ": " + ec.message()};
  }
  unreadable_found().store(false);
  return platform::Done{};
}

WriteStatus store_on_disk(const std::filesystem::path& path, const Preferences& record) {
  if (auto kept = keep_unreadable(path); !kept) return kept;
  return write_preferences(path, record);
}

SetterResult reporting_set(std::string_view identifier, const std::function<void(Preferences&)>& change) {
  auto path = preferences_path(identifier);
  std::lock_guard setters(setters_lock());
  Preferences working;
  {
    std::lock_guard guard(cache_lock());
    working = cache() ? *cache() : default_preferences();
  }
  change(working);
  if (!path) return WriteFailure{"no data directory"};
  if (auto written = store_on_disk(*path, working); !written) return written.error();
  {
    Preferences stored = working;
    std::lock_guard guard(cache_lock());
    cache() = std::move(stored);
  }
  return working;
}

Preferences quiet_set(std::string_view identifier, const std::function<void(Preferences&)>& change) {
  Preferences copy;
  std::lock_guard setters(setters_lock());
  {
    std::lock_guard guard(cache_lock());
    // The change is made on a copy and swapped in, so a change that throws
    // leaves the cache as it was.
    Preferences changed = cache() ? *cache() : default_preferences();
    change(changed);
    copy = changed;
    cache() = std::move(changed);
  }
  if (auto path = preferences_path(identifier)) {
    // A quiet setter never reports: the cache keeps the change, and the next
    // write that succeeds carries it to the file.
    (void)store_on_disk(*path, copy);
  }
  return copy;
}

}  // namespace

namespace detail {
void read_cached(const std::function<void(const Preferences&)>& read) {
  std::lock_guard guard(cache_lock());
  if (cache()) {
    read(*cache());
  } else {
    read(default_preferences());
  }
}
}  // namespace detail

void read_preferences_file(std::string_view identifier) {
  auto path = preferences_path(identifier);
  PreferencesRead found = path ? read_preferences_found(*path) : PreferencesRead{default_preferences(), false};
  if (found.unreadable && path) {
    // Copied at once, not at the first change: whatever happens to the file
    // later (a hand edit, another program), the user's old settings stay
    // at hand. The file itself is left as it was.
    std::error_code ec;
    std::filesystem::path kept = *path;
    kept += ".unreadable";
    std::filesystem::copy_file(*path, kept, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::permissions(kept, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                          std::filesystem::perm_options::replace, ec);
  }
  std::lock_guard guard(cache_lock());
  unreadable_found().store(found.unreadable);
  unreadable_at_start().store(found.unreadable);
  cache() = std::move(found.record);
}

bool settings_unreadable_at_start() { return unreadable_at_start().load(); }

Appearance appearance_setting() {
  return read_preference([](const Preferences& p) { return p.appearance; });
}
AppLanguage language_setting() {
  return read_preference([](const Preferences& p) { return p.language; });
}
tables::UnblurredSet unblurred_kinds_setting() {
  return read_preference([](const Preferences& p) { return p.unblurred; });
}
std::pair<std::string, std::string> shortcut_keys_setting(ShortcutWhich which) {
  Preferences defaults = default_preferences();
  std::string fallback = which == ShortcutWhich::pause ? defaults.pauseKeys : defaults.recordKeys;
  std::string stored = read_preference([which](const Preferences& p) {
    return which == ShortcutWhich::pause ? p.pauseKeys : p.recordKeys;
  });
  return {std::move(stored), std::move(fallback)};
}
bool rail_shown_setting() {
  return read_preference([](const Preferences& p) { return p.railShown; });
}
bool full_resolution_setting() {
  return read_preference([](const Preferences& p) { return p.fullResolution; });
}
bool shortcut_steps_setting() {
  return read_preference([](const Preferences& p) { return p.shortcutSteps; });
}
bool data_masking_setting() {
  return read_preference([](const Preferences& p) { return p.dataMasking; });
}
bool crash_reports_on() {
  return read_preference([](const Preferences& p) { return !p.reportsOff; });
}
bool automatic_updates_on() {
  return read_preference([](const Preferences& p) { return !p.updatesOff; });
}
Preferences preferences_or_default() {
  return read_preference([](const Preferences& p) { return p; });
}

SetterResult set_appearance_preference(std::string_view identifier, Appearance appearance) {
  return reporting_set(identifier, [appearance](Preferences& p) { p.appearance = appearance; });
}
SetterResult set_reports_off_preference(std::string_view identifier, bool on) {
  return reporting_set(identifier, [on](Preferences& p) { p.reportsOff = !on; });
}
SetterResult set_updates_off_preference(std::string_view identifier, bool on) {
  return reporting_set(identifier, [on](Preferences& p) { p.updatesOff = !on; });
}
SetterResult set_language_preference(std::string_view identifier, AppLanguage language) {
  return reporting_set(identifier, [language](Preferences& p) { p.language = language; });
}
SetterResult set_data_masking_preference(std::string_view identifier, bool on) {
  return reporting_set(identifier, [on](Preferences& p) { p.dataMasking = on; });
}
SetterResult set_unblurred_preference(std::string_view identifier, records::MarkKind kind, bool blurred) {
  return reporting_set(identifier, [kind, blurred](Preferences& p) {
    p.unblurred = tables::set_kind_blurred_in(p.unblurred, kind, blurred);
  });
}
SetterResult set_full_resolution_preference(std::string_view identifier, bool on) {
  return reporting_set(identifier, [on](Preferences& p) { p.fullResolution = on; });
}

Preferences set_rail_shown_preference(std::string_view identifier, bool shown) {
  return quiet_set(identifier, [shown](Preferences& p) { p.railShown = shown; });
}
SetterResult record_app_again_preference(std::string_view identifier, std::string_view bundle) {
  return reporting_set(identifier, [bundle](Preferences& p) { remove_never_recorded_app(p.neverRecord, bundle); });
}
SetterResult set_never_recorded_preference(std::string_view identifier, std::span<const NeverApp> picked) {
  return reporting_set(identifier, [picked](Preferences& p) {
    for (const NeverApp& app : picked) add_never_recorded_app(p.neverRecord, app);
  });
}
Preferences set_shortcut_steps_preference(std::string_view identifier, bool on) {
  return quiet_set(identifier, [on](Preferences& p) { p.shortcutSteps = on; });
}
Preferences set_shortcut_keys_preference(std::string_view identifier, ShortcutWhich which, std::string text) {
  return quiet_set(identifier, [which, &text](Preferences& p) {
    (which == ShortcutWhich::pause ? p.pauseKeys : p.recordKeys) = text;
  });
}

void reset_preference_store_for_tests() {
  std::lock_guard setters(setters_lock());
  std::lock_guard guard(cache_lock());
  cache().reset();
  unreadable_found().store(false);
  unreadable_at_start().store(false);
}

}  // namespace recorder::settings
