#pragma once

// The never-recorded apps as Settings shows them: the listing with the
// apps' pictures, the picker through which the user adds apps, and the
// three commands over both.
//
// Lock order: the listing's own lock first, then either the preferences'
// locks or the thumbnail table's lock, never both of the latter at once.
// The picker's lock is never held while anything else is asked.

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop/desktop.hpp"
#include "platform/shell/shell.hpp"
#include "recorder/capture/thumbnail/table.hpp"
#include "recorder/capture/windows/apps.hpp"
#include "recorder/program/masking_service.hpp"
#include "recorder/session/system/settings_service.hpp"

namespace recorder::masking {

using capture::windows::NeverRecordedEntry;

// The list in the preferences' order without repeats, each app traced to
// its program; an app that is not installed is left out unless the user
// chose it. Pictures are made the first time an app is listed, kept in the
// table under the app's key and dropped once the app leaves the list; a
// picture that cannot be made is tried again at the next listing.
std::vector<NeverRecordedEntry> list_never_recorded_apps(platform::desktop::Desktop& desktop,
                                                         capture::thumbnail::ThumbnailTable& table);

// {apps: [{bundle, name, icon}]}, icon null without a picture.
json::Value write_app_list_json(std::span<const NeverRecordedEntry> apps);

class NeverRecordService final : public Service, public system::PickerDialogs {
 public:
  // What the service reaches beyond the preferences; tests give their own.
  struct Sides {
    std::function<platform::desktop::Desktop&()> desktop;
    std::function<capture::thumbnail::ThumbnailTable&()> table;
    // Counting down or capturing: no picker then.
    std::function<bool()> recording_under_way;
  };
  // The program's own sides: the installed desktop, the process's table and
  // the session's capture flags.
  static Sides program_sides();

  NeverRecordService(std::string identifier, Sides sides = program_sides());

  Outcome<NeverRecorded, AppListRefusal> never_recorded_apps(AppHandle app) override;
  // Runs the picker when it may open: not while a recording counts down or
  // captures, not while it is open already, not without Settings. The
  // picks are added as chosen; a failed write refuses notWritten and keeps
  // the list as it was.
  Outcome<NeverRecorded, AppListRefusal> choose_never_recorded_apps(AppHandle app) override;
  Outcome<NeverRecorded, AppListRefusal> record_app_again(AppHandle app, const std::string& bundle) override;

  // The picker's dialog while one is shown.
  std::optional<platform::shell::FileDialog::DialogId> open_picker_dialog() const override;

 private:
  Outcome<NeverRecorded, AppListRefusal> listing();
  // Shows the dialog on the main thread and waits for its paths; none on a
  // cancel and on every failure.
  std::vector<std::string> pick_never_recorded_apps(platform::shell::Shell& shell);
  void forget_picker();

  std::string identifier_;
  Sides sides_;
  // The picker's state: open from the moment a command claims it until its
  // picks are read, and the dialog it shows meanwhile.
  mutable std::mutex picker_mutex_;
  bool picker_open_ = false;
  std::optional<platform::shell::FileDialog::DialogId> picker_dialog_;
};

}  // namespace recorder::masking
