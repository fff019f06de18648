#include "platform/desktop/sim.hpp"

#include <unistd.h>

#include <utility>

#include "platform/clock.hpp"
#include "state.hpp"

namespace platform::desktop {

using sim::State;

SimDesktop::SimDesktop() : state_(std::make_shared<State>()) {
  state_->model.own_process = static_cast<std::uint32_t>(::getpid());
  state_->core.start = platform::clock().steady_now();
  sim::listen_to_clock(state_);
}

SimDesktop::~SimDesktop() {
  sim::stop_time(*state_);
  sim::end_hooks(*state_);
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
  for (auto& d : displays) {
    // One path with neither text, as a display the system cannot name has.
    auto source = d.device_name.value_or(sim::default_device_name(state_->model.displays.size()));
    state_->model.displays.push_back({std::move(d), {DisplayPath{std::move(source), std::nullopt, std::nullopt}}});
  }
}

Result<std::vector<DisplayPath>> SimDesktop::display_paths() const {
  std::lock_guard lock(state_->mutex);
  if (state_->core.fail_display_paths) return Error{"the display paths could not be read"};
  std::vector<DisplayPath> paths;
  for (const auto& record : state_->model.displays) paths.insert(paths.end(), record.paths.begin(), record.paths.end());
  return paths;
}

void SimDesktop::fail_display_paths(bool fail) {
  std::lock_guard lock(state_->mutex);
  state_->core.fail_display_paths = fail;
}

std::optional<Point> SimDesktop::cursor_position() const {
  std::lock_guard lock(state_->mutex);
  if (state_->core.fail_cursor) return std::nullopt;
  return state_->model.cursor;
}

void SimDesktop::set_cursor(std::optional<Point> point) {
  std::lock_guard lock(state_->mutex);
  state_->model.cursor = point;
}

void SimDesktop::fail_cursor(bool fail) {
  std::lock_guard lock(state_->mutex);
  state_->core.fail_cursor = fail;
}

std::optional<Edge> SimDesktop::taskbar_edge() const {
  std::lock_guard lock(state_->mutex);
  return state_->model.taskbar;
}

DoubleClick SimDesktop::double_click_settings() const {
  std::lock_guard lock(state_->mutex);
  return state_->model.double_click;
}

void SimDesktop::set_double_click(DoubleClick settings) {
  std::lock_guard lock(state_->mutex);
  state_->model.double_click = settings;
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
