#include "platform/desktop/sim.hpp"

#include <unistd.h>

#include <cmath>
#include <limits>
#include <utility>

#include "json/parse.hpp"
#include "read.hpp"
#include "state.hpp"

namespace platform::desktop {

using sim::State;

SimDesktop::SimDesktop() : state_(std::make_shared<State>()) {
  state_->model.own_process = static_cast<std::uint32_t>(::getpid());
}

SimDesktop::~SimDesktop() = default;

namespace {

Result<TopWindow> read_window(const json::Value& w, const std::string& where) {
  if (!w.is_object()) return Error{where + " must be an object"};
  TopWindow window;
  if (!w.contains("id")) return Error{where + " has no id"};
  auto id = sim::read_whole(w["id"], where + " id", std::numeric_limits<std::uint64_t>::max());
  if (!id) return id.error();
  if (*id == 0) return Error{where + " id must not be 0"};
  window.id = *id;
  auto class_name = sim::read_text(w, "class", where);
  if (!class_name) return class_name.error();
  window.class_name = class_name->value_or("");
  if (w.contains("process")) {
    auto process = sim::read_whole(w["process"], where + " process", std::numeric_limits<std::uint32_t>::max());
    if (!process) return process.error();
    window.process_id = static_cast<std::uint32_t>(*process);
  }
  if (w.contains("owner")) {
    auto owner = sim::read_whole(w["owner"], where + " owner", std::numeric_limits<std::uint64_t>::max());
    if (!owner) return owner.error();
    window.owner = *owner;
  }
  for (auto [key, field] : {std::pair{"visible", &TopWindow::visible}, std::pair{"appWindow", &TopWindow::app_window},
                            std::pair{"toolWindow", &TopWindow::tool_window}}) {
    auto flag = sim::read_flag(w, key, where);
    if (!flag) return flag.error();
    window.*field = *flag;
  }
  return window;
}

Result<SystemFacts> read_system(const json::Value& s) {
  if (!s.is_object()) return Error{"the scenario's system must be an object"};
  SystemFacts facts{"windows", std::nullopt, std::nullopt};
  auto os = sim::read_text(s, "os", "the scenario's system");
  if (!os) return os.error();
  if (*os) facts.os = **os;
  auto build = sim::read_text(s, "currentBuild", "the scenario's system");
  if (!build) return build.error();
  facts.current_build = *build;
  auto display_version = sim::read_text(s, "displayVersion", "the scenario's system");
  if (!display_version) return display_version.error();
  facts.display_version = *display_version;
  return facts;
}

}  // namespace

Result<std::unique_ptr<SimDesktop>> SimDesktop::from_scenario(const json::Value& scenario) {
  if (!scenario.is_object()) return Error{"a scenario must be a JSON object"};
  auto sim = std::make_unique<SimDesktop>();
  std::vector<Display> displays;
  if (auto it = scenario.find("displays"); it != scenario.end()) {
    if (!it->is_array()) return Error{"the scenario's displays must be a list"};
    for (std::size_t i = 0; i < it->size(); ++i) {
      const auto& d = (*it)[i];
      std::string where = "display " + std::to_string(i);
      if (!d.is_object()) return Error{where + " must be an object"};
      Display display;
      display.id = d.contains("id") && d["id"].is_string() ? d["id"].get<std::string>() : std::to_string(i + 1);
      display.name = d.contains("name") && d["name"].is_string() ? d["name"].get<std::string>() : "";
      if (!d.contains("bounds")) return Error{where + " has no bounds"};
      auto bounds = sim::read_rect(d["bounds"], where + " bounds");
      if (!bounds) return bounds.error();
      display.bounds = *bounds;
      display.work_area = display.bounds;
      if (d.contains("workArea")) {
        auto work = sim::read_rect(d["workArea"], where + " workArea");
        if (!work) return work.error();
        display.work_area = *work;
      }
      if (d.contains("scale")) {
        if (!d["scale"].is_number() || !std::isfinite(d["scale"].get<double>()) || d["scale"].get<double>() <= 0) {
          return Error{where + " scale must be a positive number"};
        }
        display.scale = d["scale"].get<double>();
      }
      display.primary = d.contains("primary") && d["primary"].is_boolean() && d["primary"].get<bool>();
      displays.push_back(std::move(display));
    }
  }
  sim->set_displays(std::move(displays));

  if (auto it = scenario.find("windows"); it != scenario.end()) {
    if (!it->is_array()) return Error{"the scenario's windows must be a list"};
    std::vector<TopWindow> windows;
    for (std::size_t i = 0; i < it->size(); ++i) {
      auto window = read_window((*it)[i], "window " + std::to_string(i));
      if (!window) return window.error();
      windows.push_back(std::move(*window));
    }
    sim->set_windows(std::move(windows));
  }
  if (auto it = scenario.find("foreground"); it != scenario.end() && !it->is_null()) {
    auto id = sim::read_whole(*it, "the scenario's foreground", std::numeric_limits<std::uint64_t>::max());
    if (!id) return id.error();
    if (*id != 0) sim->set_foreground(*id);
  }
  if (auto it = scenario.find("system"); it != scenario.end()) {
    auto facts = read_system(*it);
    if (!facts) return facts.error();
    sim->set_system(std::move(*facts));
  }
  return sim;
}

Result<std::unique_ptr<SimDesktop>> SimDesktop::from_scenario_text(std::string_view text) {
  auto scenario = json::parse_tree(text);
  if (!scenario) return Error{"the scenario is not valid JSON: " + scenario.error()};
  return from_scenario(*scenario);
}

std::vector<Display> SimDesktop::displays() const {
  std::lock_guard lock(state_->mutex);
  std::vector<Display> out;
  for (const auto& d : state_->model.displays) out.push_back(d.display);
  return out;
}

void SimDesktop::set_displays(std::vector<Display> displays) {
  std::lock_guard lock(state_->mutex);
  state_->model.displays.clear();
  for (auto& d : displays) state_->model.displays.push_back({std::move(d), {}});
}

Result<MonitorInfo> SimDesktop::monitor_info(const std::string& display_id) const {
  std::lock_guard lock(state_->mutex);
  if (!state_->core.failing_monitors.contains(display_id)) {
    for (const auto& record : state_->model.displays) {
      const auto& d = record.display;
      if (d.id == display_id) return MonitorInfo{d.bounds, d.work_area, d.primary};
    }
  }
  return Error{"the display " + display_id + " is not attached"};
}

void SimDesktop::fail_monitor_info(const std::string& display_id) {
  std::lock_guard lock(state_->mutex);
  state_->core.failing_monitors.insert(display_id);
}

std::vector<TopWindow> SimDesktop::top_level_windows() const {
  std::lock_guard lock(state_->mutex);
  std::vector<TopWindow> out;
  for (const auto& w : state_->model.windows) out.push_back(w.top);
  return out;
}

void SimDesktop::set_windows(std::vector<TopWindow> windows) {
  std::lock_guard lock(state_->mutex);
  state_->model.windows.clear();
  for (auto& w : windows) {
    sim::Window window;
    window.top = std::move(w);
    state_->model.windows.push_back(std::move(window));
  }
}

std::optional<WindowId> SimDesktop::foreground_window() const {
  std::lock_guard lock(state_->mutex);
  return state_->model.foreground;
}

void SimDesktop::set_foreground(std::optional<WindowId> window) {
  std::lock_guard lock(state_->mutex);
  state_->model.foreground = window;
}

SystemFacts SimDesktop::system() const {
  std::lock_guard lock(state_->mutex);
  return state_->model.system;
}

void SimDesktop::set_system(SystemFacts facts) {
  std::lock_guard lock(state_->mutex);
  state_->model.system = std::move(facts);
}

Status SimDesktop::join_automation_apartment() {
  std::lock_guard lock(state_->mutex);
  auto& thread = state_->core.threads[std::this_thread::get_id()];
  ThreadCall call{std::this_thread::get_id(), ThreadCall::Kind::join, !thread.other_apartment,
                  DpiAwareness::unaware};
  state_->core.thread_calls.push_back(call);
  if (thread.other_apartment) return Error{"the thread has joined another apartment already"};
  ++thread.joins;
  return done();
}

void SimDesktop::leave_automation_apartment() {
  std::lock_guard lock(state_->mutex);
  auto& thread = state_->core.threads[std::this_thread::get_id()];
  // A leave without a join is a fault of the caller; it is recorded as
  // failed so that tests see it.
  state_->core.thread_calls.push_back(
      {std::this_thread::get_id(), ThreadCall::Kind::leave, thread.joins > 0, DpiAwareness::unaware});
  if (thread.joins > 0) --thread.joins;
}

std::optional<DpiAwareness> SimDesktop::set_thread_dpi_awareness(DpiAwareness awareness) {
  std::lock_guard lock(state_->mutex);
  auto& thread = state_->core.threads[std::this_thread::get_id()];
  bool refuse = state_->core.refuse_awareness;
  state_->core.thread_calls.push_back({std::this_thread::get_id(), ThreadCall::Kind::set_awareness, !refuse, awareness});
  if (refuse) return std::nullopt;
  return std::exchange(thread.awareness, awareness);
}

std::vector<SimDesktop::ThreadCall> SimDesktop::thread_calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->core.thread_calls;
}

void SimDesktop::join_other_apartment_on_this_thread() {
  std::lock_guard lock(state_->mutex);
  state_->core.threads[std::this_thread::get_id()].other_apartment = true;
}

void SimDesktop::refuse_awareness_changes(bool refuse) {
  std::lock_guard lock(state_->mutex);
  state_->core.refuse_awareness = refuse;
}

int SimDesktop::apartment_joins_of(std::thread::id thread) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->core.threads.find(thread);
  return it == state_->core.threads.end() ? 0 : it->second.joins;
}

DpiAwareness SimDesktop::awareness_of(std::thread::id thread) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->core.threads.find(thread);
  return it == state_->core.threads.end() ? DpiAwareness::unaware : it->second.awareness;
}

}  // namespace platform::desktop
