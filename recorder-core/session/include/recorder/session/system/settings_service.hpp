#pragma once

// The bodies of the Settings commands: the appearance, the three switches,
// the Settings window with its sections, and start at login. The language
// commands come from the class this one extends.

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.hpp"
#include "recorder/settings/language_service.hpp"
#include "recorder/system/appearance.hpp"

namespace recorder::system {

using settings::Appearance;
using settings::AtLogin;
using settings::Outcome;

// The names of a sections text ({"sections": {name: description}} or a
// one-element array of it), or nothing when it does not read.
std::optional<std::set<std::string, std::less<>>> read_section_names(std::string_view text);

// The built-in table of sections every app has.
std::string_view settings_anchors_text();

// What Settings needs of the never-recorded-apps picker: the shell's file
// dialog it has open, if any, as the picker records it under its own lock.
class PickerDialogs {
 public:
  virtual ~PickerDialogs() = default;
  virtual std::optional<platform::shell::FileDialog::DialogId> open_picker_dialog() const = 0;
};

// Shows Settings: unminimised, centred on its first show only, shown and
// focused; no longer a window the program hid. Main thread. Nothing
// happens without a `settings` window.
void show_settings(platform::shell::Shell& shell, std::atomic<bool>& first_show_done);
// Hides Settings, remembers that the program hid it and clears the
// capturing-shortcut flag; with a picker,
// first cancels the one dialog it has open (never the other dialogs). Main
// thread.
void hide_settings(platform::shell::Shell& shell, const PickerDialogs* picker = nullptr);

class SettingsService : public settings::LanguageService {
 public:
  // `sections_text` is the app's own table of Settings sections; without it
  // the built-in table is used.
  SettingsService(std::string identifier, std::optional<std::string> sections_text);

  Appearance appearance_setting() const override;
  bool full_resolution_setting() const override;
  bool automatic_updates_on() const override;
  bool crash_reports_on() const override;
  bool shortcut_steps_setting() const override;
  bool rail_shown_setting() const override;
  bool data_masking_setting() const override;
  // The kinds left unblurred, in switch order.
  std::vector<records::MarkKind> unblurred_kinds_setting() const override;

  Outcome<Appearance, settings::Failed> set_appearance_preference(settings::AppHandle app, Appearance chosen) override;
  Outcome<bool, settings::Failed> set_full_resolution_preference(bool on) override;
  Outcome<settings::Nothing, settings::Failed> set_updates_off_preference(bool on) override;
  void set_shortcut_steps_preference(bool on) override;
  // Stored at once; the bar follows only while a recording captures.
  void set_rail_shown_preference(settings::AppHandle app, bool shown) override;
  // Both rewrite preferences.json even when nothing changes; a kind without
  // a switch changes nothing. Neither tells any window: the page that asked
  // reads the answer, the others read again.
  Outcome<bool, settings::Failed> set_data_masking_preference(bool on) override;
  Outcome<std::vector<records::MarkKind>, settings::Failed> set_unblurred_preference(records::MarkKind kind,
                                                                                    bool blurred) override;

  bool find_settings_section(std::string_view name) const override;
  void open_settings_at(settings::AppHandle app, const std::string& section) override;
  void show_settings_window(settings::AppHandle app) override;
  std::optional<std::string> take_settings_section() override;

  AtLogin open_at_login_state(settings::AppHandle app) override;
  // Starts the program again with its own command line.
  void restart_process(settings::AppHandle app) override;

  // Hides Settings, closing the picker's dialog first. Any thread.
  void hide_settings_window(settings::AppHandle app);
  // The picker whose dialog hiding closes; it outlives this service.
  void set_picker(const PickerDialogs* picker) { picker_.store(picker); }

  bool settings_close_requested(settings::AppHandle app, platform::shell::WindowEvent& event) override;

 private:
  std::string identifier_;
  std::optional<std::string> sections_text_;
  mutable std::once_flag sections_once_;
  mutable std::set<std::string, std::less<>> sections_;
  std::mutex pending_mutex_;
  std::optional<std::string> pending_;
  std::atomic<bool> first_show_done_{false};
  std::atomic<const PickerDialogs*> picker_{nullptr};
};

}  // namespace recorder::system
