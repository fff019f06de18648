#include "recorder/capture/outcome/watch.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/clock.hpp"
#include "platform/threads.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/session_service.hpp"

namespace recorder::capture::outcome {

WindowKind window_class_facts(const Desktop& desktop, const settings::WindowArea& area,
                              const HoldsMenuOrList& holds_menu_or_list) {
  const WindowId window = area.window;
  return windows::classify_opened_window(windows::window_class_facts(desktop, window), window, holds_menu_or_list);
}

WindowKind outcome_code_of_name(std::string_view name) {
  if (name == "dialog") return WindowKind::dialog;
  if (name == "window") return WindowKind::window;
  if (name == "menu") return WindowKind::menu;
  return WindowKind::none;
}

WindowKind first_new_window_outcome(const Desktop& desktop, std::span<const windows::WindowEntry> visible,
                                    std::uint32_t process, std::span<const WindowId> known,
                                    std::vector<Attempts>& attempts, const HoldsMenuOrList& holds_menu_or_list) {
  for (const windows::WindowEntry& entry : visible) {
    if (entry.process_id != process) continue;
    if (std::find(known.begin(), known.end(), entry.handle) != known.end()) continue;
    auto tried = std::find_if(attempts.begin(), attempts.end(),
                              [&](const Attempts& a) { return a.handle == entry.handle; });
    if (tried == attempts.end()) tried = attempts.insert(attempts.end(), Attempts{entry.handle, 0});
    if (tried->tries >= kMostAttempts) continue;
    ++tried->tries;
    settings::WindowArea area;
    area.window = entry.handle;
    area.process = entry.process_id;
    const WindowKind kind = window_class_facts(desktop, area, holds_menu_or_list);
    if (kind != WindowKind::none) return kind;
  }
  return WindowKind::none;
}

// ------------------------------------------------------------ guided runs

WindowSnapshot snapshot_windows(std::uint32_t process) {
  WindowSnapshot snapshot;
  snapshot.process = process;
  for (const windows::WindowEntry& entry : windows::list_visible_windows(platform::desktop::get())) {
    snapshot.handles.push_back(entry.handle);
  }
  return snapshot;
}

WindowKind new_window_outcome(WindowSnapshot& snapshot, const HoldsMenuOrList& holds_menu_or_list) {
  Desktop& desktop = platform::desktop::get();
  const auto visible = windows::list_visible_windows(desktop);
  return first_new_window_outcome(desktop, visible, snapshot.process, snapshot.handles, snapshot.attempts,
                                  holds_menu_or_list);
}

bool new_window_has_outcome(WindowSnapshot& snapshot, WindowKind expected, const HoldsMenuOrList& holds_menu_or_list) {
  const WindowKind found = new_window_outcome(snapshot, holds_menu_or_list);
  return found != WindowKind::none && found == expected;
}

// ---------------------------------------------------------- the recording

namespace {

// Every watch is named by the next value of one counter for the process,
// never by the watch it replaced: a watch stopped by the next click and a
// new one started right after must not share a name, or the request still
// being served for the old click would take the new watch for its own.
std::atomic<std::uint64_t> watch_generations{0};

struct Watch {
  std::uint64_t generation = 0;
  std::chrono::steady_clock::time_point deadline;
};

}  // namespace

struct OutcomeWatcher::State {
  explicit State(WatchServices s) : services(std::move(s)) {}

  WatchServices services;
  // Guards the running watch only; never held while windows are listed or
  // classified, nor while the session hears of an outcome.
  std::mutex mutex;
  std::optional<Watch> watch;
  std::unique_ptr<platform::threads::OnceWorker<WatchRequest>> worker;

  bool is_current(const WatchRequest& request) {
    std::lock_guard lock(mutex);
    return watch && watch->generation == request.generation && platform::clock().steady_now() <= watch->deadline;
  }

  // Ends the watch when it is still this request's; true when it was.
  bool claim(const WatchRequest& request) {
    std::lock_guard lock(mutex);
    if (!watch || watch->generation != request.generation) return false;
    watch.reset();
    return true;
  }

  void pause() {
    if (services.sleep) {
      services.sleep(kWatchPause);
    } else {
      platform::sleep_for(kWatchPause);
    }
  }

  void watch_click_outcome(WatchRequest& request) {
    for (;;) {
      pause();
      if (!is_current(request)) return;
      Desktop& desktop = platform::desktop::get();
      const auto visible = windows::list_visible_windows(desktop);
      const WindowKind kind = first_new_window_outcome(desktop, visible, request.process, request.known,
                                                       request.attempts, services.holds_menu_or_list);
      if (kind == WindowKind::none) continue;
      if (claim(request) && services.attach) services.attach(request, kind);
      return;
    }
  }
};

OutcomeWatcher::OutcomeWatcher(WatchServices services) : state_(std::make_shared<State>(std::move(services))) {
  // The thread holds the state weakly through its body's copy: it outlives
  // this object only until the channel closes.
  state_->worker = std::make_unique<platform::threads::OnceWorker<WatchRequest>>(
      "", [state = std::weak_ptr<State>(state_)](platform::threads::Receiver<WatchRequest> requests) {
        platform::threads::serve(requests, "outcome watcher", [&](WatchRequest& request) {
          auto held = state.lock();
          if (!held) return;
          held->watch_click_outcome(request);
          if (held->services.finished) held->services.finished();
        });
      });
}

OutcomeWatcher::~OutcomeWatcher() { state_->worker->close(); }

void OutcomeWatcher::start(AppHandle app, double x, double y, std::int64_t click_ms, std::uint32_t process,
                           std::span<const settings::WindowArea> windows) {
  WatchRequest request;
  {
    std::lock_guard lock(state_->mutex);
    request.generation = ++watch_generations;
    state_->watch = Watch{request.generation, platform::clock().steady_now() + kWatchSpan};
  }
  for (const settings::WindowArea& area : windows) {
    if (area.process == process) request.known.push_back(area.window);
  }
  // The caller's list may be older than the click (a live target's is
  // kept between refreshes): a dialog already up, or one this click is
  // closing, would then pass for one it opened. What the desktop shows now
  // counts as there before the click; a window that came this fast is
  // left unsaid rather than told wrongly.
  if (platform::desktop::installed()) {
    for (const windows::WindowEntry& entry : windows::list_visible_windows(platform::desktop::get())) {
      if (entry.process_id != process) continue;
      if (std::find(request.known.begin(), request.known.end(), entry.handle) == request.known.end()) {
        request.known.push_back(entry.handle);
      }
    }
  }
  request.app = app;
  request.x = x;
  request.y = y;
  request.click_ms = click_ms;
  request.process = process;
  (void)state_->worker->offer(std::move(request));
}

void OutcomeWatcher::extend() {
  std::lock_guard lock(state_->mutex);
  if (state_->watch) state_->watch->deadline = platform::clock().steady_now() + kWatchSpan;
}

void OutcomeWatcher::stop() {
  std::lock_guard lock(state_->mutex);
  state_->watch.reset();
}

namespace {

std::mutex tree_rule_mutex;
HoldsMenuOrList tree_rule;

records::Outcome step_outcome_of(WindowKind kind) {
  switch (kind) {
    case WindowKind::dialog:
      return records::Outcome::dialog;
    case WindowKind::menu:
      return records::Outcome::menu;
    default:
      return records::Outcome::window;
  }
}

void attach_to_session(const WatchRequest& request, WindowKind kind) {
  (void)startup::call_owner(startup::program().owners.session, [&](session::Service& s) {
    s.attach_outcome_to_recent_step(request.app, request.x, request.y, request.click_ms, step_outcome_of(kind));
  });
}

bool holds_menu_or_list(WindowId window) {
  HoldsMenuOrList rule;
  {
    std::lock_guard lock(tree_rule_mutex);
    rule = tree_rule;
  }
  return rule && rule(window);
}

}  // namespace

OutcomeWatcher& outcome_watcher() {
  // Lives as long as the process, as its thread does.
  static auto* watcher = [] {
    WatchServices services;
    services.attach = attach_to_session;
    services.holds_menu_or_list = holds_menu_or_list;
    return new OutcomeWatcher(std::move(services));
  }();
  return *watcher;
}

void set_outcome_tree_rule(HoldsMenuOrList rule) {
  std::lock_guard lock(tree_rule_mutex);
  tree_rule = std::move(rule);
}

void start_outcome_watch(AppHandle app, double x, double y, std::int64_t click_ms, std::uint32_t process,
                         std::span<const settings::WindowArea> windows) {
  outcome_watcher().start(app, x, y, click_ms, process, windows);
}

void extend_outcome_watch() { outcome_watcher().extend(); }

void stop_outcome_watch() { outcome_watcher().stop(); }

}  // namespace recorder::capture::outcome
