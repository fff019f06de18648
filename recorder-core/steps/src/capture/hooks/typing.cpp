#include "recorder/steps/capture/hooks/typing.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/clock.hpp"
#include "platform/desktop/desktop.hpp"
#include "recorder/program/app_hooks.hpp"
#include "recorder/program/program.hpp"
#include "recorder/program/runs_service.hpp"
#include "recorder/program/session_service.hpp"
#include "recorder/program/setup_marker.hpp"
#include "recorder/program/windows_service.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/steps/capture/hooks/click_hook.hpp"

namespace recorder::capture::hooks {

namespace desk = platform::desktop;
using namespace std::chrono_literals;

namespace {

using Flag = std::shared_ptr<std::atomic<bool>>;

struct TypingThread {
  Flag stop;
  Flag discard;
  Joinable thread;
};

struct TypingSlot {
  std::mutex mutex;
  std::optional<TypingThread> thread;
};
TypingSlot& typing_slot() {
  static TypingSlot* s = new TypingSlot;
  return *s;
}

std::optional<TypingThread> take_typing_thread() {
  auto& s = typing_slot();
  std::lock_guard lock(s.mutex);
  auto taken = std::move(s.thread);
  s.thread.reset();
  return taken;
}

void reset_typing_state() {
  std::lock_guard lock(steps::typing_lock());
  // The typing it hands back is dropped.
  (void)take_typing_and_reset(steps::typing_state());
}

std::atomic<desk::WindowId>& noted_foreground() {
  static std::atomic<desk::WindowId> window{0};
  return window;
}

void note_foreground_now() {
  desk::WindowId front = 0;
  if (desk::installed()) front = desk::get().foreground_window().value_or(0);
  noted_foreground().store(front);
}

}  // namespace

void start_typing_thread(AppHandle app) {
  auto& s = typing_slot();
  std::lock_guard lock(s.mutex);
  if (s.thread) return;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto discard = std::make_shared<std::atomic<bool>>(false);
  auto started = spawn_joinable("quellmark-typing", [app, stop, discard] {
    steps::capture_intake()->run_typing_watcher(app, stop, discard);
  });
  if (!started) return;
  s.thread = TypingThread{std::move(stop), std::move(discard), std::move(*started)};
}

void release_typing_thread(bool discard) {
  // Taken out first: a start while this waits begins a new thread.
  auto taken = take_typing_thread();
  if (taken) {
    if (discard) taken->discard->store(true);
    taken->stop->store(true);
    taken->thread.join();
  }
  if (discard) reset_typing_state();
}

void stop_typing_thread() {
  auto taken = take_typing_thread();
  if (taken) {
    taken->discard->store(true);
    taken->stop->store(true);
    const auto deadline = platform::clock().steady_now() + 250ms;
    while (!taken->thread.finished() && platform::clock().steady_now() < deadline) platform::sleep_for(5ms);
    // A thread stuck past the limit does not hold the exit up.
    if (taken->thread.finished()) {
      taken->thread.join();
    } else {
      taken->thread.detach();
    }
  }
  reset_typing_state();
}

bool typing_thread_running() {
  auto& s = typing_slot();
  std::lock_guard lock(s.mutex);
  return s.thread && !s.thread->thread.finished();
}

namespace {

std::optional<steps::TypingRecord> take_pending(steps::TypingState& state) {
  if (!state.pending) return std::nullopt;
  steps::TypingRecord record{state.pending_continues, std::move(*state.pending)};
  state.pending.reset();
  state.pending_continues = false;
  return record;
}

}  // namespace

std::optional<steps::TypingRecord> note_click(steps::TypingState& state, std::uint64_t now) {
  state.flushed.reset();
  state.owned_focus.reset();
  state.clicked = true;
  state.clicked_at = now;
  if (state.focus) state.noted = state.focus;
  state.click_unanswered = true;
  return take_pending(state);
}

std::optional<steps::TypingRecord> take_typing_and_reset(steps::TypingState& state) {
  auto pending = take_pending(state);
  state = steps::TypingState{};
  return pending;
}

desk::WindowId noted_foreground_window() { return noted_foreground().load(); }

void note_foreground_window(AppHandle app) {
  note_foreground_now();
  const auto now = platform::wall_ms_since_epoch();
  std::optional<steps::TypingRecord> pending;
  {
    std::lock_guard lock(steps::typing_lock());
    pending = note_click(steps::typing_state(), now);
  }
  if (pending) steps::capture_intake()->queue_key_record(app, std::move(*pending));
}

namespace {

bool queue_capture(steps::ClickJob job) {
  note_foreground_now();
  const auto now = platform::wall_ms_since_epoch();
  auto intake = steps::capture_intake();
  // Held while the job is offered, which never waits, so the typing taken
  // here cannot be handed over twice.
  std::lock_guard lock(steps::typing_lock());
  job.typing = note_click(steps::typing_state(), now);
  return intake->offer_capture_job(std::move(job));
}

}  // namespace

bool queue_click_capture(steps::ClickJob job) { return queue_capture(std::move(job)); }
bool queue_chord_capture(steps::ClickJob job) { return queue_capture(std::move(job)); }

void return_foreground_to_start_window() {
  if (!desk::installed()) return;
  auto& desktop = desk::get();
  const desk::WindowId start = startup::foreground_at_start();
  if (start == 0) return;
  auto front = desktop.foreground_window();
  if (!front || *front == 0) return;
  if (desktop.window_process(*front) != desktop.own_process_id()) return;
  std::optional<bool> front_visible;
  std::optional<bool> start_visible;
  for (const auto& w : desktop.top_level_windows()) {
    if (w.id == *front) front_visible = w.visible;
    if (w.id == start) start_visible = w.visible;
  }
  if (front_visible.value_or(false)) return;
  if (!desktop.window_exists(start) || !start_visible.value_or(false)) return;
  (void)desktop.activate_window(start, desk::Activation::normal);
}

// ------------------------------------------------------- the Escape claim

namespace {

struct Claim {
  std::mutex mutex;
  bool registered = false;
  bool failed = false;
};
Claim& claim_state() {
  static Claim* c = new Claim;
  return *c;
}
// Read by the handler without the claim lock.
std::atomic<std::uint8_t> claim_owner{0};
// Whether the shell holds the key; mirrored for the input hook's handlers.
std::atomic<bool> claim_registered{false};

}  // namespace

void claim_single_key_shortcut(AppHandle app, EscapeOwner owner, bool claim) {
  auto& c = claim_state();
  std::lock_guard lock(c.mutex);
  if (app.shell == nullptr) return;
  auto& shortcuts = app.shell->global_shortcuts();
  if (claim) {
    claim_owner.store(static_cast<std::uint8_t>(owner));
    if (!c.registered && !c.failed) {
      const bool ok = shortcuts.register_shortcut(kSingleKeyShortcut).ok();
      c.registered = ok;
      c.failed = !ok;
      claim_registered.store(ok);
    }
    return;
  }
  const auto holder = static_cast<EscapeOwner>(claim_owner.load());
  if (holder != EscapeOwner::nobody && holder != owner) return;
  if (c.registered) shortcuts.unregister_shortcut(kSingleKeyShortcut);
  c.registered = false;
  c.failed = false;
  claim_registered.store(false);
  claim_owner.store(0);
}

EscapeOwner single_key_shortcut_owner() { return static_cast<EscapeOwner>(claim_owner.load()); }

bool single_key_shortcut_wants_hook() {
  return claim_owner.load() != 0 && !claim_registered.load();
}

void escape_heard_by_hook(AppHandle app) {
  if (app.shell == nullptr) return;
  (void)app.shell->post([app] {
    // The claim may have gone, or the shell taken the key, since the press.
    if (single_key_shortcut_wants_hook()) single_key_shortcut_pressed(app, platform::shell::GlobalShortcuts::State::Pressed);
  });
}

void single_key_shortcut_pressed(AppHandle app, platform::shell::GlobalShortcuts::State state) {
  if (state != platform::shell::GlobalShortcuts::State::Pressed) return;
  const auto owners = startup::program().owners;
  if (single_key_shortcut_owner() == EscapeOwner::guidedRun) {
    (void)startup::call_owner(owners.runs, [&](runs::Service& r) { r.close_run_screenshot(app); });
  } else {
    (void)startup::call_owner(owners.windows, [&](recorder::windows::Service& w) { w.dismiss_pane_card(app); });
  }
}

// --------------------------------------------------------- start-up view

void present_at_start(AppHandle app, recorder::windows::StartMode mode) {
  const auto owners = startup::program().owners;
  bool hold_home_back = true;
  switch (mode) {
    case recorder::windows::StartMode::setup:
      startup::mark_setup_under_way(words::product_name().identifier);
      (void)startup::call_owner(owners.session, [&](session::Service& s) { s.open_setup_window(app); });
      (void)startup::call_owner(owners.windows, [&](recorder::windows::Service& w) { w.raise_window(app, "setup"); });
      break;
    case recorder::windows::StartMode::normal: {
      const auto answer = startup::app_hooks_record().events->start_presentation();
      hold_home_back = answer && *answer != 0 && *answer != 255;
      break;
    }
    case recorder::windows::StartMode::at_login:
      break;
  }
  (void)startup::call_owner(owners.windows, [&](recorder::windows::Service& w) {
    w.show_home_when_ready(app, static_cast<std::uint8_t>(hold_home_back));
  });
}

void reset_typing_for_tests() {
  release_typing_thread(true);
  noted_foreground().store(0);
  auto& c = claim_state();
  std::lock_guard lock(c.mutex);
  c.registered = false;
  c.failed = false;
  claim_registered.store(false);
  claim_owner.store(0);
}

}  // namespace recorder::capture::hooks
