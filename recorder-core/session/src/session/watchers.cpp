// The recording's side threads: the target watcher and the opening picture.

#include "recorder/session/watchers.hpp"

#include "platform/clock.hpp"
#include "recorder/session/engine.hpp"

namespace recorder::session {

using capture::displays::Presence;
using manifest::EndReason;

TargetAlive check_target_alive(platform::desktop::Desktop& desktop, const LiveTarget& target) {
  TargetAlive alive;
  if (const auto* display = std::get_if<LiveTarget::Display>(&target.value)) {
    alive.display = capture::displays::display_presence(desktop, display->key);
  } else if (const auto* app = std::get_if<LiveTarget::App>(&target.value)) {
    alive.process_runs = capture::targets::process_runs(desktop, app->pid);
  } else if (const auto* window = std::get_if<LiveTarget::Window>(&target.value)) {
    alive.process_runs = capture::targets::process_runs(desktop, window->pid);
    alive.window_exists = desktop.window_exists(window->id);
  }
  return alive;
}

std::optional<EndReason> judge_target_check(const LiveTarget& target, const TargetAlive& alive, bool paused,
                                            std::uint32_t& misses) {
  if (std::holds_alternative<LiveTarget::Display>(target.value)) {
    if (paused) {
      misses = 0;
      return std::nullopt;
    }
    if (alive.display == Presence::absent) ++misses;
    else if (alive.display == Presence::present) misses = 0;
    if (misses >= kMissingDisplayChecks) return EndReason::displayDisconnected;
    return std::nullopt;
  }
  misses = 0;
  if (std::holds_alternative<LiveTarget::App>(target.value)) {
    if (!alive.process_runs) return EndReason::appQuit;
  } else if (std::holds_alternative<LiveTarget::Window>(target.value)) {
    if (!alive.process_runs || !alive.window_exists) return EndReason::windowClosed;
  }
  return std::nullopt;
}

capture::source::WarmUpTarget opening_picture_target(platform::desktop::Desktop& desktop, const LiveTarget& target) {
  capture::source::WarmUpTarget out;
  if (const auto* display = std::get_if<LiveTarget::Display>(&target.value)) {
    out.kind = 1;
    out.area = capture::displays::display_bounds_by_key(desktop, display->key);
  } else if (const auto* app = std::get_if<LiveTarget::App>(&target.value)) {
    out.kind = 4;
    out.process = app->pid;
  } else if (const auto* window = std::get_if<LiveTarget::Window>(&target.value)) {
    out.kind = 5;
    out.process = window->pid;
    out.window = window->id;
  } else {
    // The whole screen: the display under the cursor.
    out.kind = 2;
  }
  return out;
}

std::optional<LiveTarget> SessionNeighbours::live_target(AppHandle) {
  return capture::targets::targets().live_target();
}

void Engine::start_recording_watchers(AppHandle app, std::uint64_t generation) {
  if (!n_->target_is_recorded(app)) return;
  const auto target = n_->live_target(app);
  if (!target || std::holds_alternative<LiveTarget::Gone>(target->value)) return;
  (void)start_side_thread([this, app, target = *target, generation] { watch_recording_target(app, target, generation); });
  (void)start_side_thread([this, target = *target, generation] {
    if (!platform::desktop::installed()) return;
    const auto where = opening_picture_target(platform::desktop::get(), target);
    // Only while this recording still records; a stop in the first half
    // second sends nothing.
    capture::source::prime_ocr_with_target_frame(where, [this, generation] {
      return !closing() && flags_.capture_phase.load() == static_cast<std::uint8_t>(SessionPhase::recording) &&
             flags_.target_generation.load() == generation;
    });
  });
}

void Engine::watch_recording_target(AppHandle app, const LiveTarget& target, std::uint64_t generation) {
  std::uint32_t misses = 0;
  for (;;) {
    platform::sleep_for(kTargetCheckPause);
    if (closing() || !platform::desktop::installed()) return;
    const auto current = flags_.target_generation.load(std::memory_order_acquire);
    const auto phase = flags_.capture_phase.load(std::memory_order_acquire);
    const bool paused = flags_.capture_paused.load(std::memory_order_acquire);
    const auto alive = check_target_alive(platform::desktop::get(), target);
    if (phase != static_cast<std::uint8_t>(SessionPhase::recording) || current != generation) return;
    const auto end = judge_target_check(target, alive, paused, misses);
    // A failed start of the end's thread is asked again at the next check.
    if (end && spawn_session_end(app, *end, generation)) return;
  }
}

bool Engine::spawn_session_end(AppHandle app, EndReason reason, std::uint64_t generation) {
  return start_side_thread([this, app, reason, generation] { stop_if_same_session(app, generation, reason); });
}

}  // namespace recorder::session
