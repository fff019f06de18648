// The manifest saver: every change only wakes one thread, which waits a
// moment, swallows the wake-ups that came meanwhile and writes once.

#include <chrono>
#include <thread>

#include "platform/clock.hpp"
#include "recorder/session/engine.hpp"

namespace recorder::session {

void Engine::wake_manifest_saver(AppHandle app) {
  flags_.changes_mark.store(true, std::memory_order_release);
  {
    std::lock_guard lock(saver_mutex_);
    if (!saver_started_) {
      saver_started_ = true;
      try {
        saver_thread_ = std::thread([this, app] { manifest_saver(app); });
      } catch (const std::system_error&) {
        // Without its thread the recording goes on unsaved until the stop's
        // own write.
      }
    }
    flags_.save_pending.store(true, std::memory_order_release);
    // The channel holds one wake; a second one before the saver takes it
    // is dropped.
    saver_wake_ = true;
  }
  saver_cv_.notify_all();
}

bool Engine::saver_pause() {
  // Follows the process's clock, so tests move it; the stop ends it at once.
  const auto deadline = platform::clock().steady_now() + kSaverPause;
  std::unique_lock lock(saver_mutex_);
  while (!saver_stop_) {
    const auto now = platform::clock().steady_now();
    if (now >= deadline) return true;
    saver_cv_.wait_for(lock, std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                                      std::chrono::milliseconds(10)));
  }
  return false;
}

void Engine::manifest_saver(AppHandle app) {
  for (;;) {
    {
      std::unique_lock lock(saver_mutex_);
      saver_cv_.wait(lock, [this] { return saver_wake_ || saver_stop_; });
      if (saver_stop_) return;
    }
    if (!saver_pause()) return;
    {
      std::lock_guard lock(saver_mutex_);
      saver_wake_ = false;
    }
    flags_.save_pending.store(false, std::memory_order_release);
    std::optional<manifest::SessionView> view;
    std::optional<storage::StorageError> failure;
    {
      auto lock = lock_session();
      auto saved = save_session_manifest_locked();
      const bool failed = std::holds_alternative<storage::StorageError>(saved);
      if (failed) failure = std::get<storage::StorageError>(saved);
      if (failed != session_.unsaved) {
        session_.unsaved = failed;
        view = view_locked();
      }
    }
    if (failure) request_end(app, storage_end_reason(*failure));
    if (view) emit_view(app, *view);
    // Counted once the write and what it set off are done, so a test that
    // sees the count also sees the end it asked for and the state it sent.
    auto lock = lock_session();
    ++saves_for_tests_;
  }
}

void Engine::stop_saver() {
  {
    std::lock_guard lock(saver_mutex_);
    saver_stop_ = true;
  }
  saver_cv_.notify_all();
  if (saver_thread_.joinable()) saver_thread_.join();
}

Engine::~Engine() {
  stop_saver();
  wait_for_side_threads();
}

// ------------------------------------------------------------ review closed

void Engine::clear_session_and_delete_folder_locked() {
  clear_recording(session_.live);
  reset_session_record(session_);
  publish_phase_locked();
  flags_.armed_flag.store(false, std::memory_order_release);
  flags_.zero_counters();
  if (session_.folder) {
    auto folder = std::move(*session_.folder);
    session_.folder.reset();
    (void)storage::close_recording_folder(folder);
  }
}

void Engine::drop_untouched_editing_session(AppHandle app) {
  std::unique_lock lifecycle(lifecycle_mutex_);
  auto lock = lock_session();
  // Only a guide under review with nothing armed: a single-step attempt on
  // it records into the same folder and must survive the window's close.
  if (!session_.editing_mark || flags_.changes_mark.load() || session_.live.phase != SessionPhase::stopped ||
      session_.armed_request) {
    return;
  }
  clear_session_and_delete_folder_locked();
  emit_state(app, lock);
}

}  // namespace recorder::session
