#include "recorder/session/masking/never_record.hpp"

#include <cstdlib>
#include <exception>
#include <future>
#include <memory>

#include "recorder/capture/element/shell_folders.hpp"
#include "recorder/capture/targets/icons.hpp"
#include "recorder/capture/windows/thumbnails.hpp"
#include "recorder/masking/installed_apps.hpp"
#include "recorder/program/capture_side.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/settings/never_recorded.hpp"
#include "recorder/settings/store.hpp"

namespace recorder::masking {
namespace {

using capture::windows::AppListing;
using platform::shell::FileDialog;
using platform::shell::FileDialogRequest;
using platform::shell::FilePlace;

constexpr const char* kSettingsWindow = "settings";

// Held by one listing at a time, so two builds never interleave their
// table changes.
std::mutex& listing_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<AppListing> listed_apps(platform::desktop::Desktop& desktop) {
  const std::vector<settings::NeverApp> list = settings::preferences_or_default().neverRecord;
  std::vector<AppListing> apps;
  for (const settings::NeverApp& entry : list) {
    bool repeated = false;
    for (const AppListing& app : apps) repeated = repeated || settings::same_never_recorded_key(app.bundle, entry.bundle);
    if (repeated) continue;
    auto source = resolve_never_recorded_program(desktop, entry.bundle);
    if (!source && !entry.chosen) continue;
    apps.push_back({entry.bundle, entry.name, std::move(source)});
  }
  return apps;
}

// The user's own applications folder, where entries made by hand live.
std::optional<std::string> own_applications_folder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return std::string(data) + "/applications";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/share/applications";
  return std::nullopt;
}

AppListRefusal refusal_of(const settings::WriteFailure& failure) {
  return failure.disk_full ? AppListRefusal::diskFull : AppListRefusal::notWritten;
}

}  // namespace

std::string_view name_of(AppListRefusal refusal) {
  switch (refusal) {
    case AppListRefusal::notWritten: return "notWritten";
    case AppListRefusal::diskFull: return "diskFull";
    case AppListRefusal::unread: break;
  }
  return "unread";
}

std::vector<NeverRecordedEntry> list_never_recorded_apps(platform::desktop::Desktop& desktop,
                                                         capture::thumbnail::ThumbnailTable& table) {
  std::lock_guard building(listing_lock());
  const std::vector<AppListing> apps = listed_apps(desktop);
  std::vector<std::string> keys;
  keys.reserve(apps.size());
  for (const AppListing& app : apps) keys.push_back(app.bundle);
  const std::vector<bool> needed = table.with_entries(
      [&](const std::vector<capture::windows::ThumbnailEntry>& entries) {
        return capture::windows::apps_without_thumbnail(keys, entries);
      });
  // Made with the table free, so that the scheme keeps serving meanwhile.
  const auto pictures = capture::windows::render_app_icons(apps, needed, [&desktop](std::string_view source) {
    return capture::targets::shell_item_picture(desktop, source);
  });
  return table.with_entries([&](std::vector<capture::windows::ThumbnailEntry>& entries) {
    auto icons = capture::windows::store_app_icons(entries, apps, pictures);
    auto listed = capture::windows::never_recorded_entries(apps, icons);
    capture::windows::prune_app_icons(entries, listed);
    return listed;
  });
}

json::Value write_app_list_json(std::span<const NeverRecordedEntry> apps) {
  json::Value list = json::Value::array();
  for (const NeverRecordedEntry& app : apps) {
    json::Value item = json::Value::object();
    item["bundle"] = app.bundle;
    item["name"] = app.name;
    item["icon"] = app.icon ? json::Value(*app.icon) : json::Value(nullptr);
    list.push_back(std::move(item));
  }
  json::Value answer = json::Value::object();
  answer["apps"] = std::move(list);
  return answer;
}

NeverRecordService::Sides NeverRecordService::program_sides() {
  return {[]() -> platform::desktop::Desktop& { return platform::desktop::get(); },
          []() -> capture::thumbnail::ThumbnailTable& { return capture::thumbnail::thumbnail_table(); },
          [] { return session::capture_side().recording_under_way(); }};
}

NeverRecordService::NeverRecordService(std::string identifier, Sides sides)
    : identifier_(std::move(identifier)), sides_(std::move(sides)) {}

Outcome<NeverRecorded, AppListRefusal> NeverRecordService::listing() {
  try {
    auto apps = list_never_recorded_apps(sides_.desktop(), sides_.table());
    return write_app_list_json(apps);
  } catch (const std::exception&) {
    // A listing that ends without its list is the page's "unread"; the
    // changes made before it stay.
    return AppListRefusal::unread;
  }
}

Outcome<NeverRecorded, AppListRefusal> NeverRecordService::never_recorded_apps(AppHandle) { return listing(); }

Outcome<NeverRecorded, AppListRefusal> NeverRecordService::choose_never_recorded_apps(AppHandle app) {
  std::vector<settings::NeverApp> picked;
  bool claimed = false;
  if (!sides_.recording_under_way() && app.shell) {
    // Claimed here, under the lock, so that a second call made before the
    // dialog is up finds it open and opens no second one.
    std::lock_guard lock(picker_mutex_);
    if (!picker_open_) picker_open_ = claimed = true;
  }
  if (claimed) {
    struct Release {
      NeverRecordService* service;
      ~Release() { service->forget_picker(); }
    } release{this};
    std::vector<std::string> texts;
    for (const std::string& path : pick_never_recorded_apps(*app.shell)) {
      if (auto text = resolve_picked_path(sides_.desktop(), path)) texts.push_back(std::move(*text));
    }
    for (const std::string& text : texts) {
      if (auto entry = describe_picked_app(sides_.desktop(), text)) picked.push_back(std::move(*entry));
    }
  }
  if (!picked.empty()) {
    if (auto stored = settings::set_never_recorded_preference(identifier_, picked); !stored)
      return refusal_of(stored.error());
  }
  return listing();
}

Outcome<NeverRecorded, AppListRefusal> NeverRecordService::record_app_again(AppHandle, const std::string& bundle) {
  if (auto stored = settings::record_app_again_preference(identifier_, bundle); !stored)
    return refusal_of(stored.error());
  return listing();
}

std::optional<FileDialog::DialogId> NeverRecordService::open_picker_dialog() const {
  std::lock_guard lock(picker_mutex_);
  if (!picker_open_) return std::nullopt;
  return picker_dialog_;
}

void NeverRecordService::forget_picker() {
  std::lock_guard lock(picker_mutex_);
  picker_open_ = false;
  picker_dialog_.reset();
}

std::vector<std::string> NeverRecordService::pick_never_recorded_apps(platform::shell::Shell& shell) {
  auto answer = std::make_shared<std::promise<std::vector<std::string>>>();
  auto paths = answer->get_future();
  const bool posted = shell.post([this, &shell, answer]() mutable {
    if (!shell.has_window(kSettingsWindow) || !shell.native_window(kSettingsWindow)) {
      answer->set_value({});
      return;
    }
    auto start = capture::element::apps_folder_path();
    if (!start) {
      answer->set_value({});
      return;
    }
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Open;
    request.default_path = *start;
    request.parent_window = kSettingsWindow;
    request.title = words::look_up_word("native.neverRecordTitle", words::process_language());
    request.accept_label = words::look_up_word("native.addButton", words::process_language());
    if (auto own = own_applications_folder()) request.places.push_back({*own, FilePlace::At::top});
    if (auto programs = capture::element::program_files_item()) {
      request.places.push_back({*programs, FilePlace::At::bottom});
    }
    const FileDialog::DialogId id = shell.file_dialog().pick_apps(
        std::move(request), [answer](std::vector<std::string> chosen) { answer->set_value(std::move(chosen)); });
    std::lock_guard lock(picker_mutex_);
    picker_dialog_ = id;
  });
  // A task the loop drops unrun breaks the promise: no picks then.
  if (!posted) return {};
  try {
    return paths.get();
  } catch (const std::future_error&) {
    return {};
  }
}

}  // namespace recorder::masking
