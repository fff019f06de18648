#pragma once

// What the commands need of the preferences, the Settings window and the
// process start-up: the operations the owner of the preferences gives.
// An operation without a body yet refuses its command (see `unwired`).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/outcome.hpp"
#include "recorder/records/marks.hpp"
#include "recorder/settings/choices.hpp"

namespace recorder::settings {

using dispatch::AppHandle;
using dispatch::Failed;
using dispatch::Nothing;
using dispatch::Outcome;

// The language record {chosen, inUse, system, next}, as its owner writes it.
using LanguageView = json::Ordered;

enum class AtLogin { on, needsApproval, off };
inline std::string_view name_of(AtLogin state) {
  switch (state) {
    case AtLogin::on:
      return "on";
    case AtLogin::needsApproval:
      return "needsApproval";
    case AtLogin::off:
      break;
  }
  return "off";
}

class Service {
 public:
  virtual ~Service() = default;

  // Reads answer the cached preferences; no file is read.
  virtual bool full_resolution_setting() const { dispatch::unwired(); }
  virtual Appearance appearance_setting() const { dispatch::unwired(); }
  virtual LanguageView effective_app_language() const { dispatch::unwired(); }
  virtual bool automatic_updates_on() const { dispatch::unwired(); }
  virtual bool crash_reports_on() const { dispatch::unwired(); }
  virtual bool data_masking_setting() const { dispatch::unwired(); }
  virtual std::vector<records::MarkKind> unblurred_kinds_setting() const { dispatch::unwired(); }
  virtual bool shortcut_steps_setting() const { dispatch::unwired(); }
  virtual bool rail_shown_setting() const { dispatch::unwired(); }

  // Setters write preferences.json; Failed means it could not be written.
  virtual Outcome<bool, Failed> set_full_resolution_preference(bool) { dispatch::unwired(); }
  // Tells the open windows; answers the appearance then in force, or Failed
  // (and tells nobody) when it could not be stored.
  virtual Outcome<Appearance, Failed> set_appearance_preference(AppHandle, Appearance) { dispatch::unwired(); }
  virtual Outcome<LanguageView, Failed> set_language_preference(AppLanguage) { dispatch::unwired(); }
  virtual Outcome<Nothing, Failed> set_updates_off_preference(bool /*on*/) { dispatch::unwired(); }
  virtual Outcome<bool, Failed> set_data_masking_preference(bool) { dispatch::unwired(); }
  virtual Outcome<std::vector<records::MarkKind>, Failed> set_unblurred_preference(records::MarkKind,
                                                                                   bool /*blurred*/) {
    dispatch::unwired();
  }
  virtual void set_shortcut_steps_preference(bool) { dispatch::unwired(); }
  // Also shows or hides the recording bar, on the main thread.
  virtual void set_rail_shown_preference(AppHandle, bool) { dispatch::unwired(); }

  // The Settings window and its pending section, under the Settings lock.
  virtual bool find_settings_section(std::string_view) const { dispatch::unwired(); }
  virtual void open_settings_at(AppHandle, const std::string& /*section*/) { dispatch::unwired(); }
  virtual void show_settings_window(AppHandle) { dispatch::unwired(); }
  // The window-event hook: a close request on Settings hides it instead.
  // Answers whether it handled the event.
  virtual bool settings_close_requested(AppHandle, platform::shell::WindowEvent&) { dispatch::unwired(); }
  virtual std::optional<std::string> take_settings_section() { dispatch::unwired(); }

  // Releases the single-instance lock, starts the program again and ends
  // this process.
  virtual void restart_process(AppHandle) { dispatch::unwired(); }
  virtual AtLogin open_at_login_state(AppHandle) { dispatch::unwired(); }
};

}  // namespace recorder::settings
