// Pause, resume, stop and discard, the automatic ends, and writing the
// manifest at once.

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/clock.hpp"
#include "recorder/session/engine.hpp"

namespace recorder::session {

using manifest::EndReason;

namespace {

std::atomic<int>& failing_thread_starts() {
  static std::atomic<int> count{0};
  return count;
}

// Starts a detached thread; false when it could not be started.
template <class F>
bool start_detached(F&& body) {
  auto& failing = failing_thread_starts();
  for (int left = failing.load(); left > 0; left = failing.load()) {
    if (failing.compare_exchange_weak(left, left - 1)) return false;
  }
  try {
    std::thread(std::forward<F>(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

json::Value review_payload(std::optional<std::uint64_t> at) {
  return json::Value{{"at", at ? json::Value(*at) : json::Value()}};
}

}  // namespace

void Engine::fail_next_thread_starts_for_tests(int count) { failing_thread_starts().store(count); }

bool Engine::start_side_thread(std::function<void()> body) {
  {
    std::lock_guard lock(side_mutex_);
    ++side_threads_;
  }
  const bool started = start_detached([this, body = std::move(body)] {
    body();
    std::lock_guard lock(side_mutex_);
    --side_threads_;
    side_cv_.notify_all();
  });
  if (!started) {
    std::lock_guard lock(side_mutex_);
    --side_threads_;
  }
  return started;
}

void Engine::wait_for_side_threads() {
  closing_.store(true, std::memory_order_release);
  std::unique_lock lock(side_mutex_);
  side_cv_.wait(lock, [this] { return side_threads_ == 0; });
}

// ------------------------------------------------------------ saving now

manifest::Manifest Engine::manifest_locked() const {
  const auto& s = session_;
  manifest::Manifest m;
  m.recording.appVersion = s.app_version;
  m.recording.startedAt = s.live.started_at;
  m.recording.endedAt = s.ended_at;
  if (s.live.phase == SessionPhase::stopped) {
    if (s.ended_because) m.recording.end = manifest::Stopped{*s.ended_because};
    else m.recording.end = manifest::Finished{};
  }
  m.recording.displays = s.displays;
  m.recording.accounting.dropped = flags_.dropped_total.load();
  m.recording.accounting.droppedBy = flags_.drop_counts_now();
  m.recording.accounting.ignored = flags_.ignored_total.load();
  m.recording.title = s.title;
  m.recording.unblurred = s.unblurred_kind_names;
  m.recording.zoomEnabled = s.zoom_enabled;
  m.recording.dataMasking = s.data_masking;
  m.recording.linked = s.linked;
  m.recording.system = s.system;
  auto add = [&](const storage::DraftStep& step, std::uint64_t index) {
    auto stored = storage::recorded_step_from_draft(step, storage::display_position(m.recording.displays, step));
    stored.index = index;
    m.steps.push_back(std::move(stored));
  };
  if (s.draft) {
    for (std::size_t i = 0; i < s.draft->steps.size(); ++i) add(s.draft->steps[i], i);
    m.removed = s.draft->removed;
  } else {
    for (std::size_t i = 0; i < s.live.recorded_steps.size(); ++i) add(draft_step_from_recorded(s.live.recorded_steps[i]), i);
    m.removed = s.live.removed_while_recording;
  }
  // Everything the recording took, the steps the user removed since
  // included.
  m.recording.accounting.captured = m.steps.size() + m.removed.size();
  m.upload = s.upload;
  m.v = manifest::manifest_version(m.steps);
  return m;
}

Saved Engine::save_session_manifest_locked() {
  // A recording whose manifest could not be read is never written over.
  if (session_.damaged) return NothingToWrite{};
  flags_.changes_mark.store(true, std::memory_order_release);
  if (!session_.folder || session_.live.phase == SessionPhase::idle) return NothingToWrite{};
  std::string text;
  try {
    const auto m = manifest_locked();
    const json::Value* stored = session_.stored_tree ? &*session_.stored_tree : nullptr;
    text = manifest_writer_ ? manifest_writer_(m, stored) : manifest::recording_manifest_json(m, stored);
  } catch (...) {
    // A manifest that cannot be made is a failed save, never a saved one.
    return storage::StorageError{storage::StorageKind::StepsNotSaved, {}};
  }
  auto wrote = storage::write_manifest_file(*session_.folder, text);
  if (!wrote) return wrote.error();
  if (!*wrote) return NothingToWrite{};
  return Written{};
}

// ------------------------------------------------------------ pause, resume

std::optional<std::string> Engine::pause_recording(AppHandle app) {
  std::unique_lock lifecycle(lifecycle_mutex_);
  auto lock = lock_session();
  if (session_.live.phase != SessionPhase::recording || session_.live.paused) return std::nullopt;
  lock.unlock();
  n_->stop_click_hook(app);
  n_->release_typing_thread(app, true);
  // The pause takes effect at once: the clicks and typing taken before it
  // still become steps in the background (the worker keeps a paused
  // recording's work), however long masking takes them on a dense screen.
  lock.lock();
  if (session_.live.phase == SessionPhase::recording) session_.live.paused = true;
  publish_phase_locked();
  emit_state(app, lock);
  return std::nullopt;
}

std::optional<std::string> Engine::resume_recording(AppHandle app) {
  std::unique_lock lifecycle(lifecycle_mutex_);
  auto lock = lock_session();
  if (session_.live.phase != SessionPhase::recording || !session_.live.paused) return std::nullopt;
  session_.live.paused = false;
  publish_phase_locked();
  const auto failure = n_->start_click_hook(app);
  if (failure) {
    session_.live.paused = true;
    publish_phase_locked();
  }
  auto view = view_locked();
  lock.unlock();
  if (!failure) {
    if (n_->click_in_target(app)) n_->enable_app_accessibility(app);
    n_->start_typing_thread(app);
    emit_view(app, view);
  } else {
    request_end(app, EndReason::captureLost);
  }
  return std::nullopt;
}

// ------------------------------------------------------------ finishing

std::optional<std::string> Engine::finish_session(AppHandle app) {
  (void)finish_session(app, std::nullopt, std::unique_lock(lifecycle_mutex_));
  return std::nullopt;
}

manifest::SessionView Engine::finish_session(AppHandle app, std::optional<EndReason> reason,
                                             std::unique_lock<std::mutex> lifecycle) {
  n_->stop_click_hook(app);
  n_->release_typing_thread(app, true);
  // The clicks made before the stop become steps first, however long
  // masking takes them; the bar tells how many are still being finished.
  flags_.finishing_left.store(0, std::memory_order_release);
  flags_.finishing_total.store(0, std::memory_order_release);
  flags_.stopping_flag.store(true, std::memory_order_release);
  n_->finish_capture_work(
      app,
      [&](std::uint64_t left, std::uint64_t total) {
        flags_.finishing_left.store(left, std::memory_order_release);
        flags_.finishing_total.store(total, std::memory_order_release);
        if (total > 0) announce_session_state(app);
      },
      [this] { return flags_.discard_requested.load(std::memory_order_acquire); });
  flags_.stopping_flag.store(false, std::memory_order_release);
  flags_.finishing_left.store(0, std::memory_order_release);
  flags_.finishing_total.store(0, std::memory_order_release);
  // A discard pressed meanwhile takes the recording as it stands.
  if (flags_.discard_requested.load(std::memory_order_acquire)) {
    auto view = current_session_view();
    lifecycle.unlock();
    return view;
  }

  auto lock = lock_session();
  auto& s = session_;
  const bool was_recording = s.live.phase == SessionPhase::recording;
  const bool ordinary = was_recording && !s.armed_request;
  bool single_step = false;
  if (ordinary) {
    s.live.phase = SessionPhase::stopped;
    s.ended_because = reason;
    s.ended_at = platform::wall_ms_since_epoch();
    if (s.folder) {
      s.draft = ReviewDraft{s.folder->dir, draft_steps_from_recorded(s.live.recorded_steps),
                            s.live.removed_while_recording};
    }
  } else if (was_recording) {
    single_step = true;
    s.live.phase = SessionPhase::stopped;
    const ArmedRequest request = *s.armed_request;
    s.armed_request.reset();
    s.armed_mark = false;
    auto& recorded = s.live.recorded_steps;
    auto split = std::find_if(recorded.begin(), recorded.end(),
                              [&](const RecordedStep& step) { return step.seq >= request.new_seq; });
    std::vector<RecordedStep> captures(std::make_move_iterator(split), std::make_move_iterator(recorded.end()));
    recorded.erase(split, recorded.end());
    for (std::size_t i = 0; i < recorded.size(); ++i) recorded[i].index = i;
    if (s.draft) {
      auto throw_away = [&](const RecordedStep& step) {
        (void)storage::delete_recording_frame(s.draft->folder, step.framePath);
        n_->release_frame_url(step.frame);
        s.draft->removed.push_back(step.seq);
      };
      for (std::size_t i = 0; i < captures.size(); ++i) {
        const auto& capture = captures[i];
        if (i > 0) {
          throw_away(capture);
          continue;
        }
        if (request.kind == ArmedKind::recapture) {
          auto old = replace_recaptured_step(*s.draft, request.anchor_seq, capture);
          if (!old) {
            throw_away(capture);
            continue;
          }
          // An earlier pending recapture is committed before this one waits.
          settle_pending_recapture(s, [this](const std::string& url) { n_->release_frame_url(url); });
          s.pending_recapture = std::move(*old);
          s.recaptured_seq = capture.seq;
          s.review_at = capture.seq;
        } else {
          std::optional<std::uint64_t> anchor;
          if (request.kind == ArmedKind::afterStep) anchor = request.anchor_seq;
          std::optional<std::uint64_t> replace;
          if (request.text_step_anchor) replace = request.text_step_id;
          if (insert_added_step(*s.draft, anchor, request.offset, replace, capture) == Insertion::inserted) {
            s.review_at = capture.seq;
          } else {
            throw_away(capture);
          }
        }
      }
    }
  } else if (s.armed_request && !s.armed_mark) {
    // A single-step countdown is running: it ends at once.
    s.armed_request.reset();
    {
      std::lock_guard countdown(countdown_mutex_);
      countdown_cancelled_ = true;
    }
    countdown_cv_.notify_all();
  }
  publish_phase_locked();
  std::optional<std::uint64_t> review_position;
  if (single_step) {
    auto at = s.review_at;
    s.review_at.reset();
    if (at && s.draft) {
      for (std::size_t i = 0; i < s.draft->steps.size(); ++i)
        if (s.draft->steps[i].seq == *at) review_position = i;
    }
  }
  s.unsaved = std::holds_alternative<storage::StorageError>(save_session_manifest_locked());
  auto view = view_locked();
  const std::uint64_t steps = s.live.recorded_steps.size();
  const std::uint64_t ended = s.ended_at.value_or(0);
  const std::uint64_t seconds = ended > s.live.started_at ? (ended - s.live.started_at) / 1000 : 0;
  lock.unlock();

  if (ordinary) {
    json::Ordered fields;
    fields["steps"] = steps;
    fields["seconds"] = seconds;
    fields["dropped"] = flags_.dropped_total.load();
    const char* names[] = {"dropped_behind",    "dropped_no_screenshot", "dropped_not_redacted",
                           "dropped_redaction_behind", "dropped_not_saved", "dropped_after_stop",
                           "dropped_not_allowed", "dropped_as_administrator"};
    for (std::size_t i = 0; i < 8; ++i) fields[names[i]] = flags_.drop_counts[i].load();
    if (auto card = n_->recognition_on_card()) fields["text_on_card"] = *card ? 1 : 0;
    n_->capture_report_event("usage.recording_finished", fields);
  }
  n_->forget_assisted_apps(app);
  flags_.recording_epoch.fetch_add(1, std::memory_order_acq_rel);
  n_->clear_sample_register(app);
  emit_view(app, view);
  // Back behind the review window, which opens over them.
  n_->bring_back_windows(app);
  if (was_recording) {
    n_->emit(app, "session://review", review_payload(ordinary ? std::nullopt : review_position));
    n_->show_main_window(app);
  }
  n_->hide_recording_bar(app);
  lifecycle.unlock();
  return view;
}

// ------------------------------------------------------------ discarding

std::optional<std::string> Engine::discard_recording(AppHandle app) { return discard(app).problem; }

manifest::SessionAnswer Engine::discard(AppHandle app) {
  {
    auto lock = lock_session();
    if (session_.armed_request && !session_.armed_mark) {
      lock.unlock();
      return manifest::SessionAnswer{finish_session(app, std::nullopt, std::unique_lock(lifecycle_mutex_)),
                                     std::nullopt};
    }
  }
  // A finish still waiting for its steps lets go for the discard.
  if (flags_.stopping_flag.load(std::memory_order_acquire)) {
    flags_.discard_requested.store(true, std::memory_order_release);
  }
  std::unique_lock lifecycle(lifecycle_mutex_);
  flags_.discard_requested.store(false, std::memory_order_release);
  n_->stop_click_hook(app);
  n_->release_typing_thread(app, false);
  auto lock = lock_session();
  clear_recording(session_.live);
  reset_session_record(session_);
  publish_phase_locked();
  flags_.armed_flag.store(false, std::memory_order_release);
  flags_.zero_counters();
  std::optional<std::string> problem;
  if (session_.folder) {
    auto folder = std::move(*session_.folder);
    session_.folder.reset();
    if (auto closed = storage::close_recording_folder(folder); !closed) problem = std::string(closed.error().text());
  }
  auto view = view_locked();
  lock.unlock();
  n_->forget_assisted_apps(app);
  flags_.recording_epoch.fetch_add(1, std::memory_order_acq_rel);
  n_->clear_sample_register(app);
  emit_view(app, view);
  n_->hide_recording_bar(app);
  n_->hide_main_window(app);
  n_->bring_back_windows(app);
  return manifest::SessionAnswer{view, problem};
}

// ------------------------------------------------------------ automatic ends

void Engine::end_recording_for_reason(AppHandle app, EndReason reason) { request_end(app, reason); }

void Engine::request_end(AppHandle app, EndReason reason) {
  if (flags_.end_requested.exchange(true, std::memory_order_acq_rel)) return;
  if (flags_.capture_phase.load(std::memory_order_acquire) != static_cast<std::uint8_t>(SessionPhase::recording)) {
    flags_.end_requested.store(false, std::memory_order_release);
    return;
  }
  const bool started = start_detached([this, app, reason] {
    (void)finish_session(app, reason, std::unique_lock(lifecycle_mutex_));
    flags_.end_requested.store(false, std::memory_order_release);
  });
  if (!started) flags_.end_requested.store(false, std::memory_order_release);
}

void Engine::stop_if_same_session(AppHandle app, std::uint64_t generation, EndReason reason) {
  std::unique_lock lifecycle(lifecycle_mutex_);
  if (flags_.capture_phase.load() != static_cast<std::uint8_t>(SessionPhase::recording) ||
      flags_.target_generation.load() != generation) {
    return;
  }
  (void)finish_session(app, reason, std::move(lifecycle));
}

}  // namespace recorder::session
