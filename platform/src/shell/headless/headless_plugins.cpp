// The doubles behind the headless shell's plug-ins: the opener, file
// dialogs, start at login, global shortcuts, the tray and the updater.

#include "platform/shell/headless.hpp"

#include <algorithm>

namespace platform::shell {

// ----------------------------------------------------------------- plug-ins

HeadlessShell::Plugins::Plugins(HeadlessShell& shell, std::string runtime_folder)
    : file_dialog(shell),
      shortcuts(shell),
      tray(shell),
      single_instance([&shell](MainTask task) { return shell.post(std::move(task)); },
                      std::move(runtime_folder)) {}

HeadlessShell::Plugins& HeadlessShell::plugins() { return *plugins_; }
SingleInstance& HeadlessShell::single_instance() { return plugins_->single_instance; }
Opener& HeadlessShell::opener() { return plugins_->opener; }
FileDialog& HeadlessShell::file_dialog() { return plugins_->file_dialog; }
StartAtLogin& HeadlessShell::start_at_login() { return plugins_->start_at_login; }
GlobalShortcuts& HeadlessShell::global_shortcuts() { return plugins_->shortcuts; }
Tray& HeadlessShell::tray() { return plugins_->tray; }
Updater& HeadlessShell::updater() { return plugins_->updater; }

Status HeadlessShell::Plugins::OpenerDouble::open_url(const std::string& url) {
  if (!opener_allows_url(url)) return Error{"only web and mail addresses can be opened"};
  std::lock_guard lock(mutex);
  opened.push_back(url);
  return done();
}

// Until the program names a folder of its own the double takes every
// absolute path, so that tests of a caller need not name one; from then on
// it refuses what the real opener refuses.
Status HeadlessShell::Plugins::OpenerDouble::open_path(const std::string& path) {
  return take(path, opened);
}

Status HeadlessShell::Plugins::OpenerDouble::take(const std::string& path, std::vector<std::string>& into) {
  if (path.empty() || path[0] != '/') return Error{"only absolute paths can be opened"};
  if (!own.empty()) {
    if (auto folder = own.folder_to_open(path); !folder) return folder.error();
  }
  std::lock_guard lock(mutex);
  if (no_file_manager) return Error{"nothing on this desktop opens " + path};
  into.push_back(path);
  return done();
}

Status HeadlessShell::Plugins::OpenerDouble::reveal_file(const std::string& path) {
  return take(path, revealed);
}

FileDialog::DialogId HeadlessShell::Plugins::FileDialogDouble::pick(
    FileDialogRequest request, UniqueFunction<void(std::optional<std::string>)> d) {
  return pick_files(std::move(request), [d = std::move(d)](std::vector<std::string> paths) mutable {
    d(paths.empty() ? std::nullopt : std::optional<std::string>(std::move(paths.front())));
  });
}

FileDialog::DialogId HeadlessShell::Plugins::FileDialogDouble::pick_files(
    FileDialogRequest request, UniqueFunction<void(std::vector<std::string>)> d) {
  std::vector<std::string> answer;
  DialogId id = 0;
  {
    std::lock_guard lock(mutex);
    asked.push_back(std::move(request));
    id = ++last_id;
    if (!answers.empty()) {
      answer = std::move(answers.front());
      answers.erase(answers.begin());
    } else if (stay_open) {
      open.emplace(id, std::move(d));
      return id;
    }
  }
  shell.post([d = std::move(d), answer = std::move(answer)]() mutable { d(std::move(answer)); });
  return id;
}

FileDialog::DialogId HeadlessShell::Plugins::FileDialogDouble::pick_apps(
    FileDialogRequest request, UniqueFunction<void(std::vector<std::string>)> d) {
  {
    std::lock_guard lock(mutex);
    ++apps_asked;
  }
  return pick_files(std::move(request), std::move(d));
}

bool HeadlessShell::Plugins::FileDialogDouble::answer_open(DialogId id, std::optional<std::string> path) {
  std::vector<std::string> paths;
  if (path) paths.push_back(std::move(*path));
  return answer_open_files(id, std::move(paths));
}

bool HeadlessShell::Plugins::FileDialogDouble::answer_open_files(DialogId id, std::vector<std::string> paths) {
  UniqueFunction<void(std::vector<std::string>)> d;
  {
    std::lock_guard lock(mutex);
    auto it = open.find(id);
    if (it == open.end()) return false;
    d = std::move(it->second);
    open.erase(it);
  }
  return shell.post([d = std::move(d), paths = std::move(paths)]() mutable { d(std::move(paths)); });
}

void HeadlessShell::Plugins::FileDialogDouble::cancel(DialogId id) {
  {
    std::lock_guard lock(mutex);
    cancelled.push_back(id);
  }
  (void)answer_open_files(id, {});
}

std::vector<FileDialog::DialogId> HeadlessShell::Plugins::FileDialogDouble::open_ids() {
  std::lock_guard lock(mutex);
  std::vector<DialogId> ids;
  for (const auto& [id, d] : open) ids.push_back(id);
  return ids;
}

void HeadlessShell::Plugins::FileDialogDouble::answer_next(std::optional<std::string> path) {
  std::vector<std::string> paths;
  if (path) paths.push_back(std::move(*path));
  answer_next_files(std::move(paths));
}

void HeadlessShell::Plugins::FileDialogDouble::answer_next_files(std::vector<std::string> paths) {
  std::lock_guard lock(mutex);
  answers.push_back(std::move(paths));
}

Status HeadlessShell::Plugins::StartAtLoginDouble::enable() {
  std::lock_guard lock(mutex);
  if (fail) return Error{"the start-up entry could not be written"};
  enabled = true;
  return done();
}
Status HeadlessShell::Plugins::StartAtLoginDouble::disable() {
  std::lock_guard lock(mutex);
  if (fail) return Error{"the start-up entry could not be removed"};
  enabled = false;
  return done();
}
Result<bool> HeadlessShell::Plugins::StartAtLoginDouble::is_enabled() {
  std::lock_guard lock(mutex);
  if (fail) return Error{"the start-up entry could not be read"};
  return enabled;
}

Status HeadlessShell::Plugins::ShortcutsDouble::register_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex);
  if (accelerator.empty()) return Error{"an empty shortcut cannot be registered"};
  if (taken.count(accelerator)) return Error{"the shortcut " + accelerator + " is taken"};
  if (registered.count(accelerator)) return Error{"the shortcut " + accelerator + " is registered already"};
  registered.insert(accelerator);
  return done();
}
void HeadlessShell::Plugins::ShortcutsDouble::unregister_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex);
  registered.erase(accelerator);
}
bool HeadlessShell::Plugins::ShortcutsDouble::is_registered(const std::string& accelerator) const {
  std::lock_guard lock(mutex);
  return registered.count(accelerator) != 0;
}
void HeadlessShell::Plugins::ShortcutsDouble::on_shortcut(Handler h) {
  std::lock_guard lock(mutex);
  handler = std::move(h);
}
bool HeadlessShell::Plugins::ShortcutsDouble::press(const std::string& accelerator, State state) {
  Handler h;
  {
    std::lock_guard lock(mutex);
    if (!registered.count(accelerator) || !handler) return false;
    h = handler;
  }
  return shell.post([h, accelerator, state] { h(accelerator, state); });
}

Status HeadlessShell::set_default_icon(const Icon& icon) {
  if (icon.width == 0 || icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return Error{"the default icon's pixels do not match its size"};
  }
  std::lock_guard lock(state_mutex_);
  default_icon_ = icon;
  operations_.push_back("default-icon");
  return done();
}

std::optional<Icon> HeadlessShell::default_icon() const {
  std::lock_guard lock(state_mutex_);
  return default_icon_;
}

Status HeadlessShell::Plugins::TrayDouble::set_icon(const Icon& i) {
  if (i.rgba.size() != static_cast<std::size_t>(i.width) * i.height * 4 || i.width == 0) {
    return Error{"the tray icon's pixels do not match its size"};
  }
  std::lock_guard lock(mutex);
  icon = i;
  ++icons_set;
  return done();
}
void HeadlessShell::Plugins::TrayDouble::set_title(const std::string& t) {
  std::lock_guard lock(mutex);
  title = t;
}
void HeadlessShell::Plugins::TrayDouble::set_tooltip(const std::string& t) {
  std::lock_guard lock(mutex);
  tooltip = t;
}
void HeadlessShell::Plugins::TrayDouble::set_menu(std::vector<MenuItem> items) {
  std::lock_guard lock(mutex);
  menu = std::move(items);
}
Status HeadlessShell::Plugins::TrayDouble::update_menu_item(const MenuItem& item) {
  std::lock_guard lock(mutex);
  auto it = std::find_if(menu.begin(), menu.end(), [&](const MenuItem& m) { return !m.id.empty() && m.id == item.id; });
  if (it == menu.end()) return Error{"the tray menu has no item " + item.id};
  *it = item;
  return done();
}
Status HeadlessShell::Plugins::TrayDouble::insert_menu_item(std::size_t index, const MenuItem& item) {
  std::lock_guard lock(mutex);
  menu.insert(menu.begin() + static_cast<std::ptrdiff_t>(std::min(index, menu.size())), item);
  return done();
}
Status HeadlessShell::Plugins::TrayDouble::remove_menu_item(const std::string& id) {
  std::lock_guard lock(mutex);
  auto it = std::find_if(menu.begin(), menu.end(), [&](const MenuItem& m) { return !m.id.empty() && m.id == id; });
  if (it == menu.end()) return Error{"the tray menu has no item " + id};
  menu.erase(it);
  return done();
}
std::optional<TrayIconRect> HeadlessShell::Plugins::TrayDouble::icon_rect() const {
  std::lock_guard lock(mutex);
  return rect;
}
void HeadlessShell::Plugins::TrayDouble::on_icon_event(std::function<void(const TrayIconEvent&)> h) {
  std::lock_guard lock(mutex);
  icon_handler = std::move(h);
}
void HeadlessShell::Plugins::TrayDouble::set_menu_on_click(bool on) {
  std::lock_guard lock(mutex);
  menu_on_click = on;
}
Status HeadlessShell::Plugins::TrayDouble::show_menu() {
  std::function<void()> during;
  {
    std::lock_guard lock(mutex);
    ++menus_shown;
    during = while_menu_open;
  }
  if (during) during();
  return done();
}
bool HeadlessShell::Plugins::TrayDouble::icon_event(TrayIconEvent event) {
  std::function<void(const TrayIconEvent&)> h;
  {
    std::lock_guard lock(mutex);
    if (!icon_handler) return false;
    h = icon_handler;
  }
  return shell.post([h, event] { h(event); });
}
void HeadlessShell::Plugins::TrayDouble::on_menu(std::function<void(const std::string&)> h) {
  std::lock_guard lock(mutex);
  handler = std::move(h);
}
bool HeadlessShell::Plugins::TrayDouble::activate(const std::string& id) {
  std::function<void(const std::string&)> h;
  {
    std::lock_guard lock(mutex);
    auto it = std::find_if(menu.begin(), menu.end(), [&](const MenuItem& m) { return m.id == id; });
    if (it == menu.end() || !it->enabled || !handler) return false;
    h = handler;
  }
  return shell.post([h, id] { h(id); });
}

void HeadlessShell::Plugins::UpdaterDouble::set_endpoint(const std::string& u) {
  std::lock_guard lock(mutex);
  url = u;
}
std::string HeadlessShell::Plugins::UpdaterDouble::endpoint() const {
  std::lock_guard lock(mutex);
  return url;
}

}  // namespace platform::shell
