#include "recorder/system/capture_exclusion.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/threads.hpp"

namespace recorder::system {

namespace {

struct ExclusionState {
  std::atomic<std::int64_t> alive{0};
  // Taken by the release that brings the count to 0 and by the maker of a
  // window under a guard, so that a window built while a guard lives is
  // never missed by the last release.
  std::mutex mutex;
  std::vector<ExcludedWindow> built_under_guard;
  std::atomic<int> resets_in_flight{0};
};

// Kept until exit: a reset thread may still be waiting when main returns.
ExclusionState& state() {
  static ExclusionState& instance = *new ExclusionState;
  return instance;
}

void set_affinity(WindowId window, bool exclude) {
  if (!platform::desktop::installed()) return;
  // A desktop that cannot leave a window out of its grabs shows it; the
  // capture goes on regardless.
  (void)platform::desktop::get().set_display_affinity(window, exclude);
}

std::optional<WindowId> native_id(platform::shell::Shell& shell, const std::string& label) {
  auto id = shell.native_window(label);
  if (!id || *id == 0) return std::nullopt;
  return *id;
}

void add_unique(std::vector<ExcludedWindow>& into, const ExcludedWindow& window) {
  if (std::find(into.begin(), into.end(), window) == into.end()) into.push_back(window);
}

// Starts the delayed give-back for each window that is shown now. The
// shell answers for its windows on the main thread.
void give_back_shown(AppHandle app, std::vector<ExcludedWindow> windows) {
  if (windows.empty() || !app.shell) return;
  auto run = [app, windows = std::move(windows)] {
    for (const ExcludedWindow& w : windows) {
      auto shown = app.shell->is_visible(w.label);
      // A hidden window stays out of the grabs until a later release finds
      // it shown; a window that is gone reads as hidden.
      if (shown.ok() && *shown) (void)allow_capture_again_later(app, w.label, w.window);
    }
  };
  if (app.shell->on_main_thread()) {
    run();
  } else {
    (void)app.shell->post(std::move(run));
  }
}

}  // namespace

CaptureExclusion::CaptureExclusion(AppHandle app, std::vector<ExcludedWindow> windows)
    : app_(app), windows_(std::move(windows)), active_(true) {}

CaptureExclusion::CaptureExclusion(CaptureExclusion&& other) noexcept
    : app_(other.app_), windows_(std::move(other.windows_)), active_(std::exchange(other.active_, false)) {}

CaptureExclusion& CaptureExclusion::operator=(CaptureExclusion&& other) noexcept {
  if (this != &other) {
    release();
    app_ = other.app_;
    windows_ = std::move(other.windows_);
    active_ = std::exchange(other.active_, false);
  }
  return *this;
}

CaptureExclusion::~CaptureExclusion() { release(); }

void CaptureExclusion::release() {
  if (!active_) return;
  active_ = false;
  std::vector<ExcludedWindow> windows = std::move(windows_);
  windows_.clear();
  {
    ExclusionState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.alive.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      for (const ExcludedWindow& w : s.built_under_guard) add_unique(windows, w);
      s.built_under_guard.clear();
    }
  }
  give_back_shown(app_, std::move(windows));
}

CaptureExclusion exclude_own_windows_from_capture(AppHandle app) {
  std::vector<ExcludedWindow> windows;
  if (app.shell) {
    for (const std::string& label : app.shell->window_labels()) {
      auto id = native_id(*app.shell, label);
      if (!id) continue;
      set_affinity(*id, true);
      windows.push_back(ExcludedWindow{label, *id});
    }
  }
  state().alive.fetch_add(1, std::memory_order_acq_rel);
  return CaptureExclusion(app, std::move(windows));
}

std::int64_t capture_exclusions_alive() { return state().alive.load(std::memory_order_acquire); }

void allow_capture_again(AppHandle app, const std::string& label, WindowId window) {
  if (capture_exclusions_alive() != 0 || !app.shell) return;
  auto shown = app.shell->is_visible(label);
  if (shown.ok() && *shown) set_affinity(window, false);
}

platform::Status allow_capture_again_later(AppHandle app, std::string label, WindowId window) {
  // Counted off when the task has run, or when it never will.
  struct InFlight {
    InFlight() { ++state().resets_in_flight; }
    ~InFlight() { --state().resets_in_flight; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
  };
  auto done = std::make_shared<InFlight>();
  auto started = platform::threads::spawn_detached("", [app, label = std::move(label), window, done]() mutable {
    platform::sleep_for(kCaptureResetDelay);
    // A loop that has closed drops the task; the process is ending.
    (void)app.shell->post([app, label = std::move(label), window, done = std::move(done)] {
      allow_capture_again(app, label, window);
    });
  });
  return started;
}

void exclude_if_guarded(AppHandle app, const std::string& label) {
  if (!app.shell) return;
  ExclusionState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.alive.load(std::memory_order_acquire) <= 0) return;
  auto id = native_id(*app.shell, label);
  if (!id) return;
  set_affinity(*id, true);
  // A label built again under the same guards keeps only its new window.
  std::erase_if(s.built_under_guard, [&](const ExcludedWindow& w) { return w.label == label; });
  s.built_under_guard.push_back(ExcludedWindow{label, *id});
}

int capture_resets_in_flight_for_tests() { return state().resets_in_flight.load(); }

void reset_capture_exclusion_for_tests() {
  ExclusionState& s = state();
  std::lock_guard lock(s.mutex);
  s.alive.store(0);
  s.built_under_guard.clear();
}

}  // namespace recorder::system
