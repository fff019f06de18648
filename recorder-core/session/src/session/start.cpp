// Starting a recording: the ordinary start around its countdown, the
// single-step countdown into the draft under review, and arming one.

#include <algorithm>

#include "platform/clock.hpp"

#include "recorder/capture/answers/targets.hpp"
#include "recorder/records/words/kept.hpp"
#include "recorder/records/words/language.hpp"
#include "recorder/records/words/words.hpp"
#include "recorder/session/engine.hpp"
#include "recorder/session/runs/frame.hpp"
#include "recorder/session/runs/pending.hpp"
#include "recorder/storage/probe.hpp"

namespace recorder::session {

namespace {

manifest::StartAnswer refused(std::string message) { return manifest::Refused{std::move(message)}; }
manifest::StartAnswer needs_restart() {
  return manifest::NotReady{manifest::Readiness{manifest::ReadinessStatus::needsRestart, {}}};
}

json::Value start_as_value(const json::Ordered& ordered) { return json::Value::parse(ordered.dump()); }

// A folder made for a start that did not happen: its lock goes, it goes.
void drop_new_folder(storage::RecordingFolder& folder) { (void)storage::close_recording_folder(folder); }

}  // namespace

const std::string& Engine::target_refusal_text(TargetRefusal refusal) const {
  // The capture targets' own words for a chosen target that is not there.
  return answers::target_problem_text(static_cast<answers::TargetProblem>(refusal));
}

void Engine::hide_panels_for_recording(AppHandle app) {
  // Noted first: the hiding below runs after it on the main thread.
  n_->note_windows_before_recording(app);
  n_->hide_home_window(app);
  n_->hide_main_window(app);
  n_->hide_settings_window(app);
  n_->hide_setup_window(app);
  n_->hide_update_window(app);
  n_->dismiss_pane_card(app);
  n_->end_guided_run(app);
  n_->hide_app_windows(app);
}

void Engine::restore_after_failed_start(AppHandle app, std::optional<manifest::Linked> link) {
  flags_.recording_epoch.fetch_add(1, std::memory_order_acq_rel);
  n_->clear_sample_register(app);
  n_->hide_recording_bar(app);
  n_->bring_back_windows(app);
  if (link) n_->give_back_link(app, std::move(*link));
  announce_session_state(app);
}

void Engine::end_countdown_attempt(AppHandle app, std::optional<std::uint64_t> return_position) {
  flags_.recording_epoch.fetch_add(1, std::memory_order_acq_rel);
  n_->clear_sample_register(app);
  n_->hide_recording_bar(app);
  announce_session_state(app);
  n_->emit(app, "session://review", json::Value{{"at", return_position ? json::Value(*return_position) : json::Value()}});
  n_->bring_back_windows(app);
  n_->show_main_window(app);
}

void Engine::keep_settings_at_start(AppHandle app, bool header_too) {
  flags_.unblurred.store(n_->unblurred_kinds(app), std::memory_order_release);
  const bool masking = n_->data_masking(app);
  if (masking) n_->set_sample_register(app);
  flags_.full_resolution.store(n_->full_resolution(app), std::memory_order_release);
  if (header_too) {
    session_.unblurred_kind_names = n_->unblurred_kind_names(app);
    session_.data_masking = masking;
    session_.system = n_->current_system(app);
  }
}

std::optional<std::string> Engine::check_room_to_record(bool arming) const {
  const auto& s = session_;
  const bool in_the_way = s.live.phase != SessionPhase::stopped || s.damaged.has_value() ||
                          flags_.start_under_way.load() || s.upload.guideId.has_value() || s.saving_mark;
  if (arming ? (s.armed_request.has_value() || in_the_way) : (!s.armed_request || !s.armed_mark || in_the_way)) {
    return words::nothing_to_recapture_text();
  }
  if (n_->guided_run_active()) return answers::run_in_the_way_text();
  if (!s.folder) return words::nothing_to_recapture_text();
  auto free = storage::free_disk_bytes(*s.folder);
  if (free && *free < kLeastFreeToStart) return no_room_message();
  return std::nullopt;
}

manifest::StartAnswer Engine::recording_began(AppHandle app, std::unique_lock<std::mutex>& session) {
  auto view = view_locked();
  const auto generation = flags_.target_generation.load();
  session.unlock();
  n_->assist_foreground_app(app);
  n_->start_typing_thread(app);
  start_recording_watchers(app, generation);
  emit_view(app, view);
  return manifest::Started{view};
}

StartAnswer Engine::begin_session(AppHandle app) { return start_as_value(manifest::build_message(start(app))); }

std::optional<json::Value> Engine::check_start_readiness(AppHandle app) {
  if (readiness_latch().read().restart) return start_as_value(manifest::build_message(needs_restart()));
  if (const auto target = n_->resolve_live_target(app)) {
    return start_as_value(manifest::build_message(refused(target_refusal_text(*target))));
  }
  return std::nullopt;
}

manifest::StartAnswer Engine::start(AppHandle app) {
  if (flags_.armed_flag.load()) return count_down_single_step(app);

  const auto target = n_->resolve_live_target(app);
  auto lock = lock_session();
  std::optional<ReadinessLatch::Read> latch;
  for (;;) {
    if (session_.live.phase == SessionPhase::recording) return manifest::Started{view_locked()};
    if (session_.live.phase == SessionPhase::stopped) return refused(words::stopped_in_the_way_text());
    if (flags_.start_under_way.load()) return manifest::Started{view_locked()};
    if (latch) break;
    lock.unlock();
    latch = readiness_latch().read();
    lock.lock();
  }
  if (latch->restart) return needs_restart();
  if (n_->guided_run_active()) return refused(answers::run_in_the_way_text());
  if (target) return refused(target_refusal_text(*target));

  auto root = n_->recordings_root();
  if (!root) return refused(std::string(root.error().text()));
  auto created = storage::create_recording_folder(*root);
  if (!created) return refused(std::string(created.error().text()));
  storage::RecordingFolder folder = std::move(*created);
  if (auto free = storage::free_disk_bytes(folder); free && *free < kLeastFreeToStart) {
    drop_new_folder(folder);
    return refused(no_room_message());
  }
  (void)storage::sweep_leftover_recordings(*root, folder.dir);
  flags_.start_under_way.store(true, std::memory_order_release);
  auto link = n_->take_pending_link(app);
  lock.unlock();

  n_->warm_up_ocr(app);
  hide_panels_for_recording(app);
  n_->start_area_outline(app);
  n_->spawn_capture_warmup(app);
  n_->emit(app, "session://countdown", json::Value{{"ms", kCountdown.count()}});
  n_->show_recording_bar(app);
  // The ordinary countdown is shown in full; nothing cuts it short.
  platform::sleep_for(kCountdown);

  std::unique_lock lifecycle(lifecycle_mutex_);
  lock.lock();
  if (session_.live.phase != SessionPhase::idle) {
    flags_.start_under_way.store(false, std::memory_order_release);
    drop_new_folder(folder);
    lock.unlock();
    restore_after_failed_start(app, std::move(link));
    return refused(std::string(session_already_active_error()));
  }
  flags_.zero_counters();
  reset_session_record(session_);
  session_.linked = link;
  const auto started = platform::wall_ms_since_epoch();
  clear_recording(session_.live);
  session_.live.phase = SessionPhase::recording;
  session_.live.paused = false;
  session_.live.started_at = started;
  // A folder still held is let go without deleting anything.
  if (session_.folder) storage::release_recording_folder(*session_.folder);
  session_.folder = std::move(folder);
  // The folder has its manifest before its first frame: the leftover sweep
  // takes a folder without one for a deletion that stopped half-way.
  const bool changed = flags_.changes_mark.load(std::memory_order_acquire);
  (void)save_session_manifest_locked();
  flags_.changes_mark.store(changed, std::memory_order_release);
  publish_phase_locked();
  flags_.start_under_way.store(false, std::memory_order_release);
  n_->set_live_target(app);
  flags_.target_generation.fetch_add(1, std::memory_order_acq_rel);
  keep_settings_at_start(app, true);

  if (auto failure = n_->start_click_hook(app)) {
    // Back to idle, so that a later start begins from a clean record.
    session_.live.recorded_steps.clear();
    session_.live.phase = SessionPhase::idle;
    session_.live.paused = false;
    auto taken = std::move(session_.folder);
    session_.folder.reset();
    auto kept_link = std::move(session_.linked);
    session_.linked.reset();
    if (taken) drop_new_folder(*taken);
    publish_phase_locked();
    lock.unlock();
    restore_after_failed_start(app, std::move(kept_link));
    return refused(std::move(*failure));
  }
  return recording_began(app, lock);
}

manifest::StartAnswer Engine::count_down_single_step(AppHandle app) {
  const auto target = n_->resolve_live_target(app);
  if (readiness_latch().read().restart) return needs_restart();
  auto lock = lock_session();
  if (auto refusal = check_room_to_record(false)) return refused(*refusal);
  if (target) return refused(target_refusal_text(*target));
  session_.armed_mark = false;
  {
    std::lock_guard countdown(countdown_mutex_);
    countdown_cancelled_ = false;
  }
  flags_.armed_flag.store(false, std::memory_order_release);
  flags_.start_under_way.store(true, std::memory_order_release);
  const auto return_position = session_.armed_request->return_position;
  emit_state(app, lock);

  n_->warm_up_ocr(app);
  hide_panels_for_recording(app);
  n_->show_steps_with_bar(app);
  n_->start_area_outline(app);
  n_->spawn_capture_warmup(app);
  n_->emit(app, "session://countdown", json::Value{{"ms", kCountdown.count()}});
  n_->show_recording_bar(app);

  {
    // Waits on the process's clock, so that a stop's wake-up ends it at
    // once and tests move the time.
    const auto deadline = platform::clock().steady_now() + kCountdown;
    std::unique_lock countdown(countdown_mutex_);
    while (!countdown_cancelled_) {
      const auto now = platform::clock().steady_now();
      if (now >= deadline) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      // A wake-up that finds neither the cancel nor the end waits again for
      // what is left; the slice lets a moved test clock be seen.
      countdown_cv_.wait_for(countdown, std::min(left, std::chrono::milliseconds(20)));
    }
  }

  std::unique_lock lifecycle(lifecycle_mutex_);
  lock.lock();
  bool cancelled = false;
  {
    std::lock_guard countdown(countdown_mutex_);
    cancelled = countdown_cancelled_;
  }
  if (session_.armed_request && session_.live.phase != SessionPhase::stopped) session_.armed_request.reset();
  if (!session_.armed_request) {
    flags_.start_under_way.store(false, std::memory_order_release);
    lock.unlock();
    end_countdown_attempt(app, return_position);
    if (cancelled) return manifest::Started{current_session_view()};
    return refused(words::nothing_to_recapture_text());
  }
  // Entering the single-step recording.
  session_.live.phase = SessionPhase::recording;
  session_.live.paused = false;
  session_.live.next_seq = std::max(session_.live.next_seq, session_.armed_request->new_seq);
  flags_.consecutive_failures.store(0, std::memory_order_release);
  publish_phase_locked();
  flags_.start_under_way.store(false, std::memory_order_release);
  n_->set_live_target(app);
  flags_.target_generation.fetch_add(1, std::memory_order_acq_rel);
  keep_settings_at_start(app, false);
  if (auto failure = n_->start_click_hook(app)) {
    session_.live.phase = SessionPhase::stopped;
    session_.armed_request.reset();
    publish_phase_locked();
    lock.unlock();
    end_countdown_attempt(app, return_position);
    return refused(std::move(*failure));
  }
  return recording_began(app, lock);
}

StartAnswer Engine::arm_single_capture(AppHandle app, SingleCapture what) {
  return start_as_value(manifest::build_message(arm(app, what)));
}

manifest::StartAnswer Engine::arm(AppHandle app, const SingleCapture& what) {
  if (readiness_latch().read().restart) return needs_restart();
  auto lock = lock_session();
  if (auto refusal = check_room_to_record(true)) return refused(*refusal);
  settle_pending_recapture(session_, [this](const std::string& url) { n_->release_frame_url(url); });
  if (!session_.draft) return refused(words::nothing_to_recapture_text());
  const auto& steps = session_.draft->steps;
  ArmedRequest request;
  if (const auto* recapture = std::get_if<Recapture>(&what)) {
    if (recapture->index >= steps.size()) return refused(words::nothing_to_recapture_text());
    request.kind = ArmedKind::recapture;
    request.anchor_seq = steps[recapture->index].seq;
    request.return_position = recapture->index;
  } else if (const auto* here = std::get_if<StepHere>(&what)) {
    if (!here->after) {
      request.kind = ArmedKind::atStart;
    } else {
      if (*here->after >= steps.size()) return refused(words::nothing_to_recapture_text());
      request.kind = ArmedKind::afterStep;
      request.anchor_seq = steps[*here->after].seq;
      request.offset = here->at;
      request.return_position = *here->after;
    }
  } else {
    const auto seq = std::get<TextStepShot>(what).seq;
    bool found = false;
    for (const auto& step : steps) {
      for (std::size_t j = 0; j < step.after.size() && !found; ++j) {
        if (step.after[j].seq != seq) continue;
        found = true;
        request.kind = ArmedKind::afterStep;
        request.text_step_anchor = true;
        request.anchor_seq = step.seq;
        request.text_step_id = seq;
        request.offset = j;
      }
      if (found) break;
    }
    if (!found) return refused(words::nothing_to_recapture_text());
  }
  request.new_seq = next_single_step_seq(*session_.draft, session_.live.next_seq);
  session_.armed_request = request;
  session_.armed_mark = true;
  flags_.armed_flag.store(true, std::memory_order_release);
  auto view = view_locked();
  lock.unlock();
  emit_view(app, view);
  n_->hide_main_window(app);
  n_->show_home_window(app);
  return manifest::Started{view};
}

std::optional<Engine::Cancelled> Engine::cancel_armed(AppHandle app) {
  auto lock = lock_session();
  if (!session_.armed_request || !session_.armed_mark) return std::nullopt;
  Cancelled dropped{session_.armed_request->return_position};
  session_.armed_request.reset();
  session_.armed_mark = false;
  flags_.armed_flag.store(false, std::memory_order_release);
  emit_state(app, lock);
  return dropped;
}

void Engine::cancel_armed_capture(AppHandle app) {
  auto dropped = cancel_armed(app);
  if (!dropped) return;
  n_->hide_home_window(app);
  n_->emit(app, "session://review",
           json::Value{{"at", dropped->return_position ? json::Value(*dropped->return_position) : json::Value()}});
  n_->show_main_window(app);
}

platform::Result<std::unique_ptr<runs::RunSource>, runs::RunStart> Engine::begin_run(runs::PendingRunSlot& slot) {
  auto lock = lock_session();
  if (recording_under_way()) return runs::RunStart::recording;
  if (flags_.run_under_way.load()) return runs::RunStart::running;
  auto source = slot.take();
  if (!source) return runs::RunStart::gone;
  flags_.run_under_way.store(true);
  return source;
}

platform::Result<std::unique_ptr<runs::RunSource>, runs::RunStart> Engine::begin_run() {
  return begin_run(runs::pending_run_slot());
}

}  // namespace recorder::session
