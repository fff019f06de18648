#pragma once

// What the commands need of updates, crash reports and help.

#include "json/value.hpp"
#include "recorder/program/command.hpp"
#include "recorder/program/outcome.hpp"

namespace recorder::updates {

using dispatch::AppHandle;
using dispatch::Failed;
using dispatch::Nothing;
using dispatch::Outcome;

// {updater, current, phase, version, notes, downloaded, total, reason}, in
// that order.
using UpdateState = json::Ordered;
// {app, sender, supportEmail, details}, in that order.
using HelpView = json::Ordered;

class Service {
 public:
  virtual ~Service() = default;
  virtual UpdateState update_state() { dispatch::unwired(); }
  // Whether this build updates itself (it names a usable update address).
  virtual bool updates_itself() { dispatch::unwired(); }
  virtual void start_update_check(AppHandle) { dispatch::unwired(); }
  virtual void install_update(AppHandle) { dispatch::unwired(); }
  virtual void dismiss_found_update(AppHandle) { dispatch::unwired(); }
  virtual HelpView help_view() { dispatch::unwired(); }
  // Start-up: may point the updater of the context's plug-in settings
  // elsewhere; then crash reporting starts with the stored allowance.
  virtual void override_updater_config(json::Ordered& /*plugins*/) { dispatch::unwired(); }
  virtual void start_crash_reports(bool /*allowed*/) { dispatch::unwired(); }
  // Opens the update window (main thread).
  virtual void open_update_window(AppHandle) { dispatch::unwired(); }
  // Hides the update window and remembers that the program hid it (main
  // thread). A missing window is skipped.
  virtual void hide_update_window(AppHandle) { dispatch::unwired(); }
  // The tray's "Check for Updates…": a check, then the window opens on it.
  virtual void check_from_tray(AppHandle) { dispatch::unwired(); }
  // End of set-up: starts the thread that times the automatic checks
  // (`spawn_update_schedule`), at most once and only when the build names
  // a usable update address.
  virtual void start_update_schedule(AppHandle) { dispatch::unwired(); }
  // The timer's chance to check: checks when one is due (none made yet or
  // the last one old enough, automatic updates on, nothing under way).
  virtual void check_updates_when_due(AppHandle) { dispatch::unwired(); }
  // Writes the preference and starts or stops crash reporting; Failed when
  // preferences.json cannot be written ("notWritten").
  virtual Outcome<Nothing, Failed> set_crash_reports(bool /*on*/) { dispatch::unwired(); }
  // Refuses (as unwired) while this owner does not write the crash-report
  // switch, so that its read stays refused with its write.
  virtual void need_crash_reports() const {}
};

}  // namespace recorder::updates
