#include "recorder/session/system/settings_service.hpp"

#include "contracts/embedded.hpp"
#include "json/parse.hpp"
#include "platform/system/system.hpp"
#include "recorder/program/flags.hpp"
#include "recorder/records/tables/blur_switches.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/session/runs/outline.hpp"
#include "recorder/session/windows/registry.hpp"
#include "recorder/session/windows/review_window.hpp"
#include "recorder/settings/store.hpp"
#include "recorder/system/start_at_login.hpp"

namespace recorder::system {

namespace {

using platform::shell::Shell;
using ShellTheme = platform::shell::Theme;

constexpr std::string_view kSettings = "settings";

constexpr std::string_view kAnchors = R"({
  "sections": {
    "general": "open at login, the outline, crash reports",
    "recording": "the shortcuts, the recording bar, shortcut steps, the apps never recorded",
    "redaction": "a masking switch per kind of personal information",
    "permissions": "the system permissions for screen recording and accessibility",
    "help": "contacting support, the app details"
  }
})";

// Window work belongs to the main thread; callers on other threads post it.
template <class F>
void on_main(Shell& shell, F work) {
  if (shell.on_main_thread()) {
    work();
  } else {
    (void)shell.post(std::move(work));
  }
}

}  // namespace

std::string_view settings_anchors_text() { return kAnchors; }

std::optional<std::set<std::string, std::less<>>> read_section_names(std::string_view text) {
  auto tree = json::parse_tree(text);
  if (!tree.ok()) return std::nullopt;
  const json::Value* record = &*tree;
  if (record->is_array()) {
    if (record->size() != 1) return std::nullopt;
    record = &(*record)[0];
  }
  if (!record->is_object()) return std::nullopt;
  auto found = record->find("sections");
  if (found == record->end() || !found->is_object()) return std::nullopt;
  std::set<std::string, std::less<>> names;
  for (const auto& [name, description] : found->items()) {
    if (!description.is_string()) return std::nullopt;
    names.insert(name);
  }
  return names;
}

void show_settings(Shell& shell, std::atomic<bool>& first_show_done) {
  const std::string label(kSettings);
  if (!shell.has_window(label)) return;
  // A failed window call leaves Settings as it was; nothing to tell the page.
  windows::forget_hidden_window(label);
  (void)shell.unminimize(label);
  // Kept inside the work area of its display, centred there the first time.
  const bool first = !first_show_done.exchange(true);
  if (!windows::keep_inside_work_area(shell, label, first) && first) (void)shell.center(label);
  (void)shell.show(label);
  (void)shell.focus(label);
}

void hide_settings(Shell& shell, const PickerDialogs* picker) {
  const std::string label(kSettings);
  if (!shell.has_window(label)) return;
  // The picker's own dialog only: it then sees a cancel and adds nothing.
  // The id is read first and the picker's lock is not held while the
  // dialog answers.
  if (picker) {
    if (auto dialog = picker->open_picker_dialog()) shell.file_dialog().cancel(*dialog);
  }
  (void)shell.hide(label);
  windows::remember_hidden_window(label);
  // A shortcut field left capturing must not keep the global shortcuts off.
  dispatch::flags::capturing = false;
}

SettingsService::SettingsService(std::string identifier, std::optional<std::string> sections_text)
    : LanguageService(identifier), identifier_(std::move(identifier)), sections_text_(std::move(sections_text)) {}

Appearance SettingsService::appearance_setting() const { return settings::appearance_setting(); }
bool SettingsService::full_resolution_setting() const { return settings::full_resolution_setting(); }
bool SettingsService::automatic_updates_on() const { return settings::automatic_updates_on(); }
bool SettingsService::crash_reports_on() const { return settings::crash_reports_on(); }
bool SettingsService::shortcut_steps_setting() const { return settings::shortcut_steps_setting(); }
bool SettingsService::rail_shown_setting() const { return settings::rail_shown_setting(); }
bool SettingsService::data_masking_setting() const { return settings::data_masking_setting(); }
std::vector<records::MarkKind> SettingsService::unblurred_kinds_setting() const {
  return tables::unblurred_kinds_of_set(settings::unblurred_kinds_setting());
}

settings::Outcome<Appearance, settings::Failed> SettingsService::set_appearance_preference(settings::AppHandle app,
                                                                                 Appearance chosen) {
  if (auto stored = settings::set_appearance_preference(identifier_, chosen); !stored)
    return settings::failed_write(stored.error());
  Shell& shell = *app.shell;
  const ShellTheme theme = shell_theme(chosen);
  // The windows follow the app-wide theme, and so do the ones made later.
  on_main(shell, [&shell, theme] { (void)shell.set_app_theme(theme); });
  shell.emit_all("appearance-changed", json::Value(std::string(settings::name_of(chosen))));
  return chosen;
}

settings::Outcome<bool, settings::Failed> SettingsService::set_full_resolution_preference(bool on) {
  auto record = settings::set_full_resolution_preference(identifier_, on);
  if (!record.ok()) return settings::failed_write(record.error());
  return record->fullResolution;
}

settings::Outcome<settings::Nothing, settings::Failed> SettingsService::set_updates_off_preference(bool on) {
  if (auto stored = settings::set_updates_off_preference(identifier_, on); !stored)
    return settings::failed_write(stored.error());
  return settings::Nothing{};
}

settings::Outcome<bool, settings::Failed> SettingsService::set_data_masking_preference(bool on) {
  auto record = settings::set_data_masking_preference(identifier_, on);
  if (!record.ok()) return settings::failed_write(record.error());
  return record->dataMasking;
}

settings::Outcome<std::vector<records::MarkKind>, settings::Failed> SettingsService::set_unblurred_preference(
    records::MarkKind kind, bool blurred) {
  auto record = settings::set_unblurred_preference(identifier_, kind, blurred);
  if (!record.ok()) return settings::failed_write(record.error());
  return tables::unblurred_kinds_of_set(record->unblurred);
}

void SettingsService::set_rail_shown_preference(settings::AppHandle app, bool shown) {
  runs::set_rail_shown(app, identifier_, shown);
}

void SettingsService::set_shortcut_steps_preference(bool on) {
  (void)settings::set_shortcut_steps_preference(identifier_, on);
}

bool SettingsService::find_settings_section(std::string_view name) const {
  std::call_once(sections_once_, [this] {
    auto names = read_section_names(sections_text_ ? std::string_view(*sections_text_) : kAnchors);
    if (!names) ::contracts::stop_for_broken_data("the table of Settings' sections reads");
    sections_ = std::move(*names);
  });
  return sections_.find(name) != sections_.end();
}

void SettingsService::open_settings_at(settings::AppHandle app, const std::string& section) {
  {
    std::lock_guard lock(pending_mutex_);
    pending_ = section;
  }
  Shell& shell = *app.shell;
  on_main(shell, [&shell, this] {
    show_settings(shell, first_show_done_);
    // The page takes the section when it hears this; a lost event leaves the
    // section waiting for the page's own first take.
    (void)shell.emit_to(std::string(kSettings), "settings://section", json::Value());
  });
}

void SettingsService::show_settings_window(settings::AppHandle app) {
  Shell& shell = *app.shell;
  on_main(shell, [&shell, this] { show_settings(shell, first_show_done_); });
}

std::optional<std::string> SettingsService::take_settings_section() {
  std::lock_guard lock(pending_mutex_);
  return std::exchange(pending_, std::nullopt);
}

void SettingsService::restart_process(settings::AppHandle) { words::restart_process(); }

AtLogin SettingsService::open_at_login_state(settings::AppHandle) {
  return recorder::system::open_at_login_state(identifier_);
}

void SettingsService::hide_settings_window(settings::AppHandle app) {
  Shell& shell = *app.shell;
  on_main(shell, [&shell, this] { hide_settings(shell, picker_.load()); });
}

bool SettingsService::settings_close_requested(settings::AppHandle app, platform::shell::WindowEvent& event) {
  if (event.kind != platform::shell::WindowEventKind::CloseRequested || event.label != kSettings) return false;
  event.prevent_close();
  hide_settings(*app.shell);
  return true;
}

}  // namespace recorder::system
