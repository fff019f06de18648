// Leaving the recording where the next start finds it, at a restart and at
// the exit, and the lookups other threads make of the session.

#include "recorder/session/engine.hpp"

namespace recorder::session {

void Engine::settle_before_restart() {
  auto lock = lock_session();
  settle_pending_recapture(session_, [this](const std::string& url) { n_->release_frame_url(url); });
  (void)save_session_manifest_locked();
  // The folder stays in the record but unlocked, so the restarted process
  // can open it.
  if (session_.folder) storage::release_recording_folder(*session_.folder);
}

void Engine::finish_at_exit() { settle_session_at_exit({}); }

void Engine::settle_session_at_exit(AppHandle app) {
  n_->stop_click_hook(app);
  n_->stop_typing_thread(app);
  n_->close_assisted_apps(app);
  // Never waits on the session lock: a holder that does not let go in time
  // costs only the last write, and the next start reads what is on disk.
  {
    std::unique_lock lock(session_mutex_, std::try_to_lock);
    if (lock.owns_lock() && session_.pending_recapture) {
      settle_pending_recapture(session_, [this](const std::string& url) { n_->release_frame_url(url); });
      flags_.save_pending.store(true, std::memory_order_release);
    }
  }
  if (flags_.save_pending.exchange(false, std::memory_order_acq_rel)) {
    std::unique_lock lock(session_mutex_, std::try_to_lock);
    if (lock.owns_lock()) (void)save_session_manifest_locked();
  }
}

std::optional<std::filesystem::path> Engine::find_frame_of_url(std::string_view name) {
  const std::string address = std::string(kFrameAddressPrefix) + std::string(name);
  auto lock = lock_session();
  if (session_.draft) {
    for (const auto& step : session_.draft->steps)
      if (step.frame == address) return step.framePath;
    return std::nullopt;
  }
  for (const auto& step : session_.live.recorded_steps)
    if (step.frame == address) return step.framePath;
  return std::nullopt;
}

std::optional<std::filesystem::path> Engine::frame_file_of_address(std::string_view frame_id) {
  return find_frame_of_url(frame_id);
}

std::optional<Engine::LiveContext> Engine::live_recording_context() {
  if (flags_.capture_phase.load() != static_cast<std::uint8_t>(SessionPhase::recording) ||
      flags_.capture_paused.load()) {
    return std::nullopt;
  }
  auto lock = lock_session();
  if (!session_.folder) return std::nullopt;
  auto name = session_.folder->dir.filename().string();
  if (name.empty()) return std::nullopt;
  return LiveContext{std::move(name), session_.linked};
}

Engine& session_service() {
  // Threads of the recording may outlive the exit's static destructors; the
  // engine is never destroyed.
  static Engine& engine = *new Engine(std::make_shared<SessionNeighbours>());
  return engine;
}

}  // namespace recorder::session
