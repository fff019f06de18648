#include "recorder/capture/targets/chosen.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "json/print.hpp"
#include "json/read.hpp"
#include "platform/desktop/desktop.hpp"
#include "recorder/capture/window_grab/capability.hpp"
#include "recorder/capture/windows/listing.hpp"
#include "recorder/program/capture_side.hpp"
#include "recorder/records/storage/atomic.hpp"
#include "recorder/records/storage/folders.hpp"

namespace recorder::capture::targets {

namespace fs = std::filesystem;
using platform::desktop::ProcessState;

bool process_runs(const Desktop& desktop, std::uint32_t pid) {
  return pid >= 1 && desktop.process_state(pid) != ProcessState::ended;
}

std::optional<std::uint32_t> find_running_app(Desktop& desktop, const ChosenAppRecord& app) {
  if (app.pid && *app.pid >= 1 && *app.pid <= 0x7fffffffu && process_runs(desktop, *app.pid)) {
    auto running = windows::app_of_running_process(desktop, static_cast<std::int32_t>(*app.pid));
    if (running ? (app.key && running->key == *app.key) : !app.key) return *app.pid;
  }
  if (!app.key) return std::nullopt;
  return windows::find_app_by_key(desktop, *app.key);
}

std::optional<std::size_t> find_remembered_display(std::span<const displays::DisplayInfo> list,
                                                   std::string_view identity) {
  auto index = displays::find_display_index(list, displays::display_key(identity));
  if (index && list[*index].mirror_of) index = *list[*index].mirror_of;
  return index;
}

LiveTarget resolve_chosen_target(Desktop& desktop, const ChosenTarget& chosen) {
  switch (chosen.kind) {
    case TargetKind::screen: {
      if (!chosen.display) return {LiveTarget::WholeScreen{}};
      if (displays::list_display_summaries(desktop).size() < 2) return {LiveTarget::WholeScreen{}};
      const auto list = displays::list_displays(desktop);
      const auto index = find_remembered_display(list, *chosen.display);
      if (!index) return {LiveTarget::Gone{UnreadyReason::displayNotConnected}};
      return {LiveTarget::Display{displays::display_key(list[*index].identity)}};
    }
    case TargetKind::app: {
      if (!chosen.app) return {LiveTarget::Gone{UnreadyReason::noApp}};
      auto pid = find_running_app(desktop, *chosen.app);
      if (!pid) return {LiveTarget::Gone{UnreadyReason::appNotOpen}};
      return {LiveTarget::App{*pid}};
    }
    case TargetKind::window: {
      if (!chosen.window) return {LiveTarget::Gone{UnreadyReason::noWindow}};
      const auto& w = *chosen.window;
      if (process_runs(desktop, w.pid) && desktop.window_exists(w.id)) return {LiveTarget::Window{w.id, w.pid}};
      return {LiveTarget::Gone{UnreadyReason::windowClosed}};
    }
  }
  return {LiveTarget::WholeScreen{}};
}

const std::string& unready_word(UnreadyReason reason) { return answers::target_problem_text(reason); }

std::string remembered_text(const ChosenTarget& chosen) {
  json::Ordered tree = json::Ordered::object();
  tree["kind"] = std::string(name_of(chosen.kind));
  if (chosen.display) tree["display"] = answers::build_chosen_display(ChosenDisplay{*chosen.display});
  if (chosen.app && chosen.app->key) tree["app"] = answers::build_chosen_app(ChosenApp{chosen.app->key, chosen.app->name});
  return json::message_text(tree);
}

std::error_code write_target_snapshot(const fs::path& path, const ChosenTarget& chosen) {
  std::error_code error;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), error);
    if (error) return error;
  }
  fs::path partial = path;
  partial.replace_extension(".json.partial");
  return storage::write_file_through(partial, path, remembered_text(chosen), true);
}

ChosenTarget read_target_snapshot(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return {};
  auto read = json::read_text(text, [](json::Input& in) { return read_remembered(in); });
  if (!read) return {};
  ChosenTarget chosen;
  if (read->display) chosen.display = read->display->identity;
  if (read->app) chosen.app = ChosenAppRecord{read->app->name, read->app->bundle, std::nullopt};
  chosen.kind = read->kind == TargetKind::window ? TargetKind::screen : read->kind;
  return chosen;
}

namespace {

bool holds(const settings::WindowArea& w, double x, double y) {
  return w.left <= x && x < w.left + w.width && w.top <= y && y < w.top + w.height;
}

bool holds(const Box& b, double x, double y) {
  return b.x <= x && x < b.x + b.width && b.y <= y && y < b.y + b.height;
}

}  // namespace

bool target_contains_point(const TargetArea* area, double x, double y, bool process_known, std::uint32_t pid) {
  if (!area) return true;
  if (const auto* display = std::get_if<LiveTarget::Display>(&area->target)) {
    (void)display;
    return area->display && holds(*area->display, x, y);
  }
  std::uint32_t process = 0;
  if (process_known) {
    process = area->process_of(pid);
  } else {
    auto front = std::find_if(area->windows.begin(), area->windows.end(),
                              [&](const settings::WindowArea& w) { return area->accepts(w) && holds(w, x, y); });
    if (front == area->windows.end() || !front->process) return false;
    process = *front->process;
  }
  if (const auto* app = std::get_if<LiveTarget::App>(&area->target)) return process == app->pid;
  const auto& window = std::get<LiveTarget::Window>(area->target);
  if (process != window.pid) return false;
  auto target = std::find_if(area->windows.begin(), area->windows.end(), [&](const settings::WindowArea& w) {
    return static_cast<std::uint32_t>(w.window) == window.id;
  });
  if (target == area->windows.end() || !holds(*target, x, y)) return false;
  auto found = std::find_if(area->windows.begin(), area->windows.end(), [&](const settings::WindowArea& w) {
    return w.process == window.pid && holds(w, x, y);
  });
  if (found == area->windows.end()) return false;
  return found == target || windows::belongs_to_recorded_window(*target, *found);
}

std::vector<settings::WindowArea> windows_of_target(const LiveTarget& target, std::vector<settings::WindowArea> list) {
  if (const auto* app = std::get_if<LiveTarget::App>(&target.value)) {
    std::erase_if(list, [&](const settings::WindowArea& w) { return w.process != app->pid; });
    return list;
  }
  if (const auto* window = std::get_if<LiveTarget::Window>(&target.value)) {
    auto found = std::find_if(list.begin(), list.end(), [&](const settings::WindowArea& w) {
      return static_cast<std::uint32_t>(w.window) == window->id && w.process == window->pid;
    });
    if (found == list.end()) return {};
    const settings::WindowArea recorded = *found;
    std::erase_if(list, [&](const settings::WindowArea& w) { return !windows::belongs_to_recorded_window(recorded, w); });
    return list;
  }
  if (std::holds_alternative<LiveTarget::Gone>(target.value)) return {};
  return list;
}

std::vector<settings::WindowArea> merge_grab_windows(std::vector<settings::WindowArea> before,
                                                     std::vector<settings::WindowArea> after) {
  std::erase_if(before, [&](const settings::WindowArea& gone) {
    return std::any_of(after.begin(), after.end(), [&](const settings::WindowArea& w) {
      return static_cast<std::uint32_t>(w.window) == static_cast<std::uint32_t>(gone.window);
    });
  });
  before.insert(before.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
  return before;
}

std::optional<Box> display_at_point_among(std::span<const displays::MonitorSample> monitors, double x, double y,
                                          double width, double height) {
  auto in = [](const displays::MonitorSample& m, double px, double py) {
    return m.left <= px && px < double(m.left) + m.width && m.top <= py && py < double(m.top) + m.height;
  };
  auto by = std::find_if(monitors.begin(), monitors.end(), [&](const auto& m) { return in(m, x, y); });
  if (by == monitors.end()) {
    by = std::find_if(monitors.begin(), monitors.end(),
                      [&](const auto& m) { return in(m, x + width / 2, y + height / 2); });
  }
  if (by == monitors.end()) return std::nullopt;
  const double scale = by->scale;
  return Box{(x - by->left) / scale + by->left, (y - by->top) / scale + by->top, width / scale, height / scale};
}

std::optional<Box> display_at_point(Desktop& desktop, double x, double y, double width, double height) {
  displays::PerMonitorAwareness aware(desktop);
  const auto monitors = displays::monitor_samples(desktop);
  return display_at_point_among(monitors, x, y, width, height);
}

// ------------------------------------------------------------- the choice

ChosenTarget Targets::copy_chosen_target() const {
  std::lock_guard lock(chosen_mutex_);
  return chosen_;
}

bool Targets::screen_only() const { return !around_.window_capture_allowed(); }

ChosenTarget Targets::effective_chosen_target() const {
  ChosenTarget chosen = copy_chosen_target();
  if (screen_only()) {
    chosen.kind = TargetKind::screen;
    chosen.display.reset();
  }
  return chosen;
}

TargetKind Targets::chosen_target_snapshot() const { return effective_chosen_target().kind; }

Change Targets::change(const std::function<std::optional<ChosenTarget>(const ChosenTarget&)>& next) {
  std::lock_guard changing(change_mutex_);
  auto made = next(copy_chosen_target());
  if (!made) return Change::refused;
  {
    std::lock_guard lock(chosen_mutex_);
    chosen_ = *made;
  }
  // A failed write leaves the change in memory; the next one writes again.
  if (auto file = around_.file()) (void)write_target_snapshot(*file, *made);
  if (around_.emit_all) around_.emit_all("target://changed", json::Value(std::string(name_of(made->kind))));
  return Change::done;
}

Change Targets::switch_chosen_kind(TargetKind kind) {
  return change([&](const ChosenTarget& old) -> std::optional<ChosenTarget> {
    if (session().recording_under_way()) return std::nullopt;
    ChosenTarget next = old;
    next.kind = kind;
    return next;
  });
}

void Targets::set_chosen_kind(TargetKind kind) {
  (void)change([&](const ChosenTarget& old) -> std::optional<ChosenTarget> {
    ChosenTarget next = old;
    next.kind = kind;
    return next;
  });
}

Change Targets::apply_pick(const Pick& pick, const PickList& list) {
  return change([&](const ChosenTarget& old) -> std::optional<ChosenTarget> {
    if (session().recording_under_way()) return std::nullopt;
    ChosenTarget next = old;
    if (const auto* screen = std::get_if<Pick::Screen>(&pick.picked)) {
      if (screen->display) {
        auto found = std::find_if(list.displays.begin(), list.displays.end(),
                                  [&](const PickList::Display& d) { return d.key == *screen->display; });
        if (found == list.displays.end()) return std::nullopt;
        next.display = found->identity;
      } else if (list.displays.size() >= 2 || !old.display) {
        next.display.reset();
      }
      next.kind = TargetKind::screen;
    } else if (const auto* app = std::get_if<Pick::App>(&pick.picked)) {
      const bool listed = std::find(list.app_pids.begin(), list.app_pids.end(),
                                    static_cast<std::uint32_t>(app->pid)) != list.app_pids.end();
      auto identity = std::find_if(list.identities.begin(), list.identities.end(),
                                   [&](const windows::RunningApp& r) { return r.pid == app->pid; });
      if (!listed || app->pid < 1 || identity == list.identities.end()) return std::nullopt;
      next.app = ChosenAppRecord{identity->name, identity->key, static_cast<std::uint32_t>(app->pid)};
      next.kind = TargetKind::app;
    } else {
      const auto& window = std::get<Pick::Window>(pick.picked);
      auto found = std::find_if(list.windows.begin(), list.windows.end(),
                                [&](const ChosenWindow& w) { return w.id == window.window; });
      if (found == list.windows.end()) return std::nullopt;
      next.window = *found;
      next.kind = TargetKind::window;
    }
    return next;
  });
}

void Targets::load_remembered_target() {
  auto file = around_.file();
  if (!file) return;
  ChosenTarget read = read_target_snapshot(*file);
  std::lock_guard lock(chosen_mutex_);
  chosen_ = std::move(read);
}

void Targets::replace_for_tests(ChosenTarget chosen) {
  std::lock_guard lock(chosen_mutex_);
  chosen_ = std::move(chosen);
}

// ------------------------------------------------------------ the live one

LiveTarget Targets::resolve_live_target() const { return resolve_chosen_target(desktop(), effective_chosen_target()); }

void Targets::set_live_target(LiveTarget live) {
  {
    std::lock_guard lock(live_mutex_);
    live_ = std::move(live);
  }
  session().bump_session_generation();
}

LiveTarget Targets::live_target() const {
  std::lock_guard lock(live_mutex_);
  return live_;
}

bool Targets::click_in_target(std::uint32_t pid) const {
  const LiveTarget live = live_target();
  if (const auto* app = std::get_if<LiveTarget::App>(&live.value)) return pid == app->pid;
  if (const auto* window = std::get_if<LiveTarget::Window>(&live.value)) return pid == window->pid;
  return true;
}

std::optional<TargetArea> Targets::live_target_area() const {
  const LiveTarget live = live_target();
  TargetArea area;
  if (const auto* display = std::get_if<LiveTarget::Display>(&live.value)) {
    area.target = *display;
  } else if (const auto* app = std::get_if<LiveTarget::App>(&live.value)) {
    area.target = *app;
  } else if (const auto* window = std::get_if<LiveTarget::Window>(&live.value)) {
    area.target = *window;
  } else {
    return std::nullopt;
  }
  Desktop& desk = desktop();
  area.windows = windows::list_window_areas(desk);
  if (const auto* display = std::get_if<LiveTarget::Display>(&area.target)) {
    area.display = displays::display_bounds_by_key(desk, display->key);
  }
  return area;
}

// ------------------------------------------------------------ the program's

namespace {

std::mutex& announce_mutex() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&, const json::Value&)>& announcer() {
  static std::function<void(const std::string&, const json::Value&)> f;
  return f;
}

}  // namespace

void announce_through(std::function<void(const std::string&, const json::Value&)> emit_all) {
  std::lock_guard lock(announce_mutex());
  announcer() = std::move(emit_all);
}

Targets& targets() {
  static Targets& made = *new Targets(Targets::Around{
      .desktop = []() -> Desktop& { return platform::desktop::get(); },
      .file = []() -> std::optional<fs::path> {
        auto folder = storage::app_data_dir();
        if (!folder) return std::nullopt;
        return *folder / "target.json";
      },
      .emit_all =
          [](const std::string& event, const json::Value& payload) {
            std::function<void(const std::string&, const json::Value&)> send;
            {
              std::lock_guard lock(announce_mutex());
              send = announcer();
            }
            if (send) send(event, payload);
          },
      .window_capture_allowed = [] { return window_grab::window_capture_allowed(); },
      .session = []() -> session::CaptureSide& { return session::capture_side(); },
  });
  return made;
}

}  // namespace recorder::capture::targets
