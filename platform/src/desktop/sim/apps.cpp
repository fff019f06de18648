// Processes, desktop entries, installed programs, launching and icons on
// the simulated desktop.

#include <algorithm>

#include "platform/desktop/sim.hpp"
#include "state.hpp"

namespace platform::desktop::sim {

namespace {

const Process* find_process(const State& state, std::uint32_t pid) {
  for (const auto& process : state.model.processes) {
    if (process.pid == pid) return &process;
  }
  return nullptr;
}

bool holds_process(const std::vector<ChildWindow>& children, std::uint32_t pid) {
  return std::any_of(children.begin(), children.end(),
                     [&](const ChildWindow& c) { return c.process == pid || holds_process(c.children, pid); });
}

// A process the scenario does not list runs when something on the desktop
// shows it is there: the program itself, or a window of it.
bool implied_running(const State& state, std::uint32_t pid) {
  if (pid == 0) return false;
  if (pid == state.model.own_process) return true;
  return std::any_of(state.model.windows.begin(), state.model.windows.end(), [&](const Window& w) {
    return w.top.process_id == pid || w.top.hosted_process == pid || holds_process(w.children, pid);
  });
}

ProcessState state_of(const State& state, std::uint32_t pid) {
  if (pid == 0) return ProcessState::ended;
  if (const auto* process = find_process(state, pid)) return process->state;
  return implied_running(state, pid) ? ProcessState::running : ProcessState::ended;
}

Result<std::uint32_t, IntegrityError> integrity_of(const State& state, std::uint32_t pid) {
  const auto* process = find_process(state, pid);
  if (!process) {
    if (implied_running(state, pid)) return std::uint32_t{8192};
    return IntegrityError::cannot_open;
  }
  if (process->state == ProcessState::ended) return IntegrityError::cannot_open;
  if (process->integrity) return *process->integrity;
  return process->integrity_error;
}

// Reads of a process's facts need it opened: an ended or refusing process
// tells nothing.
const Process* readable_process(const State& state, std::uint32_t pid) {
  const auto* process = find_process(state, pid);
  return process && process->state == ProcessState::running ? process : nullptr;
}

const Entry* entry_by_id(const State& state, std::string_view id) {
  for (const auto& entry : state.model.entries) {
    if (!entry.id.empty() && entry.id == id) return &entry;
  }
  return nullptr;
}

bool is_program_path(std::string_view identity) {
  return identity.find('/') != std::string_view::npos || identity.find('\\') != std::string_view::npos;
}

const IconSpec* icon_for(const State& state, std::string_view identity) {
  const auto& icons = state.model.icons;
  if (auto it = icons.find(std::string(identity)); it != icons.end()) return &it->second;
  const Entry* entry = nullptr;
  if (is_program_path(identity)) {
    for (const auto& e : state.model.entries) {
      if (e.program == identity) {
        entry = &e;
        break;
      }
    }
  } else {
    entry = entry_by_id(state, identity);
  }
  if (!entry) return nullptr;
  for (const auto& key : {entry->id, entry->icon}) {
    if (key.empty()) continue;
    if (auto it = icons.find(key); it != icons.end()) return &it->second;
  }
  return nullptr;
}

std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) { return static_cast<std::uint8_t>((c * a + 127) / 255); }

bool equal_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

bool elevated_above_own_locked(const State& state, std::uint32_t pid) {
  if (pid == 0) return false;
  auto theirs = integrity_of(state, pid);
  if (!theirs) return theirs.error() == IntegrityError::access_denied;
  auto own = integrity_of(state, state.model.own_process);
  return own && *theirs > *own;
}

}  // namespace platform::desktop::sim

namespace platform::desktop {

ProcessState SimDesktop::process_state(std::uint32_t pid) const {
  std::lock_guard lock(state_->mutex);
  return sim::state_of(*state_, pid);
}

void SimDesktop::quit_process(std::uint32_t pid) {
  std::lock_guard lock(state_->mutex);
  auto& model = state_->model;
  auto it = std::find_if(model.processes.begin(), model.processes.end(),
                         [&](const sim::Process& p) { return p.pid == pid; });
  if (it == model.processes.end()) {
    model.processes.push_back({});
    it = model.processes.end() - 1;
    it->pid = pid;
  }
  it->state = ProcessState::ended;
  // A process that ended shows no windows.
  std::vector<WindowId> gone;
  for (const auto& w : model.windows) {
    if (w.top.process_id == pid) gone.push_back(w.top.id);
  }
  for (auto id : gone) sim::remove_window_locked(*state_, id);
}

std::optional<std::string> SimDesktop::process_image_path(std::uint32_t pid) const {
  std::lock_guard lock(state_->mutex);
  const auto* process = sim::readable_process(*state_, pid);
  return process ? process->image : std::nullopt;
}

std::optional<std::string> SimDesktop::process_app_id(std::uint32_t pid) const {
  std::lock_guard lock(state_->mutex);
  const auto* process = sim::readable_process(*state_, pid);
  return process ? process->app_id : std::nullopt;
}

Result<std::uint32_t, IntegrityError> SimDesktop::process_integrity(std::uint32_t pid) const {
  std::lock_guard lock(state_->mutex);
  return sim::integrity_of(*state_, pid);
}

std::optional<VersionBlock> SimDesktop::version_block(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->model.versions.find(path);
  if (it == state_->model.versions.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> SimDesktop::app_display_name(std::string_view app_id) const {
  std::lock_guard lock(state_->mutex);
  auto& count = state_->core.name_lookups[std::string(app_id)];
  ++count;
  if (const auto* entry = sim::entry_by_id(*state_, app_id)) return entry->name;
  return std::nullopt;
}

int SimDesktop::name_lookups(std::string_view app_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->core.name_lookups.find(app_id);
  return it == state_->core.name_lookups.end() ? 0 : it->second;
}

std::vector<InstalledProgram> SimDesktop::installed_programs() const {
  std::lock_guard lock(state_->mutex);
  if (state_->core.fail_installed_listing) return {};
  if (state_->model.installed) return *state_->model.installed;
  std::vector<InstalledProgram> rows;
  for (const auto& entry : state_->model.entries) rows.push_back({entry.id, entry.name, entry.program, entry.path});
  return rows;
}

void SimDesktop::fail_installed_listing(bool fail) {
  std::lock_guard lock(state_->mutex);
  state_->core.fail_installed_listing = fail;
}

std::optional<std::string> SimDesktop::registered_program(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  // Registered names are told apart without regard to case, as the
  // system's list of them is.
  for (const auto& [registered, path] : state_->model.registered) {
    if (sim::equal_ascii_case(registered, name)) return path;
  }
  return std::nullopt;
}

std::optional<DesktopEntry> SimDesktop::read_desktop_entry(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& entry : state_->model.entries) {
    if (entry.file.empty() || entry.file != path) continue;
    DesktopEntry read{std::nullopt, entry.name, entry.program, entry.arguments};
    if (!entry.id.empty()) read.id = entry.id;
    return read;
  }
  return std::nullopt;
}

Status SimDesktop::launch_app_entry(std::string_view id) {
  std::lock_guard lock(state_->mutex);
  if (state_->core.fail_launch) return Error{"the app " + std::string(id) + " could not be started"};
  if (!sim::entry_by_id(*state_, id)) return Error{"no app is known as " + std::string(id)};
  state_->core.launches.emplace_back(id);
  return done();
}

Status SimDesktop::launch_program(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  if (state_->core.fail_launch || path.empty()) return Error{"the program " + path + " could not be started"};
  state_->core.launches.push_back(path);
  return done();
}

void SimDesktop::fail_launch(bool fail) {
  std::lock_guard lock(state_->mutex);
  state_->core.fail_launch = fail;
}

std::vector<std::string> SimDesktop::launches() const {
  std::lock_guard lock(state_->mutex);
  return state_->core.launches;
}

std::optional<IconBitmap> SimDesktop::app_icon(std::string_view identity, std::uint32_t size) const {
  std::lock_guard lock(state_->mutex);
  ++state_->core.icon_lookups[std::string(identity)];
  const auto* spec = sim::icon_for(*state_, identity);
  if (!spec || spec->fail) return std::nullopt;
  IconBitmap icon;
  icon.width = spec->width ? spec->width : size;
  icon.height = spec->height ? spec->height : size;
  const auto& c = spec->colour;
  std::uint8_t pixel[4] = {c.b, c.g, c.r, c.a};
  switch (spec->form) {
    case sim::IconSpec::Form::premultiplied:
      pixel[0] = sim::premultiply(c.b, c.a);
      pixel[1] = sim::premultiply(c.g, c.a);
      pixel[2] = sim::premultiply(c.r, c.a);
      break;
    case sim::IconSpec::Form::straight:
      break;
    case sim::IconSpec::Form::none:
      pixel[3] = 0;  // a picture without alpha leaves the byte empty
      break;
  }
  icon.bgra.resize(static_cast<std::size_t>(icon.width) * icon.height * 4);
  for (std::size_t i = 0; i < icon.bgra.size(); i += 4) std::copy(pixel, pixel + 4, icon.bgra.begin() + i);
  return icon;
}

int SimDesktop::icon_lookups(std::string_view identity) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->core.icon_lookups.find(identity);
  return it == state_->core.icon_lookups.end() ? 0 : it->second;
}

}  // namespace platform::desktop
